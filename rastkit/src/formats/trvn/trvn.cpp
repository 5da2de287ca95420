// TRVN: open, close and handle set-up, the "Raster!" text-headed variant,
// header data, status, application packets and the header writer.
//
// Every size, count and offset taken from a file is checked before use:
// header lengths, sizes, colour tables and packet areas are bounded by the
// header and by the file length; a hostile header gives an error word.
#include "rastkit/src/formats/trvn/trvn.h"
#include "rastkit/src/formats/trvn/trvn_jpeg.h"
#include "rastkit/src/formats/trvn/trvn_tiles.h"

#include "rastkit/src/codecs/ccitt/ccitt.h"
#include "rastkit/src/codecs/ccitt/ccitt_lines.h"
#include "rastkit/src/core/tiling.h"
#include "platform/sys/fail_inject.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rastkit;
using namespace trvn;

namespace {

bool is_jpeg_type(int t) { return t >= 30 && t <= 32; }
// Covers both header and pixel types. 65 is accepted because trv_write_header stores it for a
// tiled image, while trv_set_hdr_data and trv_set_stat exclude it separately, so a caller can't
// choose it as a pixel type.
bool valid_type(int t) {
    return (t >= 1 && t <= 10) || (t >= 23 && t <= 32) || t == 65 || t == 67 || t == 69;
}
// Both conditions are needed: a handle that is not readable stays unlocked even after
// trv_write_header has set the flag.
bool locked(const RFILE *h) { return readable(h) && (h->flags & kFlagHeaderWritten); }
bool is_raw(const RFILE *h) { return (h->flags & kFlagRaw) != 0; }
bool changeable(const RFILE *h) { return !is_raw(h) && !locked(h); }
int &as_int(void *v) { return *static_cast<int *>(v); }

// Measures by seeking to the end, then puts the stream back where it was, or at byte 0 if the old
// position could not be told. A negative result means the length is unknown, and trv_load_packets
// then drops the packets.
int64_t stream_length(RFILE *h) {
    const int64_t saved = h->io_tell(h->stream);
    if (h->io_seek(h->stream, 0, 2) != 0) return -1;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    return end;
}

// Packet head of a packet held as file bytes.
int32_t packet_words(const uint8_t *p) { return p != nullptr ? geti32(p + 4) : 0; }

// Both the application type and the version byte decide. Changing either one alone changes how the
// same stored bytes are decoded, so code that moves a header to another version must convert the
// fields first.
bool header_has_vax(const uint8_t *hd) {
    const int app = geti16(hd + kAppType);
    return (app == 1 || app == 2) && hd[kVersion] == 2;
}

// The doubles that follow the VAX rule: triple_a, triple_b, angle_a, angle_b.
constexpr int kVaxFields[] = {kTripleA, kTripleA + 8, kTripleA + 16, kTripleB, kTripleB + 8, kTripleB + 16,
                              kAngleA, kAngleB};

double get_rule_double(const uint8_t *hd, int off) {
    if (header_has_vax(hd)) {
        double d = 0;
        rkl_vax_ieee_dbl(hd + off, &d);
        return d;
    }
    return getf64(hd + off);
}

// Application packets of the caller: words declared minus the known packets.
int user_packet_words(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    int64_t w = geti32(trv_hdr(h) + kPacketWords);
    // A packet costs its data words plus four words of head. With 300 words declared and an
    // overview packet of 96 data words, 300 - 100 leaves 200 words for the caller. The sum is kept
    // in 64 bits and a negative rest becomes 0.
    for (const uint8_t *p : {s->overview_packet, s->jpeg_packet, s->reserved_packet})
        if (p != nullptr) w -= int64_t{packet_words(p)} + 4;
    return static_cast<int>(std::clamp<int64_t>(w, 0, 0x7FFFFFFF));
}

}  // namespace

int trv_free_header_blocks(RFILE *h) {
    const uint8_t *hd = trv_hdr(h);
    int64_t blocks;
    if (h->flags & kFlagHeaderWritten) {
        // A block is 256 words, or 512 bytes. The stored count leaves out the first two words, and
        // the fixed header takes two blocks, so 510 gives 512 / 256 - 2 = 0 free. With 1278 stored
        // there are 5 - 2 = 3 blocks; a type 2 table of 100 entries takes 2 and a packet area of
        // 200 words takes 1, which leaves 0.
        blocks = (int64_t{geti16(hd + kWordsToFollow)} + 2) / 256 - 2;
        if (geti16(hd + kVltType) == 2) blocks -= (int64_t{geti32(hd + kVltEntries)} + 63) / 64;
        if (geti32(hd + kPacketOffset) != 0) blocks -= (int64_t{geti32(hd + kPacketWords)} + 255) / 256;
    } else {
        // Before the header is written nothing is laid out yet, so the free space is what id 401
        // or trv_set_stat reserved. Both round it to whole blocks, so the division loses nothing.
        blocks = trv_specs(h)->spare_words / 256;
    }
    return static_cast<int>(std::max<int64_t>(blocks, 0));
}

namespace {

int vlt_space(RFILE *h) {
    const uint8_t *hd = trv_hdr(h);
    // A type 1 table already holds all 256 slots, so it has no room to grow.
    if (geti16(hd + kVltType) == 1) return 0;
    const int64_t entries = geti32(hd + kVltEntries);
    // Counted in 16-bit words, four to an entry. A type 2 table is padded to 64 entries, so 100
    // entries leave 28 unused ones in the second block, or 112 words.
    int64_t space = (entries % 64 != 0) ? (64 - entries % 64) * 4 : 0;
    // Packets start directly behind the colour table. Once a packet offset is set, the free blocks
    // lie behind the packets and the table can't extend into them.
    if (geti32(hd + kPacketOffset) == 0) space += 256 * int64_t{trv_free_header_blocks(h)};
    return static_cast<int>(std::clamp<int64_t>(space, 0, 0x7FFFFFFF));
}

int packet_space(RFILE *h) {
    const int64_t words = geti32(trv_hdr(h) + kPacketWords);
    const int64_t rest = words % 256;
    // The writer pads the packet area to 256 words, so 300 declared words leave 212 in their last
    // block. An exact multiple, or no packets, leaves 0 here and the free blocks alone count.
    int64_t space = rest != 0 ? 256 - rest : 0;
    space += 256 * int64_t{trv_free_header_blocks(h)};
    return static_cast<int>(std::clamp<int64_t>(space, 0, 0x7FFFFFFF));
}

int field_refused(RFILE *h) { return RKL_RAISE(h, RKL_BADFIELD, "Field cannot be modified\n"); }

int setup_ccitt(RFILE *h, int dtype) {
    h->compression = 5;
    // The callers pass 23 or 24 and nothing else, so the second mode stands for 24. The state set
    // up here belongs to the type, so each change to one of these types must come through this
    // function again.
    h->compression_mode = dtype == 23 ? 1 : 4;
    if (rkl_init_decode_state(h) != 0) return RKL_RAISE(h, RKL_MALLOC, "trv_set_hdr_data");
    return 0;
}

// Frees a handle whose open failed; the error word stays in rkl_int_error.
RFILE *fail_open(RFILE *h, int word, const char *note) {
    // A word of 0 means the failing step has already raised its error and nothing is to be added.
    if (word != 0) RKL_RAISE(nullptr, word, note);
    // The clean-up below runs library code that may touch the global error word, so the word is
    // kept across it. The specs contents go first, because releasing the handle gives up the
    // record that points to them.
    const int saved = rkl_int_error;
    // The frame frees the specs record itself, not what it holds.
    if (h->specs != nullptr) trv_free_specs(h);
    release_handle(h, false);
    rkl_int_error = saved;
    return nullptr;
}

// Creates the specs record and its header; false after an allocation failure.
// The header lives in the same block as the record, so that the frame's
// free of the specs record never leaves it behind.
bool alloc_specs(RFILE *h) {
    // The block must be zeroed: trv_free_specs frees every pointer it finds, and trv_set_defaults
    // does not reset full_directory, which relies on this zero.
    auto *block = static_cast<unsigned char *>(quandor::sys::fail::calloc(1, sizeof(TrvnSpecs) + sizeof(TrvnHeader)));
    if (block == nullptr) return false;
    auto *s = reinterpret_cast<TrvnSpecs *>(block);
    s->header = reinterpret_cast<TrvnHeader *>(block + sizeof(TrvnSpecs));
    h->specs = s;
    return true;
}

// Gives the type of the pixels, not the header field, which reads 65 once a tiled header has been
// written.
int trv_get_format(RFILE *h) { return trv_specs(h)->spec_dtype; }

// The caller's table is the library's: up to 256 entries of four 16-bit
// words {slot, red, green, blue}, an 8-bit intensity in the high byte.
// Type 1 fills all 256 slots from the 768 bytes of red, green and blue the
// open loaded (the file's own bytes: no seek, so piped input works too);
// type 2 entries are taken as they stand in the file (full 16-bit
// intensities, their own slots), never more than the 256 the table holds.
int trv_get_vlt(RFILE *h, void *table) {
    if (table == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "Trvn getvlt");
    const uint8_t *hd = trv_hdr(h);
    const int type = geti16(hd + kVltType);
    // A table the open ignored (an unknown type, a hostile count) is none.
    if ((type != 1 && type != 2) || h->vlt_in == nullptr) return RKL_RAISE(h, RKL_NOVLT, "Trvn getvlt");
    auto *out = static_cast<uint16_t *>(table);
    if (type == 1) {
        for (int i = 0; i < 256; ++i) {
            out[4 * i] = static_cast<uint16_t>(i);
            // The 8-bit intensity moves to the high byte, so 0x80 becomes 0x8000.
            for (int c = 0; c < 3; ++c) out[4 * i + 1 + c] = static_cast<uint16_t>(h->vlt_in[3 * i + c] << 8);
        }
        return 0;
    }
    // The open accepts a type 2 table of up to 512 entries, but the caller's table has room for
    // 256, so the rest is left out here.
    const int entries = std::min(geti32(hd + kVltEntries), 256);
    // This may be called between two line reads, so the stream position is saved and restored, on
    // a failed read too.
    const int64_t saved = h->io_tell(h->stream);
    bool ok = h->io_seek(h->stream, int64_t{h->data_offset} + kHeaderBytes, 0) == 0;
    uint8_t entry[8];
    for (int i = 0; ok && i < entries; ++i) {
        ok = h->io_read(entry, 1, 8, h->stream) == 8;
        for (int w = 0; ok && w < 4; ++w) out[4 * i + w] = get16(entry + 2 * w);
    }
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    if (!ok) return RKL_RAISE(h, RKL_READFAIL, "Trvn getvlt");
    return 0;
}

}  // namespace

