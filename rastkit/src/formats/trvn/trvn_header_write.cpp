// TRVN overviews: the overview packet in the header area (its creation, the
// count of header id 200, writing it back), the placement of an overview's
// data at the end of the file and switching the handle between the full
// resolution image and its overviews.
//
// The packet is kept as the bytes of the file.  Its layout: the packet head
// {1, 10, words - 4}, u16 1, u16 1, i32 0, i32 N, N records of four i32
// {lines, pixels per line, ov_flags, 0}, then N placements of three i32
// {ov_offset, bytes written, bytes written}.  Offsets count from the image's
// offset plus its header length H.  Every value taken from a file is checked
// against the packet's own length before it is used.
#include "rastkit/src/formats/trvn/trvn.h"
#include "rastkit/src/formats/trvn/trvn_tiles.h"

#include "rastkit/src/core/tiling.h"

#include "rastkit/src/codecs/ccitt/ccitt.h"
#include "rastkit/src/codecs/ccitt/ccitt_lines.h"
#include "platform/sys/fail_inject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace rastkit;
using namespace trvn;

namespace {

constexpr int kOvCount = 16, kOvRecords = 20;
constexpr int32_t kOvTiled = 0x10000;

// Bytes the packet occupies according to its head (head included).
int64_t packet_bytes(const uint8_t *p) { return 2 * (int64_t{geti32(p + 4)} + 4); }

uint8_t *record_of(uint8_t *p, int o) { return p + kOvRecords + 16 * o; }
uint8_t *placement_of(uint8_t *p, int o) {
    return p + kOvRecords + 16 * int64_t{geti32(p + kOvCount)} + 12 * o;
}

bool multi_image(const RFILE *h) { return (h->flags & kFlagMultiImage) != 0; }

// A new packet for `n` overviews, the first `keep` records and placements
// taken from `old`; null when the allocation fails.
uint8_t *make_packet(int n, const uint8_t *old, int keep) {
    const int64_t words = trv_overview_packet_words(n);
    auto *p = static_cast<uint8_t *>(quandor::sys::fail::calloc(static_cast<size_t>(2 * words), 1));
    if (p == nullptr) return nullptr;
    put16(p, 1);
    put16(p + 2, 10);
    put32(p + 4, static_cast<uint32_t>(words - 4));
    put16(p + 8, 1);
    put16(p + 10, 1);
    put32(p + kOvCount, static_cast<uint32_t>(n));
    if (old != nullptr && keep > 0) {
        const int old_n = geti32(old + kOvCount);
        std::memcpy(p + kOvRecords, old + kOvRecords, static_cast<size_t>(16 * keep));
        std::memcpy(p + kOvRecords + 16 * n, old + kOvRecords + 16 * old_n, static_cast<size_t>(12 * keep));
    }
    return p;
}

void add_packet_words(RFILE *h, int64_t delta) {
    uint8_t *hd = trv_hdr(h);
    const int64_t w = std::max<int64_t>(int64_t{geti32(hd + kPacketWords)} + delta, 0);
    put32(hd + kPacketWords, static_cast<uint32_t>(std::min<int64_t>(w, 0x7FFFFFFF)));
}

// Records what the writer left in the overview being left: its sizes and
// the bytes of its data (the stream stands at the end of what was written).
void close_written_overview(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    const int o = h->active_overview;
    if (!writable(h) || o < 0 || s->overview_packet == nullptr || o >= trv_overview_count(h)) return;
    uint8_t *rec = record_of(s->overview_packet, o);
    put32(rec, static_cast<uint32_t>(h->ysize));
    put32(rec + 4, static_cast<uint32_t>(h->xsize));
    const int64_t start = trv_data_start(h);
    int64_t pos = h->io_tell(h->stream);
    // A tiled overview ends with its last tile, wherever the stream stands.
    if (h->tile_info != nullptr && h->tile_info->directory != nullptr)
        pos = std::max(pos, start + h->tile_info->data_end);
    if (pos > start && pos - start <= 0x7FFFFFFF) {
        uint8_t *pl = placement_of(s->overview_packet, o);
        const auto n = static_cast<uint32_t>(pos - start);
        if (static_cast<uint32_t>(geti32(pl + 4)) < n) {
            put32(pl + 4, n);
            put32(pl + 8, n);
        }
    }
    h->flags |= kFlagHeaderChanged;
}

}  // namespace

