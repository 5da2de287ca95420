// Reading grid files through the raster library.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gridding/gridlib/gr_internal.h"
#include "platform/sys/files.h"
#include "platform/sys/memory.h"

namespace gridlib {

// A one-bit line of 17 cells takes (17 + 15) / 16 = 2 words, so 4 bytes, while 17 cells of two
// bytes each take 34. A negative count is treated as no cells and gives 1.
size_t scratch_bytes(int data_type, int32_t cells) {
    // Exactly the line the raster call fills or takes: packed one-bit lines
    // in 16-bit words, 16-bit lines two bytes a cell, others a cell each
    // (at least one byte, so that a line of no cells still has a buffer).
    const size_t n = static_cast<size_t>(std::max(cells, 0));
    const size_t bytes = one_bit(data_type) ? (n + 15) / 16 * 2 : n * static_cast<size_t>(cell_bytes_of(data_type));
    return std::max<size_t>(bytes, 1);
}

// Returns 0 when the size is acceptable, otherwise the status the caller hands to fail. The memory
// budget is tested first, so a size that breaks both limits is reported as kGrNoMemory.
int32_t check_read_allocation(const char *path, uint64_t bytes) {
    if (bytes > quandor::sys::memory_budget()) return kGrNoMemory;
    if (bytes > GRbacked_cell_bytes(path)) return kGrIoFailed;
    return 0;
}

uint64_t declared_cell_bytes(const GridHeader *g) {
    // Negative counts become zero before widening. Each factor is below 2^31, so the product of
    // the two stays under 2^62 and leaves room for cell widths up to four bytes.
    const uint64_t rows = static_cast<uint32_t>(std::max(g->rows, 0));
    const uint64_t columns = static_cast<uint32_t>(std::max(g->columns, 0));
    return rows * columns * static_cast<uint64_t>(cell_bytes_of(g->data_type));
}

// Compares only with what the file size justifies; unlike check_read_allocation it does not look
// at the memory budget.
int32_t check_declared_cells(const char *path, const GridHeader *g) {
    return declared_cell_bytes(g) > GRbacked_cell_bytes(path) ? kGrIoFailed : 0;
}

// Reads the next line from the handle's current position and folds the library's results into 0 or
// 1. The scratch buffer is used only for one-bit data and must then have the size scratch_bytes
// gives; for other types it may be the one-byte minimum or more.
int read_line(RFILE *h, int data_type, int32_t cells, uint8_t *line, uint8_t *scratch) {
    if (one_bit(data_type)) {
        if (rkl_get_line(h, scratch) != 0) return 1;
        rkl_unpack_binary(reinterpret_cast<const unsigned short *>(scratch), line, cells, 0, 1);
        return 0;
    }
    // A line of cells is exactly what the raster call fills: read in place.
    const int r = data_type == 10 ? rkl_get_line16(h, line) : rkl_get_line(h, line);
    return r != 0 ? 1 : 0;
}

}  // namespace gridlib

using namespace gridlib;

// Gives the upper limit of cell bytes a path may claim, growing with its file size. A null path,
// an "/INMEM/" path and a file of unknown or zero size get the fixed floor kGrUnbackedCellBytes,
// and small files never get less than that.
uint64_t GRbacked_cell_bytes(const char *path) {
    const bool in_memory = path != nullptr && std::strncmp(path, "/INMEM/", 7) == 0;
    const int64_t size = in_memory || path == nullptr ? -1 : quandor::sys::regular_file_size(path);
    if (size <= 0) return kGrUnbackedCellBytes;
    const uint64_t file = static_cast<uint64_t>(size);
    // Tested by division before multiplying, so a very large file saturates the limit instead of
    // wrapping to a small one.
    if (file > UINT64_MAX / kGrCellBytesPerFileByte) return UINT64_MAX;
    return std::max(kGrUnbackedCellBytes, file * kGrCellBytesPerFileByte);
}

