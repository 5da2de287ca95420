// Tile buffering in temporary files and line-block input.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gridding/gridlib/gr_handlers.h"

using namespace gridlib;

namespace {

int g_copy_counter = 0;  // "ti" names
int g_tile_counter = 0;  // "tf" names
// Three states: -1 means the environment has not been asked yet, 0 is off and 1 is on. GRswap_tile
// settles it once per process, so a later change of the variable has no effect.
int g_trace = -1;        // GRDBG_IO_STATS, looked up on the first swap

// A power of two has a single bit set, which v - 1 clears: 64 & 63 is 0, but 96 & 95 is 64. Zero
// and negative values are turned away first.
bool power_of_two(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }
// Gives the smallest s with 2^s >= v, so the result is an exact shift only for powers of two (64
// gives 6). Both callers settle on a power of two beforehand.
int log2_of(int64_t v) {
    int s = 0;
    while ((int64_t{1} << s) < v) ++s;
    return s;
}

void trace(const GridHeader *g, const char *what, int32_t t) {
    if (g_trace != 1) return;
    const int32_t down = g->tiles_down > 0 ? g->tiles_down : 1;
    std::printf(what, t, t / down, t - (t / down) * g->tiles_across);
    std::fflush(stdout);
}

// Widened to size_t before multiplying, so a large side does not overflow 32 bits. The result is
// also the stride between tiles in the pool and in the temporary file: side 64 with 2-byte cells
// gives 8192.
size_t tile_bytes(const GridHeader *g) {
    return static_cast<size_t>(g->tile_side) * static_cast<size_t>(g->tile_side) *
           static_cast<size_t>(cell_bytes_of(g->data_type));
}

// Tiles are numbered along the grid's lines, and so are the cells within a tile. The offset counts
// cells, not bytes, so callers scale it. With row lines, side 64 and 4 tiles across, row 70,
// column 130 falls in tile 1 * 4 + 2 = 6 at offset 6 * 64 + 2 = 386.
void locate(const GridHeader *g, int32_t row, int32_t column, int32_t *tile, int64_t *offset) {
    const int sh = g->tile_shift, m = g->tile_mask, s = g->tile_side;
    if (rows_are_lines(g)) {
        *tile = (row >> sh) * g->tiles_across + (column >> sh);
        *offset = int64_t{row & m} * s + (column & m);
    } else {
        *tile = (column >> sh) * g->tiles_down + (row >> sh);
        *offset = int64_t{column & m} * s + (row & m);
    }
}

// Splits an index that counts cells line after line. With row lines and 100 columns, index 250 is
// row 2, column 50; with column lines the divisor is the number of rows instead.
void row_column(const GridHeader *g, int64_t index, int32_t *row, int32_t *column) {
    if (rows_are_lines(g)) {
        *row = static_cast<int32_t>(index / g->columns);
        *column = static_cast<int32_t>(index % g->columns);
    } else {
        *row = static_cast<int32_t>(index % g->rows);
        *column = static_cast<int32_t>(index / g->rows);
    }
}

// Access to tile-buffered cells stored as T. The orientation is taken from the header by locate
// and row_column, while RowLines gives the template the shape that make_access expects. A pointer
// from cell holds only until the next swap, which may hand the buffer to another tile.
template <typename T, bool RowLines>
struct TileFamily {
    // The tile buffer of a cell, swapped in when needed; null on failure.
    static uint8_t *cell(GridHeader *g, int32_t row, int32_t column) {
        if (g->tile_table == nullptr) {
            GRrefuse_read(g, row, column);
            return nullptr;
        }
        int32_t tile;
        int64_t offset;
        locate(g, row, column, &tile, &offset);
        // A null buffer means the tile is not in memory, and GRswap_tile then gives it one by
        // evicting another tile. A tile that is already resident costs no file access.
        if (g->tile_table[tile].buffer == nullptr && GRswap_tile(g, tile) != 0) {
            set_status(nullptr, kGrIoFailed);
            return nullptr;
        }
        return g->tile_table[tile].buffer + offset * static_cast<int64_t>(sizeof(T));
    }
    static int64_t get_rc(GridHeader *g, int32_t row, int32_t column) {
        const uint8_t *p = cell(g, row, column);
        // The void value is also a legal cell content, so a caller that must tell a failed read
        // from a void cell has to look at the status.
        if (p == nullptr) return g->void_value;
        return load_cell<T>(p);
    }
    static int64_t get_at(GridHeader *g, int64_t index) {
        int32_t r, c;
        row_column(g, index, &r, &c);
        return get_rc(g, r, c);
    }
    static int put_rc(GridHeader *g, int32_t row, int32_t column, int64_t value) {
        // Checked before anything is swapped, so a value that does not fit T neither evicts a tile
        // nor changes a cell.
        if (!value_fits<T>(value)) {
            report_range_rc(g, value, row, column);
            return fail(nullptr, kGrOutOfRange);
        }
        if (g->tile_table == nullptr) return GRrefuse_write(g, row, column, value);
        int32_t tile;
        int64_t offset;
        locate(g, row, column, &tile, &offset);
        if (g->tile_table[tile].buffer == nullptr && GRswap_tile(g, tile) != 0) return fail(nullptr, kGrIoFailed);
        // Without this mark GRswap_tile would drop the tile at eviction instead of writing it to
        // the temporary file, and the new value would be lost.
        g->tile_table[tile].modified = 1;
        store_cell<T>(g->tile_table[tile].buffer + offset * static_cast<int64_t>(sizeof(T)), value);
        return 0;
    }
    static int put_at(GridHeader *g, int64_t index, int64_t value) {
        // put_rc makes the same check, but doing it here first lets the report name the index the
        // caller gave rather than a row and column.
        if (!value_fits<T>(value)) {
            report_range_at(g, value, index);
            return fail(nullptr, kGrOutOfRange);
        }
        int32_t r, c;
        row_column(g, index, &r, &c);
        return put_rc(g, r, c, value);
    }
};

// Inherits the reading methods and hides the two writing ones with refusals. The methods are
// static, so the choice is made when make_access is instantiated, not through virtual calls.
template <typename T, bool RowLines>
struct ReadOnlyTileFamily : TileFamily<T, RowLines> {
    static int put_rc(GridHeader *g, int32_t row, int32_t column, int64_t value) {
        return GRrefuse_write(g, row, column, value);
    }
    static int put_at(GridHeader *g, int64_t index, int64_t value) { return GRrefuse_write(g, index, value); }
};

// Read access to grids kept as blocks of whole lines. A cell is addressed as line and position in
// the line, and get_rc turns row and column into that pair according to RowLines.
template <typename T, bool RowLines>
struct BlockFamily {
    static int64_t get_line(GridHeader *g, int32_t line, int32_t pos) {
        if (g->line_table == nullptr) {
            GRrefuse_read(g, line, pos);
            return g->void_value;
        }
        // A null entry means the line's block is not in memory. GRchoose_block must come first, as
        // it frees a slot and points the block's lines into it; GRread_block then fills those
        // lines from the file.
        if (g->line_table[line] == nullptr) {
            int32_t first = 0, end = 0, slot = 0;
            if (GRchoose_block(g, line, &first, &end, &slot) != 0 || GRread_block(g, line, first, end, slot) != 0) {
                set_status(nullptr, kGrIoFailed);
                return g->void_value;
            }
        }
        return load_cell<T>(g->line_table[line] + static_cast<int64_t>(pos) * static_cast<int64_t>(sizeof(T)));
    }
    static int64_t get_rc(GridHeader *g, int32_t row, int32_t column) {
        return RowLines ? get_line(g, row, column) : get_line(g, column, row);
    }
    static int64_t get_at(GridHeader *g, int64_t index) {
        return get_line(g, static_cast<int32_t>(index / g->line_length), static_cast<int32_t>(index % g->line_length));
    }
    static int put_rc(GridHeader *g, int32_t row, int32_t column, int64_t value) {
        return GRrefuse_write(g, row, column, value);
    }
    static int put_at(GridHeader *g, int64_t index, int64_t value) { return GRrefuse_write(g, index, value); }
};

// Fills the whole square, including the cells of edge tiles that lie beyond the last row or
// column.
void fill_void(GridHeader *g, uint8_t *buffer) {
    fill_cells(buffer, int64_t{g->tile_side} * g->tile_side, cell_bytes_of(g->data_type), g->void_value);
}

// Whether the tiles of a grid file (header `sh`) are `side` wide and
// `side` high, so that each tile read fills exactly one tile of cells: a
// format may tile in rectangles.
bool tiles_fit(const char *path, const GridHeader *sh, int32_t side) {
    if (sh->file_tile_side != side) return false;
    RFILE *h = rkl_open_r(path);
    // A file that cannot be opened counts as not fitting. GRopen_output then tries to copy it, and
    // the open failure is reported from there.
    if (h == nullptr) return false;
    int height = 0;
    const bool square = rkl_get_hdr_data(h, 104, &height) == 0 && height == side;
    rkl_close(h);
    return square;
}

// Copies the scan lines of a source raster file into a new tiled file. The
// copy streams: one line of the source at a time here, one row of tiles in
// the raster library, so a source larger than memory can be tile-buffered.
// Its declared cells are still held to what the file's size justifies (as
// GRread and line-block input hold them): a walk over the grid visits every
// cell, and the copy writes them all to disk.
int copy_to_tiled(const char *source, const char *copy, GridHeader *hdr, int32_t side, int32_t *status) {
    // Kept because the header's type may be changed below for the copy, while the source must
    // still be read with the calls for its own type.
    const int32_t original_type = hdr->data_type;
    const int32_t lines = line_count(hdr), cells = line_cells(hdr);
    if (const int32_t refused = check_declared_cells(source, hdr)) return fail(status, refused);
    // In memory at once: the line buffer, and the row of tiles (at most
    // `side` lines) the raster library collects before it writes them.
    const uint64_t line_bytes = scratch_bytes(original_type, cells);
    // A grid with fewer lines than a tile has does not fill a row of tiles. With side 64, 1000
    // lines are charged as 64 + 1 line buffers, and 20 lines as 20 + 1.
    const uint64_t row_lines = static_cast<uint32_t>(std::clamp(lines, 0, side));
    if (const int32_t refused = check_read_allocation(source, line_bytes * (row_lines + 1)))
        return fail(status, refused);
    RFILE *w = rkl_open_w(copy);
    if (w == nullptr) return fail(status, kGrOpenFailed);
    // Must be set before GRwrite_header, which is given this structure. The caller's header is
    // left describing the copy rather than the source, and GRopen_output reads it afresh from the
    // copy afterwards.
    hdr->file_tile_side = side;
    // Compressed one-bit data tiles only at 512; the copy keeps the bits
    // uncompressed. The raster library writes no 16-bit line calls into
    // tiles, so the cells of type 10 go into a copy of type 3, which holds
    // the same 16-bit cells.
    if (hdr->data_type == 24) hdr->data_type = 9;
    if (hdr->data_type == 10) hdr->data_type = 3;
    if (GRwrite_header(w, hdr, status) != 0) {
        rkl_close(w);
        return 1;
    }
    RFILE *r = rkl_open_r(source);
    if (r == nullptr) {
        rkl_close(w);
        return fail(status, kGrOpenFailed);
    }
    std::vector<uint8_t> buffer;
    // A failed resize throws, so it is caught here, where both files can still be closed and a
    // status returned.
    try {
        buffer.resize(line_bytes);
    } catch (...) {
        GRprint("Error mallocing memory for virtual tiles");
        rkl_close(r);
        rkl_close(w);
        return fail(status, kGrNoMemory);
    }
    int result = 0;
    // A failed seek does not matter for a grid without lines, since nothing is read from it.
    if (rkl_seek(r, 0) != 0 && lines > 0) result = fail(status, kGrIoFailed);
    for (int32_t i = 0; result == 0 && i < lines; ++i) {
        const bool ok = original_type == 10
                            ? rkl_get_line16(r, buffer.data()) == 0 && rkl_put_line(w, buffer.data()) == 0
                            : rkl_get_line(r, buffer.data()) == 0 && rkl_put_line(w, buffer.data()) == 0;
        if (!ok) result = fail(status, kGrIoFailed);
    }
    rkl_close(r);
    rkl_close(w);
    // Looked at after both closes, so that an error raised while the files are being closed also
    // fails the copy. A partly written copy stays on disk here; the caller removes it.
    if (result == 0 && rkl_int_error != 0) result = fail(status, kGrIoFailed);
    return result;
}

// The runs of a line-block grid: its lines, each block read once when it
// is not in memory.
int visit_block_lines(GridHeader *g, const CellRunVisitor &visit) {
    const int32_t lines = line_count(g);
    for (int32_t l = 0; l < lines; ++l) {
        if (g->line_table[l] == nullptr) {
            int32_t first = 0, end = 0, slot = 0;
            if (GRchoose_block(g, l, &first, &end, &slot) != 0 || GRread_block(g, l, first, end, slot) != 0 ||
                g->line_table[l] == nullptr)
                return fail(nullptr, kGrIoFailed);
        }
        // The run points into the block pool, and a later block may take over the slot. The
        // visitor must be done with the pointer, or have copied the cells, when it returns.
        visit(g->line_table[l], g->line_length);
    }
    return 0;
}

// The runs of a tile-buffered grid: the part of each line inside one tile,
// which lies in the tile's buffer cell after cell.
int visit_tile_segments(GridHeader *g, const CellRunVisitor &visit) {
    // Cells are addressed by shifts and masks: the side is a power of two.
    if (g->tile_side <= 0 || (g->tile_side & (g->tile_side - 1)) != 0 || g->tile_mask != g->tile_side - 1)
        return fail(nullptr, kGrRefused);
    const int64_t bytes = cell_bytes_of(g->data_type);
    const int32_t lines = line_count(g), cells = line_cells(g), side = g->tile_side;
    const bool rows = rows_are_lines(g);
    for (int32_t l = 0; l < lines; ++l) {
        for (int32_t pos = 0; pos < cells;) {
            int32_t tile;
            int64_t offset;
            // locate takes row before column, so line and position change places when the lines
            // are columns.
            if (rows) locate(g, l, pos, &tile, &offset);
            else locate(g, pos, l, &tile, &offset);
            if (g->tile_table[tile].buffer == nullptr && GRswap_tile(g, tile) != 0) return fail(nullptr, kGrIoFailed);
            // A run ends at the tile's edge or at the end of the line, whichever comes first. With
            // side 64, a line of 150 cells gives runs of 64, 64 and 22; the last stops short of
            // the padding in the edge tile.
            const int32_t run = std::min(side - (pos & g->tile_mask), cells - pos);
            // The walk does not mark the tile as modified, so it is a way to read cells. The
            // pointer holds only during the call, as the next swap may reuse the buffer.
            visit(g->tile_table[tile].buffer + offset * bytes, run);
            pos += run;
        }
    }
    return 0;
}

}  // namespace

