// TRVN multi-image files: counting the images of the chain, selecting one
// of them and appending a new image behind the last one.
//
// The images form a chain through `next_image`, the absolute offset of the
// next image's header.  A chain from a file is only followed forwards: every
// link must point past the header it was read from and a whole header must
// fit in the file, so loops and offsets past the end end the walk with an
// error word instead of a hang.
#include "rastkit/src/formats/trvn/trvn.h"
#include "rastkit/src/formats/trvn/trvn_tiles.h"

#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

using namespace rastkit;
using namespace trvn;

namespace {

int64_t file_length(RFILE *h) {
    const int64_t saved = h->io_tell(h->stream);
    if (h->io_seek(h->stream, 0, 2) != 0) return -1;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    return end;
}

// Reads the header at `offset` into `out`; a header of one block (512 bytes)
// at the very end of a file is accepted, the rest of `out` is then zero.
bool read_header_at(RFILE *h, int64_t offset, uint8_t *out) {
    std::memset(out, 0, kHeaderBytes);
    if (offset < 0 || h->io_seek(h->stream, offset, 0) != 0) return false;
    return h->io_read(out, 1, kHeaderBytes, h->stream) >= 512 && (get16(out + kHeaderType) >> 8) == 9;
}

// The link of a header read at `from`, or -1 when it cannot be followed.
int64_t next_link(const uint8_t *hd, int64_t from, int64_t file_len) {
    const int64_t next = geti32(hd + kNextImage);
    if (next == 0) return 0;
    if (next <= from || file_len < 0 || next + 512 > file_len) return -1;
    return next;
}

void release_image_state(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    if (h->flags & kTrvFlagOwnPackets) std::free(s->user_packets);
    s->user_packets = nullptr;
    std::free(s->overview_packet);
    std::free(s->jpeg_packet);
    std::free(s->reserved_packet);
    s->overview_packet = s->jpeg_packet = s->reserved_packet = nullptr;
    std::free(h->line_index);
    h->line_index = nullptr;
    h->flags &= ~(kFlagHeaderWritten | kTrvFlagDirChanged | kFlagHeaderChanged | kTrvFlagOwnPackets);
}

void abandoned_close(RFILE *) {}
// Line and pixel slots of an abandoned handle: nothing is transferred.
int abandoned_lines(RFILE *h, int, void **) { return RKL_RAISE_R(h, RKL_NOTREADABLE, "image not available", 0); }
int abandoned_pixels(RFILE *h, void *) { return RKL_RAISE_R(h, RKL_NOTREADABLE, "image not available", 0); }

// The view of a newly active image could not be selected: the handle can
// no longer be used.  Its stream is closed and forgotten, so that closing the
// handle later does not close it a second time; the TRVN record is released
// and the default slots refuse every further request.
void abandon_handle(RFILE *h) {
    release_image_state(h);
    trv_free_specs(h);
    std::free(h->specs);
    h->specs = nullptr;
    std::free(h->vlt_in);
    h->vlt_in = nullptr;
    if (h->tile_info != nullptr) rkl_set_tiling(h, 0, 0);
    h->flags &= ~kFlagTiled;
    // A mapped view holds the file's stream: it is ended first.
    if (h->map_window != nullptr) rkl_unmap_file(h);
    if (h->stream != nullptr) {
        if (is_standard_stream(h)) {
            if (h->stream != static_cast<void *>(stdin)) h->io_flush(h->stream);
        } else {
            h->io_close(h->stream);
        }
        h->stream = nullptr;
    }
    h->open_mode = 0;
    rkl_set_default_ops(h);
    h->Close = abandoned_close;
    h->Free_specs = abandoned_close;
    for (RklLineFn *slot : {&h->Getline, &h->Get_line, &h->Getline16, &h->Get_line16, &h->Getrleline,
                            &h->Getrlestrip, &h->Putline, &h->Put_line, &h->Putline16, &h->Put_line16,
                            &h->Putrleline})
        *slot = abandoned_lines;
    h->Get_interleaved = h->Put_interleaved = abandoned_pixels;
}

}  // namespace

int trv_count_images(RFILE *h) {
    if (h->stream == nullptr || !readable(h)) return 1;
    const int64_t saved = h->io_tell(h->stream);
    const int64_t len = file_length(h);
    uint8_t hd[kHeaderBytes];
    int count = 0;
    int64_t at = 0;
    for (;;) {
        if (!read_header_at(h, at, hd)) {
            count = 0;
            RKL_RAISE(h, RKL_READFAIL, "trv_count_images");
            break;
        }
        ++count;
        // A one-block header carries no link.
        if (geti16(hd + kWordsToFollow) < 510) break;
        const int64_t next = next_link(hd, at, len);
        if (next == 0) break;
        if (next < 0) {
            count = 0;
            RKL_RAISE(h, RKL_READFAIL, "trv_count_images");
            break;
        }
        at = next;
    }
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    return count;
}

int trv_set_number_of_images(RFILE *h, int n) {
    if (n >= 2) h->flags |= kFlagMultiImage;
    else h->flags &= ~kFlagMultiImage;
    return 0;
}

