// Grid records: creation, release, geometry, cell access through the bound
// handlers, range and the in-memory handler family.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

#include "gridding/gridlib/gr_handlers.h"
#include "model/matrix.h"

// Shared by all grids. Cell handlers have no status argument, so they report through this
// variable, and their callers must read it before another call replaces it.
int32_t gr_last_status = kGrSuccess;

namespace gridlib {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kHalfPi = 1.5707963267948966;

// Cells held in memory: direct reads and range-checked writes.
template <typename T, bool RowLines>
struct MemoryFamily {
    // With 3 rows and 4 columns, cell (1, 2) has index 1 * 4 + 2 = 6 when rows are lines and 2 * 3
    // + 1 = 7 when columns are.
    static int64_t index_of(const GridHeader *g, int32_t row, int32_t column) {
        return RowLines ? int64_t{row} * g->columns + column : int64_t{column} * g->rows + row;
    }
    static int64_t get_at(GridHeader *g, int64_t index) {
        return load_cell<T>(g->cells + index * static_cast<int64_t>(sizeof(T)));
    }
    static int64_t get_rc(GridHeader *g, int32_t row, int32_t column) { return get_at(g, index_of(g, row, column)); }
    // A value that T cannot hold is reported and refused, and the cell keeps its old content.
    static int put_at(GridHeader *g, int64_t index, int64_t value) {
        if (!value_fits<T>(value)) {
            report_range_at(g, value, index);
            return fail(nullptr, kGrOutOfRange);
        }
        store_cell<T>(g->cells + index * static_cast<int64_t>(sizeof(T)), value);
        return 0;
    }
    // Repeats the range test instead of calling put_at, so that the message can name the row and
    // column.
    static int put_rc(GridHeader *g, int32_t row, int32_t column, int64_t value) {
        if (!value_fits<T>(value)) {
            report_range_rc(g, value, row, column);
            return fail(nullptr, kGrOutOfRange);
        }
        store_cell<T>(g->cells + index_of(g, row, column) * static_cast<int64_t>(sizeof(T)), value);
        return 0;
    }
};

// How a cell is read by the mode table: signed or not, and whether the
// lowest value of the width (0 for one-bit cells) marks a void cell.
struct Reading {
    // False when the application code defines no reading for this cell width.
    bool valid;
    bool is_signed;
    bool has_void;
};

// The minimum and maximum scan is more lenient than a single read. One-bit cells of application 1
// have voids when read singly, but their zeros count in the scan. Unlisted applications can be
// scanned at any width, while single reads need one-byte cells.
Reading reading_of(const GridHeader *g, bool for_minmax) {
    const int bytes = cell_bytes_of(g->data_type);
    const bool bit = one_bit(g->data_type);
    switch (g->application) {
        case 0:
            if (bit) return {true, false, false};
            return {true, g->unsigned_cells == 0, false};
        case 1: case 2:
            if (bit) return {true, false, !for_minmax || g->application == 2};
            return {true, true, true};
        case 4: case 8: return {true, false, false};
        default:
            if (bytes == 1 || for_minmax) return {true, false, false};
            return {false, false, false};
    }
}

// Interprets the low bytes of a handler's result.
double interpret(int64_t raw, int bytes, bool is_signed, bool *is_void, bool has_void, bool bit) {
    const int bits = 8 * bytes;
    const uint64_t mask = bits == 32 ? 0xFFFFFFFFull : ((1ull << bits) - 1);
    const uint64_t pattern = static_cast<uint64_t>(raw) & mask;
    int64_t v = static_cast<int64_t>(pattern);
    if (is_signed && !bit && (pattern >> (bits - 1)) != 0) v -= int64_t{1} << bits;
    if (has_void) {
        if (bit) *is_void = (v == 0);
        else *is_void = (v == -(int64_t{1} << (bits - 1)));
    }
    return static_cast<double>(v);
}

// The range of the valid cells of a grid stored as T, visiting its cells
// run by run. A void cell is the lowest T (0 for one-bit cells, read
// unsigned) and is left out when the mode has voids; being the lowest, it
// can only lower the minimum, so the loop needs no branch. 0, or 1 when the
// cells could not be read (status in gr_last_status).
template <typename T>
int scan_range(GridHeader *g, bool has_void, bool *any, double *lo_out, double *hi_out) {
    constexpr T kLowest = std::numeric_limits<T>::min(), kHighest = std::numeric_limits<T>::max();
    bool found = false;
    // The limits start crossed, so the first valid cell sets both. If none turns up they stay
    // meaningless, which is what the any flag tells the caller.
    T lo = kHighest, hi = kLowest;
    const int r = visit_cell_runs(g, [&](const uint8_t *cells, int64_t count) {
        T run_lo = lo, run_hi = hi;
        bool run_found = false;
        for (int64_t i = 0; i < count; ++i) {
            const T v = load_cell<T>(cells + i * int64_t{sizeof(T)});
            const bool valid = !has_void || v != kLowest;
            run_found |= valid;
            // A void cell is replaced by the highest T here and so cannot lower the minimum. In
            // the maximum below it may take part, being the lowest T. Signed bytes -128, 5, -3
            // with voids give -3 and 5.
            run_lo = std::min(run_lo, valid ? v : kHighest);
            run_hi = std::max(run_hi, v);
        }
        found = found || run_found;
        lo = run_lo;
        hi = run_hi;
    });
    if (r != 0) return 1;
    *any = found;
    *lo_out = static_cast<double>(lo);
    *hi_out = static_cast<double>(hi);
    return 0;
}

}  // namespace