namespace gridlib {
// Hands the cells to the visitor in storage order, in runs as long as the storage allows. The
// storage is told by which pointer of the header is set; a visit that fails halfway has already
// delivered the earlier runs.
int visit_cell_runs(GridHeader *g, const CellRunVisitor &visit) {
    begin(nullptr);
    if (cell_bytes_of(g->data_type) == 0) return fail(nullptr, kGrBadDataType);
    // An empty grid is a success without a visit, so visitors need not expect an empty run from
    // it.
    if (g->rows <= 0 || g->columns <= 0) return 0;
    if (g->cells != nullptr) {
        visit(g->cells, int64_t{g->rows} * g->columns);
        return 0;
    }
    if (g->line_table != nullptr) return visit_block_lines(g, visit);
    if (g->line_buffer != nullptr) {
        // Reading a scan-line output grid changes it over to tiles.
        if (GRchange_to_tiling(g, 0) != 0) return fail(nullptr, gr_last_status);
        // If the line buffer were still there, the call below would come back to this same branch
        // and recurse without end.
        if (g->line_buffer != nullptr) return fail(nullptr, kGrRefused);
        return visit_cell_runs(g, visit);
    }
    if (g->tile_table != nullptr) return visit_tile_segments(g, visit);
    GRrefuse_read(g, 0, 0);
    return 1;
}

// The writable flag only picks the family of functions; both kinds read through the same swapping
// code.
GridAccess tile_access(int bytes, bool is_unsigned, bool row_lines, bool writable) {
    return writable ? make_access<TileFamily>(bytes, is_unsigned, row_lines)
                    : make_access<ReadOnlyTileFamily>(bytes, is_unsigned, row_lines);
}
GridAccess block_access(int bytes, bool is_unsigned, bool row_lines) {
    return make_access<BlockFamily>(bytes, is_unsigned, row_lines);
}
}  // namespace gridlib