namespace {

// Translates an application number into its bit in the caller's app_mask. The bits are not 1 <<
// app: 6 maps to 0x20 and 8 to 0x100. Zero marks a number that is not accepted, such as 5,
// whatever the mask says.
int application_bit(int app) {
    switch (app) {
        case 0: return 0x1;
        case 1: return 0x2;
        case 2: return 0x4;
        case 3: return 0x8;
        case 4: return 0x10;
        case 6: return 0x20;
        case 7: return 0x40;
        case 8: return 0x100;
        case 9: return 0x200;
        default: return 0;
    }
}

// Same scheme for type_mask. A bit here does not mean the type is read to the end: 65 has one, yet
// GRheader_from_raster refuses it later.
int type_bit(int type) {
    switch (type) {
        case 2: return 0x2;
        case 3: return 0x4;
        case 4: return 0x8;
        case 9: return 0x20;
        case 10: return 0x40;
        case 24: return 0x80;
        case 29: return 0x100;
        case 65: return 0x200;
        default: return 0;
    }
}

// An integer of the cell width taken signed or unsigned.
double range_value(int32_t word, int bytes, bool is_signed) {
    // Working on the unsigned bits lets the masks drop everything above the cell width. A one-byte
    // word of 200 gives 200 unsigned and -56 signed.
    const uint32_t u = static_cast<uint32_t>(word);
    switch (bytes) {
        case 1: return is_signed ? static_cast<double>(static_cast<int8_t>(u & 0xFF)) : static_cast<double>(u & 0xFF);
        case 2:
            return is_signed ? static_cast<double>(static_cast<int16_t>(u & 0xFFFF)) : static_cast<double>(u & 0xFFFF);
        default: return is_signed ? static_cast<double>(static_cast<int32_t>(u)) : static_cast<double>(u);
    }
}

// Takes the first packet of a type out of the list.
GridPacket *take_packet(GridHeader *g, int type, int subtype) {
    // p points at the link leading to the current node, so unlinking the head and unlinking a
    // later node are the same assignment.
    GridPacket **p = &g->packets;
    while (*p != nullptr && !((*p)->type == type && (*p)->subtype == subtype)) p = &(*p)->next;
    GridPacket *node = *p;
    if (node != nullptr) {
        *p = node->next;
        // Cut off the rest of the list, so that the caller owns this node alone and freeing it
        // leaves the remaining packets in place.
        node->next = nullptr;
    }
    return node;
}

void free_node(GridPacket *n) { GRfree_packets(n); }

// Loads packet 6/1 when present; a refused packet leaves the default one
// and the status kGrBadPacket. Returns whether a packet was loaded.
bool load_app_packet_from_list(GridHeader *g, int32_t *packet_status) {
    GridPacket *node = take_packet(g, 6, 1);
    if (node == nullptr) return false;
    int32_t st = kGrSuccess;
    const int r = GRload_app_packet(g, node, &st);
    // The node has left the list, so it must be freed here whether or not loading worked.
    free_node(node);
    if (r != 0) {
        GRdefault_app_packet(g, nullptr);
        *packet_status = st;
        return false;
    }
    // A packet can load and still carry a status; that is passed on without treating the packet as
    // refused.
    if (st != kGrSuccess) *packet_status = st;
    return true;
}

// Only closes the handle, if there is one; the caller returns the failure itself.
void close_and_fail(RFILE *h) {
    if (h != nullptr) rkl_close(h);
}

}  // namespace

// Mode 1 opens through rkl_open_r and mode 3 through rkl_open_m. On success the caller owns the
// handle and must close it; on failure the handle is null.
int GRopen_raster(const char *path, int mode, RFILE **handle, int32_t *status) {
    begin(status);
    *handle = nullptr;
    if (mode == 1) *handle = rkl_open_r(path);
    else if (mode == 3) *handle = rkl_open_m(path);
    else return fail(status, kGrBadOpenMode);
    if (*handle == nullptr) return fail(status, kGrOpenFailed);
    return 0;
}