void report_range_rc(const GridHeader *g, int64_t value, int32_t row, int32_t column) {
    char text[200];
    std::snprintf(text, sizeof text, "\a\n\nVALUE %lld OUT OF RANGE IN PUT FUNC AT (%d, %d) - dtc=%d,utc=%d\n",
                  static_cast<long long>(value), row, column, g->data_type, g->application);
    GRprint(text);
}

void report_range_at(const GridHeader *g, int64_t value, int64_t index) {
    char text[200];
    std::snprintf(text, sizeof text, "\a\n\nVALUE %lld OUT OF RANGE IN PUT FUNC AT INDEX (%lld) - dtc=%d,utc=%d\n",
                  static_cast<long long>(value), static_cast<long long>(index), g->data_type, g->application);
    GRprint(text);
}

// memset suits one-byte cells and the value 0, where all bytes of a cell are alike; other values
// are stored cell by cell.
void fill_cells(uint8_t *p, int64_t count, int bytes, int32_t value) {
    if (bytes == 1 || value == 0) {
        std::memset(p, bytes == 1 ? static_cast<uint8_t>(value) : 0, static_cast<size_t>(count) * static_cast<size_t>(bytes));
        return;
    }
    for (int64_t i = 0; i < count; ++i) store_raw(p + i * bytes, bytes, static_cast<uint32_t>(value));
}

// Builds names from the prefix, the process number modulo 100000 and a running counter: prefix
// "t", process 123456 and counter 7 give "t23456.007". Returns an open descriptor that the caller
// must close, or -1.
int create_exclusive(const char *prefix, int *counter, std::string *name) {
    char path[512];
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The counter advances on failed attempts too, so no name is retried at once, and 1000
        // attempts run through each three-digit suffix.
        const int n = (*counter)++;
        std::snprintf(path, sizeof path, "%s%05d.%03d", prefix, static_cast<int>(getpid()) % 100000, n % 1000);
        // Also catches a name cut off by snprintf, since that would fill the larger buffer.
        if (std::strlen(path) > 199) return -1;
        // O_EXCL makes the existence check and the creation one step, so a file made by another
        // process is never opened by mistake.
        const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *name = path;
            return fd;
        }
        // Another name helps only against a collision; other errors would simply repeat.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Releases what describes the grid rather than its cells. Pointers and counts are reset, so the