const char *GRtemp_dir() {
    // The string is static so that the returned pointer outlives the call. It belongs to this
    // function and may change or dangle after the next call, so callers copy it at once. An empty
    // variable counts as unset.
    static std::string dir;
    const char *v = std::getenv("PLXTMP");
    if (v == nullptr || *v == 0) v = std::getenv("TMPDIR");
    if (v == nullptr || *v == 0) v = "/tmp";
    dir = v;
    return dir.c_str();
}

int GRlog_in_use(const char *name, int32_t *status) {
    begin(status);
    const std::string path = std::string(GRtemp_dir()) + "/grdinuse";
    // The name added here takes 9 characters, so a temporary directory of more than 90 characters
    // is refused.
    if (path.size() > 99) return fail(status, kGrRefused);
    // Appended to only; never through a symbolic link, never another's file.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(status, kGrRefused);
    struct stat st {};
    // The open descriptor is examined rather than the path, so the file checked is the very one
    // written to, even if the name is given to another file in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return fail(status, kGrRefused);
    }
    char line[512];
    const int n = std::snprintf(line, sizeof line, "%6d %s\n", static_cast<int>(getpid()), name);
    // snprintf returns the length the full line would have had. A line over 511 characters is cut
    // when written, the counts differ, and the call fails. Writing the line in one call on an
    // append descriptor places it at the end of the file even when several processes log.
    const bool ok = n > 0 && write(fd, line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1))) == n;
    close(fd);
    if (!ok) return fail(status, kGrRefused);
    return 0;
}