// Selects the full-resolution image (overviews: trv_set_active_overview).
int trv_set_active_ov(RFILE *h, int overview) {
    if (overview != -1) return RKL_RAISE(h, RKL_NOOVERVIEW, "trv_set_active_ov");
    TrvnSpecs *s = trv_specs(h);
    const uint8_t *hd = s->header->bytes;
    const int dtype = geti16(hd + kDataType);
    // For a tiled file the header type says only that it is tiled; the pixel type and the sizes
    // are then left to the tile code, and none of the set-up below applies.
    if (dtype == 65) return trv_open_tiled_image(h);
    // An untiled image never keeps the tiling of the view that was active.
    if (readable(h) && (h->tile_info != nullptr || (h->flags & kFlagTiled)) && trv_leave_tiled_view(h) != 0) return 1;
    const int32_t xs = geti32(hd + kPixelsPerLine), ys = geti32(hd + kNumberOfLines);
    // Lines of up to 16-byte samples must stay addressable in 32 bits.
    if (xs < 1 || ys < 0 || xs > 0x7FFFFFF) return RKL_RAISE(h, RKL_BADSIZE, "trv_set_active_ov");
    h->xsize = s->spec_xsize = xs;
    h->ysize = s->spec_ysize = ys;
    s->spec_dtype = dtype;
    h->dtype = dtype;
    h->active_overview = -1;
    trv_type_shape(h, dtype);
    // trv_type_shape lets type 26 keep any depth from 1 to 16 bits, which suits a handle being set
    // up for writing. When an image is selected here, depths other than 8 and 16 fall back to 8.
    if (dtype == 26 && h->bits != 8 && h->bits != 16) h->bits = 8;
    if (dtype == 23 || dtype == 24) {
        if (xs > 65535) return RKL_RAISE(h, RKL_BADSIZE, "trv_set_active_ov");
        if (setup_ccitt(h, dtype) != 0) return 1;
    }
    if (dtype == 28) trv_detect_pad28(h);
    if (is_jpeg_type(dtype) && trv_jpeg_open_setup(h) != 0) return 1;
    // Comes last, when size, type and shape are settled, so that the handle ends at the start of
    // the image whatever the steps above did with the stream.
    trv_rewind(h);
    return 0;
}

namespace {


int trv_init_std_hdr(RFILE *m, RFILE *n) {
    if (!readable(m)) return RKL_RAISE(m, RKL_NOTREADABLE, "init_std_hdr");
    if (!writable(n)) return RKL_RAISE(n, RKL_NOTWRITABLE, "init_std_hdr");
    // Both handles must be TRVN ones with a specs record, since the copy works on the raw header
    // bytes. The error is raised on both, so the caller finds it on whichever handle it asks.
    if (is_raw(m) || is_raw(n) || m->standard != 0 || n->standard != 0 || m->specs == nullptr ||
        n->specs == nullptr) {
        RKL_RAISE(n, RKL_BADFORMAT, "init_std_hdr");
        return RKL_RAISE(m, RKL_BADFORMAT, "init_std_hdr");
    }
    TrvnSpecs *ms = trv_specs(m), *ns = trv_specs(n);
    uint8_t *hd = ns->header->bytes;
    // Copies the whole fixed header, then resets what describes the layout of the source file: its
    // length, its colour table and, for types other than JPEG, its packets. Without the reset the
    // new header would claim blocks that its own file does not hold.
    std::memcpy(hd, ms->header->bytes, kHeaderBytes);
    put16(hd + kHeaderType, 0x0908);
    put16(hd + kWordsToFollow, 510);
    put16(hd + kVltType, 0);
    put32(hd + kVltEntries, 0);
    ns->spec_dtype = geti16(hd + kDataType);
    if (!is_jpeg_type(ns->spec_dtype)) {
        put32(hd + kPacketOffset, 0);
        put32(hd + kPacketWords, 0);
    }
    n->dtype = ns->spec_dtype;
    if (ns->spec_dtype == 23 || ns->spec_dtype == 24) {
        if (setup_ccitt(n, ns->spec_dtype) != 0) return 1;
    }
    // A catalogue tile keeps the size it was given; other handles take over the size of the
    // source.
    if (!(n->flags & kFlagCatalogTile)) {
        n->xsize = ns->spec_xsize = geti32(hd + kPixelsPerLine);
        n->ysize = ns->spec_ysize = geti32(hd + kNumberOfLines);
    }
    if (hd[kScanFlags] & 1) n->flags |= kFlagScanHeaders;
    trv_type_shape(n, ns->spec_dtype);
    return 0;
}

int trv_init_ov(RFILE *m, RFILE *n) {
    if (!readable(m)) return RKL_RAISE(m, RKL_NOTREADABLE, "init_ov");
    if (n->open_mode != kModeWrite) return RKL_RAISE(n, RKL_NOTWRITABLE, "init_ov");
    return RKL_RAISE(n, RKL_NOOVERVIEWS, "init_ov");
}

int trv_copydata(RFILE *src, RFILE *dst) {
    if (src->flags & kFlagAdrg) return RKL_RAISE(src, RKL_BADFORMAT, "copydata");
    if ((src->flags & kFlagCatalog) || (dst->flags & kFlagCatalog)) {
        RKL_RAISE(dst, RKL_UNSUP_APPDATA, "copydata");
        return RKL_RAISE(src, RKL_UNSUP_APPDATA, "copydata");
    }
    // The header must be in place first, because its length decides where the image data begins in
    // the target. A raw target has no header to write.
    if (!(dst->flags & (kFlagHeaderWritten | kFlagRaw)) && dst->Wrt_hdr(dst) != 0) return 1;
    // Only a TRVN handle with a specs record adds its header length; for the other formats
    // data_offset alone marks the start of the data. Source and target headers may thus differ in
    // length while the image bytes are copied unchanged.
    const int64_t s0 = src->data_offset + (src->standard == 0 && src->specs ? trv_header_bytes(src) : 0);
    const int64_t d0 = dst->data_offset + (dst->standard == 0 && dst->specs ? trv_header_bytes(dst) : 0);
    src->io_seek(src->stream, s0, 0);
    dst->io_seek(dst->stream, d0, 0);
    unsigned char block[512];
    for (;;) {
        const size_t got = src->io_read(block, 1, sizeof block, src->stream);
        if (got == 0) break;
        if (dst->io_write(block, 1, got, dst->stream) != got) {
            RKL_RAISE(src, RKL_WRITEFAIL, "copydata");
            return RKL_RAISE(dst, RKL_WRITEFAIL, "copydata");
        }
    }
    // The streams no longer stand at the line the handles remember, so both get a line number
    // beyond any image instead of a stale one.
    src->cur_line = dst->cur_line = 0x7FFFFFFF;
    return 0;
}

void install_common(RFILE *h) {
    // The plain Seek is right for the text variant, which installs these slots alone.
    // install_slots replaces it afterwards.
    h->Seek = trv_seek;
    h->Rewind = trv_rewind;
    h->Getline = trv_getline;
    h->Get_line = trv_get_line;
    h->Getrleline = trv_get_rle_line;
    h->Putline = trv_putline;
    h->Put_line = trv_put_line;
    h->Putrleline = trv_put_rle_line;
    h->Get_hdr_data = trv_get_hdr_data;
    h->Set_hdr_data = trv_set_hdr_data;
    h->Get_stat = trv_get_stat;
    h->Set_stat = trv_set_stat;
    h->Get_packet = trv_get_packets;
    h->Get_format = trv_get_format;
    h->Get_vlt = trv_get_vlt;
    h->copydata = trv_copydata;
    h->init_std_hdr = trv_init_std_hdr;
    h->Wrt_hdr = trv_write_header;
    h->Close = trv_close;
    h->Free_specs = trv_free_specs;
}

void install_slots(RFILE *h) {
    // Must run first: the common set also fills Seek, and calling it later would undo the
    // tile-aware Seek chosen below.
    install_common(h);
    h->Get_image_offset = trv_get_image_offset;
    h->Getline16 = trv_getline16;
    h->Get_line16 = trv_get_line16;
    h->Get_interleaved = trv_get_interleaved;
    h->Getrlestrip = trv_get_rle_strip;
    h->Getrletile = trv_get_rle_tile;
    h->Putline16 = trv_putline16;
    h->Put_line16 = trv_put_line16;
    h->Put_interleaved = trv_put_interleaved;
    h->Put_packet = trv_put_packets;
    h->init_ov = trv_init_ov;
    h->setactiveov = trv_set_active_overview;
    h->Number_of_images = trv_count_images;
    h->Set_number_of_images = trv_set_number_of_images;
    h->Set_active_image = trv_set_active_image;
    h->Randomize = trv_randomize;
    h->Seek = trv_tile_seek;
    h->Gettile = trv_get_tile;
    h->Gettile16 = trv_get_tile16;
    h->Puttile = trv_put_tile;
    h->Puttile16 = trv_put_tile16;
}

// ---- "Raster!" text parsing (bounded tokens, no fixed-size scanf fields) ----
struct TextCursor {
    // The next unread character. A parser that fails moves it past white space at most, so the
    // item it could not read is still there for the next attempt.
    const char *p;
    const char *end;
    void skip_space() {
        while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    }
    bool integer(long long *out) {
        skip_space();
        const char *q = p;
        if (q < end && (*q == '-' || *q == '+')) ++q;
        const char *digits = q;
        long long v = 0;
        while (q < end && std::isdigit(static_cast<unsigned char>(*q))) {
            // Growth stops once the value has reached 100000000000, while the remaining digits are
            // still consumed. The result is below 10^12, so it can't overflow, yet it stays far
            // too large to pass the size checks in trv_open_rgb_text.
            if (v < 100000000000LL) v = v * 10 + (*q - '0');
            ++q;
        }
        // A lone sign is no number; the cursor stays in front of it.
        if (q == digits) return false;
        *out = (*p == '-') ? -v : v;
        p = q;
        return true;
    }
    // Steps over one word without keeping it; the caller needs only to know that it was there.
    bool word() {
        skip_space();
        const char *q = p;
        while (q < end && !std::isspace(static_cast<unsigned char>(*q))) ++q;
        if (q == p) return false;
        p = q;
        return true;
    }
    // Rest of the line (without leading white space) into `out` of `size` bytes.
    bool line(char *out, size_t size) {
        // White space includes line ends, so empty lines are passed over and the next line with
        // text is taken. Failure therefore means that the text has ended.
        skip_space();
        const char *q = p;
        while (q < end && *q != '\n') ++q;
        if (q == p) return false;
        // An overlong line is cut to size - 1 characters, but the cursor still moves past the
        // whole of it, so the next call starts on a new line and not in the cut-off rest.
        const size_t n = std::min(static_cast<size_t>(q - p), size - 1);
        std::memcpy(out, p, n);
        out[n] = 0;
        p = q < end ? q + 1 : q;
        return true;
    }
};

}  // namespace