// header can still be used or released again.
void release_descriptive(GridHeader *g) {
    std::free(g->palette.table);
    g->palette.table = nullptr;
    g->palette.entries = 0;
    g->palette.space = 0;
    GRfree_packets(g->sign_packet);
    g->sign_packet = nullptr;
    GRfree_packets(g->packets);
    g->packets = nullptr;
    std::free(g->app_extra);
    g->app_extra = nullptr;
    g->app_extra_length = 0;
}

}  // namespace gridlib

using namespace gridlib;

// ---- refusing handlers ------------------------------------------------------------
int64_t GRrefuse_read(GridHeader *, int64_t) {
    GRprint("Cannot read from scanline-buffered output grids");
    set_status(nullptr, kGrRefused);
    return 1;
}
int64_t GRrefuse_read(GridHeader *g, int32_t, int32_t) { return GRrefuse_read(g, int64_t{0}); }
int GRrefuse_write(GridHeader *, int64_t, int64_t) {
    GRprint("Cannot output to scanline-buffered grids,");
    GRprint("input tile-buffered grids, or unsigned long grids.");
    return fail(nullptr, kGrRefused);
}
int GRrefuse_write(GridHeader *g, int32_t, int32_t, int64_t v) { return GRrefuse_write(g, int64_t{0}, v); }

namespace {
// Forms with a single signature each, used to fill the handler table in GRinit_header.
int64_t refuse_read_rc(GridHeader *g, int32_t r, int32_t c) { return GRrefuse_read(g, r, c); }
int64_t refuse_read_at(GridHeader *g, int64_t i) { return GRrefuse_read(g, i); }
int refuse_write_at(GridHeader *g, int64_t i, int64_t v) { return GRrefuse_write(g, i, v); }
int refuse_write_rc(GridHeader *g, int32_t r, int32_t c, int64_t v) { return GRrefuse_write(g, r, c, v); }
}  // namespace

// ---- records --------------------------------------------------------------------------
GridHeader *GRnew() {
    auto *g = static_cast<GridHeader *>(std::calloc(1, sizeof(GridHeader)));
    if (g == nullptr) return nullptr;
    GRinit_header(g, nullptr);
    g->application = 1;
    return g;
}

// Clears the record without freeing anything, so it must not be used on a header that still owns
// storage.
int GRinit_header(GridHeader *g, int32_t *status) {
    begin(status);
    std::memset(static_cast<void *>(g), 0, sizeof *g);
    g->header_version = 3;
    g->storage = kGrStoreMemory;
    g->last_index = -1;
    g->oldest_tile = g->newest_tile = -1;
    // Gives unbound headers handlers that refuse rather than null pointers, so an early access
    // fails cleanly.
    g->access = {refuse_read_at, refuse_read_rc, refuse_write_at, refuse_write_rc, refuse_read_rc, refuse_read_rc};
    GRdefault_app_packet(g, nullptr);
    return 0;
}

// The old cells are freed only after the new block has been obtained, so a failure leaves the grid
// as it was. The new cells are zero.
int GRalloc_cells(GridHeader *g, int32_t *status) {
    begin(status);
    const int bytes = cell_bytes_of(g->data_type);
    if (bytes == 0) return fail(status, kGrBadDataType);
    if (g->rows < 0 || g->columns < 0) return fail(status, kGrOutOfRange);
    const uint64_t count = static_cast<uint64_t>(g->rows) * static_cast<uint64_t>(g->columns);
    // Limits the block to 2^40 bytes, which is 2^38 cells of four bytes. Dividing the limit avoids
    // a product of count and width that could overflow.
    if (count > (uint64_t{1} << 40) / static_cast<uint64_t>(bytes)) return fail(status, kGrNoMemory);
    // An empty grid still gets one cell, because a non-null cells pointer is what marks a grid as
    // held in memory.
    auto *block = static_cast<uint8_t *>(std::calloc(count == 0 ? 1 : count, static_cast<size_t>(bytes)));
    if (block == nullptr) return fail(status, kGrNoMemory);
    std::free(g->cells);
    g->cells = block;
    // Must follow the assignment above: the handlers are chosen by which storage pointer is set.
    GRbind_access(g);
    set_status(status, kGrSuccess);
    return 0;
}