// Fills the buffer the tile already has from the raster file. The tile number is used as the seek
// position, so the file's tiles must match the grid's in side and numbering; GRopen_output sees to
// that by using only files that pass tiles_fit.
int GRread_tile(GridHeader *g, int32_t tile) {
    begin(nullptr);
    if (g->tile_side <= 0) return 0;
    uint8_t *buffer = g->tile_table[tile].buffer;
    const int64_t cells = int64_t{g->tile_side} * g->tile_side;
    if (rkl_seek(g->raster, tile) != 0) return fail(nullptr, kGrIoFailed);
    int uniform = -1;
    // The file's own type decides the call and what it fills: a tiled copy
    // of a type-10 grid is of type 3, and a one-bit file delivers its tiles
    // packed, 8 cells a byte.
    int file_type = g->data_type;
    rkl_get_hdr_data(g->raster, 3, &file_type);
    if (one_bit(file_type)) {
        // Eight cells share a byte: a tile of side 32 has 1024 cells and takes 128 bytes. The
        // scratch is needed because the grid's buffer holds one cell a byte.
        auto *scratch = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(cells) / 8, 1));
        if (scratch == nullptr) return fail(nullptr, kGrNoMemory);
        if (rkl_get_tile(g->raster, scratch, &uniform) != 0) {
            std::free(scratch);
            return fail(nullptr, kGrIoFailed);
        }
        if (uniform == -1) rkl_unpack_binary(reinterpret_cast<const unsigned short *>(scratch), buffer,
                                             static_cast<int>(cells), 0, 1);
        std::free(scratch);
        // One-bit cells are 0 or 1 once unpacked, so a uniform value other than 0 is stored as 1.
        if (uniform != -1) std::memset(buffer, uniform != 0 ? 1 : 0, static_cast<size_t>(cells));
        return 0;
    }
    const int r = file_type == 10 ? rkl_get_tile16(g->raster, buffer, &uniform)
                                     : rkl_get_tile(g->raster, buffer, &uniform);
    if (r != 0) return fail(nullptr, kGrIoFailed);
    // A tile stored as one value arrives as that value, not in the buffer.
    if (uniform != -1) fill_cells(buffer, cells, cell_bytes_of(g->data_type), uniform);
    return 0;
}