// Derives origin, cell sizes and angles from the matrix, the first column being m[0], m[4] and the
// second m[1], m[5]. With columns (0, 2) and (-3, 0) the sizes are 2 and 3, the rotation is 90
// degrees, and the second column's 180 degrees less 90 gives an axis angle of 90.
int GRgeometry_from_matrix(GridHeader *g, int32_t *status) {
    begin(status);
    const double *m = g->grid_matrix;
    const double half_pi = std::acos(0.0), pi = 2 * half_pi, two_pi = 2 * pi;
    g->origin[0] = m[3];
    g->origin[1] = m[7];
    const double sx = std::sqrt(m[0] * m[0] + m[4] * m[4]);
    const double sy = std::sqrt(m[1] * m[1] + m[5] * m[5]);
    g->cell_size[0] = sx;
    g->cell_size[1] = sy;
    double r;
    if (sx != 0.0 && std::fabs(m[4] / sx) > 1e-6) r = std::acos(m[0] / sx);
    else r = m[0] > 0 ? 0.0 : m[0] < 0 ? pi : 0.0;
    // acos alone gives 0 to 180 degrees. For a first column of (1, -1) it gives 45, which the
    // negative m[4] turns into 315.
    if (m[0] > 0 && m[4] < 0) r = two_pi - r;
    if (m[0] < 0 && m[4] < 0) r = two_pi - std::fabs(r);
    // Rounding noise near 0, 180 and 270 degrees is snapped away, so axis-aligned grids get exact
    // angles.
    if (std::fabs(r) <= 1e-6) r = 0.0;
    if (std::fabs(r - pi) <= 1e-6) r = pi;
    if (std::fabs(r - 3 * half_pi) <= 1e-6) r = 3 * half_pi;
    // The clamp keeps a quotient rounded just past 1 or -1 from making acos return NaN. A second
    // column of zero length counts as 90 degrees.
    double s = sy != 0.0 ? std::acos(std::fmax(-1.0, std::fmin(1.0, m[1] / sy))) : half_pi;
    if (m[1] > 0 && m[5] < 0) s = two_pi - s;
    if (m[1] < 0 && m[5] < 0) s = two_pi - std::fabs(s);
    // From here s is relative to the first column. A difference such as 45 - 315 = -270 is wrapped
    // to 90.
    s -= r;
    if (s < 0) s += two_pi;
    if (std::fabs(s - half_pi) <= 1e-6) s = half_pi;
    g->rotation = r * 57.29577951308232;
    g->axis_angle = s * 57.29577951308232;
    return 0;
}

// The transform is built from the cell sizes, so it has to be rebuilt after the swap. Grids whose
// rows are not lines are left untouched.
void GRswap_cell_sizes(GridHeader *g) {
    if (!rows_are_lines(g)) return;
    std::swap(g->cell_size[0], g->cell_size[1]);
    GRset_transform(g, nullptr);
}