// For a known width this is the same value that GRbind_access records as void for signed grids, so
// a grid filled with it starts out empty.
double GRdefault_fill(const GridHeader *g) {
    switch (cell_bytes_of(g->data_type)) {
        case 1: return one_bit(g->data_type) ? 0.0 : -128.0;
        case 2: return -32768.0;
        case 4: return -2147483648.0;
        default: return 0.0;
    }
}

int GRfill(GridHeader *g, double value, int32_t *status) {
    begin(status);
    if (cell_bytes_of(g->data_type) == 0) return fail(status, kGrBadDataType);
    // Accepts what fits a signed or an unsigned 32-bit integer and rejects NaN, which also keeps
    // the cast below defined. Narrower cell types are checked by the write handler.
    if (!(value >= -2147483648.0 && value < 4294967296.0)) return fail(status, kGrOutOfRange);
    // The fraction is cut off, not rounded: 2.9 fills with 2.
    const int64_t v = static_cast<int64_t>(value);
    // The outer loop follows the stored lines, so the cells are visited in memory order.
    const bool rows_outer = rows_are_lines(g);
    const int32_t outer = rows_outer ? g->rows : g->columns;
    const int32_t inner = rows_outer ? g->columns : g->rows;
    for (int32_t i = 0; i < outer; ++i)
        for (int32_t j = 0; j < inner; ++j) {
            const int r = rows_outer ? g->access.put_rc(g, i, j, v) : g->access.put_rc(g, j, i, v);
            if (r != 0) return fail(status, gr_last_status);
        }
    set_status(status, kGrSuccess);
    return 0;
}

// Returns null on failure, with the reason in gr_last_status. Zero sizes, spacings and value
// factor in the parameters leave the header's defaults in place.
GridHeader *GRcreate(const GridCreateParams *p, const double *fill) {
    begin(nullptr);
    GridHeader *g = GRnew();
    if (g == nullptr) {
        set_status(nullptr, kGrNoMemory);
        return nullptr;
    }
    g->data_type = static_cast<int16_t>(p->data_type & 0xFFFF);
    if (p->rows != 0) g->rows = p->rows;
    if (p->columns != 0) g->columns = p->columns;
    if (p->value_factor != 0) g->app_packet.set_value_factor(p->value_factor);
    if (p->column_spacing != 0.0) g->cell_size[0] = p->column_spacing;
    if (p->row_spacing != 0.0) g->cell_size[1] = p->row_spacing;
    // Only the placement values are stored here. GRset_transform must run before GRcell_to_world
    // can use the matrix built from them.
    g->origin[0] = p->origin_x;
    g->origin[1] = p->origin_y;
    g->rotation = p->rotation;
    g->axis_angle = p->axis_angle;
    g->scan_order = p->scan_order;
    g->minimum = p->minimum;
    g->maximum = p->maximum;
    char units[33];
    copy_text(units, p->units, sizeof units);
    g->app_packet.set_value_units(units);
    copy_text(g->description, p->description, sizeof g->description);
    int32_t st = kGrSuccess;
    if (GRalloc_cells(g, &st) != 0) {
        GRfree(g, nullptr);
        // Set after GRfree, so that the status left behind describes the failed allocation and not
        // the release.
        set_status(nullptr, st);
        return nullptr;
    }
    const double value = fill != nullptr ? *fill : GRdefault_fill(g);
    if (GRfill(g, value, &st) != 0) {
        GRfree(g, nullptr);
        set_status(nullptr, st);
        return nullptr;
    }
    GRbind_access(g);
    set_status(nullptr, kGrSuccess);
    return g;
}

