// JPEG codec bridge, the built-in libjpeg driver, the quantisation table
// arithmetic and the per-handle JPEG record.  See jpeg_codec.h.
#include "rastkit/src/codecs/jpeg/jpeg_codec.h"

#include "platform/sys/fail_inject.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>

using namespace rastkit;

namespace rastkit {

// ISO/IEC 10918-1 Annex K, tables K.1 and K.2 (row-major).
const uint32_t kJpegLuminanceBase[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// Row-major like the luminance table, which is also the order in which libjpeg takes and stores
// quantiser values, so no zigzag reordering is needed anywhere in this codec.
const uint32_t kJpegChrominanceBase[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

}  // namespace rastkit

namespace {

// ---- table arithmetic -------------------------------------------------------

// Scale factors of the scaled DCT: X[i] for the reciprocal form, Y[i] for the
// scaled form, with a(0) = 1, a(k) = sqrt(2) cos(k pi / 16) and the row and
// column multipliers m = (1, 4, 2, 4, 1, 4, 2, 4).
struct DctScales {
    // Divided by the quantiser in jpeg_reciprocal_form.
    double x[64];
    // Multiplied by the quantiser in jpeg_scaled_form.
    double y[64];
};

// Computed once, on first use, and shared by the form functions and their inverse. Both directions
// must use the same values, since the inverse recognises a quantiser by exact equality of its
// forms.
const DctScales &dct_scales() {
    static const DctScales scales = [] {
        DctScales s{};
        const double pi = std::acos(-1.0);
        double a[8];
        a[0] = 1.0;
        for (int k = 1; k < 8; ++k) a[k] = std::sqrt(2.0) * std::cos(k * pi / 16.0);
        const double m[8] = {1, 4, 2, 4, 1, 4, 2, 4};
        for (int r = 0; r < 8; ++r) {
            for (int j = 0; j < 8; ++j) {
                // Position 0 gives x = 2048 and y = 64. Position 1 has a = 1.387 and m = 4, so x
                // is about 11363 and y about 88.8.
                s.x[8 * r + j] = 2048.0 * a[r] * m[r] * a[j] * m[j];
                s.y[8 * r + j] = 64.0 * a[r] * a[j];
            }
        }
        return s;
    }();
    return scales;
}

// Zero bits above the highest set bit of q's low byte (0 when it is 0).
int low_byte_shift(int64_t q) {
    // Only the low byte counts, so q = 16 gives 3 and q = 300 (low byte 0x2C) gives 2. A zero byte
    // must return early, because the loop below ends only on a set bit.
    const unsigned low = static_cast<unsigned>(q & 0xFF);
    if (low == 0) return 0;
    int e = 0;
    for (unsigned bit = 0x80; (low & bit) == 0; bit >>= 1) ++e;
    return e;
}

// Quantiser of a base value: quality x base / 50, at least 2.
int64_t quantiser(int64_t quality, uint32_t base) {
    // A larger quality number means coarser quantisers: 50 keeps the base value, 100 doubles it
    // and 25 turns 16 into 8. The product is taken in 64 bits so that a large quality cannot
    // overflow it.
    const int64_t q = quality * static_cast<int64_t>(base) / 50;
    return q < 2 ? 2 : q;
}

// The first character goes into the lowest byte, so "JPEG" becomes 0x4745504A. The array parameter
// accepts just four characters and a terminator, and the unsigned casts prevent sign extension.
uint32_t four_cc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[0])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[3])) << 24);
}

constexpr int kMaxQuantiser = 32767;  // largest quantiser a JPEG table holds

// Decodes the two luminance / chrominance quantiser tables from a table
// block, reading it with the reciprocal forms first (`reciprocal_first`) or
// the scaled forms first.  Returns the number of positions whose two forms
// agree on a quantiser.
int decode_table_block(const int16_t *block, bool reciprocal_first, unsigned (&quant)[2][64]) {
    // A block holds 256 values in four groups of 64: luminance and chrominance in one form, then
    // both again in the other. The two offsets say which half holds which form.
    const int r_base = reciprocal_first ? 0 : 128;
    const int t_base = reciprocal_first ? 128 : 0;
    int agreed = 0;
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 64; ++i) {
            // The block stores 16-bit patterns in signed elements. Going through uint16_t restores
            // scaled forms above 32767, which would otherwise come out negative.
            const int32_t r = static_cast<uint16_t>(block[r_base + 64 * t + i]);
            const uint16_t s = static_cast<uint16_t>(block[t_base + 64 * t + i]);
            const int q = jpeg_quantiser_from_forms(i, r, s);
            quant[t][i] = static_cast<unsigned>(q);
            // jpeg_quantiser_from_forms returns a value even for inconsistent input, so the forms
            // are computed again and compared. A block read in the wrong order matches in few
            // positions, which lets the caller pick the right order.
            if (jpeg_reciprocal_form(i, q) == r && jpeg_scaled_form(i, q) == s) ++agreed;
        }
    }
    return agreed;
}

// ---- the built-in libjpeg driver ----------------------------------------------

constexpr int kMaxScans = 256;  // progressive streams with more scans are refused

// Error manager that returns to the request instead of ending the process.
// Corrupt-data warnings end the request too: a damaged stream is a failure,
// not an image with grey patches.
struct JpegTrap {
    // Must stay the first member: libjpeg hands back a pointer to this part, and trap_error_exit
    // casts it to the whole trap.
    jpeg_error_mgr pub;
    // Filled by setjmp in the request function, and valid only until that function returns.
    std::jmp_buf jump;
};