// ---- handle set-up -------------------------------------------------------
void trv_type_shape(RFILE *h, int dtype) {
    // Types not listed, such as 65, keep the bands and bits the handle already has.
    switch (dtype) {
        case 2: case 10: case 29: case 30: h->bands = 1; h->bits = 8; break;
        case 25: case 27: case 28: case 31: h->bands = 3; h->bits = 8; break;
        case 1: case 9: case 23: case 24: h->bands = 1; h->bits = 1; break;
        case 32: case 67: case 69: h->bands = 4; h->bits = 8; break;
        case 3: h->bands = 1; h->bits = 16; break;
        case 4: case 5: h->bands = 1; h->bits = 32; break;
        case 6: case 7: h->bands = 1; h->bits = 64; break;
        case 8: h->bands = 1; h->bits = 128; break;
        // Type 26 has no depth of its own: 1 to 16 bits are kept as set before the call, and
        // anything else becomes 8. A caller that wants 12 bits must therefore set them before the
        // shape is applied.
        case 26: h->bands = 1; if (h->bits != 8 && h->bits != 16 && (h->bits < 1 || h->bits > 15)) h->bits = 8; break;
        default: break;
    }
}

void trv_set_defaults(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    uint8_t *hd = s->header->bytes;
    // Resets the whole header, so it has to run before the file's bytes are read into it.
    // trv_open_rgb_text runs it a second time, once the sizes are known, because the two size
    // fields are copied from the handle here.
    std::memset(hd, 0, kHeaderBytes);
    put16(hd + kHeaderType, 0x0908);
    // The count leaves out the first two words: (510 + 2) * 2 = 1024 bytes, a header with neither
    // table nor packets.
    put16(hd + kWordsToFollow, 510);
    put16(hd + kDataType, 2);
    hd[kOrientation] = 4;
    hd[kVersion] = 3;
    put32(hd + kPixelsPerLine, static_cast<uint32_t>(h->xsize));
    put32(hd + kNumberOfLines, static_cast<uint32_t>(h->ysize));
    s->spec_dtype = 2;
    s->spec_xsize = h->xsize;
    s->spec_ysize = h->ysize;
    s->spare_words = 0;
    h->randomize_stamp = 0;
    std::free(h->line_index);
    h->line_index = nullptr;
    // These pointers are cleared without being freed. The function may therefore run only while
    // they own nothing, which holds straight after alloc_specs and before any packet has been
    // loaded.
    s->write_buffer = nullptr;
    s->user_packets = nullptr;
    s->overview_packet = s->jpeg_packet = s->reserved_packet = nullptr;
    s->scan = TrvnScanHeader{kScanType, 0, 0, 0};
}

int trv_validate_header(RFILE *h, const char *name) {
    uint8_t *hd = trv_hdr(h);
    const int type = get16(hd + kHeaderType), dtype = geti16(hd + kDataType), app = geti16(hd + kAppType);
    // A header with a zero type word is still accepted when its data type, application type and
    // third byte all fit. The missing word is filled in, so that the check below and later readers
    // see a normal header.
    if (type == 0 && dtype >= 2 && dtype <= 4 && (app == 1 || app == 2) && hd[2] == 0xFE) put16(hd, 0x0908);
    const int words = geti16(hd + kWordsToFollow);
    // Only the high byte of the type word is compared: 0x0908 >> 8 is 9, so other low bytes pass
    // as well. A negative length is refused here, and the length sums elsewhere rely on that.
    if ((get16(hd + kHeaderType) >> 8) != 9 || !valid_type(dtype) || words < 0) {
        if (rkl_debug != 0)
            std::fprintf(stderr,
                         "rkl_open_r: Failure in header format of file %s\n            type            0x%04x\n"
                         "            data_type_code  %d\n            version         %d\n",
                         name != nullptr ? name : "", get16(hd + kHeaderType), dtype, hd[kVersion]);
        return 1;
    }
    if (is_jpeg_type(dtype)) trv_specs(h)->spec_dtype = dtype;
    // A count of 254 means (254 + 2) * 2 = 512 bytes. The open has read more than that, so the
    // second half of the buffer holds image data and not header fields; it is cleared, and the
    // aspect ratio gets a usable 1.0.
    if (words <= 254) {
        std::memset(hd + 512, 0, kHeaderBytes - 512);
        putf64(hd + kAspectRatio, 1.0);
    }
    return 0;
}