// Frees what the storage kind says the grid owns and closes its files, but leaves the header
// itself. Pointers are cleared along the way, so they cannot be freed twice.
int GRrelease_storage(GridHeader *g, int32_t *status) {
    begin(status);
    int result = 0;
    switch (g->storage) {
        case 1: case 8: case 9:
            std::free(g->cells);
            g->cells = nullptr;
            break;
        case kGrStoreLineBlocks:
            std::free(g->block_pool);
            std::free(g->line_table);
            std::free(g->block_table);
            g->block_pool = nullptr;
            g->line_table = nullptr;
            g->block_table = nullptr;
            if (g->raster != nullptr) rkl_close(g->raster);
            g->raster = nullptr;
            break;
        case kGrStoreTiles: case kGrStoreTilesChanged:
            std::free(g->tile_table);
            std::free(g->tile_pool);
            g->tile_table = nullptr;
            g->tile_pool = nullptr;
            if (g->tile_file != nullptr) std::fclose(g->tile_file);
            g->tile_file = nullptr;
            // Tiled grids delete their files from disk here. The names are still needed for that,
            // which is why they are freed only after the switch.
            if (g->file_name != nullptr) unlink(g->file_name);
            if (g->raster != nullptr) rkl_close(g->raster);
            g->raster = nullptr;
            if (g->copy_name != nullptr) unlink(g->copy_name);
            break;
        case kGrStoreScanline:
            std::free(g->line_buffer);
            g->line_buffer = nullptr;
            // The output file is completed by closing it.
            if (g->raster != nullptr) rkl_close(g->raster);
            g->raster = nullptr;
            break;
        default:
            // An unknown storage kind is reported as an error, yet the cells, names and
            // descriptive data are still released.
            result = fail(status, kGrBadStorage);
            std::free(g->cells);
            g->cells = nullptr;
            break;
    }
    std::free(g->file_name);
    g->file_name = nullptr;
    std::free(g->copy_name);
    g->copy_name = nullptr;
    release_descriptive(g);
    return result;
}

// Accepts null. The header is freed even when the storage kind was unknown, so the pointer is
// invalid afterwards whatever the result.
int GRfree(GridHeader *g, int32_t *status) {
    begin(status);
    if (g == nullptr) return 0;
    const int r = GRrelease_storage(g, status);
    std::free(g);
    return r;
}

// ---- geometry ---------------------------------------------------------------------
int GRset_transform(GridHeader *g, int32_t *status) {
    begin(status);
    double *m = g->grid_matrix;
    std::memset(m, 0, sizeof g->grid_matrix);
    const double r = g->rotation * kDegToRad;
    const double a = g->axis_angle * kDegToRad;
    m[3] = g->origin[0];
    m[7] = g->origin[1];
    m[10] = m[15] = 1.0;
    // Angles within 1e-6 radians of zero count as zero, which keeps exact zeros in the matrix of
    // an unrotated grid.
    if (std::fabs(r) > 1e-6) {
        m[0] = g->cell_size[0] * std::cos(r);
        m[4] = g->cell_size[0] * std::sin(r);
    } else {
        m[0] = g->cell_size[0];
        m[4] = 0.0;
    }
    // Likewise for a row axis that points straight up, where the computed cosine would leave a
    // tiny nonzero term.
    if (std::fabs(r + a - kHalfPi) > 1e-6) {
        m[1] = g->cell_size[1] * std::cos(r + a);
        m[5] = g->cell_size[1] * std::sin(r + a);
    } else {
        m[1] = 0.0;
        m[5] = g->cell_size[1];
    }
    return 0;
}

// The row terms are subtracted because rows count downwards from the origin. Unrotated, with a
// right axis angle and cells of 10 by 5, column 2 and row 3 lie at origin x + 20 and origin y -
// 15.
int GRcell_to_world(const GridHeader *g, double column, double row, double *x, double *y, int32_t *status) {
    begin(status);
    const double *m = g->grid_matrix;
    *x = m[0] * column - m[1] * row + m[3];
    *y = m[4] * column - m[5] * row + m[7];
    return 0;
}