// Replaces libjpeg's handler, which prints every message, with one that stays silent unless
// debugging is on.
void trap_output_message(j_common_ptr c) {
    if (rkl_debug == 0) return;
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    std::fprintf(stderr, "jpeg codec: %s\n", text);
}

// libjpeg requires that this handler does not return. The jump lands in the setjmp branch of the
// running request, which destroys the libjpeg object and returns 1.
[[noreturn]] void trap_error_exit(j_common_ptr c) {
    (*c->err->output_message)(c);
    std::longjmp(reinterpret_cast<JpegTrap *>(c->err)->jump, 1);
}

void trap_emit_message(j_common_ptr c, int level) {
    // libjpeg passes -1 for warnings and zero or more for trace messages.
    if (level >= 0) return;  // trace messages
    // The listed warnings mean damaged entropy data or marker structure and abort the request.
    // Other warnings are passed to the message handler and the work goes on.
    switch (c->err->msg_code) {
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_TOO_MUCH_DATA: trap_error_exit(c);
        default: (*c->err->output_message)(c); break;
    }
}

// jpeg_std_error has to run first, because it fills in every handler and would overwrite the three
// set after it.
void trap_install(JpegTrap &trap) {
    jpeg_std_error(&trap.pub);
    trap.pub.error_exit = trap_error_exit;
    trap.pub.emit_message = trap_emit_message;
    trap.pub.output_message = trap_output_message;
}

// libjpeg calls this regularly while it works. A small progressive stream can hold a great many
// scans, each of which costs a pass over the whole image, so the count is capped: scan 256 is
// still accepted, scan 257 ends the request.
void limit_scans(j_common_ptr c) {
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
        // The code only selects the message text; the request ends through error_exit as with any
        // other error.
        c->err->msg_code = JERR_NOT_COMPILED;
        (*c->err->error_exit)(c);
    }
}

// Destination that writes into the request's output buffer and fails when
// it is full.
struct FixedDestination {
    // Must stay first, as the callbacks cast libjpeg's destination pointer back to the whole
    // struct.
    jpeg_destination_mgr pub;
    unsigned char *buffer;
    size_t size;
};