void trv_load_vlt(RFILE *h) {
    uint8_t *hd = trv_hdr(h);
    const int type = geti16(hd + kVltType);
    // The stored count does not matter for type 1, which has a fixed layout; setting 256 keeps the
    // range check below from rejecting it.
    if (type == 1) put32(hd + kVltEntries, 256);
    const int32_t entries = geti32(hd + kVltEntries);
    if (type == 0 || entries == 0) return;
    // An unusable table does not fail the open. vlt_in stays null, and trv_get_vlt takes that as
    // no table. Type 2 may list up to 512 entries, since each names its slot and those outside the
    // table are skipped below.
    if ((type != 1 && type != 2) || entries < 0 || entries > 512) {
        if (rkl_debug != 0) std::fprintf(stderr, "rkl_open_r: WARNING - Color table in file ignored\n");
        return;
    }
    // Zeroed, so that slots which no type 2 entry names come out black.
    auto *vlt = static_cast<unsigned char *>(quandor::sys::fail::calloc(768, 1));
    if (vlt == nullptr) return;
    bool ok = true;
    if (type == 1) {
        // The type 1 table sits at byte 768, inside the first 1024 bytes, and runs to byte 1536:
        // three bytes for each of 256 slots.
        ok = h->io_seek(h->stream, int64_t{h->data_offset} + 768, 0) == 0 && h->io_read(vlt, 1, 768, h->stream) == 768;
    } else {
        ok = h->io_seek(h->stream, int64_t{h->data_offset} + kHeaderBytes, 0) == 0;
        uint8_t entry[8];
        for (int i = 0; ok && i < entries; ++i) {
            if (h->io_read(entry, 1, 8, h->stream) != 8) {
                ok = false;
                break;
            }
            // Entries name their slot; slots beyond the 256 of the table
            // are skipped instead of landing on another slot's colour.
            const int slot = static_cast<int>(get16(entry));
            if (slot > 255) continue;
            // An entry holds four 16-bit words with the low byte first, so bytes 3, 5 and 7 are
            // the high bytes of red, green and blue. A red of 0xAB00 is kept as 0xAB.
            vlt[3 * slot] = entry[3];
            vlt[3 * slot + 1] = entry[5];
            vlt[3 * slot + 2] = entry[7];
        }
    }
    if (!ok) {
        std::free(vlt);
        h->vlt_bits = 0;
        return;
    }
    // The old table is replaced only after a complete read; a failed read has already left above
    // with that table untouched.
    std::free(h->vlt_in);
    h->vlt_in = vlt;
    // Always the full table, also for a type 2 file that listed fewer entries, because the entries
    // have been spread over their slots.
    h->vlt_in_entries = 256;
    h->vlt_bits = 8;
}

// Reads the known packets.  Every word count is bounded by the packet area
// and by the file before anything is allocated.
void trv_load_packets(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    uint8_t *hd = s->header->bytes;
    const int64_t offset = geti32(hd + kPacketOffset), words = geti32(hd + kPacketWords);
    if (offset == 0 || words == 0) return;
    const int64_t file_len = stream_length(h);
    const int64_t header_words = int64_t{geti16(hd + kWordsToFollow)} + 2;
    // Clears both fields, so that the later code sees an image without packets. The open itself
    // goes on.
    auto drop = [&] {
        put32(hd + kPacketOffset, 0);
        put32(hd + kPacketWords, 0);
    };
    if (offset < 0 || words < 0 || file_len < 0) return drop();
    // Tells whether the whole area fits in the header, in words. With 766 stored the header has
    // 768 words; an offset of 1024 bytes is 512 words, and 512 + 256 packet words just fit.
    const bool inside = header_words >= words + (offset + 1) / 2;
    int64_t area_end;
    if (!inside) {
        if (rkl_debug != 0) std::fprintf(stderr, "rkl_open_r: WARNING - Application packet infile out of position\n");
        const int64_t next = geti32(hd + kNextImage);
        // An area outside the header can reach at most to the next image of a chain, counted from
        // the start of this one, or else to the end of the file.
        const int64_t end = (h->flags & kFlagMultiImage) && next > 0 ? next - h->data_offset : file_len;
        if (offset >= end || words >= end) return drop();
    }
    area_end = std::min<int64_t>(int64_t{h->data_offset} + offset + 2 * words, file_len);
    if (h->io_seek(h->stream, int64_t{h->data_offset} + offset, 0) != 0) return drop();
    int64_t left = words;
    bool found_overview = false;
    // A packet head takes four words, so a shorter rest can't hold another packet.
    while (left > 3) {
        uint8_t head[8];
        if (h->io_read(head, 1, 8, h->stream) != 8) break;
        s->packet_head = TrvnPacketHead{get16(head), get16(head + 2), geti32(head + 4)};
        const int64_t pw = s->packet_head.words;
        const int64_t pos = h->io_tell(h->stream);
        // The packet must lie inside the area and the file.
        if (pw < 0 || pw + 4 > left || pos < 0 || pos + 2 * pw > area_end) break;
        const bool overview = s->packet_head.type == 1 && s->packet_head.subtype == 10;
        const bool jpeg = s->packet_head.type == 2 && s->packet_head.subtype == 12;
        // The first packet of each known kind is kept; repeats and other kinds are skipped. The
        // JPEG packet is taken only from an area inside the header, whereas an overview packet is
        // also accepted from one that lies elsewhere.
        uint8_t **slot = overview ? &s->overview_packet : (jpeg && inside) ? &s->jpeg_packet : nullptr;
        if (slot != nullptr && *slot == nullptr) {
            // Eight bytes of head and two bytes for each data word. The checks above have bounded
            // pw by the area and the file, so a made-up count can't ask for more memory than the
            // file could fill.
            auto *p = static_cast<uint8_t *>(quandor::sys::fail::malloc(static_cast<size_t>(2 * pw + 8)));
            if (p == nullptr) {
                drop();
                if (jpeg) h->last_error = RKL_MALLOC;
                return;
            }
            std::memcpy(p, head, 8);
            if (h->io_read(p + 8, 1, static_cast<size_t>(2 * pw), h->stream) != static_cast<size_t>(2 * pw)) {
                std::free(p);
                break;
            }
            *slot = p;
            if (overview) found_overview = true;
        } else if (h->io_seek(h->stream, pos + 2 * pw, 0) != 0) {
            break;
        }
        left -= pw + 4;
        // Outside the header the overview packet is the one thing looked for, so the scan ends as
        // soon as it is found.
        if (!inside && found_overview) break;
    }
    // If the scan outside the header found no overview packet, the area is not believed at all and
    // the fields are cleared.
    if (!inside && !found_overview) drop();
}

// The stored count leaves out two words of two bytes each: 510 gives 1024 bytes, and 766, a header
// with a type 1 table, gives 1536.
int64_t trv_header_bytes(RFILE *h) { return 2 * (int64_t{geti16(trv_hdr(h) + kWordsToFollow)} + 2); }

extern "C" int64_t trv_next_image_offset(RFILE *h) {
    if (h->standard != 0 || h->specs == nullptr || !(h->flags & kFlagMultiImage)) return 0;
    return geti32(trv_hdr(h) + kNextImage);
}

RFILE *trv_open_read(RFILE *h, const char *name) {
    if (!alloc_specs(h)) return fail_open(h, RKL_MALLOC, "trvopen");
    trv_set_defaults(h);
    uint8_t *hd = trv_hdr(h);
    h->io_seek(h->stream, 0, 0);
    // A short read is enough as long as something came. The bytes not reached keep the values from
    // trv_set_defaults, and trv_validate_header decides whether the result is a header.
    const size_t got = h->io_read(hd, 1, kHeaderBytes, h->stream);
    if (got == 0) return fail_open(h, RKL_READFAIL, "trvopen");
    if (trv_validate_header(h, name) != 0) return fail_open(h, RKL_READFAIL, "trvopen");
    // Table and packets are loaded after the header check, since both trust its length and type
    // fields, and before the image is selected, so that the image set-up can already use them.
    trv_load_vlt(h);
    trv_load_packets(h);
    h->flags |= kFlagLsbFirst;
    if (geti32(hd + kNextImage) != 0 && geti16(hd + kWordsToFollow) >= 510) h->flags |= kFlagMultiImage;
    if (hd[kScanFlags] & 1) h->flags |= kFlagScanHeaders;
    h->active_overview = -2;
    h->standard = 0;
    install_slots(h);
    // Cleared so that an error word found after the next call comes from that call and not from an
    // optional table or packet that was passed over.
    h->last_error = 0;
    if (trv_set_active_ov(h, -1) != 0) {
        const int word = static_cast<int>(h->last_error);
        return fail_open(h, word != 0 ? word : RKL_READFAIL, "trvopen");
    }
    return h;
}