// Inverts GRcell_to_world. The cell sizes must not be zero and the two axes must not be parallel,
// since both cases lead to a division by zero.
int GRworld_to_cell(const GridHeader *g, double x, double y, double *column, double *row, int32_t *status) {
    begin(status);
    const double half_pi = std::acos(0.0);
    const double r = g->rotation * kDegToRad;
    const double a = g->axis_angle * kDegToRad;
    // The upright case needs no matrix. With cells of 10 by 5, a point 20 right of and 15 below
    // the origin gives column 2 and row 3.
    if (std::fabs(r) < 1e-7 && std::fabs(a - half_pi) < 1e-7) {
        *column = (x - g->origin[0]) / g->cell_size[0];
        *row = (g->origin[1] - y) / g->cell_size[1];
        return 0;
    }
    const double *m = g->grid_matrix;
    // The determinant of the matrix's 2 by 2 part; the rotation cancels out and leaves the sine of
    // the angle between the axes. The matrix must match the current header fields.
    const double d = std::sin(a) * g->cell_size[1] * g->cell_size[0];
    *column = ((x - m[3]) * m[5] - (y - m[7]) * m[1]) / d;
    *row = -((y - m[7]) * m[0] - (x - m[3]) * m[4]) / d;
    return 0;
}

// In a 4 by 4 matrix the diagonal elements are 0, 5, 10 and 15, the multiples of 5.
void GRidentity(double *m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// Combines grid_matrix with the matrix kept in the application packet, so GRset_transform has to
// run first. If the inversion fails, world_matrix keeps the product while the inverse is all zero.
int GRupdate_world_matrix(GridHeader *g, int32_t *status) {
    begin(status);
    double storage[16];
    for (int i = 0; i < 16; ++i) storage[i] = g->app_packet.storage_matrix(i);
    const int16_t four = 4;
    int32_t ma = 0;
    MAmulmx(&ma, &four, &four, &four, g->grid_matrix, storage, g->world_matrix);
    if (MAinvmx(&ma, &four, g->world_matrix, g->world_inverse) != 1) {
        // A singular world matrix has no inverse: say so instead of leaving
        // whatever the solver produced.
        std::memset(g->world_inverse, 0, sizeof g->world_inverse);
        GRprint("World matrix cannot be inverted");
        return fail(status, kGrOutOfRange);
    }
    return 0;
}

void GRprint(const char *text) {
    // Silent unless the environment variable exists; its value does not matter.
    if (std::getenv("GRPRINT_ALL") != nullptr) std::fprintf(stderr, "%s\n", text);
}

// ---- cell access -------------------------------------------------------------------
int GRcell_bytes(const GridHeader *g, int32_t *bytes, int32_t *status) {
    begin(status);
    const int b = cell_bytes_of(g->data_type);
    *bytes = b;
    if (b == 0) return fail(status, kGrBadDataType);
    return 0;
}

// Gives the limits of the number type, with the void marker included. Two-byte cells give
// -32768..32767 when signed and 0..65535 when unsigned.
int GRtype_range(const GridHeader *g, double *lowest, double *highest, int32_t *status) {
    begin(status);
    const int bytes = cell_bytes_of(g->data_type);
    if (bytes == 0) return fail(status, kGrBadDataType);
    if (one_bit(g->data_type)) {
        *lowest = 0.0;
        *highest = 1.0;
        return 0;
    }
    // For application 0 the header's unsigned_cells flag decides; applications other than 0, 1 and
    // 2 are unsigned.
    const bool is_signed = g->application == 1 || g->application == 2 || (g->application == 0 && !g->unsigned_cells);
    const int bits = 8 * bytes;
    if (is_signed) {
        *lowest = -std::ldexp(1.0, bits - 1);
        *highest = std::ldexp(1.0, bits - 1) - 1.0;
    } else {
        *lowest = 0.0;
        *highest = std::ldexp(1.0, bits) - 1.0;
    }
    return 0;
}

// Returns 0 for a normal cell and 2 for a void one, in which case the value is still stored; other
// results are errors.
int GRget_at_index(GridHeader *g, int64_t index, double *value, int32_t *status) {
    begin(status);
    const int bytes = cell_bytes_of(g->data_type);
    if (bytes == 0) return fail(status, kGrBadDataType);
    const Reading rd = reading_of(g, false);
    if (!rd.valid) return fail(status, kGrBadApplication);
    if (index < 0 || index >= int64_t{g->rows} * g->columns) return fail(status, kGrOutOfRange);
    if (g->access.get_at == nullptr) return fail(status, kGrRefused);
    const int64_t raw = g->access.get_at(g, index);
    // The handler's return value cannot signal an error, so the status is the one sign of a failed
    // read. An even status means failure.
    if ((gr_last_status & 1) == 0) return fail(status, gr_last_status);
    bool is_void = false;
    *value = interpret(raw, bytes, rd.is_signed, &is_void, rd.has_void, one_bit(g->data_type));
    if (is_void) {
        set_status(status, kGrVoidCell);
        return 2;
    }
    return 0;
}

// Unlike reading, writing does not treat the void marker specially: storing the lowest signed
// value makes a void cell.
int GRput_at_index(GridHeader *g, int64_t index, double v, int32_t *status) {
    begin(status);
    const int bytes = cell_bytes_of(g->data_type);
    if (bytes == 0) return fail(status, kGrBadDataType);
    if (index < 0 || index >= int64_t{g->rows} * g->columns) return fail(status, kGrOutOfRange);
    const int bits = 8 * bytes;
    // The limits follow the application's signedness, not the handlers'. For signed bytes 127.4 is
    // refused although it would round to 127.
    double lo, hi;
    if (one_bit(g->data_type)) {
        lo = 0.0;
        hi = 1.0;
    } else {
        bool is_signed;
        switch (g->application) {
            case 0: is_signed = g->unsigned_cells == 0; break;
            case 1: case 2: is_signed = true; break;
            case 4: case 8: is_signed = false; break;
            default:
                if (bytes != 1) return fail(status, kGrBadApplication);
                is_signed = false;
                break;
        }
        lo = is_signed ? -std::ldexp(1.0, bits - 1) : 0.0;
        hi = is_signed ? std::ldexp(1.0, bits - 1) - 1.0 : std::ldexp(1.0, bits) - 1.0;
    }
    // The range test uses the value itself, not the rounded one.
    if (!(v >= lo && v <= hi)) return fail(status, kGrOutOfRange);
    // Rounds halves away from zero, as the cast alone would cut them off: 2.5 becomes 3 and -2.5
    // becomes -3.
    int64_t r = static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5);
    // The handlers take values of the signedness they were bound with; the
    // same low bytes are stored either way.
    if (!one_bit(g->data_type)) {
        // In one-byte cells -1 goes to an unsigned handler as 255, and 200 goes to a signed one as
        // -56. Without this shift the handler's own range check would refuse them.
        if (g->unsigned_cells && r < 0) r += int64_t{1} << bits;
        if (!g->unsigned_cells && r > (int64_t{1} << (bits - 1)) - 1) r -= int64_t{1} << bits;
    }
    if (g->access.put_at == nullptr) return fail(status, kGrRefused);
    // If the handler fails but left a success status, kGrRefused is used instead, so that a failed
    // write is not reported with a success code.
    if (g->access.put_at(g, index, r) != 0) return fail(status, (gr_last_status & 1) ? kGrRefused : gr_last_status);
    set_status(status, kGrSuccess);
    return 0;
}

