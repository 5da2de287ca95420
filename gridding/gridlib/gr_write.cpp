// Writing grid files and scan-line output grids, with the change-over to
// tile buffering when cells arrive out of order or are read.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "gridding/gridlib/gr_handlers.h"

namespace gridlib {

// Returns 0 or 1. The raster library is handed scratch and not the caller's line, so scratch must
// hold the packed bits of a one-bit type or cells times the cell width for the others.
int write_line(RFILE *h, int data_type, int32_t cells, const uint8_t *line, uint8_t *scratch) {
    if (one_bit(data_type)) {
        // One-bit lines take whole 16-bit words: 17 cells give (17 + 15) / 16 = 2 words, so 4
        // bytes. Zeroing them first keeps bytes of an earlier line out of the padding.
        std::memset(scratch, 0, static_cast<size_t>((cells + 15) / 16) * 2);
        rkl_pack_binary(reinterpret_cast<unsigned short *>(scratch), line, cells, 1);
        return rkl_put_line(h, scratch) != 0 ? 1 : 0;
    }
    const size_t n = static_cast<size_t>(cells) * static_cast<size_t>(cell_bytes_of(data_type));
    std::memcpy(scratch, line, n);
    const int r = data_type == 10 ? rkl_put_line16(h, scratch) : rkl_put_line(h, scratch);
    return r != 0 ? 1 : 0;
}

}  // namespace gridlib

using namespace gridlib;