// Called from jpeg_start_compress. The free count set here is later subtracted from the size to
// get the length of the stream.
void fixed_init(j_compress_ptr c) {
    auto *d = reinterpret_cast<FixedDestination *>(c->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = d->size;
}
// libjpeg calls this as soon as the last free byte is used, so a stream that fills the buffer
// exactly fails as well; the output needs at least one spare byte.
boolean fixed_full(j_compress_ptr c) {
    c->err->msg_code = JERR_FILE_WRITE;
    (*c->err->error_exit)(reinterpret_cast<j_common_ptr>(c));
    // Not reached, since error_exit jumps away; the callback type needs a return value.
    return FALSE;
}
// Nothing to flush: the bytes are already in the caller's buffer.
void fixed_term(j_compress_ptr) {}

// The libjpeg work of one request.  Nothing here owns memory outside the
// libjpeg objects, so leaving through longjmp loses nothing.
int jpeg_compress_image(const CodecCompressRequest &r, const unsigned (&quant)[2][64], uint32_t *count) {
    jpeg_compress_struct c;
    JpegTrap trap;
    FixedDestination dest;
    // The object is cleared before the jump target is set, so that an error inside
    // jpeg_create_compress finds a null memory manager and the destroy call in the error branch
    // has nothing to release.
    std::memset(&c, 0, sizeof c);
    trap_install(trap);
    c.err = &trap.pub;
    // Every libjpeg error of this request comes back here as a second, non-zero return of setjmp.
    if (setjmp(trap.jump) != 0) {
        jpeg_destroy_compress(&c);
        return 1;
    }
    jpeg_create_compress(&c);
    dest.pub.init_destination = fixed_init;
    dest.pub.empty_output_buffer = fixed_full;
    dest.pub.term_destination = fixed_term;
    dest.buffer = r.output;
    dest.size = r.output_size;
    c.dest = &dest.pub;
    c.image_width = r.width;
    c.image_height = r.height;
    // The driver has already refused depths other than 8 and 24, so anything but 8 means RGB.
    c.input_components = r.bits == 8 ? 1 : 3;
    c.in_color_space = r.bits == 8 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space set above, and resets the tables and the DCT method, so the
    // settings that follow must come after it.
    jpeg_set_defaults(&c);
    c.dct_method = JDCT_ISLOW;
    // The loaded tables are the stream's tables: luminance for the first
    // component, chrominance for the colour differences.
    jpeg_add_quant_table(&c, 0, quant[0], 100, FALSE);
    // Scale 100 takes the values unchanged, and FALSE lets entries above 255 stand instead of
    // forcing them down to the baseline limit.
    jpeg_add_quant_table(&c, 1, quant[1], 100, FALSE);
    // TRUE writes all tables into the stream, so it can be decoded without the tables loaded here.
    jpeg_start_compress(&c, TRUE);
    // Rows are packed without padding: a 24-bit row of 5 pixels takes 15 bytes.
    const size_t row_bytes = static_cast<size_t>(r.width) * (r.bits / 8);
    while (c.next_scanline < c.image_height) {
        // libjpeg's row type is not const, although the compressor only reads the pixels. The
        // write call advances next_scanline, which moves the loop on.
        JSAMPROW row = const_cast<unsigned char *>(r.pixels) + row_bytes * c.next_scanline;
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Writes the remaining coded data and the end marker, so the byte count is complete only after
    // this call.
    jpeg_finish_compress(&c);
    *count = static_cast<uint32_t>(dest.size - dest.pub.free_in_buffer);
    jpeg_destroy_compress(&c);
    return 0;
}

// `quant` (when not null) is preloaded, so that a stream without its own
// tables decodes with the loaded ones; a stream's tables replace them.
int jpeg_decompress_image(const CodecDecompressRequest &r, const unsigned (*quant)[64], uint32_t *produced) {
    jpeg_decompress_struct d;
    JpegTrap trap;
    jpeg_progress_mgr progress;
    // Cleared before setjmp for the same reason as in jpeg_compress_image.
    std::memset(&d, 0, sizeof d);
    std::memset(&progress, 0, sizeof progress);
    trap_install(trap);
    d.err = &trap.pub;
    if (setjmp(trap.jump) != 0) {
        jpeg_destroy_decompress(&d);
        return 1;
    }
    jpeg_create_decompress(&d);
    // Placed after the create call, which clears the table pointers, and before the header is
    // read, so that tables in the stream can replace these.
    if (quant != nullptr) {
        for (int t = 0; t < 2; ++t) {
            // Taken from the object's own memory pool and released with it by
            // jpeg_destroy_decompress.
            JQUANT_TBL *table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&d));
            for (int i = 0; i < 64; ++i) table->quantval[i] = static_cast<UINT16>(quant[t][i]);
            d.quant_tbl_ptrs[t] = table;
        }
    }
    // Installed before decoding starts, because for a multi-scan stream jpeg_start_decompress
    // already reads all scans.
    progress.progress_monitor = limit_scans;
    d.progress = &progress;
    // The data are read in place and must stay valid until the request ends.
    jpeg_mem_src(&d, r.data, r.data_size);
    // TRUE makes a stream that holds only tables an error.
    jpeg_read_header(&d, TRUE);
    const int components = r.bits == 8 ? 1 : 3;
    // The caller's pixel buffer is sized for the requested dimensions, so a stream of another size
    // is refused before a row is written.
    if (d.image_width != r.width || d.image_height != r.height) {
        jpeg_destroy_decompress(&d);
        return 1;
    }
    // Reading the header chooses a default output colour space, so this must follow it and precede
    // jpeg_start_decompress.
    d.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    // Checks what libjpeg will really deliver per row, since a row is written straight into the
    // caller's buffer.
    if (d.output_components != components || d.output_width != r.width || d.output_height != r.height) {
        jpeg_destroy_decompress(&d);
        return 1;
    }
    const size_t row_bytes = static_cast<size_t>(r.width) * components;
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = r.pixels + row_bytes * d.output_scanline;
        // Without a row output_scanline would not advance and the loop would not end, so this
        // counts as a failure.
        if (jpeg_read_scanlines(&d, &row, 1) != 1) {
            jpeg_destroy_decompress(&d);
            return 1;
        }
    }
    // Reads on to the end marker. Damage found there still fails the request, although the pixels
    // have already been written.
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    *produced = static_cast<uint32_t>(row_bytes * r.height);
    return 0;
}

// Serves one direction, fixed when it is created; rkl_codec_set_mode changes direction by
// replacing the driver. A new driver starts with the default tables, so loaded tables do not
// survive a mode change.
class LibjpegDriver final : public CodecDriver {
public:
    explicit LibjpegDriver(uint32_t mode) : mode_(mode) {
        // Until tables are loaded the driver codes with Annex K as it stands.
        for (int i = 0; i < 64; ++i) {
            quant_[0][i] = kJpegLuminanceBase[i];
            quant_[1][i] = kJpegChrominanceBase[i];
        }
    }

    int compress(const CodecCompressRequest &r, uint32_t *count) override {
        if (mode_ != kCodecCompress || !valid_shape(r.width, r.height, r.bits) || r.pixels == nullptr ||
            r.output == nullptr || r.output_size == 0)
            return 1;
        return jpeg_compress_image(r, quant_, count);
    }

    int decompress(const CodecDecompressRequest &r, uint32_t *produced) override {
        if (mode_ != kCodecDecompress || !valid_shape(r.width, r.height, r.bits) || r.pixels == nullptr ||
            r.data == nullptr || r.data_size == 0)
            return 1;
        // Without loaded tables nothing is preloaded, and the stream has to bring its own.
        return jpeg_decompress_image(r, tables_loaded_ ? quant_ : nullptr, produced);
    }

    // Each request sets up and tears down its own libjpeg object, so there is no session to begin
    // or end.
    int start() override { return 0; }
    int stop() override { return 0; }