int trv_open_write(RFILE *h) {
    // Unlike trv_open_read, a failure leaves the handle alive and returns 1; releasing it is left
    // to the caller.
    if (!alloc_specs(h)) {
        RKL_RAISE(h, RKL_MALLOC, "trvinit");
        rkl_int_error = RKL_MALLOC;
        return 1;
    }
    h->flags |= kFlagLsbFirst;
    trv_set_defaults(h);
    install_slots(h);
    // Matches the type 2 that trv_set_defaults put into the header and the specs record. All three
    // must agree, because the writer takes the type from the record and not from the handle.
    h->dtype = 2;
    h->bands = 1;
    h->bits = 8;
    return 0;
}

RFILE *trv_open_rgb_text(RFILE *h) {
    if (!alloc_specs(h)) return fail_open(h, RKL_MALLOC, "trvorgb");
    trv_set_defaults(h);
    // One byte more than is read, all zero, so the text is terminated even when 512 bytes arrive.
    // Parsing ends at the first zero byte.
    char text[513] = {};
    h->io_seek(h->stream, 8, 0);
    const size_t got = h->io_read(text, 1, 512, h->stream);
    TextCursor c{text, text + std::strlen(text)};
    (void)got;
    long long version = 0, xs = 0, ys = 0, a = 0, b = 0, cc = 0, dropped = 0;
    if (!c.integer(&version)) return fail_open(h, RKL_READFAIL, "trvorgb");
    if (version != 1) return fail_open(h, RKL_BADFORMAT2, "trvorgb");
    h->standard = 0;
    // The text goes on with one word, whose content is ignored, and the two sizes. After the
    // version number, "name 640 480" gives 640 pixels by 480 lines. The limits also make the casts
    // below lossless.
    if (!c.word() || !c.integer(&xs) || !c.integer(&ys) || xs < 1 || ys < 0 || xs > 0x7FFFFFF || ys > 0x7FFFFFFF)
        return fail_open(h, RKL_READFAIL, "trvorgb");
    h->xsize = static_cast<int32_t>(xs);
    h->ysize = static_cast<int32_t>(ys);
    // Run again because the first call copied the sizes before they were known. It also resets the
    // type, so type 27 has to be set after it.
    trv_set_defaults(h);
    TrvnSpecs *s = trv_specs(h);
    uint8_t *hd = s->header->bytes;
    s->spec_dtype = 27;
    put16(hd + kDataType, 27);
    h->dtype = 27;
    h->bands = 3;
    h->bits = 8;
    // The rest of the text is optional, and each part depends on the one before it: if one of the
    // three numbers is missing, none is stored and the text lines are not read either.
    if (c.integer(&a) && c.integer(&b) && c.integer(&cc)) {
        put32(hd + kExtValueA, static_cast<uint32_t>(a));
        put32(hd + kExtValueB, static_cast<uint32_t>(b));
        put32(hd + kExtValueC, static_cast<uint32_t>(cc));
        if (c.integer(&dropped)) {
            char line[201];
            // At most 79 characters are copied, without the closing zero; the header is already
            // zero there, so the field stays terminated.
            if (c.line(line, 80)) std::memcpy(hd + kDescription, line, std::strlen(line));
            if (c.line(line, 200)) std::memcpy(hd + kExtText, line, std::strlen(line));
        }
    }
    install_common(h);
    h->data_offset = 0;
    // The image data starts at byte 1024: the header length of a 510-word header.
    trv_rewind(h);
    return h;
}

void trv_flush_directories(RFILE *h) {
    // The overview packet records where each overview went and how large it is.
    trv_flush_overview_packet(h);
    // The tile directory in memory goes back to the file when it changed.
    trv_flush_tile_directory(h);
}

void trv_close(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    if (s == nullptr) return;
    // Everything still to be written back needs the specs contents, so it comes before
    // trv_free_specs. A handle open for reading skips this and is only freed.
    if (writable(h) && s->header != nullptr) {
        trv_jpeg_close_check(h);
        trv_flush_directories(h);
        if (h->flags & kTrvFlagOwnPackets) std::free(s->user_packets);
        // The ownership flag is still set here, so trv_free_specs will free this pointer again;
        // null makes that second call harmless.
        s->user_packets = nullptr;
    }
    trv_free_specs(h);
}

// Frees what the record holds, but not the record itself. Every pointer is cleared afterwards, so
// a second call, such as one by the frame after trv_close, finds nothing left to free.
void trv_free_specs(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    if (s == nullptr) return;
    if (h->flags & kTrvFlagOwnPackets) std::free(s->user_packets);
    h->flags &= ~kTrvFlagOwnPackets;
    s->user_packets = nullptr;
    std::free(s->overview_packet);
    std::free(s->jpeg_packet);
    std::free(s->reserved_packet);
    std::free(s->write_buffer);
    std::free(s->full_directory);
    s->overview_packet = s->jpeg_packet = s->reserved_packet = s->write_buffer = nullptr;
    s->full_directory = nullptr;
    s->header = nullptr;  // part of the record's block
    std::free(h->line_index);
    h->line_index = nullptr;
}

// ---- header data ----------------------------------------------------------
int trv_get_hdr_data(RFILE *h, int id, void *value) {
    TrvnSpecs *s = trv_specs(h);
    const uint8_t *hd = s->header->bytes;
    const int app = geti16(hd + kAppType);
    auto *d = static_cast<double *>(value);
    auto text = [&](int off, size_t n) { std::memcpy(value, hd + off, n); };
    int rc = 0;
    // The id fixes what value points to: one int for most, one, three or sixteen doubles, or a
    // block of raw bytes. The caller must supply that much room, for example 200 bytes for id 15.
    // An id not listed returns 0 and leaves value alone.
    switch (id) {
        case 3: as_int(value) = s->spec_dtype; break;
        case 4: for (int i = 0; i < 16; ++i) d[i] = getf64(hd + kMatrix + 8 * i); break;
        case 5: as_int(value) = geti16(hd + kVltType); break;
        case 6: as_int(value) = geti32(hd + kVltEntries); break;
        case 7: as_int(value) = user_packet_words(h); break;
        case 8: as_int(value) = geti16(hd + kResolution); break;
        case 9: as_int(value) = hd[kOrientation]; break;
        case 10: as_int(value) = app; break;
        case 11: case 12: case 13:
            // These fields have this meaning only under application type 9; setting any of them
            // through trv_set_hdr_data switches the header to that type. The three values lie four
            // bytes apart, so id 12 reads at offset 4.
            if (app != 9) rc = RKL_RAISE(h, RKL_HDRVERSION, "trv_get_hdr_data");
            else as_int(value) = geti32(hd + kExtValueA + 4 * (id - 11));
            break;
        case 14: text(kDescription, 80); break;
        case 15:
            if (app != 9) rc = RKL_RAISE(h, RKL_HDRVERSION, "trv_get_hdr_data");
            else text(kExtText, 200);
            break;
        case 16: text(kNameA, 66); break;
        case 17: text(kNameB, 66); break;
        case 18: text(kNameC, 66); break;
        case 19: as_int(value) = (h->flags & kFlagScanHeaders) ? 1 : 0; break;
        case 20: as_int(value) = geti16(hd + kWordsToFollow); break;
        case 21: as_int(value) = hd[kVersion]; break;
        case 22: as_int(value) = geti32(hd + kMinValue); break;
        case 23: as_int(value) = geti32(hd + kMaxValue); break;
        // The same place that id 22 reads as an int, handed over as eight raw bytes for pixel
        // types with wider samples.
        case 24: text(kMinValue, 8); break;
        case 25: text(kMaxValue, 8); break;
        case 26: *d = getf64(hd + kAspectRatio); break;
        case 27: for (int i = 0; i < 3; ++i) d[i] = get_rule_double(hd, kTripleA + 8 * i); break;
        case 28: for (int i = 0; i < 3; ++i) d[i] = get_rule_double(hd, kTripleB + 8 * i); break;
        case 29: *d = get_rule_double(hd, kAngleA); break;
        case 30: *d = get_rule_double(hd, kAngleB); break;
        case 33: as_int(value) = geti16(hd + kTypeModifier); break;
        case 100: as_int(value) = h->tile_info != nullptr ? h->tile_info->tile_width : 0; break;
        case 101: as_int(value) = h->tile_info != nullptr ? h->tile_info->tiles_across : 0; break;
        case 102: as_int(value) = h->tile_info != nullptr ? h->tile_info->tiles_down : 0; break;
        case 103:
            as_int(value) = h->tile_info != nullptr ? h->tile_info->tile_width : 0;
            if (h->tile_info == nullptr) rc = RKL_RAISE(h, RKL_TILESIZE, "trv_get_hdr_data");
            break;
        case 200: as_int(value) = trv_overview_count(h); break;
        case 201: as_int(value) = 0; break;
        case 400: as_int(value) = vlt_space(h); break;
        case 401: as_int(value) = packet_space(h); break;
        case 501: as_int(value) = 0; break;
        case 503: as_int(value) = 1; break;
        default: break;
    }
    if (rc != 0) {
        // A caller that ignores the result still finds a zero in the first int instead of leftover
        // memory.
        as_int(value) = 0;
        return 1;
    }
    return 0;
}