// Returns 1 on failure, 0 when the header is used as read, and 2 when the status reports
// kGrUnsigned32, kGrVersionConverted or kGrFactorCorrected. The handle stays open in every case;
// closing it is the caller's job.
int GRheader_from_raster(RFILE *h, GridHeader *g, int32_t app_mask, int32_t type_mask, int32_t *status) {
    begin(status);
    // Release comes before initialising, while the header still refers to what it holds from an
    // earlier use.
    GRrelease_storage(g, nullptr);
    GRinit_header(g, nullptr);
    set_status(status, kGrSuccess);
    RasterStat st{};
    if (rkl_get_stat(h, &st) != 0) return fail(status, kGrIoFailed);
    g->application = static_cast<int16_t>(st.id10_value);
    g->header_version = static_cast<uint8_t>(st.id21_value);
    g->data_type = static_cast<int16_t>(st.dtype);
    const int app = g->application;
    const int abit = application_bit(app);
    // An unknown application is told apart from a known one the caller masked out; the data type
    // is checked the same way below.
    if (abit == 0) return fail(status, kGrBadApplication);
    if ((abit & app_mask & 0xFFFF) == 0) return fail(status, kGrApplicationMasked);
    const int tbit = type_bit(g->data_type);
    if (tbit == 0) return fail(status, kGrBadDataType);
    if ((tbit & type_mask & 0xFFFF) == 0) return fail(status, kGrDataTypeMasked);
    if (app == 1 && g->header_version != 2 && g->header_version != 3) return fail(status, kGrBadVersion);

    int words = 0;
    rkl_get_hdr_data(h, 20, &words);
    g->header_words = static_cast<int16_t>(words);
    g->file_tile_side = st.tile_width;
    g->file_tiles_across = st.tiles_across;
    g->file_tiles_down = st.tiles_down;
    g->line_headers = static_cast<uint8_t>(st.scanline_headers);
    g->scan_order = static_cast<uint8_t>(st.id9_value);
    if (st.xsize < 0 || st.ysize < 0) return fail(status, kGrIoFailed);
    // xsize counts the cells along a line and ysize the lines. A 100 by 50 raster becomes 50 rows
    // of 100 columns when rows are lines, otherwise 100 rows of 50 columns.
    if (rows_are_lines(g)) {
        g->rows = st.ysize;
        g->columns = st.xsize;
    } else {
        g->rows = st.xsize;
        g->columns = st.ysize;
    }
    std::memcpy(g->grid_matrix, st.matrix, sizeof g->grid_matrix);
    // The upper-left part with rows (a, b) and (c, d) becomes (d, c) and (b, a); elements 3 and 7
    // keep their places.
    if (!rows_are_lines(g)) {
        std::swap(g->grid_matrix[0], g->grid_matrix[5]);
        std::swap(g->grid_matrix[1], g->grid_matrix[4]);
    }
    // The last element is not examined, so a matrix with nothing but that element set still counts
    // as empty and becomes the identity.
    bool all_zero = true;
    for (int i = 0; i < 15; ++i)
        if (g->grid_matrix[i] != 0.0) all_zero = false;
    if (all_zero) GRidentity(g->grid_matrix);

    // The texts are fixed-width fields: terminate them inside the record.
    alignas(8) char text[128];
    std::memset(text, 0, sizeof text);
    rkl_get_hdr_data(h, 16, text);
    copy_text(g->name, text, sizeof g->name);
    // Cleared again so that no tail of the name can show up in the description.
    std::memset(text, 0, sizeof text);
    rkl_get_hdr_data(h, 14, text);
    copy_text(g->description, text, sizeof g->description);
    int aux = 0;
    rkl_get_hdr_data(h, 33, &aux);
    g->aux_word = static_cast<int16_t>(aux);

    if (g->data_type == 65) return fail(status, kGrBadDataType);
    const int bytes = cell_bytes_of(g->data_type);
    // The raw words are kept beyond this conversion because the sign packet may require them to be
    // converted again as signed.
    int32_t lo = 0, hi = 0;
    rkl_get_hdr_data(h, 22, &lo);
    rkl_get_hdr_data(h, 23, &hi);
    const bool signed_range = app == 1 || app == 2;
    g->minimum = range_value(lo, bytes, signed_range);
    g->maximum = range_value(hi, bytes, signed_range);

    // These version 2 headers supply origin, sizes and angles directly and the transform is built
    // from them; otherwise the geometry is worked out from the matrix.
    if ((app == 1 || app == 2) && g->header_version == 2) {
        rkl_get_hdr_data(h, 27, g->origin);
        rkl_get_hdr_data(h, 28, g->cell_size);
        rkl_get_hdr_data(h, 29, &g->rotation);
        rkl_get_hdr_data(h, 30, &g->axis_angle);
        if (rows_are_lines(g)) std::swap(g->cell_size[0], g->cell_size[1]);
        GRset_transform(g, nullptr);
    } else {
        GRgeometry_from_matrix(g, nullptr);
    }

    g->palette.type = st.vlt_type;
    g->palette.entries = st.vlt_entries;
    g->palette.space = st.vlt_space;
    if (st.vlt_entries > 0) {
        // The reader fills the library's whole table, not only the image's
        // entries (a two-colour GIF still fills 256).
        g->palette.table = static_cast<uint8_t *>(std::calloc(kGrPaletteTableBytes, 1));
        if (g->palette.table == nullptr) return fail(status, kGrNoMemory);
        // An unreadable palette is dropped and its entry count zeroed, but the header is still
        // accepted.
        if (rkl_get_vlt(h, g->palette.table) != 0) {
            std::free(g->palette.table);
            g->palette.table = nullptr;
            g->palette.entries = 0;
        } else if (g->palette.entries > 256) {
            g->palette.entries = 256;
        }
    }

    int32_t packet_status = kGrSuccess;
    g->packets = GRread_packets(h);
    // gr_packet_error is shared state, so it is examined right after the packets are read. Code 3
    // ends the read, while code 10 only becomes the status to report.
    if (gr_packet_error == 3) return fail(status, kGrNoMemory);
    if (gr_packet_error == 10) packet_status = kGrBadPacket;
    bool loaded = false;
    switch (app) {
        case 0: {
            g->unsigned_cells = 1;
            loaded = load_app_packet_from_list(g, &packet_status);
            if (!loaded) GRswap_cell_sizes(g);
            GridPacket *sign = take_packet(g, 4, 1);
            if (sign != nullptr) {
                // The header takes ownership of the packet, even if it proves too short to use.
                g->sign_packet = sign;
                // The length counts 16-bit words. The flag occupies bytes 464 and 465, so at least
                // 233 words are needed; with fewer, the cells stay unsigned.
                if (static_cast<size_t>(sign->length) * 2 >= 466) {
                    g->unsigned_cells = static_cast<int16_t>(rd16(sign->bytes + 464));
                } else {
                    packet_status = kGrBadPacket;
                }
                // The range was first converted as unsigned for this application, so signed cells
                // need it redone from the raw words.
                if (g->unsigned_cells == 0) {
                    g->minimum = range_value(lo, bytes, true);
                    g->maximum = range_value(hi, bytes, true);
                }
            }
            break;
        }
        case 1:
            // Only version 3 is searched for the packet. Version 2, or a version 3 header whose
            // packet is absent or refused, goes through the old data block, which is all zeros if
            // it cannot be fetched.
            if (g->header_version == 3) loaded = load_app_packet_from_list(g, &packet_status);
            if (!loaded) {
                uint8_t block[24];
                std::memset(block, 0, sizeof block);
                if (rkl_get_obsolete_app_data(h, 768, 24, block) != 0) std::memset(block, 0, sizeof block);
                GRconvert_old_app_data(g, block, nullptr);
                GRswap_cell_sizes(g);
            }
            g->unsigned_cells = 0;
            break;
        default:
            g->unsigned_cells = app == 2 ? 0 : 1;
            loaded = load_app_packet_from_list(g, &packet_status);
            if (!loaded) GRswap_cell_sizes(g);
            break;
    }
    set_status(status, packet_status);

    // This status replaces any packet status and returns before the version and factor steps
    // below.
    if (g->data_type == 4 && g->unsigned_cells) {
        set_status(status, kGrUnsigned32);
        return 2;
    }
    if (app != 1) return 0;
    if (g->header_version == 2) {
        // Only the header in memory is raised to version 3; nothing is written through the handle.
        g->header_version = 3;
        set_status(status, kGrVersionConverted);
        return 2;
    }
    if (loaded) {
        int32_t factor = 0, st2 = kGrSuccess;
        if (GRfactor_from_units(g, &factor, g->app_packet.value_units(), &st2) != 0) return fail(status, st2);
        // Put the packet status back after the factor calculation, so that a matching factor still
        // reports a doubtful packet.
        set_status(status, packet_status);
        if (factor == g->app_packet.value_factor()) return 0;
        g->app_packet.set_value_factor(factor);
        set_status(status, kGrFactorCorrected);
        return 2;
    }
    return 0;
}