int GRget_value(GridHeader *g, int32_t row, int32_t column, double *value, int32_t *status) {
    begin(status);
    // Row and column are checked separately because a column one past the end would otherwise turn
    // into a valid index on the next line.
    if (row < 0 || row >= g->rows || column < 0 || column >= g->columns) return fail(status, kGrOutOfRange);
    // Must agree with index_of in the handler family, since the cell is then reached by its index.
    const int64_t index = rows_are_lines(g) ? int64_t{row} * g->columns + column : int64_t{column} * g->rows + row;
    return GRget_at_index(g, index, value, status);
}

int GRput_value(GridHeader *g, int32_t row, int32_t column, double value, int32_t *status) {
    begin(status);
    if (row < 0 || row >= g->rows || column < 0 || column >= g->columns) return fail(status, kGrOutOfRange);
    const int64_t index = rows_are_lines(g) ? int64_t{row} * g->columns + column : int64_t{column} * g->rows + row;
    return GRput_at_index(g, index, value, status);
}

// Stores the range of the non-void cells in the header. On failure the previous minimum and
// maximum stay.
int GRminmax(GridHeader *g, int32_t *status) {
    begin(status);
    const int bytes = cell_bytes_of(g->data_type);
    if (bytes == 0) return fail(status, kGrBadDataType);
    if (g->access.get_at == nullptr) return fail(status, kGrRefused);
    const Reading rd = reading_of(g, true);
    const bool bit = one_bit(g->data_type);
    // The cells are read as the mode table says (one-bit cells as their
    // bytes), whatever signedness the handlers were bound with.
    bool any = false;
    double lo = 0.0, hi = 0.0;
    int failed = 0;
    // Packs width and signedness into one number: 2 is an unsigned two-byte cell and -2 a signed
    // one. One-bit types use 0 and are scanned as unsigned bytes; signed four-byte cells take the
    // default.
    switch (bit ? 0 : bytes * (rd.is_signed ? -1 : 1)) {
        case 0: case 1: failed = scan_range<uint8_t>(g, rd.has_void, &any, &lo, &hi); break;
        case -1: failed = scan_range<int8_t>(g, rd.has_void, &any, &lo, &hi); break;
        case 2: failed = scan_range<uint16_t>(g, rd.has_void, &any, &lo, &hi); break;
        case -2: failed = scan_range<int16_t>(g, rd.has_void, &any, &lo, &hi); break;
        case 4: failed = scan_range<uint32_t>(g, rd.has_void, &any, &lo, &hi); break;
        default: failed = scan_range<int32_t>(g, rd.has_void, &any, &lo, &hi); break;
    }
    if (failed != 0) return fail(status, gr_last_status);
    // With no valid cell, as in an empty or wholly void grid, minimum and maximum both become the
    // lowest value of the type.
    if (!any) {
        double top;
        GRtype_range(g, &lo, &top, nullptr);
        hi = lo;
    }
    g->minimum = lo;
    g->maximum = hi;
    set_status(status, kGrSuccess);
    return 0;
}

