// Raw files: headerless images (standard 7) whose geometry the caller gives
// to the raw opens (rkl_open_raw_r, rkl_open_raw_m, rkl_open_raw_w).
//
// What it is: lines of xsize bytes each, stored one after the other from
// the data offset, without any conversion (xsize counts bytes: pixels per
// line times bytes per pixel).
// Read and written: any sample size as bytes, one band; tiles of
// tile_width x tile_height bytes cut from the lines.
// Known limits: never detected by the opens for reading (there is nothing
// to detect) and never chosen as a write standard (a request for it falls
// back to TRVN); reading follows the stream: a line read does not advance
// the current line; header data answer only id 403.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/squetch.h"
#include "rastkit/src/core/tiling.h"

using namespace rastkit;

namespace {

int64_t tile_bytes(const RFILE *h) {
    const RasterTileInfo *t = h->tile_info;
    if (t == nullptr || t->tile_width <= 0 || t->tile_height <= 0) return 0;
    return static_cast<int64_t>(t->tile_width) * t->tile_height;
}

}  // namespace

int raw_getline(RFILE *h, int count, void **buffers) {
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return 0;
    if (!readable(h)) return RKL_RAISE_R(h, RKL_NOTREADABLE, "raw_getline", 0);
    const auto n = static_cast<size_t>(h->xsize);
    if (h->io_read(buffers[0], 1, n, h->stream) != n) return RKL_RAISE_R(h, RKL_READFAIL, "raw_getline", 0);
    return h->xsize;
}

int raw_putline(RFILE *h, int count, void **buffers) {
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return 0;
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, "raw_putline", 0);
    const auto n = static_cast<size_t>(h->xsize);
    if (h->io_write(buffers[0], 1, n, h->stream) != n) return RKL_RAISE_R(h, RKL_WRITEFAIL, "raw_putline", 0);
    return h->xsize;
}

int raw_gettile(RFILE *h, int count, void **buffers, int *) {
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return 0;
    const int64_t n = tile_bytes(h);
    if (n <= 0 || n > 0x7FFFFFFF) return RKL_RAISE_R(h, RKL_UNTILEDFILE, "raw_gettile", 0);
    if (h->io_read(buffers[0], 1, static_cast<size_t>(n), h->stream) != static_cast<size_t>(n))
        return RKL_RAISE_R(h, RKL_READFAIL, "raw_gettile", 0);
    return static_cast<int>(n);
}

int raw_puttile(RFILE *h, int count, void **buffers, void **) {
    if (count != 1 || buffers == nullptr || buffers[0] == nullptr) return 0;
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, "raw_puttile", 0);
    if (!(h->flags & kFlagTiled) || h->tile_info == nullptr) return RKL_RAISE_R(h, RKL_UNTILEDFILE, "raw_puttile", 0);
    if (!(h->flags & kFlagHeaderWritten)) raw_write_header(h);
    const int64_t tiles = static_cast<int64_t>(h->tile_info->tiles_across) * h->tile_info->tiles_down;
    if (h->cur_line < 0 || h->cur_line >= tiles) return RKL_RAISE_R(h, RKL_PASTEND, "raw_puttile", 0);
    const int64_t n = tile_bytes(h);
    if (n <= 0 || n > 0x7FFFFFFF) return RKL_RAISE_R(h, RKL_TILESIZE, "raw_puttile", 0);
    if (h->io_write(buffers[0], 1, static_cast<size_t>(n), h->stream) != static_cast<size_t>(n))
        return RKL_RAISE_R(h, RKL_WRITEFAIL, "raw_puttile", 0);
    return static_cast<int>(n);
}

int raw_get_hdr_data(RFILE *, int id, void *value) {
    if (value != nullptr) *static_cast<int *>(value) = id == 403 ? 1 : 0;
    return 0;
}

int raw_get_stat(RFILE *, RasterStat *) { return 0; }

void raw_free_specs(RFILE *) {}

int raw_write_header(RFILE *h) {
    h->flags |= kFlagHeaderWritten;
    return 0;
}

void raw_close(RFILE *) {}

void raw_rewind(RFILE *h) {
    h->io_seek(h->stream, h->data_offset, 0);
    h->cur_line = 0;
}

int raw_seek(RFILE *h, int line) {
    int source = line;
    if (squetch_active(h)) {
        RasterSquetchInfo *s = h->squetch_info;
        if (line < 0 || line >= s->view_height) return RKL_RAISE(h, RKL_PASTEND, "Raw Squetch");
        s->view_line = line;
        s->state |= kSquetchReload;
        source = static_cast<int>(static_cast<int64_t>(line) * h->ysize / s->view_height);
    } else if (line < 0 || line >= h->ysize) {
        return RKL_RAISE(h, RKL_PASTEND, "Raw Seek");
    }
    if (line == 0) {
        rkl_rewind(h);
    } else if (!(h->flags & kFlagTiled)) {
        const int64_t pos = static_cast<int64_t>(h->data_offset) + static_cast<int64_t>(source) * h->xsize;
        if (h->io_seek(h->stream, pos, 0) != 0) return RKL_RAISE(h, RKL_READFAIL, "Raw Seek");
    }
    h->cur_line = line;
    return 0;
}

void raw_install_slots(RFILE *h) {
    h->standard = kRawFormat.standards[0].number;
    h->Seek = raw_seek;
    h->Rewind = raw_rewind;
    h->Close = raw_close;
    h->Getline = raw_getline;
    h->Putline = raw_putline;
    h->Gettile = raw_gettile;
    h->Puttile = raw_puttile;
    h->Get_hdr_data = raw_get_hdr_data;
    h->Get_stat = raw_get_stat;
    h->Free_specs = raw_free_specs;
    h->Wrt_hdr = raw_write_header;
}

namespace {
const RklStandard kRawStandards[] = {{7, "RAW", true}};
}  // namespace

// The raw opens install the slots themselves: the descriptor has no
// identification, no open and no set-up.
const RklFormat kRawFormat = {"RAW", nullptr, nullptr, nullptr, kRawStandards, 1, nullptr,
                              0, RKL_UNSUPPORTED, nullptr, nullptr};