namespace {

// Reduces a range limit to the low bytes of the cell width, dropping the fraction: -5.7 becomes
// -5, stored as 251 for one byte and 65531 for two. The sign is not kept for these widths, so a
// reader needs the cell type to interpret the word.
int32_t range_word(double v, int bytes) {
    int64_t i = 0;
    // The bounds keep the conversion to 64 bits defined. A NaN fails both comparisons and, like a
    // limit beyond the bounds, leaves 0.
    if (v >= -9.2e18 && v <= 9.2e18) i = static_cast<int64_t>(v);
    switch (bytes) {
        case 1: return static_cast<int32_t>(i & 0xFF);
        case 2: return static_cast<int32_t>(i & 0xFFFF);
        default: return static_cast<int32_t>(static_cast<uint32_t>(i & 0xFFFFFFFF));
    }
}

bool set_int(RFILE *h, int id, int value) { return rkl_set_hdr_data(h, id, &value) == 0; }

// Reads a cell of the grid's width from a line as the handlers expect it.
int64_t cell_value(const uint8_t *p, int bytes, bool is_unsigned) {
    switch (bytes) {
        case 1: return is_unsigned ? int64_t{*p} : int64_t{static_cast<int8_t>(*p)};
        case 2: return is_unsigned ? int64_t{load_cell<uint16_t>(p)} : int64_t{load_cell<int16_t>(p)};
        default: return is_unsigned ? int64_t{load_cell<uint32_t>(p)} : int64_t{load_cell<int32_t>(p)};
    }
}

// The change-over of a scan-line output grid into a tile-buffered one.
int change_over(GridHeader *g, bool rc_form) {
    begin(nullptr);
    // The output handle is closed before the same file is opened for reading further down, so the
    // lines written so far can be read back.
    if (g->raster != nullptr) rkl_close(g->raster);
    g->raster = nullptr;
    const int bytes = cell_bytes_of(g->data_type);
    const int32_t L = g->line_length;
    if (bytes == 0 || L <= 0 || g->file_name == nullptr) return fail(nullptr, bytes == 0 ? kGrBadDataType : kGrRefused);
    std::vector<uint8_t> line, scratch;
    try {
        line.resize(static_cast<size_t>(L) * bytes);
        scratch.resize(scratch_bytes(g->data_type, L));
    } catch (...) {
        return fail(nullptr, kGrNoMemory);
    }
    GridHeader *nr = GRnew();
    if (nr == nullptr) return fail(nullptr, kGrNoMemory);
    int32_t st = kGrSuccess;
    if (GRopen_output(g, "", nr, -1, &st) != 0) {
        GRfree(nr, nullptr);
        return fail(nullptr, st);
    }
    nr->storage = kGrStoreTilesChanged;
    GridHeader *check = GRnew();
    if (check == nullptr) {
        GRfree(nr, nullptr);
        return fail(nullptr, kGrNoMemory);
    }
    // The header is read into a throwaway grid just to learn whether the file is readable; a
    // failure ends the change-over before anything is deleted.
    const int hr = GRread_header(g->file_name, check, kGrAllApplications, kGrAllDataTypes, &st);
    GRfree(check, nullptr);
    if (hr != 0) {
        GRfree(nr, nullptr);
        return fail(nullptr, st);
    }
    RFILE *h = rkl_open_r(g->file_name);
    if (h == nullptr) {
        GRfree(nr, nullptr);
        return fail(nullptr, kGrOpenFailed);
    }
    const bool uns = g->unsigned_cells != 0;
    const bool rows = rows_are_lines(g);
    // Puts the first count cells of line i into the tile grid through its own handlers and stops
    // at the first refusal, whose status is picked up from gr_last_status below.
    auto carry = [&](int32_t i, const uint8_t *cells, int32_t count) -> bool {
        for (int32_t j = 0; j < count; ++j) {
            const int64_t v = cell_value(cells + static_cast<size_t>(j) * bytes, bytes, uns);
            int r;
            // A line is a row or a column depending on the scan order, so i and j trade places;
            // the index form needs no such choice because it counts along the lines.
            if (rc_form) r = rows ? nr->access.put_rc(nr, i, j, v) : nr->access.put_rc(nr, j, i, v);
            else r = nr->access.put_at(nr, int64_t{i} * L + j, v);
            if (r != 0) return false;
        }
        return true;
    };
    // Only the lines flushed so far are carried over from the file.
    const int32_t flushed = (g->last_index + 1) / L;
    bool ok = true;
    if (rkl_seek(h, 0) != 0) {
        set_status(nullptr, kGrIoFailed);
    } else {
        for (int32_t i = 0; i < flushed; ++i) {
            if (read_line(h, g->data_type, L, line.data(), scratch.data()) != 0) break;
            if (!carry(i, line.data(), L)) {
                ok = false;
                break;
            }
        }
    }
    rkl_close(h);
    if (ok && g->last_index >= 0) {
        const int32_t p = g->last_index % L;
        if (p != L - 1) ok = carry(g->last_index / L, g->line_buffer, p + 1);
    }
    if (!ok) {
        // The status is saved first because GRfree sets gr_last_status itself.
        const int32_t code = gr_last_status;
        GRfree(nr, nullptr);
        return fail(nullptr, code);
    }
    // The error returns above leave the file and the line buffer in place; from here on the tile
    // grid takes over and both are given up.
    unlink(g->file_name);
    std::free(g->file_name);
    g->file_name = nullptr;
    std::free(g->line_buffer);
    g->line_buffer = nullptr;
    release_descriptive(g);
    // g keeps its address, so callers' pointers stay valid, but takes over the tile grid's
    // contents, including its handlers. Ownership of the buffers moves with the copy, which is why
    // nr is released with plain free: GRfree would destroy what g now points to.
    std::memcpy(static_cast<void *>(g), nr, sizeof *g);
    std::free(nr);
    set_status(nullptr, kGrSuccess);
    return 0;
}

// Scan-line output: cells arrive in storage order into the line buffer.
template <typename T, bool RowLines>
struct ScanlineFamily {
    // Position in storage order, which must match the order of the lines in the file. Row 2,
    // column 3 of a grid with 8 rows and 10 columns is 23 when lines are rows and 26 when they are
    // columns.
    static int64_t index_of(const GridHeader *g, int32_t row, int32_t column) {
        return RowLines ? int64_t{row} * g->columns + column : int64_t{column} * g->rows + row;
    }
    // Expects a value that fits T and an index just after last_index; both put handlers check this
    // before calling.
    static int store(GridHeader *g, int64_t index, int64_t value, bool index_form) {
        g->last_index = static_cast<int32_t>(index);
        const int32_t pos = static_cast<int32_t>(index % g->line_length);
        store_cell<T>(g->line_buffer + static_cast<size_t>(pos) * sizeof(T), value);
        // Voids stay out of the range. The index form also leaves out zeros of unsigned 32-bit
        // grids, so the same zero can lower the minimum through put_rc but not through put_at.
        const bool skip = (g->has_void && value == g->void_value) ||
                          (index_form && sizeof(T) == 4 && g->unsigned_cells && value == 0);
        if (!skip) {
            const double v = static_cast<double>(value);
            if (v < g->minimum) g->minimum = v;
            if (v > g->maximum) g->maximum = v;
        }
        // The last cell of a line sends the whole line to the file, so a failed write is reported
        // by the put that completed it.
        if (pos == g->line_length - 1 && GRflush_line(g) != 0) return 1;
        return 0;
    }
    // Lines already written cannot be read through the output handle, so the first read changes
    // the grid over. The second call is no recursion: g->access has been replaced by the tile
    // handlers. If the change-over fails the void value is returned and the reason is in
    // gr_last_status.
    static int64_t get_at(GridHeader *g, int64_t index) {
        if (GRchange_to_tiling(g, index) != 0) return g->void_value;
        return g->access.get_at(g, index);
    }
    static int64_t get_rc(GridHeader *g, int32_t row, int32_t column) {
        if (GRchange_to_tiling_rc(g, row, column) != 0) return g->void_value;
        return g->access.get_rc(g, row, column);
    }
    static int put_at(GridHeader *g, int64_t index, int64_t value) {
        // Tested before anything else, so a value that does not fit is refused without storing it
        // or triggering a change-over.
        if (!value_fits<T>(value)) {
            report_range_at(g, value, index);
            return fail(nullptr, kGrOutOfRange);
        }
        // With last_index 41, index 42 is stored directly, while 43 or a second put to 41 changes
        // the grid over. The sum is taken in 64 bits so it cannot overflow.
        if (index != int64_t{g->last_index} + 1) {
            GRprint("Changing over to tiling now");
            if (GRchange_to_tiling(g, index) != 0) return 1;
            return g->access.put_at(g, index, value);
        }
        return store(g, index, value, true);
    }
    static int put_rc(GridHeader *g, int32_t row, int32_t column, int64_t value) {
        if (!value_fits<T>(value)) {
            report_range_rc(g, value, row, column);
            return fail(nullptr, kGrOutOfRange);
        }
        const int64_t index = index_of(g, row, column);
        // Cells must run along the scan line: when lines are rows, starting with row 1, column 0
        // changes over at once, because row 0 was skipped.
        if (index != int64_t{g->last_index} + 1) {
            GRprint("Changing over to tiling now");
            if (GRchange_to_tiling_rc(g, row, column) != 0) return 1;
            return g->access.put_rc(g, row, column, value);
        }
        return store(g, index, value, false);
    }
};

}  // namespace