    int set_tables(const int16_t *block) override {
        if (block == nullptr) return 1;
        // The block holds both forms of both tables; the mode says which
        // come first, but a block computed for the other mode is read too.
        unsigned own[2][64], other[2][64];
        // A compressing driver expects the reciprocal forms first, a decompressing one the scaled
        // forms, as trv_set_jpeg_quality lays them out.
        const bool reciprocal_first = mode_ == kCodecCompress;
        const int agreed_own = decode_table_block(block, reciprocal_first, own);
        const int agreed_other = decode_table_block(block, !reciprocal_first, other);
        // The other reading wins only with strictly more matches out of 128; a tie keeps the order
        // that belongs to the mode.
        std::memcpy(quant_, agreed_other > agreed_own ? other : own, sizeof quant_);
        tables_loaded_ = true;
        return 0;
    }

private:
    static bool valid_shape(uint32_t w, uint32_t h, uint32_t bits) {
        return w > 0 && h > 0 && w <= JPEG_MAX_DIMENSION && h <= JPEG_MAX_DIMENSION && (bits == 8 || bits == 24);
    }

    uint32_t mode_;
    // Index 0 is luminance, 1 chrominance, in row-major order.
    unsigned quant_[2][64];
    // Matters for decompression only: it decides whether quant_ is preloaded.
    bool tables_loaded_ = false;
};

// ---- driver connections -------------------------------------------------------

std::atomic<CodecDriverFactory> g_factory{nullptr};
// Not owned. Null, or a null member in the struct, means that the file layer offers no such
// service, and the users below then fall back or do nothing.
std::atomic<const RasterJpegFileAccess *> g_file_access{nullptr};

// Passed to whichever factory is in use; the built-in one answers to no other name.
constexpr char16_t kDriverName[] = u"msvideo";

// Opens the driver for an open block; null when it does not answer.  Throws
// what the driver throws.
CodecDriver *open_driver(const RasterCodecOpenBlock &block) {
    // Loaded once into a local, so a factory exchanged by another thread cannot change between the
    // test and the call.
    CodecDriverFactory factory = g_factory.load();
    if (factory == nullptr) factory = builtin_codec_driver;
    return factory(kDriverName, block);
}

// Closes and deletes a driver; non-zero when its close failed.
int close_driver(CodecDriver *driver) {
    // The driver is deleted even when its close reports a failure, so callers must drop their
    // pointer in either case.
    if (driver == nullptr) return 0;
    const int rc = driver->close();
    delete driver;
    return rc;
}

// Bits per pixel of a request shape; 0 for an unsupported combination.
int request_bits(int colour, int layout) {
    // Separate planes are accepted for RGB only; grey has a single plane and counts as
    // interleaved.
    if (colour == kJpegColourGrey && layout == kJpegLayoutInterleaved) return 8;
    if (colour == kJpegColourRgb && (layout == kJpegLayoutInterleaved || layout == kJpegLayoutPlanes)) return 24;
    return 0;
}

// Checks a request's sizes and buffers; the pixel bytes on success, 0 otherwise.
uint64_t request_bytes(int bits, int layout, int width, int height, const void *p0, const void *p1, const void *p2) {
    if (width <= 0 || height <= 0 || p0 == nullptr) return 0;
    if (layout == kJpegLayoutPlanes && (p1 == nullptr || p2 == nullptr)) return 0;
    // Computed in 64 bits and limited to what the 32-bit byte counts can express: 40000 x 40000
    // RGB would need 4.8 billion bytes and is refused.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * (bits / 8);
    return bytes > 0xFFFFFFFFu ? 0 : bytes;
}

RasterCodec **codec_slot(RasterJpegPacket *jpeg) { return &jpeg->codec; }

// The 128 entries of base_tables are 64 luminance values followed by 64 chrominance values.
void set_default_tables(RasterJpegPacket *jpeg) {
    std::memcpy(jpeg->base_tables, kJpegLuminanceBase, sizeof kJpegLuminanceBase);
    std::memcpy(jpeg->base_tables + 64, kJpegChrominanceBase, sizeof kJpegChrominanceBase);
}

// Base tables from the file's packet of `h` (when it has one), else the
// defaults; sets the jmode bits accordingly.
void take_file_tables(RasterJpegPacket *jpeg, RFILE *h) {
    // The defaults come first, so a handle without stored tables, or a file layer without a
    // loader, still leaves a complete set.
    set_default_tables(jpeg);
    jpeg->jmode &= ~(kJpegLumFromFile | kJpegChromFromFile);
    const RasterJpegFileAccess *access = g_file_access.load();
    if (h == nullptr || access == nullptr || access->load_tables == nullptr) return;
    uint32_t tables[128];
    // The loader works on a copy that starts with the defaults, so values it leaves alone keep
    // them.
    std::memcpy(tables, jpeg->base_tables, sizeof tables);
    // Masked so that a loader cannot change other bits of jmode.
    const uint32_t from_file = access->load_tables(h, tables) & (kJpegLumFromFile | kJpegChromFromFile);
    std::memcpy(jpeg->base_tables, tables, sizeof tables);
    jpeg->jmode |= from_file;
}

int handle_data_type(RFILE *h) {
    const RasterJpegFileAccess *access = g_file_access.load();
    if (access != nullptr && access->data_type != nullptr) return access->data_type(h);
    return h->dtype;
}

}  // namespace

// ---- namespace services ---------------------------------------------------------