// Brings tile n into memory in the buffer of the oldest tile. The queue runs by arrival, not by
// last use: reading or writing a resident tile does not move it. Tile n must not have a buffer
// yet, or it would be linked into the queue twice.
int GRswap_tile(GridHeader *g, int32_t n) {
    begin(nullptr);
    if (g_trace < 0) g_trace = std::getenv("GRDBG_IO_STATS") != nullptr ? 1 : 0;
    GridTileEntry *tbl = g->tile_table;
    const int32_t v = g->oldest_tile;
    if (tbl == nullptr || v < 0) return fail(nullptr, kGrRefused);
    const size_t size = tile_bytes(g);
    char text[400];
    // Only a modified victim needs saving. The cells of any other can be had again from the raster
    // file or as void cells.
    if (tbl[v].modified) {
        trace(g, "TILE SWAPOUT %d %d %d\n", v);
        // Each tile has a fixed place in the temporary file, whatever the order of eviction: tile
        // 6 of 8192 bytes starts at byte 49152.
        const int64_t offset = int64_t{v} * static_cast<int64_t>(size);
        // The seek is needed even when the position is already right, because a C stream open for
        // update must be repositioned between a read and a following write.
        if (fseeko(g->tile_file, offset, SEEK_SET) != 0) {
            std::snprintf(text, sizeof text, "Cannot seek to byte %lld in temporary tile-buffered file %s\n",
                          static_cast<long long>(offset), g->file_name);
            GRprint(text);
            return fail(nullptr, kGrIoFailed);
        }
        // A failure here returns before the queue is touched, so the victim keeps its buffer and
        // its cells.
        if (std::fwrite(tbl[v].buffer, 1, size, g->tile_file) != size) {
            std::snprintf(text, sizeof text, "Cannot write to temporary tile-buffered file %s\n", g->file_name);
            GRprint(text);
            return fail(nullptr, kGrIoFailed);
        }
        tbl[v].in_file = 1;
    } else {
        trace(g, "TILE ERASE %d %d %d\n", v);
    }
    // Tile n takes the victim's buffer and becomes the newest.
    tbl[n].buffer = tbl[v].buffer;
    tbl[v].buffer = nullptr;
    // The successor must be taken before the link is cleared on the next line. With the queue 3,
    // 5, 7 and n = 9, tile 3 gives up its buffer and the queue becomes 5, 7, 9.
    g->oldest_tile = tbl[v].next;
    tbl[v].next = -1;
    // With a single resident tile the queue is now empty, and tile n becomes both its oldest and
    // its newest entry.
    if (g->oldest_tile < 0) g->newest_tile = -1;
    tbl[n].next = -1;
    if (g->newest_tile >= 0) tbl[g->newest_tile].next = n;
    else g->oldest_tile = n;
    g->newest_tile = n;

    // The temporary file goes before the raster file, since it holds the cells as last changed. A
    // tile found in neither starts as void cells.
    if (!tbl[n].in_file) {
        if (g->raster != nullptr) {
            trace(g, "TILE READIN %d %d %d\n", n);
            if (GRread_tile(g, n) != 0) {
                // The buffer must not show the cells of the tile it held before.
                fill_void(g, tbl[n].buffer);
                return fail(nullptr, kGrIoFailed);
            }
        } else {
            trace(g, "TILE INIT %d %d %d\n", n);
            const int bytes = cell_bytes_of(g->data_type);
            if (bytes != 1 && bytes != 2 && bytes != 4) {
                GRprint("ERROR:  wrong datasize for tile buffering");
                return fail(nullptr, kGrBadDataType);
            }
            fill_void(g, tbl[n].buffer);
        }
    } else {
        trace(g, "TILE SWAPIN %d %d %d\n", n);
        const int64_t offset = int64_t{n} * static_cast<int64_t>(size);
        if (fseeko(g->tile_file, offset, SEEK_SET) != 0) {
            std::snprintf(text, sizeof text, "Cannot seek to byte %lld in temporary tile-buffered file %s\n",
                          static_cast<long long>(offset), g->file_name);
            GRprint(text);
            // Tile n already owns the buffer, so later accesses will find it resident. It must
            // show void cells then, not those of the evicted tile.
            fill_void(g, tbl[n].buffer);
            return fail(nullptr, kGrIoFailed);
        }
        if (std::fread(tbl[n].buffer, 1, size, g->tile_file) != size) {
            std::snprintf(text, sizeof text, "Cannot read temporary tile-buffered file %s\n", g->file_name);
            GRprint(text);
            fill_void(g, tbl[n].buffer);
            return fail(nullptr, kGrIoFailed);
        }
    }
    return 0;
}

// Makes the same queue step as GRswap_tile but does not save the victim, so changes in it are
// dropped with the buffer. Tile n is taken from the raster file, never from the temporary one.
int GRreplace_tile(GridHeader *g, int32_t n) {
    begin(nullptr);
    GridTileEntry *tbl = g->tile_table;
    const int32_t v = g->oldest_tile;
    if (tbl == nullptr || v < 0) return fail(nullptr, kGrRefused);
    tbl[n].buffer = tbl[v].buffer;
    tbl[v].buffer = nullptr;
    g->oldest_tile = tbl[v].next;
    tbl[v].next = -1;
    if (g->oldest_tile < 0) g->newest_tile = -1;
    tbl[n].next = -1;
    if (g->newest_tile >= 0) tbl[g->newest_tile].next = n;
    else g->oldest_tile = n;
    g->newest_tile = n;
    return GRread_tile(g, n);
}