int trv_set_hdr_data(RFILE *h, int id, void *value) {
    TrvnSpecs *s = trv_specs(h);
    uint8_t *hd = s->header->bytes;
    // The value is an int, doubles or a text depending on the id; it need
    // not be aligned, and a text may be shorter than an int: an int is read
    // only for the ids that carry one.
    const bool carries_int = (id >= 1 && id <= 3) || (id >= 5 && id <= 13) || id == 19 || id == 21 || id == 32 ||
                             id == 33 || id == 100 || id == 104 || id == 200 || id == 401;
    int v = 0;
    if (carries_int) std::memcpy(&v, value, sizeof v);
    const auto *d = static_cast<const double *>(value);
    auto dbl = [&](int i) {
        double x = 0;
        std::memcpy(&x, static_cast<const uint8_t *>(value) + 8 * i, sizeof x);
        return x;
    };
    // Copies at most n characters (up to the first zero); `terminated`
    // fields keep their last byte zero.
    auto text = [&](int off, size_t n, bool terminated) {
        const auto *src = static_cast<const char *>(value);
        size_t len = 0;
        while (len < n && src[len] != 0) ++len;
        std::memset(hd + off, 0, n);
        std::memcpy(hd + off, src, len);
        if (terminated) hd[off + n - 1] = 0;
    };
    switch (id) {
        case 1:
            if (locked(h)) return field_refused(h);
            h->xsize = s->spec_xsize = v;
            return trv_overview_tiles_ready(h);
        case 2:
            // Once the header is written and an overview packet exists, the image may shrink but
            // not grow. Without overviews the line count can still follow the lines that are
            // added.
            if (locked(h) && v > h->ysize && (s->overview_packet != nullptr)) return field_refused(h);
            h->ysize = s->spec_ysize = v;
            return trv_overview_tiles_ready(h);
        case 3: {
            if (is_raw(h) || locked(h)) return field_refused(h);
            if (is_jpeg_type(v)) {
                // The JPEG set-up works on the handle's current type and shape, so the new type is
                // put in first. If the set-up fails, the old type and its shape come back, and the
                // handle is as before.
                const int before = s->spec_dtype;
                s->spec_dtype = h->dtype = v;
                trv_type_shape(h, v);
                if (trv_jpeg_setup(h, 0) != 0) {
                    s->spec_dtype = h->dtype = before;
                    trv_type_shape(h, before);
                    return 1;
                }
                return 0;
            }
            // 65 is no pixel type: the writer puts it into the header by itself when the handle is
            // tiled.
            if (!valid_type(v) || v == 65) return RKL_RAISE(h, RKL_BADVALUE, "trv_set_hdr_data");
            s->spec_dtype = v;
            h->dtype = v;
            if (v == 23 || v == 24) {
                if (setup_ccitt(h, v) != 0) return 1;
            }
            trv_type_shape(h, v);
            return 0;
        }
        case 4: for (int i = 0; i < 16; ++i) putf64(hd + kMatrix + 8 * i, dbl(i)); return 0;
        // Type and count are stored as given; trv_write_header later turns a pair it can't use
        // into no table at all.
        case 5: put16(hd + kVltType, static_cast<uint32_t>(v)); return 0;
        case 6: put32(hd + kVltEntries, static_cast<uint32_t>(v)); return 0;
        case 7: {
            // The words are added to those already declared, not put in their place: two calls
            // with 100 declare 200. The sum is formed in 64 bits, so it can be checked before it
            // is stored.
            const int64_t w = int64_t{geti32(hd + kPacketWords)} + v;
            if (v < 0 || w > 0x7FFFFFFF) return RKL_RAISE(h, RKL_BADVALUE, "trv_set_hdr_data");
            put32(hd + kPacketWords, static_cast<uint32_t>(w));
            return 0;
        }
        case 8: put16(hd + kResolution, static_cast<uint32_t>(v)); return 0;
        case 9: hd[kOrientation] = static_cast<uint8_t>(v); return 0;
        case 10: put16(hd + kAppType, static_cast<uint32_t>(v)); return 0;
        case 11: case 12: case 13:
            put32(hd + kExtValueA + 4 * (id - 11), static_cast<uint32_t>(v));
            // trv_get_hdr_data refuses these values under any other application type, so storing
            // one also switches the type.
            put16(hd + kAppType, 9);
            return 0;
        case 14: text(kDescription, 80, true); return 0;
        case 15: text(kExtText, 200, true); put16(hd + kAppType, 9); return 0;
        case 16: text(kNameA, 66, false); return 0;
        case 17: text(kNameB, 66, false); return 0;
        case 18: text(kNameC, 66, false); return 0;
        case 19:
            if (locked(h)) return field_refused(h);
            if (v != 0) h->flags |= kFlagScanHeaders; else h->flags &= ~kFlagScanHeaders;
            return 0;
        case 21: hd[kVersion] = static_cast<uint8_t>(v); return 0;
        // Copied as raw bytes and not through v, because depending on the pixel type the caller
        // may pass something other than an int.
        case 22: std::memcpy(hd + kMinValue, value, 4); return 0;
        case 23: std::memcpy(hd + kMaxValue, value, 4); return 0;
        case 24: std::memcpy(hd + kMinValue, value, 8); return 0;
        case 25: std::memcpy(hd + kMaxValue, value, 8); return 0;
        case 26: putf64(hd + kAspectRatio, dbl(0)); return 0;
        case 27: case 28: case 29: case 30: {
            const int off = id == 27 ? kTripleA : id == 28 ? kTripleB : id == 29 ? kAngleA : kAngleB;
            const int n = id <= 28 ? 3 : 1;
            const int app = geti16(hd + kAppType);
            if (app == 1 || app == 2) {
                // Converting the other VAX fields first keeps the header in one encoding.
                if (hd[kVersion] != 2) {
                    for (int f : kVaxFields) {
                        const double x = getf64(hd + f);
                        rkl_flt32_to_fltvax(1, &x, hd + f);
                    }
                }
                rkl_flt32_to_fltvax(n, d, hd + off);
                hd[kVersion] = 2;
            } else {
                for (int i = 0; i < n; ++i) putf64(hd + off + 8 * i, dbl(i));
            }
            return 0;
        }
        case 32:
            // Has an effect only after the CCITT set-up has made the state; otherwise the call
            // succeeds and changes nothing. Zero and negative values are all stored as -1.
            if (h->decode_state != nullptr) {
                h->decode_state->lines_per_checkpoint = v > 0 ? v : -1;
                h->decode_state->needs_decoding = 1;
            }
            return 0;
        case 33: put16(hd + kTypeModifier, static_cast<uint32_t>(v)); return 0;
        case 100:
            // With an overview active, the size applies to that overview, and the lock on the main
            // image does not matter.
            if (h->active_overview >= 0) return trv_set_overview_tile_size(h, v);
            if (is_raw(h) || locked(h)) return field_refused(h);
            // Tiles are multiples of 32 pixels, and the two CCITT types take 512 alone. 0 passes
            // in both cases. Id 104 below goes without this check.
            if (v < 0 || v % 32 != 0 || ((s->spec_dtype == 23 || s->spec_dtype == 24) && v != 0 && v != 512))
                return RKL_RAISE(h, RKL_TILESIZE, "trv_set_hdr_data");
            return trv_set_tile_size(h, v);
        case 104:
            if (h->active_overview >= 0) return trv_set_overview_tile_size(h, v);
            if (is_raw(h) || locked(h)) return field_refused(h);
            return trv_set_tile_size(h, v);
        case 200:
            if (is_raw(h)) return field_refused(h);
            return trv_set_overview_count(h, v);
        case 401:
            if (is_raw(h) || locked(h)) return field_refused(h);
            if (v < 0 || v > 0x7FFF0000) return RKL_RAISE(h, RKL_BADVALUE, "trv_set_hdr_data");
            // Rounded up to whole blocks of 256 words: 300 gives 555 / 256 = 2 blocks, or 512
            // words. The limit above keeps v + 255 from overflowing.
            s->spare_words = (v + 255) / 256 * 256;
            return 0;
        default: return 0;
    }
}