int64_t trv_overview_packet_words(int n) { return 12 + 14 * int64_t{n} - 2 * (n % 2); }

int trv_overview_count(RFILE *h) {
    const uint8_t *p = trv_specs(h)->overview_packet;
    if (p == nullptr || packet_bytes(p) < kOvRecords) return 0;
    const int64_t n = geti32(p + kOvCount);
    // The records and placements must lie inside the packet read from the file.
    if (n < 0 || kOvRecords + 28 * n > packet_bytes(p)) return 0;
    return static_cast<int>(n);
}

int64_t trv_data_start(RFILE *h) {
    int64_t start = int64_t{h->data_offset} + trv_header_bytes(h);
    TrvnSpecs *s = trv_specs(h);
    if (h->active_overview >= 0 && h->active_overview < trv_overview_count(h))
        start += geti32(placement_of(s->overview_packet, h->active_overview));
    return start;
}

int trv_view_extent(RFILE *h, int64_t *start, int64_t *length) {
    TrvnSpecs *s = trv_specs(h);
    if (h->stream == nullptr) return 1;
    const int64_t image = int64_t{h->data_offset} + trv_header_bytes(h);
    *start = trv_data_start(h);
    int64_t end = -1;
    const int count = trv_overview_count(h);
    if (h->active_overview >= 0 && h->active_overview < count) {
        // An overview: the bytes its placement records.
        end = *start + geti32(placement_of(s->overview_packet, h->active_overview) + 4);
    } else if (count > 0) {
        // Full resolution: up to the first overview placed behind it.
        for (int o = 0; o < count; ++o) {
            const int64_t at = geti32(placement_of(s->overview_packet, o));
            if (at > 0 && (end < 0 || image + at < end)) end = image + at;
        }
    }
    const int64_t next = geti32(trv_hdr(h) + kNextImage);
    if (end < 0 && next > h->data_offset) end = next;  // up to the next image
    const int64_t here = h->io_tell(h->stream);
    if (h->io_seek(h->stream, 0, 2) != 0) return 1;
    const int64_t file_end = h->io_tell(h->stream);
    h->io_seek(h->stream, here < 0 ? 0 : here, 0);
    if (end < 0 || end > file_end) end = file_end;
    *length = end > *start ? end - *start : 0;
    return 0;
}

int trv_set_overview_count(RFILE *h, int n) {
    TrvnSpecs *s = trv_specs(h);
    if (n < 0) return RKL_RAISE(h, RKL_BADVALUE, "trv_set_overview_count");
    // Records of more overviews than the header area can ever hold are refused.
    if (trv_overview_packet_words(n) > 0x7FFF) return RKL_RAISE(h, RKL_BADVALUE, "trv_set_overview_count");
    const int have = trv_overview_count(h);
    if (readable(h)) {
        if (s->overview_packet == nullptr ? n == 0 : n == have) return 0;
        if (s->overview_packet != nullptr && n < have)
            return RKL_RAISE(h, RKL_BADVALUE, "trv_set_overview_count");
        // Growing the packet area of an existing file would move the caller's
        // packets behind it; new overviews are only created by writers.
        return RKL_RAISE(h, RKL_UNSUP_TRVN, "trv_set_overview_count: overviews are added while writing");
    }
    // The packet area is fixed once the header is in the file.
    if (h->flags & kFlagHeaderWritten) return RKL_RAISE(h, RKL_BADFIELD, "Field cannot be modified\n");
    if (s->overview_packet != nullptr) {
        add_packet_words(h, -packet_bytes(s->overview_packet) / 2);
        std::free(s->overview_packet);
        s->overview_packet = nullptr;
    }
    if (n == 0) return 0;
    uint8_t *p = make_packet(n, nullptr, 0);
    if (p == nullptr) return RKL_RAISE(h, RKL_MALLOC, "trv_set_overview_count");
    s->overview_packet = p;
    add_packet_words(h, trv_overview_packet_words(n));
    return 0;
}