namespace rastkit {

// For position 0, q = 16 gives 2048 / 16 = 128. Small quantisers at positions with a large factor
// would pass 15 bits, so the result is capped at 0x7FFF, which a signed 16-bit table can hold.
int32_t jpeg_reciprocal_form(int i, int64_t q) {
    if (q < 1) q = 1;
    const double r = dct_scales().x[i & 63] / static_cast<double>(q) + 0.5;
    return r >= 0x7FFF ? 0x7FFF : static_cast<int32_t>(r);
}

uint16_t jpeg_scaled_form(int i, int64_t q) {
    if (q < 1) q = 1;
    // Shifts the low byte of q up until its top bit is set, which keeps precision for small
    // quantisers; the shift itself is kept in the upper bits of the result.
    const int e = low_byte_shift(q);
    const double scaled = static_cast<double>(q) * static_cast<double>(1 << e) * dct_scales().y[i & 63] * 0.5 + 0.5;
    const int64_t o = static_cast<int64_t>(scaled);
    // Position 0 with q = 16 has e = 3: 16 * 8 * 64 / 2 = 4096, shifted right by two gives 1024,
    // plus (7 - 3) * 8192 makes 33792.
    return static_cast<uint16_t>(((o >> 2) & 0x3FFF) + (7 - e) * 8192);
}

int jpeg_quantiser_from_forms(int i, int32_t reciprocal, uint16_t scaled) {
    // The reciprocal form falls as q grows: find the run of quantisers that
    // give it, then the one among them that gives the scaled form.
    auto first_at_most = [&](int32_t value) {
        // The upper bound lies one past the largest quantiser, so a result of 32768 means that no
        // quantiser gets down to the value.
        int lo = 1, hi = kMaxQuantiser + 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (jpeg_reciprocal_form(i, mid) <= value) hi = mid; else lo = mid + 1;
        }
        return lo;
    };
    const int first = first_at_most(reciprocal);
    // At position 0 a reciprocal form of 10 is shared by q = 196 to 215, so `first` is 196 and
    // `last` 215. The scaled form then tells them apart: 58944 selects 200.
    const int last = reciprocal > 0 ? first_at_most(reciprocal - 1) - 1 : kMaxQuantiser;
    for (int q = first; q <= last && q <= kMaxQuantiser; ++q) {
        if (jpeg_scaled_form(i, q) == scaled) return q;
    }
    // The reciprocal form is possible but the scaled form fits none of the run: the smallest
    // quantiser of the run is taken.
    if (first <= last && first <= kMaxQuantiser) return first;
    // No quantiser gives this reciprocal form: take the nearest.
    if (reciprocal <= 0) return kMaxQuantiser;
    // Reached for values that the reciprocal form skips. At position 0, q = 1 gives 2048 and q = 2
    // gives 1024, so 1500 falls between them; 2048 / 1500 + 0.5 truncates to 1.
    const double q = dct_scales().x[i & 63] / reciprocal;
    return static_cast<int>(std::clamp(q + 0.5, 1.0, static_cast<double>(kMaxQuantiser)));
}

// Returns the factory replaced, so that a caller can put it back; null selects the built-in driver
// again.
CodecDriverFactory set_codec_driver_factory(CodecDriverFactory factory) { return g_factory.exchange(factory); }

CodecDriver *builtin_codec_driver(const char16_t *name, const RasterCodecOpenBlock &block) {
    // Compares the characters, not the pointers.
    if (name == nullptr || std::u16string_view(name) != kDriverName) return nullptr;
    // The block must have the expected size and both codes before its mode is looked at.
    if (block.size != sizeof(RasterCodecOpenBlock) || block.type_code != four_cc("trvc") ||
        block.handler_code != four_cc("JPEG"))
        return nullptr;
    if (block.mode != kCodecCompress && block.mode != kCodecDecompress) return nullptr;
    // Owned by the caller, who ends it through close_driver.
    return new LibjpegDriver(block.mode);
}

// Only the pointer is kept, so the struct must outlive its use here.
void set_jpeg_file_access(const RasterJpegFileAccess *access) { g_file_access.store(access); }

}  // namespace rastkit