namespace gridlib {
// row_lines must agree with the grid's line_length, since index_of counts by rows or columns while
// store splits the index by line_length.
GridAccess scanline_access(int bytes, bool is_unsigned, bool row_lines) {
    return make_access<ScanlineFamily>(bytes, is_unsigned, row_lines);
}
}  // namespace gridlib

// The position is not used: the change-over carries the whole grid, and the two forms differ only
// in which put handler does the carrying.
int GRchange_to_tiling(GridHeader *g, int64_t) { return change_over(g, false); }
int GRchange_to_tiling_rc(GridHeader *g, int32_t, int32_t) { return change_over(g, true); }

int GRflush_line(GridHeader *g) {
    begin(nullptr);
    const int bytes = cell_bytes_of(g->data_type);
    if (bytes == 0) return fail(nullptr, kGrBadDataType);
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(scratch_bytes(g->data_type, g->line_length));
    } catch (...) {
        return fail(nullptr, kGrNoMemory);
    }
    // A grid whose raster handle is gone, as after a change-over, fails here as an I/O error.
    if (g->raster == nullptr || write_line(g->raster, g->data_type, g->line_length, g->line_buffer, scratch.data()) != 0)
        return fail(nullptr, kGrIoFailed);
    // Refilling with voids keeps values of the finished line out of the next one.
    fill_cells(g->line_buffer, g->line_length, bytes, g->void_value);
    return 0;
}