int trv_get_stat(RFILE *h, RasterStat *st) {
    const uint8_t *hd = trv_hdr(h);
    st->id8_value = geti16(hd + kResolution);
    st->id9_value = hd[kOrientation];
    st->id21_value = hd[kVersion];
    st->id10_value = geti16(hd + kAppType);
    // The counts come from the same helpers as ids 200, 400, 7 and 401 of trv_get_hdr_data, so
    // both ways of asking give the same answer.
    st->overviews = trv_overview_count(h);
    st->vlt_type = geti16(hd + kVltType);
    st->vlt_entries = geti32(hd + kVltEntries);
    st->vlt_space = vlt_space(h);
    st->user_packet_words = user_packet_words(h);
    st->packet_space = packet_space(h);
    for (int i = 0; i < 16; ++i) st->matrix[i] = getf64(hd + kMatrix + 8 * i);
    st->id26_value = getf64(hd + kAspectRatio);
    return 0;
}

int trv_set_stat(RFILE *h, RasterStat *st) {
    TrvnSpecs *s = trv_specs(h);
    uint8_t *hd = s->header->bytes;
    // The same rule as for ids 1 and 2, but a change that is not allowed is passed over in
    // silence: a locked image keeps its width, and with overviews it can't gain lines.
    if (!locked(h)) {
        h->xsize = s->spec_xsize = st->xsize;
        h->ysize = s->spec_ysize = st->ysize;
    } else if (st->ysize <= h->ysize || s->overview_packet == nullptr) {
        h->ysize = s->spec_ysize = st->ysize;
    }
    if (changeable(h)) {
        if (is_jpeg_type(st->dtype)) {
            const int before = s->spec_dtype;
            s->spec_dtype = h->dtype = st->dtype;
            trv_type_shape(h, st->dtype);
            if (trv_jpeg_setup(h, 0) != 0) {
                s->spec_dtype = h->dtype = before;
                trv_type_shape(h, before);
                return 1;
            }
        } else if (valid_type(st->dtype) && st->dtype != 65) {
            s->spec_dtype = st->dtype;
            h->dtype = st->dtype;
        }
    }
    put16(hd + kResolution, static_cast<uint32_t>(st->id8_value));
    if (!locked(h)) {
        hd[kOrientation] = static_cast<uint8_t>(st->id9_value);
        if (st->scanline_headers != 0) h->flags |= kFlagScanHeaders; else h->flags &= ~kFlagScanHeaders;
    }
    put16(hd + kAppType, static_cast<uint32_t>(st->id10_value));
    if (changeable(h)) {
        if (st->tile_width < 0 || st->tile_width % 32 != 0) return RKL_RAISE(h, RKL_TILESIZE, "trv_set_stat");
        if (trv_set_tile_size(h, st->tile_width) != 0) return 1;
        // The caller's record gets the resulting tile counts back, or zeros when the image is not
        // tiled, so it describes the handle after the call.
        st->tiles_across = h->tile_info != nullptr ? h->tile_info->tiles_across : 0;
        st->tiles_down = h->tile_info != nullptr ? h->tile_info->tiles_down : 0;
    }
    // Runs for the type that was finally accepted, which may be the old one if the requested type
    // was ignored.
    if ((s->spec_dtype == 23 || s->spec_dtype == 24) && setup_ccitt(h, s->spec_dtype) != 0) return 1;
    put16(hd + kVltType, static_cast<uint32_t>(st->vlt_type));
    put32(hd + kVltEntries, static_cast<uint32_t>(st->vlt_entries));
    // Added to the declared words as for id 7; zero or a negative count leaves the declaration as
    // it was.
    if (st->user_packet_words > 0)
        put32(hd + kPacketWords, static_cast<uint32_t>(geti32(hd + kPacketWords) + st->user_packet_words));
    if (changeable(h) && st->packet_space >= 0 && st->packet_space <= 0x7FFF0000)
        s->spare_words = (st->packet_space + 255) / 256 * 256;
    for (int i = 0; i < 16; ++i) putf64(hd + kMatrix + 8 * i, st->matrix[i]);
    putf64(hd + kAspectRatio, st->id26_value);
    trv_type_shape(h, s->spec_dtype);
    return 0;
}

int trv_get_packets(RFILE *h, void *buffer) {
    const uint8_t *hd = trv_hdr(h);
    const int64_t offset = geti32(hd + kPacketOffset);
    // Counts the caller's words only. The known packets skipped in the loop are not taken off, so
    // the loop ends when all of the caller's packets have arrived, wherever the known ones lie
    // between them.
    int64_t left = user_packet_words(h);
    if (offset == 0 || left == 0) return RKL_RAISE(h, RKL_NOPACKETS, "No application packet data found");
    if (buffer == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "trv_get_packets");
    auto *out = static_cast<uint8_t *>(buffer);
    const int64_t saved = h->io_tell(h->stream);
    int rc = 0;
    if (h->io_seek(h->stream, int64_t{h->data_offset} + offset, 0) != 0) rc = RKL_RAISE(h, RKL_READFAIL, "trv_get_packets");
    while (rc == 0 && left > 0) {
        // With four words left, the eight bytes of the head still fit. Together with the check of
        // pw below, this keeps the output within 2 * user_packet_words bytes, the size the buffer
        // must have.
        if (left < 4 || h->io_read(out, 1, 8, h->stream) != 8) {
            rc = RKL_RAISE(h, RKL_READFAIL, "trv_get_packets");
            break;
        }
        const int type = get16(out), sub = get16(out + 2);
        const int64_t pw = geti32(out + 4);
        if (pw < 0) {
            rc = RKL_RAISE(h, RKL_READFAIL, "trv_get_packets");
            break;
        }
        // The overview, JPEG and reserved packets belong to the library. Their data is skipped,
        // and out does not move, so the next head overwrites theirs.
        if ((type == 1 && sub == 10) || (type == 2 && (sub == 12 || sub == 13))) {
            if (h->io_seek(h->stream, 2 * pw, 1) != 0) rc = RKL_RAISE(h, RKL_READFAIL, "trv_get_packets");
            continue;
        }
        if (pw + 4 > left) {
            rc = RKL_RAISE(h, RKL_READFAIL, "trv_get_packets");
            break;
        }
        if (h->io_read(out + 8, 1, static_cast<size_t>(2 * pw), h->stream) != static_cast<size_t>(2 * pw)) {
            rc = RKL_RAISE(h, RKL_READFAIL, "trv_get_packets");
            break;
        }
        out += 8 + 2 * pw;
        left -= pw + 4;
    }
    h->io_seek(h->stream, saved < 0 ? 0 : saved, 0);
    return rc != 0 ? 1 : 0;
}

int trv_put_packets(RFILE *h, void *buffer) {
    TrvnSpecs *s = trv_specs(h);
    if (h->flags & kTrvFlagOwnPackets) std::free(s->user_packets);
    h->flags &= ~kTrvFlagOwnPackets;
    // Keeps the pointer and makes no copy. With the ownership flag cleared the library won't free
    // it, so the caller must keep the buffer alive until the header is written. Its length comes
    // from the words declared through id 7 or trv_set_stat.
    s->user_packets = static_cast<uint16_t *>(buffer);
    return 0;
}