int trv_set_active_image(RFILE *h, int k) {
    TrvnSpecs *s = trv_specs(h);
    if (k < 0 || k == h->active_image) return 0;
    // A handle that gave up its stream after a failed selection stays unusable.
    if (h->stream == nullptr) return RKL_RAISE(h, RKL_NOTREADABLE, "trv_set_active_image");
    if (!(h->flags & kFlagMultiImage)) {
        if (!writable(h)) {
            if (k == 0) return 0;
            return RKL_RAISE(h, RKL_NOIMAGE, "Invalid image number");
        }
        trv_flush_directories(h);
    }
    if (h->active_overview >= 0 && trv_set_active_overview(h, -1) != 0) return 1;

    // Until the new image is taken on, a failure leaves the active image
    // where it was, stream position included.
    const int64_t position = h->io_tell(h->stream);
    auto refuse = [&](uint32_t word, const char *note) {
        RKL_RAISE(h, word, note);
        h->io_seek(h->stream, position < 0 ? 0 : position, 0);
        return 1;
    };
    uint8_t hd[kHeaderBytes];
    int64_t at = h->data_offset;
    int image = h->active_image;
    if (k == 0 || k < h->active_image) {
        at = 0;
        image = 0;
        if (!read_header_at(h, 0, hd)) return refuse(RKL_READFAIL, "trv_set_active_image");
    } else {
        std::memcpy(hd, trv_hdr(h), kHeaderBytes);
    }
    const int64_t len = readable(h) ? file_length(h) : -1;
    while (image < k) {
        const int64_t next = next_link(hd, at, len);
        if (next <= 0) {
            if (next < 0 && readable(h)) return refuse(RKL_READFAIL, "trv_set_active_image");
            break;
        }
        if (!read_header_at(h, next, hd)) return refuse(RKL_READFAIL, "trv_set_active_image");
        at = next;
        ++image;
    }
    const bool append = image < k;
    if (append) {
        if (k != image + 1 || !writable(h)) return refuse(RKL_NOIMAGE, "Invalid image number");
        // The last image must be complete before the new one follows it.
        if (!(h->flags & kFlagHeaderWritten) && at == h->data_offset && h->Wrt_hdr(h) != 0) return 1;
        if (at == h->data_offset) trv_flush_directories(h);
        if (h->io_seek(h->stream, 0, 2) != 0) return RKL_RAISE(h, RKL_WRITEFAIL, "trv_set_active_image");
        const int64_t end = h->io_tell(h->stream);
        if (end <= at || end > 0x7FFFFFFF) return RKL_RAISE(h, RKL_WRITEFAIL, "trv_set_active_image");
        uint8_t link[4];
        put32(link, static_cast<uint32_t>(end));
        if (h->io_seek(h->stream, at + kNextImage, 0) != 0 || h->io_write(link, 1, 4, h->stream) != 4)
            return RKL_RAISE(h, RKL_WRITEFAIL, "trv_set_active_image");
        h->io_seek(h->stream, end, 0);
        // A tiled last image hands on its real data type; the new image
        // starts untiled (the caller sets its tile size again).
        if (geti16(hd + kDataType) == 65) put16(hd + kDataType, static_cast<uint32_t>(s->spec_dtype));
        if (h->tile_info != nullptr) rkl_set_tiling(h, 0, 0);
        h->flags &= ~kFlagTiled;
        release_image_state(h);
        h->open_mode = kModeWrite;
        at = end;
        // The new image starts from the last image's header, without its
        // link and without the packets that belonged to it.
        put32(hd + kNextImage, 0);
        put32(hd + kPacketOffset, 0);
        put32(hd + kPacketWords, 0);
    }

    // The old image's tiling ends here (its directory goes back to the file
    // when changed); the new image's view below builds its own.
    if (!append && trv_leave_tiled_view(h) != 0) {
        trv_set_active_ov(h, -1);
        return 1;
    }
    uint8_t saved_header[kHeaderBytes];
    std::memcpy(saved_header, trv_hdr(h), kHeaderBytes);
    std::memcpy(trv_hdr(h), hd, kHeaderBytes);
    if (trv_validate_header(h, h->file_name) != 0) {
        std::memcpy(trv_hdr(h), saved_header, kHeaderBytes);
        // Back to the old image's view, its tiling included.
        if (!append) trv_set_active_ov(h, -1);
        return refuse(RKL_READFAIL, "trv_set_active_image");
    }
    h->data_offset = static_cast<int32_t>(at);
    h->active_image = k;
    if (!append) {
        release_image_state(h);
        h->flags |= kFlagHeaderWritten;
    }
    uint8_t *now = trv_hdr(h);
    if (geti32(now + kNextImage) != 0 && geti16(now + kWordsToFollow) >= 510) h->flags |= kFlagMultiImage;
    if (now[kScanFlags] & 1) h->flags |= kFlagScanHeaders;
    else h->flags &= ~kFlagScanHeaders;
    h->active_overview = -2;
    if (!append) {
        std::free(h->vlt_in);
        h->vlt_in = nullptr;
        h->vlt_in_entries = 0;
        h->vlt_bits = 0;
        trv_load_vlt(h);
        trv_load_packets(h);
    }
    s->spec_dtype = geti16(now + kDataType);
    if (s->spec_dtype != 23 && s->spec_dtype != 24) {
        h->compression = 0;
        h->compression_mode = 0;
    }
    if (trv_set_active_ov(h, -1) != 0) {
        abandon_handle(h);
        return 1;
    }
    trv_rewind(h);
    return 0;
}