// Chooses the handlers from the data type, signedness, line direction and storage pointers as they
// are now, so it must be called again when one of these changes.
int GRbind_access(GridHeader *g) {
    begin(nullptr);
    const int bytes = cell_bytes_of(g->data_type);
    if (bytes == 0) return fail(nullptr, kGrBadDataType);
    const bool uns = g->unsigned_cells != 0;
    const bool rows = rows_are_lines(g);
    if (uns) {
        g->has_void = 0;
        g->void_value = 0;
    } else {
        g->has_void = 1;
        // Signed cells reserve their lowest value for void and one-bit cells use 0; unsigned grids
        // have no void value.
        g->void_value = one_bit(g->data_type) ? 0 : bytes == 1 ? -128 : bytes == 2 ? -32768 : INT32_MIN;
    }
    // Cells in memory take precedence over other storage. The other pointers are dropped, not
    // freed, so whatever they owned must have been released before.
    if (g->cells != nullptr) {
        g->access = make_access<MemoryFamily>(bytes, uns, rows);
        g->line_table = nullptr;
        g->block_table = nullptr;
        g->block_pool = nullptr;
        g->line_buffer = nullptr;
        g->tile_table = nullptr;
        g->tile_pool = nullptr;
    } else if (g->line_table != nullptr) {
        g->access = block_access(bytes, uns, rows);
    } else if (g->line_buffer != nullptr) {
        g->access = scanline_access(bytes, uns, rows);
    } else if (g->tile_table == nullptr || g->tile_file != nullptr) {
        // Also reached when no storage pointer is set at all. The last argument is false just for
        // a tile table without an open tile file.
        g->access = tile_access(bytes, uns, rows, true);
    } else {
        g->access = tile_access(bytes, uns, rows, false);
    }
    // GRinit_header fills the spare entries with refusing handlers; after binding they are null.
    g->access.spare_a = nullptr;
    g->access.spare_b = nullptr;
    return 0;
}