int GRwrite_header(RFILE *h, GridHeader *g, int32_t *status) {
    begin(status);
    const int bytes = cell_bytes_of(g->data_type);
    // The factor, transform and matrix changes below are made on a shallow copy, so g keeps its
    // own values. The copy shares g's pointers and must not free them.
    GridHeader c;
    std::memcpy(static_cast<void *>(&c), g, sizeof c);
    const bool rows = rows_are_lines(&c);
    // The file's x size is the number of cells in a line: 8 rows by 10 columns is written as 10 by
    // 8 when lines are rows, otherwise 8 by 10.
    const int xsize = rows ? c.columns : c.rows;
    const int ysize = rows ? c.rows : c.columns;
    if (c.application == 1 && c.header_version == 3) {
        int32_t factor = 0, st = kGrSuccess;
        if (GRfactor_from_units(&c, &factor, c.app_packet.value_units(), &st) == 0) c.app_packet.set_value_factor(factor);
        // Units that give no factor are no error: the stored factor is kept and the status of the
        // lookup is wiped.
        set_status(status, kGrSuccess);
    }
    bool ok = set_int(h, 1, xsize) && set_int(h, 2, ysize) && set_int(h, 3, c.data_type);
    int app = c.application;
    if (g->sign_packet != nullptr) {
        // This changes the caller's grid, not just the copy: the packet is gone from g after the
        // call. The application number 2 chosen below goes into the file alone.
        GRfree_packets(g->sign_packet);
        g->sign_packet = nullptr;
        if (app == 0 && g->unsigned_cells == 0) app = 2;
    }
    ok = ok && set_int(h, 10, app) && set_int(h, 21, c.header_version) && set_int(h, 9, c.scan_order) &&
         set_int(h, 19, c.line_headers);
    // The raster library reads the first word of every value, texts too:
    // they go over in aligned buffers.
    alignas(8) char description[sizeof c.description];
    alignas(8) char name[sizeof c.name];
    std::memcpy(description, c.description, sizeof description);
    std::memcpy(name, c.name, sizeof name);
    ok = ok && rkl_set_hdr_data(h, 14, description) == 0 && rkl_set_hdr_data(h, 16, name) == 0;
    GRset_transform(&c, nullptr);
    // When lines are columns the axes trade places, so elements 0, 1, 4, 5 holding a, b, c, d go
    // out as d, c, b, a.
    if (!rows) {
        std::swap(c.grid_matrix[0], c.grid_matrix[5]);
        std::swap(c.grid_matrix[1], c.grid_matrix[4]);
    }
    ok = ok && rkl_set_hdr_data(h, 4, c.grid_matrix) == 0;
    if (c.data_type == 10) ok = ok && set_int(h, 33, 16);
    if (bytes == 0) return fail(status, kGrBadDataType);
    ok = ok && set_int(h, 22, range_word(c.minimum, bytes)) && set_int(h, 23, range_word(c.maximum, bytes));
    ok = ok && set_int(h, 5, c.palette.type) && set_int(h, 6, c.palette.table != nullptr ? c.palette.entries : 0) &&
         set_int(h, 100, c.file_tile_side);
    if (ok && c.palette.table != nullptr && c.palette.entries > 0) ok = rkl_put_vlt(h, c.palette.table) == 0;
    if (!ok) return fail(status, kGrIoFailed);
    GridPacket *node = nullptr;
    if (GRapp_packet_node(&c, &node, status) != 0) return 1;
    // The application packet is put in front of g's own list for the write only. It must be
    // unlinked again before GRfree_packets, which would otherwise free g's packets along with it.
    node->next = g->packets;
    const int perr = GRwrite_packets(h, node);
    node->next = nullptr;
    GRfree_packets(node);
    if (perr != 0) {
        GRfree_packet_buffer();
        return fail(status, perr == 3 ? kGrNoMemory : kGrIoFailed);
    }
    const int wr = rkl_write_header(h);
    GRfree_packet_buffer();
    if (wr != 0) return fail(status, kGrIoFailed);
    set_status(status, kGrSuccess);
    return 0;
}