extern "C" {

// ---- bridge ---------------------------------------------------------------------

int rkl_codec_open(RasterCodec **codec) {
    // Opens in decompress mode; a later request for compression makes rkl_codec_set_mode reopen
    // the driver.
    if (codec == nullptr) return kCodecInvalid;
    auto *record = new (std::nothrow) RasterCodec{};
    if (record == nullptr) return kCodecNoMemory;
    record->open.size = sizeof(RasterCodecOpenBlock);
    record->open.type_code = four_cc("trvc");
    record->open.handler_code = four_cc("JPEG");
    record->open.version = 0;
    record->open.mode = kCodecDecompress;
    record->open.error = 0;
    // A driver may throw, but no exception may leave a function with C linkage, so a throw counts
    // as no driver.
    try {
        record->driver = open_driver(record->open);
    } catch (...) {
        record->driver = nullptr;
    }
    // On failure the caller's slot is untouched, and a connection it already held stays open.
    if (record->driver == nullptr) {
        delete record;
        return kCodecInvalid;
    }
    // A record still held here would otherwise be lost with its driver.
    if (*codec != nullptr) rkl_codec_close(codec);
    *codec = record;
    return kCodecOk;
}

int rkl_codec_close(RasterCodec **codec) {
    if (codec == nullptr || *codec == nullptr) return kCodecInvalid;
    RasterCodec *record = *codec;
    *codec = nullptr;
    // The slot is emptied beforehand and the record deleted afterwards whatever the driver
    // reports, so a failed close cannot be retried.
    const int rc = close_driver(record->driver);
    delete record;
    return rc != 0 ? kCodecFailed : kCodecOk;
}

int rkl_codec_set_mode(RasterCodec **codec, int mode) {
    if (codec == nullptr || *codec == nullptr) return 1;
    if (mode != static_cast<int>(kCodecCompress) && mode != static_cast<int>(kCodecDecompress)) return 1;
    RasterCodec *record = *codec;
    // The driver is tested too, because a failed switch leaves the record without one; the next
    // call then tries to open it again even if the mode matches.
    if (record->open.mode == static_cast<uint32_t>(mode) && record->driver != nullptr) return 0;
    CodecDriver *old = record->driver;
    // Cleared before the close, so that a failed close does not leave a pointer to the deleted
    // driver.
    record->driver = nullptr;
    if (close_driver(old) != 0) return 1;
    record->open.mode = static_cast<uint32_t>(mode);
    try {
        record->driver = open_driver(record->open);
    } catch (...) {
        record->driver = nullptr;
    }
    return record->driver != nullptr ? 0 : 1;
}

// A successful mode switch guarantees a driver, which is why it is used without a further test,
// here and in the functions below.
int rkl_codec_start(RasterCodec **codec, int mode) {
    if (rkl_codec_set_mode(codec, mode) != 0) return kCodecModeFailed;
    return (*codec)->driver->start() != 0 ? kCodecFailed : kCodecOk;
}

int rkl_codec_stop(RasterCodec **codec, int mode) {
    if (rkl_codec_set_mode(codec, mode) != 0) return kCodecModeFailed;
    return (*codec)->driver->stop() != 0 ? kCodecFailed : kCodecOk;
}

// Loads into the current driver without setting a mode. Set the mode first, since a switch
// replaces the driver and its tables.
int rkl_codec_set_tables(RasterCodec **codec, const int16_t *table_block) {
    if (codec == nullptr || *codec == nullptr || (*codec)->driver == nullptr || table_block == nullptr)
        return kCodecFailed;
    return (*codec)->driver->set_tables(table_block) != 0 ? kCodecFailed : kCodecOk;
}

// Its lasting effect is that the connection is in the given mode. Failures are printed but not
// returned; the caller learns of a missing driver when it loads the tables.
int rkl_codec_reset(int mode, RasterJpegPacket *jpeg) {
    if (jpeg == nullptr) return 0;
    int rc = rkl_codec_start(codec_slot(jpeg), mode);
    if (rc != 0) rkl_print_codec_error(rc);
    rc = rkl_codec_stop(codec_slot(jpeg), mode);
    if (rc != 0) rkl_print_codec_error(rc);
    return 0;
}

int rkl_codec_compress(RasterCodec **codec, int colour, int layout, int width, int height, const unsigned char *plane0,
                       const unsigned char *plane1, const unsigned char *plane2, unsigned char *output,
                       int output_size, uint32_t, uint32_t *result) {
    const int bits = request_bits(colour, layout);
    if (bits == 0) return kCodecUnsupported;
    const uint64_t bytes = request_bytes(bits, layout, width, height, plane0, plane1, plane2);
    if (bytes == 0 || output == nullptr || output_size <= 0) return kCodecUnsupported;
    // Done after the checks, so a malformed request does not cause the driver to be reopened.
    if (rkl_codec_set_mode(codec, kCodecCompress) != 0) return kCodecModeFailed;

    std::unique_ptr<unsigned char[]> interleaved;
    const unsigned char *pixels = plane0;
    if (layout == kJpegLayoutPlanes) {
        // Drivers take interleaved pixels only, so separate planes are merged into a temporary
        // buffer first. A planar request is always 24-bit, hence three bytes per pixel.
        interleaved.reset(new (std::nothrow) unsigned char[bytes]);
        if (!interleaved) return kCodecNoMemory;
        const uint64_t n = bytes / 3;
        for (uint64_t p = 0; p < n; ++p) {
            interleaved[3 * p] = plane0[p];
            interleaved[3 * p + 1] = plane1[p];
            interleaved[3 * p + 2] = plane2[p];
        }
        pixels = interleaved.get();
    }
    const CodecCompressRequest request{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                       static_cast<uint32_t>(bits), pixels, output,
                                       static_cast<uint32_t>(output_size)};
    uint32_t count = 0;
    if ((*codec)->driver->compress(request, &count) != 0) return kCodecFailed;
    if (result != nullptr) {
        // Word 0 is set to zero on success and word 1 holds the stream length; on failure neither
        // is written.
        result[0] = 0;
        result[1] = count;
    }
    return kCodecOk;
}

int rkl_codec_decompress(RasterCodec **codec, int colour, int layout, int width, int height, unsigned char *plane0,
                         unsigned char *plane1, unsigned char *plane2, const unsigned char *data, int size, uint32_t,
                         uint32_t *result) {
    const int bits = request_bits(colour, layout);
    if (bits == 0) return kCodecUnsupported;
    const uint64_t bytes = request_bytes(bits, layout, width, height, plane0, plane1, plane2);
    if (bytes == 0 || data == nullptr || size <= 0) return kCodecUnsupported;
    if (rkl_codec_set_mode(codec, kCodecDecompress) != 0) return kCodecModeFailed;

    std::unique_ptr<unsigned char[]> interleaved;
    unsigned char *pixels = plane0;
    if (layout == kJpegLayoutPlanes) {
        interleaved.reset(new (std::nothrow) unsigned char[bytes]);
        if (!interleaved) return kCodecNoMemory;
        // The driver writes into the temporary buffer, and the planes are filled only after it has
        // succeeded.
        pixels = interleaved.get();
    }
    const CodecDecompressRequest request{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                         static_cast<uint32_t>(bits), pixels, data, static_cast<uint32_t>(size)};
    uint32_t produced = 0;
    if ((*codec)->driver->decompress(request, &produced) != 0) return kCodecFailed;
    if (layout == kJpegLayoutPlanes) {
        // A driver may report fewer bytes than asked for. The count is rounded up to whole pixels,
        // so 10 bytes give 4, and capped at the image size so that a too large report cannot
        // overrun the planes.
        const uint64_t n = std::min<uint64_t>((static_cast<uint64_t>(produced) + 2) / 3, bytes / 3);
        for (uint64_t p = 0; p < n; ++p) {
            plane0[p] = pixels[3 * p];
            plane1[p] = pixels[3 * p + 1];
            plane2[p] = pixels[3 * p + 2];
        }
    }
    if (result != nullptr) {
        result[0] = 0;
        result[1] = produced;
    }
    return kCodecOk;
}

// ---- quantisation tables and the JPEG record ------------------------------------

void trv_jpeg_tables(int quality, const uint32_t *lum_base, const uint32_t *chrom_base, int16_t *r_lum,
                     int16_t *r_chrom, int16_t *t_lum, int16_t *t_chrom) {
    // Values below 1 count as 1. With quality 50 and base 16 the quantiser is 16, which stores 128
    // as the reciprocal and 33792 as the scaled form.
    const int64_t qf = quality < 1 ? 1 : quality;
    for (int i = 0; i < 64; ++i) {
        const int64_t ql = quantiser(qf, lum_base[i]);
        const int64_t qc = quantiser(qf, chrom_base[i]);
        r_lum[i] = static_cast<int16_t>(jpeg_reciprocal_form(i, ql));
        r_chrom[i] = static_cast<int16_t>(jpeg_reciprocal_form(i, qc));
        // The scaled form may exceed 32767 and then turns negative here; decode_table_block
        // recovers it through uint16_t.
        t_lum[i] = static_cast<int16_t>(jpeg_scaled_form(i, ql));
        t_chrom[i] = static_cast<int16_t>(jpeg_scaled_form(i, qc));
    }
}

void trv_set_jpeg_quality(RasterJpegPacket *jpeg, int quality, RFILE *h) {
    if (jpeg == nullptr) return;
    jpeg->jquality = quality;
    const RasterJpegFileAccess *access = g_file_access.load();
    // The file layer gets the new quality before the tables are loaded, so a loader that depends
    // on it sees the new value.
    if (h != nullptr && access != nullptr && access->store_quality != nullptr) access->store_quality(h, quality);
    take_file_tables(jpeg, h);
    jpeg->data_used = 0;

    int16_t *t = jpeg->driver_tables;
    const uint32_t *lum = jpeg->base_tables, *chrom = jpeg->base_tables + 64;
    // The half that the driver reads first depends on the direction: scaled forms lead for
    // decompression, reciprocal forms for compression.
    if (jpeg->jmode & kJpegModeDecompress)
        trv_jpeg_tables(quality, lum, chrom, t + 128, t + 192, t, t + 64);
    else
        trv_jpeg_tables(quality, lum, chrom, t, t + 64, t + 128, t + 192);
    if (h != nullptr && is_four_band_type(handle_data_type(h))) {
        // Bands 1 to 3 get a copy of the first group, which replaces the other three groups just
        // computed.
        for (int k = 1; k < 4; ++k) std::memcpy(t + 64 * k, t, 64 * sizeof(int16_t));
    }
}

int trv_init_jpeg_tables(RasterJpegPacket *jpeg, RFILE *h) {
    if (jpeg == nullptr) return h != nullptr ? RKL_RAISE(h, RKL_MALLOC, "trv_init_jpeg_tables") : 1;
    set_default_tables(jpeg);
    // Clears the low eight bits of the mode word and leaves the higher ones.
    jpeg->jmode &= ~0xFFu;
    jpeg->codec_ref = &jpeg->codec;
    // Keeps a value already set; only zero is replaced by the default.
    if (jpeg->driver_arg == 0) jpeg->driver_arg = 1000;
    if (h == nullptr) return 0;
    const RasterJpegFileAccess *access = g_file_access.load();
    if (h->flags & kFlagCatalog) {
        if (access != nullptr && access->drop_catalog_packets != nullptr) access->drop_catalog_packets(h);
        return 0;
    }
    if (access == nullptr) return 0;
    // The packet must exist before the tables are taken from it, so a failure here ends the setup
    // with the default tables in place.
    if (access->ensure_packet != nullptr && access->ensure_packet(h, jpeg->jquality) != 0) return 1;
    take_file_tables(jpeg, h);
    return 0;
}

int trv_prepare_driver(RFILE *h, RasterJpegPacket *jpeg, int mode) {
    if (jpeg == nullptr) return RKL_RAISE(h, RKL_JPEGHW2, "trv_prepare_driver");
    // The flag and the record are both tested, since either may have been cleared without the
    // other; a mismatch leads to a fresh connection.
    if (!(h->codec_flags & kCodecOpen) || jpeg->codec == nullptr) {
        const int rc = rkl_codec_open(codec_slot(jpeg));
        if (rc != 0) {
            h->last_error = static_cast<uint32_t>(rc);
            rkl_print_codec_error(rc);
            return 1;
        }
        h->codec_flags |= kCodecOpen;
        // A new driver has no loaded tables, whatever the flag said about the previous one.
        h->codec_flags &= ~kCodecTables;
    }
    // Tables are loaded once per connection. Code that changes driver_tables has to clear this
    // flag if an open driver is to receive them.
    if (h->codec_flags & kCodecTables) return 0;
    // Must come before the tables are loaded, because switching the mode may replace the driver
    // and drop what was loaded.
    rkl_codec_reset(mode, jpeg);
    const int rc = rkl_codec_set_tables(codec_slot(jpeg), jpeg->driver_tables);
    if (rc == 0) {
        h->codec_flags |= kCodecTables;
        return 0;
    }
    rkl_print_codec_error(rc);
    RKL_RAISE(h, RKL_JPEGHW2, "trv_prepare_driver");
    // A connection without tables is not kept: the flags are cleared and the driver closed, so the
    // next call starts from the beginning.
    h->codec_flags &= ~(kCodecOpen | kCodecTables);
    const int closed = rkl_codec_close(codec_slot(jpeg));
    if (closed != 0) {
        rkl_print_codec_error(closed);
        RKL_RAISE(h, RKL_JPEGHW2, "trv_prepare_driver");
    }
    return 1;
}

RasterJpegPacket *rkl_jpeg_new_record(int32_t data_capacity) {
    // Zeroed memory gives a null codec, null buffers and no mode bits, which rkl_jpeg_free_record
    // relies on.
    auto *jpeg = static_cast<RasterJpegPacket *>(quandor::sys::fail::calloc(1, sizeof(RasterJpegPacket)));
    if (jpeg == nullptr) return nullptr;
    if (data_capacity > 0) {
        jpeg->data = static_cast<unsigned char *>(quandor::sys::fail::malloc(static_cast<size_t>(data_capacity)));
        if (jpeg->data == nullptr) {
            std::free(jpeg);
            return nullptr;
        }
        jpeg->data_capacity = data_capacity;
    }
    // Points into the record itself, so a record copied byte for byte to another place needs this
    // pointer set again.
    jpeg->codec_ref = &jpeg->codec;
    jpeg->driver_arg = 1000;
    set_default_tables(jpeg);
    return jpeg;
}

int rkl_jpeg_free_record(RasterJpegPacket *jpeg) {
    if (jpeg == nullptr) return 0;
    // The driver is closed first, but its result is returned only after all memory has been
    // released; the record is gone even when this is non-zero.
    const int rc = jpeg->codec != nullptr ? rkl_codec_close(&jpeg->codec) : 0;
    std::free(jpeg->data);
    std::free(jpeg->image);
    std::free(jpeg);
    return rc;
}

// ---- handle services --------------------------------------------------------------

void rkl_release_jpeg(RFILE *h) {
    auto *jpeg = static_cast<RasterJpegPacket *>(h->jpeg);
    if (jpeg == nullptr) return;
    // The connection is ended whatever kept it open; only driver JPEG
    // switched on for good reports a failed close.
    const bool report = (h->codec_flags & kCodecOn) != 0;
    // The handle lets go of the record before it is freed, so an error raised below no longer
    // finds it there.
    h->jpeg = nullptr;
    h->codec_flags &= ~(kCodecOpen | kCodecTables);
    const int rc = rkl_jpeg_free_record(jpeg);
    if (rc != 0 && report) {
        rkl_print_codec_error(rc);
        RKL_RAISE(h, RKL_JPEGHW2, "rkl_close");
    }
}

int rkl_jpeg_get_quality(RFILE *h) {
    const auto *jpeg = static_cast<const RasterJpegPacket *>(h->jpeg);
    return jpeg != nullptr ? jpeg->jquality : 0;
}

// Without a record the call does nothing, and the quality is not remembered for later.
void rkl_jpeg_set_quality(RFILE *h, int quality) {
    auto *jpeg = static_cast<RasterJpegPacket *>(h->jpeg);
    if (jpeg != nullptr) trv_set_jpeg_quality(jpeg, quality, h);
}

// A handle without a record is reported by trv_prepare_driver as RKL_JPEGHW2.
int rkl_jpeg_connect(RFILE *h, int mode) {
    return trv_prepare_driver(h, static_cast<RasterJpegPacket *>(h->jpeg), mode);
}

// Ends only the driver connection. The record keeps its quality and tables, so rkl_jpeg_connect
// can open a new driver and load them again.
int rkl_jpeg_disconnect(RFILE *h) {
    h->codec_flags &= ~(kCodecOpen | kCodecTables);
    auto *jpeg = static_cast<RasterJpegPacket *>(h->jpeg);
    if (jpeg == nullptr || jpeg->codec == nullptr) return 0;
    const int rc = rkl_codec_close(&jpeg->codec);
    if (rc != 0) rkl_print_codec_error(rc);
    return rc;
}

}  // extern "C"

namespace rastkit {
// The entries are positional and must follow the member order of RklCodec. The last two are the
// run-length services, which JPEG does not offer.
const RklCodec kJpegCodec = {
    "JPEG",
    rkl_release_jpeg,
    rkl_jpeg_connect,
    rkl_jpeg_disconnect,
    rkl_jpeg_get_quality,
    rkl_jpeg_set_quality,
    nullptr,
    nullptr,
};
}  // namespace rastkit