// Sets up a tile-buffered grid shaped like the template, with its cells taken from the source or,
// without one, void. A side of -1 leaves the choice to the files: the tile side they declare if it
// is a power of two, else 64.
int GRopen_output(const GridHeader *templ, const char *source, GridHeader *t, int32_t tile_side, int32_t *status) {
    begin(status);
    // Cells are addressed by shifts and masks: the side is a power of two.
    if (tile_side != -1 && !power_of_two(tile_side)) return fail(status, kGrOutOfRange);
    if (GRcopy_header(templ, t, status) != 0) return 1;
    const int bytes = cell_bytes_of(t->data_type);
    if (bytes == 0) return fail(status, kGrBadDataType);
    const bool has_source = source != nullptr && *source != 0;
    int32_t side = tile_side;
    if (has_source) {
        // Holds the source's header only while the two grids are compared and a copy is made. Each
        // way out of this block has to free it.
        GridHeader *sh = GRnew();
        if (sh == nullptr) return fail(status, kGrNoMemory);
        int32_t st = kGrSuccess;
        if (GRread_header(source, sh, kGrAllApplications, kGrAllDataTypes, &st) != 0) {
            GRfree(sh, nullptr);
            return fail(status, st);
        }
        // The source's cells must fit the grid they are taken into.
        if (sh->rows != t->rows || sh->columns != t->columns || cell_bytes_of(sh->data_type) != bytes ||
            rows_are_lines(sh) != rows_are_lines(t)) {
            GRfree(sh, nullptr);
            return fail(status, kGrOutOfRange);
        }
        if (side == -1) side = power_of_two(sh->file_tile_side) ? sh->file_tile_side : 64;
        if (side < 32) {
            GRfree(sh, nullptr);
            return fail(status, kGrOutOfRange);
        }
        std::string use = source;
        // A source of square tiles of the side in use is read directly (its
        // one-bit tiles are unpacked as they are read); any other is copied
        // into a temporary file tiled at that side.
        if (!tiles_fit(source, sh, side)) {
            std::string name;
            const std::string prefix = std::string(GRtemp_dir()) + "/ti";
            const int fd = create_exclusive(prefix.c_str(), &g_copy_counter, &name);
            if (fd < 0) {
                GRfree(sh, nullptr);
                return fail(status, kGrOpenFailed);
            }
            // Only the exclusively created name is wanted; the raster library opens the file again
            // by that name.
            close(fd);
            t->copy_name = strdup(name.c_str());
            if (t->copy_name == nullptr) st = kGrNoMemory;
            if (t->copy_name == nullptr || copy_to_tiled(source, name.c_str(), sh, side, &st) != 0) {
                unlink(name.c_str());
                std::free(t->copy_name);
                t->copy_name = nullptr;
                GRfree(sh, nullptr);
                return fail(status, st);
            }
            // copy_to_tiled has changed this header, so it is read back from the copy. This also
            // confirms that the copy really is tiled as asked; if it reads well but does not fit,
            // the status is still success and an I/O failure is reported instead.
            if (GRread_header(name.c_str(), sh, kGrAllApplications, kGrAllDataTypes, &st) != 0 ||
                !tiles_fit(name.c_str(), sh, side)) {
                unlink(name.c_str());
                std::free(t->copy_name);
                t->copy_name = nullptr;
                GRfree(sh, nullptr);
                return fail(status, st == kGrSuccess ? kGrIoFailed : st);
            }
            use = name;
        }
        GRfree(sh, nullptr);
        if (GRopen_raster(use.c_str(), 1, &t->raster, status) != 0) {
            // Saved at once, because the status is global and later calls may overwrite it.
            const int32_t code = gr_last_status;
            if (t->copy_name != nullptr) unlink(t->copy_name);
            std::free(t->copy_name);
            t->copy_name = nullptr;
            return fail(status, code);
        }
        if (GRlog_in_use(use.c_str(), status) != 0) {
            // Set ahead of its usual place so that GRrelease_storage is given a grid marked as
            // tile storage, as it is at the later releases.
            t->storage = kGrStoreTiles;
            GRrelease_storage(t, nullptr);
            return fail(status, kGrRefused);
        }
    }
    if (side == -1) side = power_of_two(t->file_tile_side) ? t->file_tile_side : 64;
    t->storage = kGrStoreTiles;
    t->tile_side = side;
    t->tile_shift = log2_of(side);
    t->tile_mask = side - 1;
    // Rounds up so that a partial tile covers the edge: 1000 columns at side 64 give 1063 / 64 =
    // 16 tiles. The 64-bit sum keeps the rounding from overflowing.
    t->tiles_across = static_cast<int32_t>((int64_t{t->columns} + side - 1) / side);
    t->tiles_down = static_cast<int32_t>((int64_t{t->rows} + side - 1) / side);

    std::string name;
    const std::string prefix = std::string(GRtemp_dir()) + "/tf";
    const int fd = create_exclusive(prefix.c_str(), &g_tile_counter, &name);
    char text[400];
    // From here the stream owns the descriptor. If fdopen fails, the descriptor is still ours and
    // is closed below. The test that follows relies on tile_file being null on entry.
    if (fd >= 0) t->tile_file = fdopen(fd, "w+b");
    if (t->tile_file == nullptr) {
        if (fd >= 0) {
            close(fd);
            unlink(name.c_str());
        }
        std::snprintf(text, sizeof text, "Error:  Cannot open temporary tile-buffer file %s\n", name.c_str());
        GRprint(text);
        GRrelease_storage(t, nullptr);
        return fail(status, kGrOpenFailed);
    }
    t->file_name = strdup(name.c_str());
    std::snprintf(text, sizeof text, "Opened temporary tile-buffer file %s for output\n", name.c_str());
    GRprint(text);

    const int64_t across = t->tiles_across, down = t->tiles_down, total = across * down;
    int64_t resident;
    // The pool has room for a full row or column of tiles, so a walk along a line need not evict
    // tiles it is about to return to. For 1000 columns by 500 rows at side 64 there are 16 by 8
    // tiles: a given side keeps 16 in memory, a chosen one 32.
    if (tile_side != -1) resident = std::max(across, down);
    else if (across > down) resident = side < t->columns ? 2 * across : across;
    else resident = side < t->rows ? 2 * down : down;
    resident = std::min(resident, total);
    if (t->file_name == nullptr || total > (int64_t{1} << 26)) {
        GRprint("Error mallocing memory for virtual tiles");
        GRrelease_storage(t, nullptr);
        return fail(status, kGrNoMemory);
    }
    // Tiles taken from a source file: the table and the pool held to what
    // the file justifies.
    if (has_source) {
        const uint64_t need = static_cast<uint64_t>(std::max<int64_t>(total, 1)) * sizeof(GridTileEntry) +
                              static_cast<uint64_t>(resident) * tile_bytes(t);
        if (const int32_t refused = check_read_allocation(source, need)) {
            GRrelease_storage(t, nullptr);
            return fail(status, refused);
        }
    }
    t->resident_tiles = static_cast<int32_t>(resident);
    t->tile_table = static_cast<GridTileEntry *>(std::calloc(static_cast<size_t>(std::max<int64_t>(total, 1)),
                                                             sizeof(GridTileEntry)));
    const size_t pool = static_cast<size_t>(resident) * tile_bytes(t);
    t->tile_pool = t->tile_table != nullptr ? static_cast<uint8_t *>(std::malloc(std::max<size_t>(pool, 1))) : nullptr;
    if (t->tile_table == nullptr || t->tile_pool == nullptr) {
        GRprint("Error mallocing memory for virtual tiles");
        GRrelease_storage(t, nullptr);
        return fail(status, kGrNoMemory);
    }
    GRbind_access(t);
    fill_cells(t->tile_pool, resident * side * side, bytes, t->void_value);
    // No tile has a buffer at first; the loop below hands the pool to the first tiles.
    for (int64_t i = 0; i < total; ++i) t->tile_table[i] = {nullptr, -1, 0, 0};
    t->oldest_tile = t->newest_tile = -1;
    // Queues the tiles in ascending order, so tile 0 is the first to be evicted.
    for (int32_t i = 0; i < resident; ++i) {
        GridTileEntry &e = t->tile_table[i];
        e.buffer = t->tile_pool + static_cast<size_t>(i) * tile_bytes(t);
        if (t->newest_tile >= 0) t->tile_table[t->newest_tile].next = i;
        else t->oldest_tile = i;
        t->newest_tile = i;
        if (has_source) {
            // Makes the first eviction write the tile to the temporary file, from where it is
            // fetched when needed again.
            e.modified = 1;
            if (GRread_tile(t, i) != 0) {
                const int32_t code = gr_last_status;
                GRrelease_storage(t, nullptr);
                return fail(status, code);
            }
        }
    }
    // GRread_tile resets the global status as it goes, so success is stated last.
    set_status(status, kGrSuccess);
    return 0;
}