// ---- header writer ----------------------------------------------------------
// Writes the header of an untiled single image: header, colour table, the
// caller's packets and spare space, and leaves the stream at the image data.
int trv_write_header(RFILE *h) {
    TrvnSpecs *s = trv_specs(h);
    if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "trv_write_header");
    uint8_t *hd = s->header->bytes;
    const bool tiled = (h->flags & kFlagTiled) != 0 && h->tile_info != nullptr;
    const int dtype = s->spec_dtype;
    if (is_jpeg_type(dtype)) {
        // JPEG data is one compressed block per image or tile: no scan-line
        // headers; the sizes may have changed since the type was set.
        h->flags &= ~kFlagScanHeaders;
        if (h->jpeg == nullptr && trv_jpeg_setup(h, 0) != 0) return 1;
        // An untiled JPEG image has to consist of whole 8 by 8 blocks; for a tiled one this check
        // on the image size does not apply.
        if (!tiled && (h->xsize % 8 != 0 || h->ysize % 8 != 0))
            return RKL_RAISE(h, RKL_BADFIELD, h->xsize % 8 != 0 ? "JPEG xsize must be multiple of 8"
                                                                 : "JPEG ysize must be multiple of 8");
    }
    if (h->xsize < 1 || h->ysize < 0 || h->xsize > 0x7FFFFFF) return RKL_RAISE(h, RKL_BADSIZE, "trv_write_header");
    if ((dtype == 23 || dtype == 24) && h->xsize > 65535) return RKL_RAISE(h, RKL_BADSIZE, "trv_write_header");
    // Untiled images of value/count pairs always carry scan-line headers;
    // the CCITT, byte-run and pixel types never do.
    if (dtype == 10) h->flags |= kFlagScanHeaders;
    if (dtype == 23 || dtype == 24 || dtype == 27 || dtype == 28 || dtype == 29 || dtype == 67 || dtype == 69)
        h->flags &= ~kFlagScanHeaders;
    put16(hd + kHeaderType, 0x0908);
    // The pixel type of a tiled image is not lost: it stays in spec_dtype, while the header itself
    // says 65.
    put16(hd + kDataType, static_cast<uint32_t>(tiled ? 65 : dtype));
    put32(hd + kPixelsPerLine, static_cast<uint32_t>(h->xsize));
    put32(hd + kNumberOfLines, static_cast<uint32_t>(h->ysize));
    // Bit 0 alone belongs to the scan-line headers; the other bits of the byte are kept as they
    // were read.
    hd[kScanFlags] = static_cast<uint8_t>((hd[kScanFlags] & ~1) | ((h->flags & kFlagScanHeaders) ? 1 : 0));
    // A rewritten header of an image in a chain keeps its link.
    const int old_words = geti16(hd + kWordsToFollow);
    // A header already written on a handle open for modifying has image data behind it, which
    // rules out any change of its length and any loss of its link.
    const bool rewrite = (h->flags & kFlagHeaderWritten) && (h->open_mode & kModeModify);
    if (!rewrite) put32(hd + kNextImage, 0);

    // Colour table.
    int vlt_type = geti16(hd + kVltType);
    int64_t vlt_entries = geti32(hd + kVltEntries);
    // The caller's table (8-byte entries), else the one read from the file
    // (768 bytes of red, green, blue).
    const auto *caller_vlt = static_cast<const uint16_t *>(h->vlt_out);
    const uint8_t *file_vlt = caller_vlt == nullptr ? h->vlt_in : nullptr;
    // A type-1 table holds every slot: a caller's table of type 1 gives its
    // entry count (all 256 when it gave none that fits).
    const int64_t caller_entries = vlt_entries >= 1 && vlt_entries <= 256 ? vlt_entries : 256;
    if (vlt_type != 1 && vlt_type != 2) vlt_type = 0;
    if (vlt_type == 1) vlt_entries = 256;
    if (vlt_type == 2 && (vlt_entries < 1 || vlt_entries > 256)) vlt_type = 0;
    if (vlt_type == 0) vlt_entries = 0;
    put16(hd + kVltType, static_cast<uint32_t>(vlt_type));
    put32(hd + kVltEntries, static_cast<uint32_t>(vlt_entries));
    // A type 1 table fills bytes 768 to 1535 and so overlaps the fixed header; the total is 1536
    // bytes. A type 2 table follows the fixed header and adds its own length.
    int64_t length = vlt_type == 1 ? 1536 : kHeaderBytes;
    int64_t vlt2_bytes = 0;
    if (vlt_type == 2) {
        // Padded to 64 entries of eight bytes, one block of 512 bytes: 100 entries take 163 / 64 =
        // 2 blocks, or 1024 bytes. vlt_space reports the padding as room to grow.
        vlt2_bytes = (vlt_entries + 63) / 64 * 64 * 8;
        length += vlt2_bytes;
    }
    // Packets: the overview packet first, then the JPEG packet (JPEG data
    // types only), then the caller's packets.
    const int64_t ov_words = s->overview_packet != nullptr ? int64_t{packet_words(s->overview_packet)} + 4 : 0;
    const int64_t jpeg_words =
        is_jpeg_type(dtype) && s->jpeg_packet != nullptr ? int64_t{packet_words(s->jpeg_packet)} + 4 : 0;
    // The declared words may already include the known packets, from an earlier write or from the
    // file, so these are taken off first. What remains must match the caller's buffer, since that
    // many words are read from it below.
    int64_t user_words = std::max<int64_t>(int64_t{geti32(hd + kPacketWords)} - ov_words - jpeg_words, 0);
    if (s->user_packets == nullptr) user_words = 0;
    const int64_t all_words = ov_words + jpeg_words + user_words;
    int64_t packet_area = 0;
    if (all_words > 0) {
        put32(hd + kPacketOffset, static_cast<uint32_t>(length));
        put32(hd + kPacketWords, static_cast<uint32_t>(all_words));
        // 300 words are padded to 512, or 1024 bytes. The header field keeps the true 300, from
        // which packet_space works out the rest.
        packet_area = (all_words + 255) / 256 * 256 * 2;
        length += packet_area;
    } else {
        put32(hd + kPacketOffset, 0);
        put32(hd + kPacketWords, 0);
    }
    length += int64_t{s->spare_words} * 2;
    if (rewrite) {
        // The image data follows the header in the file: a rewritten header
        // keeps its length and may not grow.
        if (length / 2 - 2 > old_words) return RKL_RAISE(h, RKL_HDRFULL, "trv_write_header");
        length = 2 * (int64_t{old_words} + 2);
    }
    // The count is stored in 16 bits and read back signed, so 32767 is the largest that survives.
    if (length / 2 - 2 > 32767) return RKL_RAISE(h, RKL_HDRFULL, "trv_write_header");
    // The first two words are not counted: a length of 1536 bytes is stored as 766.
    put16(hd + kWordsToFollow, static_cast<uint32_t>(length / 2 - 2));
    if (packet_area > 0 || tiled) {
        // Tiled files and files with packets are version 3, whose doubles are IEEE: VAX
        // doubles stored earlier are converted back so that no version-3
        // file carries VAX values.
        if (header_has_vax(hd)) {
            for (int f : kVaxFields) {
                double x = 0;
                rkl_vax_ieee_dbl(hd + f, &x);
                putf64(hd + f, x);
            }
        }
        hd[kVersion] = 3;
    }

    // The whole header is built in memory and written in one call. The zero fill supplies the
    // padding of the table and the packets as well as the spare blocks.
    std::vector<uint8_t> out(static_cast<size_t>(length), 0);
    std::memcpy(out.data(), hd, kHeaderBytes);
    if (vlt_type == 1) {
        // Each caller entry puts the high bytes of its red, green and blue
        // at its slot; slots beyond 255 have no place in the table.
        uint8_t *rgb = out.data() + 768;
        if (file_vlt != nullptr) std::memcpy(rgb, file_vlt, 768);
        for (int64_t i = 0; caller_vlt != nullptr && i < caller_entries; ++i) {
            const uint16_t *e = caller_vlt + 4 * i;
            if (e[0] > 255) continue;
            for (int c = 0; c < 3; ++c) rgb[3 * e[0] + c] = static_cast<uint8_t>(e[1 + c] >> 8);
        }
    } else if (vlt_type == 2) {
        for (int64_t i = 0; i < vlt_entries; ++i) {
            uint8_t *e = out.data() + kHeaderBytes + 8 * i;
            if (caller_vlt != nullptr) {
                for (int w = 0; w < 4; ++w) put16(e + 2 * w, caller_vlt[4 * i + w]);
                continue;
            }
            // A table read from a file has been spread over its slots and no longer knows the
            // original entries, so the first vlt_entries slots go out, numbered from 0.
            put16(e, static_cast<uint32_t>(i));
            if (file_vlt != nullptr)
                for (int c = 0; c < 3; ++c) put16(e + 2 + 2 * c, static_cast<uint32_t>(file_vlt[3 * i + c] << 8));
        }
    }
    if (packet_area > 0) {
        uint8_t *p = out.data() + geti32(hd + kPacketOffset);
        if (ov_words > 0) {
            std::memcpy(p, s->overview_packet, static_cast<size_t>(2 * ov_words));
            p += 2 * ov_words;
        }
        if (jpeg_words > 0) {
            std::memcpy(p, s->jpeg_packet, static_cast<size_t>(2 * jpeg_words));
            p += 2 * jpeg_words;
        }
        // The caller's packets are words in memory order and are converted one by one. The known
        // packets above are already held as file bytes and are copied as they stand.
        for (int64_t i = 0; i < user_words; ++i) put16(p + 2 * i, s->user_packets[i]);
    }
    if (h->io_seek(h->stream, h->data_offset, 0) != 0 ||
        h->io_write(out.data(), 1, out.size(), h->stream) != out.size())
        return RKL_RAISE(h, RKL_WRITEFAIL, "trv_write_header");
    // Done after the header is in the file, whose length settles where the directory can go, and
    // before the flag below is set.
    if (tiled && trv_write_tile_directory_at_header(h) != 0) return 1;
    // Set last, so that a failed write does not leave the handle locked against changes or treated
    // as a rewrite on the next attempt.
    h->flags |= kFlagHeaderWritten;
    return 0;
}