int trv_place_overview(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    const int o = h->active_overview;
    if (o < 0 || o >= trv_overview_count(h)) return 0;
    uint8_t *pl = placement_of(s->overview_packet, o);
    if (geti32(pl) != 0) return 0;
    if (h->io_seek(h->stream, 0, 2) != 0) return RKL_RAISE(h, RKL_WRITEFAIL, "trv_place_overview");
    int64_t pos = h->io_tell(h->stream);
    static const uint8_t zeros[8] = {};
    const auto pad = static_cast<size_t>((8 - pos % 8) % 8);
    if (pad != 0 && h->io_write(zeros, 1, pad, h->stream) != pad)
        return RKL_RAISE(h, RKL_WRITEFAIL, "trv_place_overview");
    pos += static_cast<int64_t>(pad);
    const int64_t offset = pos - int64_t{h->data_offset} - trv_header_bytes(h);
    if (offset <= 0 || offset > 0x7FFFFFFF) return RKL_RAISE(h, RKL_WRITEFAIL, "trv_place_overview");
    put32(pl, static_cast<uint32_t>(offset));
    h->flags |= kFlagHeaderChanged;
    return 0;
}

int trv_flush_overview_packet(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    if (s == nullptr || s->header == nullptr || s->overview_packet == nullptr || !writable(h)) return 0;
    close_written_overview(h);
    if (!(h->flags & kFlagHeaderChanged) || !(h->flags & kFlagHeaderWritten)) return 0;
    const int64_t offset = geti32(trv_hdr(h) + kPacketOffset);
    if (offset < kHeaderBytes) return 0;
    const int64_t saved = h->io_tell(h->stream);
    const auto bytes = static_cast<size_t>(packet_bytes(s->overview_packet));
    int rc = 0;
    if (h->io_seek(h->stream, int64_t{h->data_offset} + offset, 0) != 0 ||
        h->io_write(s->overview_packet, 1, bytes, h->stream) != bytes)
        rc = RKL_RAISE(h, RKL_WRITEFAIL, "trv_flush_overview_packet");
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    if (rc == 0) h->flags &= ~kFlagHeaderChanged;
    return rc;
}

int trv_set_overview_tile_size(RFILE *h, int v) {
    static const char *const note = "trv_set_hdr_data";
    TrvnSpecs *s = trv_specs(h);
    const int o = h->active_overview;
    if (o < 0 || o >= trv_overview_count(h)) return RKL_RAISE(h, RKL_NOOVERVIEW, note);
    uint8_t *rec = record_of(s->overview_packet, o);
    // The tile layer has already taken the new size; a refusal puts back
    // the tiling the overview has (its directory's tile size, or none).
    RasterTileInfo *t = h->tile_info;
    const uint8_t *dir = t != nullptr ? static_cast<const uint8_t *>(t->directory) : nullptr;
    const int prev = dir != nullptr ? geti32(dir + kDirTileSize) : 0;
    const bool tiled_in_file = readable(h) && (geti32(rec + 8) & kOvTiled) && (geti32(rec) != 0 || geti32(rec + 4) != 0);
    auto restore = [&] {
        if (prev > 0) {
            rkl_set_tiling(h, prev, prev);
        } else if (tiled_in_file) {
            // A size of 0 has released the directory: it is read again.
            rkl_set_tiling(h, 0, 0);
            trv_open_tiled_view(h, geti32(rec + 4), geti32(rec));
        } else {
            rkl_set_tiling(h, 0, 0);
            h->flags &= ~kFlagTiled;
        }
    };
    auto refuse = [&](uint32_t word, const char *text) {
        restore();
        return RKL_RAISE(h, word, text);
    };
    static const char *const fixed = "Field cannot be modified\n";
    // An overview already in the file, or one whose tiles are written,
    // keeps its layout; restating its tile size is accepted.
    const bool in_file = readable(h) && (geti32(rec) != 0 || geti32(rec + 4) != 0);
    const bool has_tiles = dir != nullptr && t->data_end > t->format_word;
    if (in_file || has_tiles || !writable(h)) {
        if (v == prev && (in_file || has_tiles) && !(tiled_in_file && dir == nullptr)) {
            restore();
            return 0;
        }
        return refuse(RKL_BADFIELD, fixed);
    }
    if (v < 0 || v % 32 != 0) return refuse(RKL_TILESIZE, note);
    const int dt = s->spec_dtype;
    // CCITT tiles are 512 pixels square.
    if ((dt == 23 || dt == 24) && v != 0 && v != 512) return refuse(RKL_TILESIZE, note);
    int32_t flags = geti32(rec + 8);
    h->flags |= kFlagHeaderChanged;
    if (v == 0) {
        rkl_set_tiling(h, 0, 0);
        h->flags &= ~kFlagTiled;
        put32(rec + 8, static_cast<uint32_t>(flags & ~kOvTiled));
        return 0;
    }
    // A directory of another tile size (still without tiles) is replaced.
    if (dir != nullptr && prev != v) {
        std::free(t->directory);
        t->directory = nullptr;
    }
    if (trv_set_tile_size(h, v) != 0) return 1;
    put32(rec + 8, static_cast<uint32_t>(flags | kOvTiled));
    return trv_overview_tiles_ready(h);
}