// Reads the header alone, with no cells, and closes the handle on every path. Warnings do not
// change the return value: of the three behind a result of 2, only kGrUnsigned32 survives in the
// status.
int GRread_header(const char *path, GridHeader *g, int32_t app_mask, int32_t type_mask, int32_t *status) {
    begin(status);
    RFILE *h = nullptr;
    if (GRopen_raster(path, 1, &h, status) != 0) return 1;
    const int r = GRheader_from_raster(h, g, app_mask, type_mask, status);
    if (r == 1) {
        close_and_fail(h);
        return 1;
    }
    // Copied before closing and updating the matrix, since the shared last status could be
    // overwritten by later calls.
    const int32_t kept = gr_last_status;
    rkl_close(h);
    int32_t final_status = kGrSuccess;
    if (r == 2) final_status = kept == kGrUnsigned32 ? kGrUnsigned32 : kGrSuccess;
    else final_status = kept;
    GRupdate_world_matrix(g, nullptr);
    set_status(status, final_status);
    return 0;
}

// Reads header and cells and leaves the cell block owned by the header. Returns 2 only for a
// converted version or unsigned 32-bit cells; a corrected factor ends as plain success. On failure
// the block is freed and not attached to the header.
int GRread(const char *path, GridHeader *g, int32_t app_mask, int32_t type_mask, int32_t *status) {
    begin(status);
    RFILE *h = rkl_open_r(path);
    if (h == nullptr) return fail(status, kGrOpenFailed);
    const int r = GRheader_from_raster(h, g, app_mask, type_mask, status);
    if (r == 1) {
        rkl_close(h);
        return 1;
    }
    const int32_t warning = (r == 2 && (gr_last_status == kGrVersionConverted || gr_last_status == kGrUnsigned32))
                                ? gr_last_status
                                : 0;
    const int bytes = cell_bytes_of(g->data_type);
    const int32_t lines = std::max(line_count(g), 0);
    const int32_t cells = std::max(line_cells(g), 0);
    const size_t line_bytes = static_cast<size_t>(cells) * static_cast<size_t>(bytes);
    const size_t total = line_bytes * static_cast<size_t>(lines);
    // The cells and the line scratch, held to what the file justifies
    // before anything is allocated (a grid without lines needs neither).
    const size_t scratch_size = lines > 0 ? scratch_bytes(g->data_type, cells) : 0;
    if (const int32_t refused = check_read_allocation(path, uint64_t{total} + scratch_size)) {
        rkl_close(h);
        return fail(status, refused);
    }
    // A failed seek does not matter for a grid without lines, since nothing is read afterwards.
    if (rkl_seek(h, 0) != 0 && lines > 0) {
        rkl_close(h);
        return fail(status, kGrIoFailed);
    }
    std::vector<uint8_t> scratch;
    // The exception is caught here because the raw handle has no destructor to close it.
    try {
        scratch.resize(scratch_size);
    } catch (...) {
        rkl_close(h);
        return fail(status, kGrNoMemory);
    }
    // The cell block grows with the lines actually read, so a header that
    // claims a huge grid costs no more memory than the data it delivers.
    size_t capacity = std::min<size_t>(total, size_t{1} << 20);
    // At least one byte is requested, so a null result can only mean that memory ran out, not that
    // the grid is empty.
    uint8_t *block = static_cast<uint8_t *>(std::calloc(capacity == 0 ? 1 : capacity, 1));
    if (block == nullptr) {
        rkl_close(h);
        return fail(status, kGrNoMemory);
    }
    for (int32_t i = 0; i < lines; ++i) {
        const size_t need = line_bytes * static_cast<size_t>(i + 1);
        if (need > capacity) {
            // Capacity doubles up to the total, but always covers the next line. With short lines
            // and a total of 5 MiB it goes 1, 2, 4, 5 MiB.
            size_t grown = std::max(need, std::min(total, capacity * 2));
            auto *bigger = static_cast<uint8_t *>(std::realloc(block, grown));
            // A failed realloc leaves the old block allocated, so it must still be freed.
            if (bigger == nullptr) {
                std::free(block);
                rkl_close(h);
                return fail(status, kGrNoMemory);
            }
            // realloc leaves the added part undefined; clearing it matches the calloc start.
            std::memset(bigger + capacity, 0, grown - capacity);
            block = bigger;
            capacity = grown;
        }
        if (read_line(h, g->data_type, cells, block + line_bytes * static_cast<size_t>(i), scratch.data()) != 0) {
            std::free(block);
            rkl_close(h);
            return fail(status, kGrIoFailed);
        }
    }
    rkl_close(h);
    g->cells = block;
    GRbind_access(g);

    // Row order is reversed in place and scan_order updated to match. With 5 rows, 0 trades with 4
    // and 1 with 3, and the middle row stays.
    if ((g->scan_order & 3) == 2) {
        const int32_t rows = g->rows;
        if (rows_are_lines(g)) {
            std::vector<uint8_t> tmp(line_bytes);
            for (int32_t i = 0; i < rows / 2; ++i) {
                uint8_t *a = block + line_bytes * static_cast<size_t>(i);
                uint8_t *b = block + line_bytes * static_cast<size_t>(rows - 1 - i);
                std::memcpy(tmp.data(), a, line_bytes);
                std::memcpy(a, b, line_bytes);
                std::memcpy(b, tmp.data(), line_bytes);
            }
            g->scan_order = 4;
        } else {
            // Here each line is a column, so the rows are reversed by exchanging single cells
            // within it. The buffer limits a cell to four bytes.
            uint8_t tmp[4];
            for (int32_t c = 0; c < g->columns; ++c) {
                uint8_t *col = block + line_bytes * static_cast<size_t>(c);
                for (int32_t j = 0; j < rows / 2; ++j) {
                    uint8_t *a = col + static_cast<size_t>(j) * bytes;
                    uint8_t *b = col + static_cast<size_t>(rows - 1 - j) * bytes;
                    std::memcpy(tmp, a, bytes);
                    std::memcpy(a, b, bytes);
                    std::memcpy(b, tmp, bytes);
                }
            }
            g->scan_order = 0;
        }
        // Bound again because scan_order has changed since the first binding.
        GRbind_access(g);
    }
    GRupdate_world_matrix(g, nullptr);
    // The status is set last, after the helper calls, so the saved warning is what the caller
    // sees.
    if (warning != 0) {
        set_status(status, warning);
        return 2;
    }
    set_status(status, kGrSuccess);
    return 0;
}