int GRcopy_header(const GridHeader *s, GridHeader *t, int32_t *status) {
    begin(status);
    // Whatever t pointed to is overwritten, not freed, so t must own nothing on entry. The
    // assignments that follow replace each pointer copied from s, so the two grids do not share
    // storage. The handlers are still those of s until GRbind_access is called.
    std::memcpy(static_cast<void *>(t), s, sizeof *t);
    t->storage = kGrStoreMemory;
    t->cells = nullptr;
    t->line_table = nullptr;
    t->block_table = nullptr;
    t->block_pool = nullptr;
    t->line_buffer = nullptr;
    t->file_name = nullptr;
    t->raster = nullptr;
    t->tile_table = nullptr;
    t->oldest_tile = t->newest_tile = -1;
    t->tile_file = nullptr;
    t->tile_pool = nullptr;
    t->copy_name = nullptr;
    t->sign_packet = GRcopy_packets(s->sign_packet);
    t->packets = GRcopy_packets(s->packets);
    int result = 0;
    // A null copy of a list that was not null means memory ran out. The function carries on all
    // the same, so that no pointer of s is left in t when it returns the failure.
    if ((s->sign_packet != nullptr && t->sign_packet == nullptr) || (s->packets != nullptr && t->packets == nullptr))
        result = fail(status, kGrNoMemory);
    t->app_extra = nullptr;
    t->app_extra_length = 0;
    if (s->app_extra != nullptr && s->app_extra_length > 0) {
        t->app_extra = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(s->app_extra_length)));
        if (t->app_extra == nullptr) {
            result = fail(status, kGrNoMemory);
        } else {
            std::memcpy(t->app_extra, s->app_extra, static_cast<size_t>(s->app_extra_length));
            t->app_extra_length = s->app_extra_length;
        }
    }
    t->palette.table = nullptr;
    if (s->palette.table != nullptr) {
        // The whole table is copied whatever the entry count, as the buffer has a fixed size.
        t->palette.table = static_cast<uint8_t *>(std::malloc(kGrPaletteTableBytes));
        if (t->palette.table == nullptr) {
            t->palette.entries = 0;
            result = fail(status, kGrNoMemory);
        } else {
            std::memcpy(t->palette.table, s->palette.table, kGrPaletteTableBytes);
        }
    }
    return result;
}

// t must own nothing beforehand, since GRcopy_header overwrites it. The storage kind is set only
// once file, header and buffers exist; after a failure t may still hold the copied packets.
int GRopen_scanline_output(const GridHeader *templ, const char *path, GridHeader *t, int32_t *status) {
    begin(status);
    const int bytes = cell_bytes_of(templ->data_type);
    if (bytes == 0) return fail(status, kGrBadDataType);
    if (GRcopy_header(templ, t, status) != 0) return 1;
    RFILE *h = rkl_open_w(path);
    if (h == nullptr) return fail(status, kGrOpenFailed);
    if (GRwrite_header(h, t, status) != 0) {
        // Saved before the clean-up and passed on, so the caller learns why the header failed.
        const int32_t code = gr_last_status;
        rkl_close(h);
        unlink(path);
        return fail(status, code);
    }
    t->line_length = line_cells(t);
    // At least one cell is requested, so a null result means lack of memory and not an empty line.
    t->line_buffer = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(std::max(t->line_length, 1)) * bytes));
    t->file_name = strdup(path);
    if (t->line_buffer == nullptr || t->file_name == nullptr) {
        rkl_close(h);
        unlink(path);
        std::free(t->line_buffer);
        std::free(t->file_name);
        t->line_buffer = nullptr;
        t->file_name = nullptr;
        return fail(status, kGrNoMemory);
    }
    // -1 stands for nothing stored yet, which makes index 0 the first one accepted in order.
    t->last_index = -1;
    t->raster = h;
    t->storage = kGrStoreScanline;
    // Comes after the storage kind is set, because the handlers are chosen by it.
    GRbind_access(t);
    fill_cells(t->line_buffer, t->line_length, bytes, t->void_value);
    set_status(status, kGrSuccess);
    return 0;
}