int trv_set_active_overview(RFILE *h, int o) {
    TrvnSpecs *s = trv_specs(h);
    if (o < 0) o = -1;
    if (h->stream == nullptr) return RKL_RAISE(h, RKL_NOTREADABLE, "trv_set_active_overview");
    if (o == h->active_overview) {
        trv_rewind(h);
        return 0;
    }
    if (o >= 0 && o >= trv_overview_count(h)) return RKL_RAISE(h, RKL_NOOVERVIEW, "trv_set_active_overview");
    if (o >= 0 && multi_image(h) && writable(h))
        return RKL_RAISE(h, RKL_UNSUP_TRVN, "set_active_overview: Does not work for multi_image files");
    // A writer puts the full-resolution header (and so the packet area) in
    // place before the first overview is appended behind the image data.
    if (o >= 0 && writable(h) && !(h->flags & kFlagHeaderWritten) && h->Wrt_hdr(h) != 0) return 1;
    // Leave the current view: the packet records the overview's sizes and
    // bytes, a tile directory goes back to the file.
    if (trv_flush_overview_packet(h) != 0) return 1;
    if (trv_leave_tiled_view(h) != 0) return 1;
    if (h->decode_state != nullptr) h->decode_state->needs_decoding = 1;
    std::free(h->line_index);
    h->line_index = nullptr;
    if (o < 0) {
        h->active_overview = -2;
        // A write-only handle cannot read its image's directory back.
        if (!readable(h) && geti16(trv_hdr(h) + kDataType) == 65) return trv_resume_full_tiles(h);
        return trv_set_active_ov(h, -1);
    }
    uint8_t *rec = record_of(s->overview_packet, o);
    const int32_t lines = geti32(rec), pixels = geti32(rec + 4);
    const bool tiled = (geti32(rec + 8) & kOvTiled) != 0;
    h->active_overview = o;
    if (readable(h) && (lines != 0 || pixels != 0)) {
        if (pixels < 1 || lines < 0 || pixels > 0x7FFFFFF ||
            (tiled && trv_open_tiled_view(h, pixels, lines) != 0)) {
            const uint32_t word = h->last_error != 0 ? h->last_error : static_cast<uint32_t>(RKL_BADSIZE);
            if (h->tile_info != nullptr) rkl_set_tiling(h, 0, 0);
            h->flags &= ~kFlagTiled;
            h->active_overview = -2;
            trv_set_active_ov(h, -1);
            return RKL_RAISE(h, word, "trv_set_active_overview");
        }
        h->xsize = s->spec_xsize = pixels;
        h->ysize = s->spec_ysize = lines;
    } else {
        if (writable(h) && trv_place_overview(h) != 0) return 1;
        h->xsize = h->ysize = 0;
        s->spec_xsize = s->spec_ysize = 0;
    }
    const int dtype = s->spec_dtype;
    if (dtype == 23 || dtype == 24) {
        h->compression = 5;
        h->compression_mode = dtype == 23 ? 1 : 4;
        if (rkl_init_decode_state(h) != 0) return RKL_RAISE(h, RKL_MALLOC, "trv_set_active_overview");
    }
    trv_type_shape(h, dtype);
    if (dtype == 28) trv_detect_pad28(h);
    h->dtype = dtype;
    trv_rewind(h);
    return 0;
}