// ---- line blocks -------------------------------------------------------------------
int GRchoose_block(GridHeader *g, int32_t line, int32_t *first, int32_t *end, int32_t *slot) {
    begin(nullptr);
    if (g->block_table == nullptr || g->block_slots <= 0) return fail(nullptr, kGrRefused);
    int32_t s = 0;
    // Takes the slot with the lowest stamp. Unused slots have stamp 0 and the clock starts at 1,
    // so they are used up first; after that the block read longest ago goes, since a hit does not
    // renew the stamp.
    for (int32_t i = 1; i < g->block_slots; ++i)
        if (g->block_table[i].stamp < g->block_table[s].stamp) s = i;
    const int32_t lines = line_count(g);
    const int32_t old = g->block_table[s].block;
    if (old >= 0) {
        const int32_t from = old * g->lines_per_block;
        const int32_t to = std::min(from + g->lines_per_block, lines);
        // The old block's lines must read as absent before the slot is reused, or they would show
        // the cells of the new block.
        for (int32_t l = from; l < to; ++l) g->line_table[l] = nullptr;
    }
    // The slot stays marked empty until GRread_block has succeeded, so a failed read leaves no
    // block recorded in it.
    g->block_table[s].block = -1;
    const int32_t block = line >> g->block_shift;
    *first = block * g->lines_per_block;
    *end = std::min(*first + g->lines_per_block, lines);
    *slot = s;
    const size_t line_bytes = static_cast<size_t>(g->line_length) * static_cast<size_t>(cell_bytes_of(g->data_type));
    uint8_t *base = g->block_pool + static_cast<size_t>(s) * static_cast<size_t>(g->lines_per_block) * line_bytes;
    // The lines are mapped before they hold any data, so GRread_block must follow directly.
    for (int32_t l = *first; l < *end; ++l) g->line_table[l] = base + static_cast<size_t>(l - *first) * line_bytes;
    return 0;
}

int GRread_block(GridHeader *g, int32_t line, int32_t first, int32_t end, int32_t slot) {
    begin(nullptr);
    char text[100];
    // Undoes the mapping made by GRchoose_block. Every failure below calls it, so that the next
    // access tries the file again instead of finding unread lines.
    auto drop = [&] {
        for (int32_t l = first; l < end; ++l) g->line_table[l] = nullptr;
    };
    if (rkl_seek(g->raster, first) != 0) {
        std::snprintf(text, sizeof text, "Error seeking to row : %d", first);
        GRprint(text);
        drop();
        return fail(nullptr, kGrIoFailed);
    }
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(scratch_bytes(g->data_type, g->line_length));
    } catch (...) {
        GRprint("Error mallocing memory");
        drop();
        return fail(nullptr, kGrNoMemory);
    }
    for (int32_t l = first; l < end; ++l) {
        if (read_line(g->raster, g->data_type, g->line_length, g->line_table[l], scratch.data()) != 0) {
            std::snprintf(text, sizeof text, "Error reading row : %d", l);
            GRprint(text);
            drop();
            return fail(nullptr, kGrIoFailed);
        }
    }
    // Recorded only when the whole block has been read. The stamp is what GRchoose_block compares
    // to find the oldest block.
    g->block_table[slot].block = line >> g->block_shift;
    g->block_table[slot].stamp = g->block_clock++;
    return 0;
}

int GRopen_line_blocks(const char *path, GridHeader *g, int32_t lines_per_block, int32_t slots, int32_t *status) {
    begin(status);
    if (!power_of_two(lines_per_block) || slots < 1) return fail(status, kGrOutOfRange);
    if (GRread_header(path, g, kGrAllApplications, kGrAllDataTypes, status) != 0) return 1;
    // The lines stay in the file, but a walk over the grid visits every
    // cell it declares: a grid the file cannot hold is refused as GRread
    // refuses it.
    if (const int32_t refused = check_declared_cells(path, g)) return fail(status, refused);
    const int bytes = cell_bytes_of(g->data_type);
    const int32_t lines = line_count(g);
    g->line_length = line_cells(g);
    const uint64_t pool = uint64_t{static_cast<uint32_t>(slots)} * static_cast<uint32_t>(lines_per_block) *
                          static_cast<uint32_t>(g->line_length) * static_cast<uint32_t>(bytes);
    // Caps the grid at 2^24 lines and the pool at 2^28 bytes. For scale, 4 slots of 64 lines with
    // 1000 cells of 2 bytes take 512000 bytes.
    if (lines > (1 << 24) || pool > (uint64_t{1} << 28)) return fail(status, kGrNoMemory);
    // The line table, the pool and a block's line scratch, held to what the
    // file justifies.
    const uint64_t table = uint64_t{static_cast<uint32_t>(std::max(lines, 1))} * sizeof(uint8_t *);
    const uint64_t scratch = scratch_bytes(g->data_type, g->line_length);
    if (const int32_t refused = check_read_allocation(path, table + pool + scratch)) return fail(status, refused);
    if (GRopen_raster(path, 1, &g->raster, status) != 0) return 1;
    // Set before the allocations, so that GRrelease_storage can take down whatever part of them
    // succeeded.
    g->storage = kGrStoreLineBlocks;
    g->line_table = static_cast<uint8_t **>(std::calloc(static_cast<size_t>(std::max(lines, 1)), sizeof(uint8_t *)));
    g->block_table = static_cast<GridBlockSlot *>(std::calloc(static_cast<size_t>(slots), sizeof(GridBlockSlot)));
    g->block_pool = static_cast<uint8_t *>(std::calloc(std::max<uint64_t>(pool, 1), 1));
    if (g->line_table == nullptr || g->block_table == nullptr || g->block_pool == nullptr) {
        GRrelease_storage(g, nullptr);
        return fail(status, kGrNoMemory);
    }
    // Block -1 keeps GRchoose_block from unmapping lines for a slot that has not been used yet.
    for (int32_t i = 0; i < slots; ++i) g->block_table[i] = {-1, 0};
    g->lines_per_block = lines_per_block;
    g->block_slots = slots;
    g->block_shift = log2_of(lines_per_block);
    g->block_clock = 1;
    GRbind_access(g);
    set_status(status, kGrSuccess);
    return 0;
}
