// JFIF files (JPEG images), standard 6, coded by libjpeg.
//
// What it is: a JPEG stream whose APP0 segment carries "JFIF".  libjpeg
// reads it through a source manager over the handle's read slot and writes
// it through a destination manager over the write slot; its error exits
// leave by longjmp and fail the call in progress.
// Read: grey (data type 30), RGB and YCbCr (31, decoded to RGB planes); a
// stream that ends early fails the read;
// CMYK and YCCK files open (data type 32, four bands) but their lines are
// refused.  The whole image is decoded on the first line read or seek.
// Written: grey and RGB at quality 75 with libjpeg's defaults (monochrome
// defaults for grey), compressed from the buffered image at close.
// Known limits: one image; no colour table; four-band layouts are refused
// at header writing; a handle for writing and reading back is refused;
// images larger than 2^28 samples, or far larger than the file could code,
// are refused at open.
#include "rastkit/src/formats/formats.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

using namespace rastkit;
using namespace rastkit::comp;

namespace {

// pub has to stay the first member, because libjpeg hands back a pointer to it and trap_exit casts
// that pointer to Trap to reach jump.
struct Trap {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands in the setjmp branch of
// run_decompress or jfif_compress, whose frame is still live because libjpeg was called from it.
[[noreturn]] void trap_exit(j_common_ptr c) {
    if (rkl_debug != 0) {
        char text[JMSG_LENGTH_MAX];
        (*c->err->format_message)(c, text);
        rkl_print_error(0, "JFIF code", 0, text);
    }
    std::longjmp(reinterpret_cast<Trap *>(c->err)->jump, 1);
}
// Takes the place of libjpeg's default output_message, which prints to stderr, so warnings about a
// damaged stream stay silent unless rkl_debug is set.
void quiet_message(j_common_ptr c) {
    if (rkl_debug != 0) {
        char text[JMSG_LENGTH_MAX];
        (*c->err->format_message)(c, text);
        rkl_print_error(0, "JFIF code", 0, text);
    }
}

// Source manager over the handle's read slot.
struct Source {
    // First member, so that d->src can be cast back to Source in the callbacks.
    jpeg_source_mgr pub;
    RFILE *h;
    unsigned char buffer[4096];
};
// Nothing to prepare: run_decompress zeroes the struct, so bytes_in_buffer starts at 0 and
// libjpeg's first access calls src_fill.
void src_init(j_decompress_ptr) {}
// A short read is accepted with whatever count it gave, and 0 bytes counts as the end of the
// stream. Returning FALSE would tell libjpeg to suspend, which the row loop in run_decompress is
// not built for.
boolean src_fill(j_decompress_ptr d) {
    auto *s = reinterpret_cast<Source *>(d->src);
    size_t n = s->h->io_read(s->buffer, 1, sizeof s->buffer, s->h->stream);
    // A truncated file fails the read: its missing rows would otherwise
    // come out grey as if they had been decoded.
    if (n == 0) ERREXIT(d, JERR_INPUT_EOF);
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = n;
    return TRUE;
}
// Skips by dropping whole buffers and refilling. With 1000 bytes left and a count of 5000, the
// first pass leaves 4000, a full refill brings 4096, the loop stops and 96 bytes remain. A count
// equal to the buffered bytes leaves the buffer empty without a read. Skipping past the end of the
// stream fails through src_fill.
void src_skip(j_decompress_ptr d, long count) {
    auto *s = reinterpret_cast<Source *>(d->src);
    while (count > static_cast<long>(s->pub.bytes_in_buffer)) {
        count -= static_cast<long>(s->pub.bytes_in_buffer);
        src_fill(d);
    }
    s->pub.next_input_byte += count;
    s->pub.bytes_in_buffer -= static_cast<size_t>(count);
}
// The stream is left wherever the last refill put it, possibly beyond the end of the image;
// run_decompress seeks to 0 before it reads, so nothing relies on the position.
void src_term(j_decompress_ptr) {}

// Destination manager over the handle's write slot.
struct Destination {
    // First member, so that c->dest can be cast back to Destination in the callbacks.
    jpeg_destination_mgr pub;
    RFILE *h;
    unsigned char buffer[4096];
};
// Called by libjpeg when compression starts and by dst_empty after each flush, since both need the
// whole buffer free again.
void dst_init(j_compress_ptr c) {
    auto *d = reinterpret_cast<Destination *>(c->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}
// Writes the full 4096 bytes and ignores free_in_buffer, because libjpeg's contract is that the
// entire buffer is to be dumped here and that its pointer and count may be out of date at this
// moment.
boolean dst_empty(j_compress_ptr c) {
    auto *d = reinterpret_cast<Destination *>(c->dest);
    if (d->h->io_write(d->buffer, 1, sizeof d->buffer, d->h->stream) != sizeof d->buffer) ERREXIT(c, JERR_FILE_WRITE);
    dst_init(c);
    return TRUE;
}
// Runs from jpeg_finish_compress and writes the partly filled last buffer: with free_in_buffer at
// 4000, the remaining 96 bytes go out. A failed write jumps out, so it is still reported as a
// compression failure.
void dst_term(j_compress_ptr c) {
    auto *d = reinterpret_cast<Destination *>(c->dest);
    const size_t n = sizeof d->buffer - d->pub.free_in_buffer;
    if (n > 0 && d->h->io_write(d->buffer, 1, n, d->h->stream) != n) ERREXIT(c, JERR_FILE_WRITE);
}

}  // namespace

// Allocated with calloc, so no constructor runs and all fields must be valid as zero bytes. That
// is why the image is held by pointer and not as a vector member. Zero means not decoded, no
// layout and no pixels.
struct JfifSpecs {
    int32_t width, height;
    int32_t colour_code;  // 1 grey, 2-3 RGB / YCbCr, 5 CMYK / YCCK, 0 none (writing: as the layout says)
    // Set by jfif_set_layout for the writing side; the line reader goes by colour_code instead.
    int32_t components;
    // The failed state sticks, so a broken file is not decompressed again at the next line or
    // seek.
    int32_t decoded;      // 0 not yet, 1 done, -1 failed
    // Owned here and released by jfif_free_specs. The two arrangements differ: decoded RGB is
    // r,g,b per pel, while buffered RGB holds a line of red, then one of green, then one of blue.
    std::vector<unsigned char> *pixels;  // decoded (interleaved) or buffered (planes per line) image
    // Bytes appended by jfif_putline so far, which is also the offset where the next line goes.
    size_t filled;
};

namespace {

JfifSpecs *specs_of(RFILE *h) { return static_cast<JfifSpecs *>(h->specs); }

// Measures by seeking to the end and then restores the position. A negative result means the
// length is unknown, and jfif_open_read then skips its check against the file size.
int64_t stream_length(RFILE *h) {
    const int64_t here = h->io_tell(h->stream);
    if (here < 0 || h->io_seek(h->stream, 0, SEEK_END) != 0) return -1;
    const int64_t end = h->io_tell(h->stream);
    h->io_seek(h->stream, here, SEEK_SET);
    return end;
}

// Runs the header phase (and with `decode` the whole decompression into
// the specs' pixels).  0, or an error word.
int run_decompress(RFILE *h, bool decode, int *space_out, int *width_out, int *height_out) {
    // Each call builds its own decompressor and parses the header from the start of the stream, so
    // the decode pass shares no libjpeg state with the earlier header pass.
    JfifSpecs *s = specs_of(h);
    jpeg_decompress_struct d{};
    Trap trap{};
    Source src{};
    // The error manager must be in place before jpeg_create_decompress, which can itself raise an
    // error. jpeg_std_error fills in the whole table, so the two overrides have to follow it.
    d.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = trap_exit;
    trap.pub.output_message = quiet_message;
    // Volatile because it changes between setjmp and longjmp; an ordinary local would have an
    // indeterminate value after the jump. It holds the word to return if the next step fails.
    volatile int word = RKL_READFAIL;
    // Errors from libjpeg and from the callbacks arrive here. Destroying also works if creation
    // had not finished, because d was zeroed and libjpeg skips a missing memory manager. Pixels
    // already allocated stay in the specs for decode_once to delete.
    if (setjmp(trap.jump) != 0) {
        jpeg_destroy_decompress(&d);
        return word;
    }
    jpeg_create_decompress(&d);
    src.h = h;
    src.pub.init_source = src_init;
    src.pub.fill_input_buffer = src_fill;
    src.pub.skip_input_data = src_skip;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = src_term;
    d.src = &src.pub;
    h->io_seek(h->stream, 0, SEEK_SET);
    // TRUE makes a stream that holds tables but no image an error, so the return value needs no
    // test.
    jpeg_read_header(&d, TRUE);
    if (space_out != nullptr) *space_out = d.jpeg_color_space;
    if (width_out != nullptr) *width_out = static_cast<int>(d.image_width);
    if (height_out != nullptr) *height_out = static_cast<int>(d.image_height);
    if (decode) {
        // Grey stays at one component and the rest is converted to RGB by libjpeg. CMYK and YCCK
        // do not get here with decode set, since decode_once refuses colour code 5.
        d.out_color_space = d.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
        d.quantize_colors = FALSE;
        jpeg_start_decompress(&d);
        // output_width and output_components are settled by jpeg_start_decompress, so the row size
        // is taken after it: 100 pels of RGB make 300 bytes.
        const size_t row = static_cast<size_t>(d.output_width) * static_cast<size_t>(d.output_components);
        // While the image is being allocated, a jump must report a memory failure; the word goes
        // back to a read failure before any rows are decoded.
        word = RKL_MALLOC;
        // Kept in the specs and not in a local vector, because longjmp would pass over a local's
        // destructor and lose the memory.
        s->pixels = new (std::nothrow) std::vector<unsigned char>();
        if (s->pixels == nullptr) ERREXIT(&d, JERR_OUT_OF_MEMORY);
        // The flag lets the catch block end normally before ERREXIT jumps. A longjmp out of the
        // handler itself would skip the end of the exception's handling.
        bool allocated = true;
        try {
            s->pixels->assign(row * d.output_height, 0);
        } catch (...) {
            allocated = false;
        }
        if (!allocated) ERREXIT(&d, JERR_OUT_OF_MEMORY);
        word = RKL_READFAIL;
        // Rows are decoded straight into their final place, and libjpeg advances output_scanline.
        // A result other than 1 would mean suspension, which src_fill does not ask for.
        while (d.output_scanline < d.output_height) {
            JSAMPROW rows[1] = {s->pixels->data() + row * d.output_scanline};
            if (jpeg_read_scanlines(&d, rows, 1) != 1) break;
        }
        // Reads on to the end-of-image marker, so a file cut off just before the marker fails even
        // though all its rows were decoded.
        jpeg_finish_decompress(&d);
    }
    jpeg_destroy_decompress(&d);
    return 0;
}

// Gate in front of the pixels for jfif_get_line and jfif_seek: after a 0 return s->pixels holds
// the whole image. Four-band files are refused without marking them as failed.
int decode_once(RFILE *h) {
    JfifSpecs *s = specs_of(h);
    if (s->decoded == 1) return 0;
    if (s->decoded == -1) return RKL_RAISE(h, RKL_READFAIL, "JFIF: the image failed to decode");
    if (s->colour_code == 5) return RKL_RAISE(h, RKL_UNSUP_JFIF, "JFIF");
    const int word = run_decompress(h, true, nullptr, nullptr, nullptr);
    if (word != 0) {
        s->decoded = -1;
        // Drops a partly filled image, so that pixels is non-null on a reading handle only after a
        // complete decode.
        delete s->pixels;
        s->pixels = nullptr;
        return RKL_RAISE(h, word, "JFIF: the image failed to decode");
    }
    s->decoded = 1;
    return 0;
}

}  // namespace

extern "C" {

// Maps the colour code to a data type: 1 gives 30, 2 and 3 both give 31, 5 gives 32, and 0 or
// missing specs give 0.
int jfif_get_format(RFILE *h) {
    const JfifSpecs *s = specs_of(h);
    if (s == nullptr || s->colour_code == 0) return 0;
    if (s->colour_code == 1) return 30;
    if (s->colour_code == 5) return 32;
    return 31;
}

// Copies line cur_line out of the decoded image and returns the width, or 0 on failure. Arguments
// and format are checked before decode_once, so a call that cannot succeed does not trigger the
// decompression.
int jfif_get_line(RFILE *h, int count, void **buffers) {
    JfifSpecs *s = specs_of(h);
    if (buffers == nullptr || buffers[0] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "JFIF", 0);
    const int t = jfif_get_format(h);
    if (t != 30 && t != 31) return RKL_RAISE_R(h, RKL_UNSUP_JFIF, "JFIF", 0);
    if (decode_once(h) != 0) return 0;
    const size_t w = static_cast<size_t>(h->xsize);
    const size_t line = static_cast<size_t>(h->cur_line);
    if (t == 30) {
        std::memcpy(buffers[0], s->pixels->data() + line * w, w);
        // Three planes asked of a grey image: the grey in each.
        if (count >= 3)
            rkl_apply_vlt_line(h, static_cast<unsigned char *>(buffers[0]), static_cast<unsigned char *>(buffers[1]),
                               static_cast<unsigned char *>(buffers[2]), h->xsize);
    } else {
        const unsigned char *src = s->pixels->data() + line * w * 3;
        for (int k = 0; k < 3 && k < count; ++k) {
            auto *out = static_cast<unsigned char *>(buffers[k]);
            // Planes after the first may be null, in which case the caller does not want them.
            if (out == nullptr) continue;
            for (size_t x = 0; x < w; ++x) out[x] = src[3 * x + static_cast<size_t>(k)];
        }
    }
    // Advancing here lets repeated calls walk down the image without a seek.
    h->cur_line += 1;
    return h->xsize;
}

// Moves the line counter and leaves the stream alone, since lines come from memory. On a readable
// handle it decodes first, so a damaged file already fails at the seek.
int jfif_seek(RFILE *h, int line) {
    if (line < 0 || line >= h->ysize) return RKL_RAISE(h, RKL_PASTEND, "JFIF");
    if (readable(h) && decode_once(h) != 0) return 1;
    h->cur_line = line;
    return 0;
}

void jfif_rewind(RFILE *h) { h->cur_line = 0; }

// The caller's storage must fit the id: 26 stores a double, the others an int. Unknown ids store 0
// and still succeed.
int jfif_get_hdr_data(RFILE *h, int id, void *value) {
    auto *v = static_cast<int *>(value);
    switch (id) {
        case 9: *v = 4; return 0;
        case 26: *static_cast<double *>(value) = 1.0; return 0;
        case 402: case 503: *v = 1; return 0;
        case 507: *v = h->bits; return 0;
        default: *v = 0; return 0;
    }
}

// Reduces many data types to three layouts and then stores the normalised type: 25 becomes colour
// code 3 and h->dtype 31. Four-band types are accepted here and refused later by
// jfif_write_header.
int jfif_set_layout(RFILE *h, int dtype) {
    JfifSpecs *s = specs_of(h);
    h->bits = 8;
    if (dtype == 2 || dtype == 10 || dtype == 29 || dtype == 30) {
        s->components = 1, s->colour_code = 1, h->bands = 1;
    } else if (dtype == 25 || dtype == 27 || dtype == 28 || dtype == 31) {
        s->components = 3, s->colour_code = 3, h->bands = 3;
    } else if (dtype == 32 || dtype == 67 || dtype == 69) {
        s->components = 4, s->colour_code = 5, h->bands = 4;
    } else {
        // An unrecognised type leaves colour code 0 and h->dtype 0, which jfif_write_header turns
        // into grey.
        s->components = 1, s->colour_code = 0, h->bands = 1;
    }
    h->dtype = jfif_get_format(h);
    return 0;
}

int jfif_set_hdr_data(RFILE *h, int id, void *value) {
    // Once the header flag is set on a handle not in kModeWrite, the change is ignored but still
    // reported as success.
    const bool locked = h->open_mode != kModeWrite && (h->flags & kFlagHeaderWritten);
    if (locked) return 0;
    if (id == 3) return jfif_set_layout(h, *static_cast<int *>(value));
    return 0;
}

int jfif_get_stat(RFILE *h, RasterStat *st) {
    st->vlt_type = 0;
    st->vlt_entries = 0;
    st->id9_value = 4;
    st->bits = h->bits;
    return 0;
}

int jfif_set_stat(RFILE *h, RasterStat *st) {
    const bool locked = h->open_mode != kModeWrite && (h->flags & kFlagHeaderWritten);
    if (!locked) {
        h->xsize = st->xsize;
        h->ysize = st->ysize;
        jfif_set_layout(h, static_cast<int>(st->dtype));
    }
    // The tile fields are cleared even when the layout is locked, because the image has no tiles.
    st->tile_width = 0;
    st->tiles_across = 0;
    st->tiles_down = 0;
    return 0;
}

int jfif_get_vlt(RFILE *h, void *) { return RKL_RAISE(h, RKL_NOVLT, "JFIF"); }

// Puts nothing on the stream. It checks the layout, allocates the whole image and sets the flag
// that jfif_close requires before it compresses.
int jfif_write_header(RFILE *h) {
    if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "JFIF");
    JfifSpecs *s = specs_of(h);
    if (s->components == 4 || s->colour_code == 5)
        return RKL_RAISE(h, RKL_UNSUP_JFIF, "JFIF: four-band images are not written");
    if (s->colour_code == 0) jfif_set_layout(h, 30);
    if (h->xsize <= 0 || h->ysize <= 0 || h->xsize > JPEG_MAX_DIMENSION || h->ysize > JPEG_MAX_DIMENSION)
        return RKL_RAISE(h, RKL_BADSIZE, "JFIF");
    // A second header call throws away the lines buffered so far and starts again with an empty
    // image.
    delete s->pixels;
    s->pixels = new (std::nothrow) std::vector<unsigned char>();
    try {
        // Turns the null from nothrow new into an exception, so both kinds of allocation failure
        // end in the same catch.
        if (s->pixels == nullptr) throw std::bad_alloc();
        // An RGB image of 100 x 50 takes 3 x 100 x 50 = 15000 bytes. The zero fill means that
        // lines not delivered before close are coded as black.
        s->pixels->assign(static_cast<size_t>(s->components) * static_cast<size_t>(h->xsize) * static_cast<size_t>(h->ysize), 0);
    } catch (...) {
        return RKL_RAISE(h, RKL_MALLOC, "rkl_open_jfif: Malloc failure\n");
    }
    s->filled = 0;
    h->flags |= kFlagHeaderWritten;
    h->cur_line = 0;
    return 0;
}

// Appends one line at s->filled and ignores cur_line, so rows must arrive from top to bottom. All
// plane pointers are checked before the first copy, so a refused call leaves no half line behind.
int jfif_putline(RFILE *h, int count, void **buffers) {
    JfifSpecs *s = specs_of(h);
    if (s->pixels == nullptr) return RKL_RAISE_R(h, RKL_WRITEFAIL, "JFIF: header not written", 0);
    const size_t w = static_cast<size_t>(h->xsize);
    const int planes = s->components == 3 ? 3 : 1;
    if (count < planes || buffers == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "JFIF", 0);
    for (int k = 0; k < planes; ++k)
        if (buffers[k] == nullptr) return RKL_RAISE_R(h, RKL_NOOUTBUF, "JFIF", 0);
    // With 100 x 50 RGB a line takes 300 bytes, so the 51st call gets 0 here and no error is
    // raised.
    if (s->filled + w * static_cast<size_t>(planes) > s->pixels->size()) return 0;  // buffer full
    for (int k = 0; k < planes; ++k) {
        std::memcpy(s->pixels->data() + s->filled, buffers[k], w);
        s->filled += w;
    }
    return 1;
}

// Compresses the buffered image onto the stream; 0, or an error word.
int jfif_compress(RFILE *h) {
    // Expects the buffer as jfif_putline fills it, one line of each plane after another, and hands
    // libjpeg one row at a time.
    JfifSpecs *s = specs_of(h);
    jpeg_compress_struct c{};
    Trap trap{};
    Destination dst{};
    c.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = trap_exit;
    trap.pub.output_message = quiet_message;
    // Declared before setjmp so that the jump does not leave its scope; its destructor then runs
    // on the error return as well.
    std::vector<unsigned char> row;
    if (setjmp(trap.jump) != 0) {
        jpeg_destroy_compress(&c);
        return RKL_WRITEFAIL;
    }
    jpeg_create_compress(&c);
    dst.h = h;
    dst.pub.init_destination = dst_init;
    dst.pub.empty_output_buffer = dst_empty;
    dst.pub.term_destination = dst_term;
    c.dest = &dst.pub;
    const bool grey = s->components == 1;
    c.image_width = static_cast<JDIMENSION>(h->xsize);
    c.image_height = static_cast<JDIMENSION>(h->ysize);
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space, from which libjpeg picks the file's colour space, and resets the other
    // parameters. The input fields therefore come before it and the quality after it.
    jpeg_set_defaults(&c);
    if (grey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    // TRUE limits the quantisation tables to baseline values, that is to at most 255.
    jpeg_set_quality(&c, 75, TRUE);
    h->io_seek(h->stream, 0, SEEK_SET);
    jpeg_start_compress(&c, TRUE);
    const size_t w = static_cast<size_t>(h->xsize);
    row.resize(w * (grey ? 1 : 3));
    while (c.next_scanline < c.image_height) {
        const unsigned char *line = s->pixels->data() + static_cast<size_t>(c.next_scanline) * w * (grey ? 1 : 3);
        if (grey) {
            std::memcpy(row.data(), line, w);
        } else {
            // Turns the planes into r,g,b order: with w = 100, green of pel 5 is line[105] and
            // goes to row[16].
            for (size_t x = 0; x < w; ++x)
                for (size_t k = 0; k < 3; ++k) row[3 * x + k] = line[k * w + x];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // Flushes the last bytes through dst_term, so write errors can still arrive here and must find
    // the trap in place.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return 0;
}

// Releases the image but leaves the struct on the handle. A repeated call does nothing further
// because pixels is cleared.
void jfif_free_specs(RFILE *h) {
    JfifSpecs *s = specs_of(h);
    if (s == nullptr) return;
    delete s->pixels;
    s->pixels = nullptr;
}

// The pixels of a reading handle are also non-null after a decode, so the open mode decides
// whether to compress. The function returns nothing, which leaves the write-failure macro as the
// way to report an error.
void jfif_close(RFILE *h) {
    JfifSpecs *s = specs_of(h);
    if (s != nullptr && h->open_mode == kModeWrite && s->pixels != nullptr && (h->flags & kFlagHeaderWritten)) {
        const int word = jfif_compress(h);
        if (word != 0) {
            RKL_WRITE_FAILED_WORD(h, word, "JFIF: compression failed");
        }
    }
    jfif_free_specs(h);
}

}  // extern "C"

namespace {

int no_more_images(RFILE *h, int) { return RKL_RAISE(h, RKL_UNSUP_JFIF, "JFIF"); }
// Zero and negative numbers both select the single image.
int first_image_only(RFILE *h, int image) { return image <= 0 ? 0 : RKL_RAISE(h, RKL_UNSUP_JFIF, "JFIF"); }

// Shared by the read and write open functions, so the individual functions check the mode or the
// buffer themselves.
constexpr RklSlots kJfifSlots = {
    .Getline = rkl_generic_getline,
    .Get_line = jfif_get_line,
    .Putline = jfif_putline,
    .Get_hdr_data = jfif_get_hdr_data,
    .Set_hdr_data = jfif_set_hdr_data,
    .Get_stat = jfif_get_stat,
    .Set_stat = jfif_set_stat,
    .Get_vlt = jfif_get_vlt,
    .Get_format = jfif_get_format,
    .Wrt_hdr = jfif_write_header,
    .Seek = jfif_seek,
    .Number_of_images = single_image,
    .Set_number_of_images = no_more_images,
    .Set_active_image = first_image_only,
    .Rewind = jfif_rewind,
    .Close = jfif_close,
    .Free_specs = jfif_free_specs,
};

RFILE *fail_open(RFILE *h, int word, const char *note) { return rastkit::fail_open(h, jfif_free_specs, word, note); }

}  // namespace

// Reads the header alone; the pixels wait for decode_once. The slots are installed after all
// checks have passed.
extern "C" RFILE *jfif_open_read(RFILE *h) {
    h->standard = 6;
    auto *s = static_cast<JfifSpecs *>(std::calloc(1, sizeof(JfifSpecs)));
    if (s == nullptr) return fail_open(h, RKL_MALLOC, "rkl_open_jfif: Malloc failure\n");
    h->specs = s;
    const int64_t length = stream_length(h);
    int space = 0, width = 0, height = 0;
    const int word = run_decompress(h, false, &space, &width, &height);
    if (word != 0) return fail_open(h, word, "JFIF: bad header");
    switch (space) {
        case JCS_GRAYSCALE: s->colour_code = 1, h->bands = 1; break;
        case JCS_RGB: s->colour_code = 2, h->bands = 3; break;
        case JCS_YCbCr: s->colour_code = 3, h->bands = 3; break;
        case JCS_CMYK:
        case JCS_YCCK: s->colour_code = 5, h->bands = 4; break;
        default: return fail_open(h, RKL_UNSUP_JFIF, "JFIF interpretation");
    }
    // Bounded by the library's limit and by what the file could code.
    const int64_t samples = static_cast<int64_t>(width) * height * (h->bands == 1 ? 1 : 3);
    // The file bound is 4096 samples per byte with a floor of 2^20, so a 100-byte file may still
    // describe 1048576 samples while a 1000-byte file may describe 4096000. Grey at 16384 x 16384
    // is exactly 2^28 and passes; RGB at 10000 x 10000 is 300000000 and does not.
    if (width <= 0 || height <= 0 || samples > (int64_t{1} << 28) ||
        (length >= 0 && samples > std::max<int64_t>(length * 4096, int64_t{1} << 20)))
        return fail_open(h, RKL_BADSIZE, "JFIF: image too large for the file");
    s->width = width;
    s->height = height;
    h->xsize = width;
    h->ysize = height;
    h->bits = 8;
    h->active_overview = -2;
    h->cur_line = 0;
    install_slots(h, kJfifSlots);
    h->dtype = jfif_get_format(h);
    return h;
}

// Specs already on the handle are kept; otherwise zeroed ones are attached. The stream receives no
// image data until close.
extern "C" int jfif_open_write(RFILE *h) {
    if (h->open_mode == kModeWriteRead) return RKL_RAISE(h, RKL_OPENFAIL, "JFIF does not support modify");
    if (h->specs == nullptr) {
        h->specs = std::calloc(1, sizeof(JfifSpecs));
        if (h->specs == nullptr) return RKL_RAISE(h, RKL_MALLOC, "rkl_open_jfif: Malloc failure\n");
    }
    h->io_seek(h->stream, 0, SEEK_SET);
    install_slots(h, kJfifSlots);
    // A new handle describes the handle's own layout until the caller sets one.
    jfif_set_layout(h, h->bands == 3 ? 31 : 30);
    return 0;
}

// ---- descriptor ------------------------------------------------------------------
namespace {

// "JFIF" sits at byte 6, after the start marker, the APP0 marker and the segment length, two bytes
// each. A JPEG file that begins with another segment is not matched.
bool is_jfif(RklProbe &p) { return std::memcmp(p.head + 6, "JFIF", 4) == 0; }
RFILE *open_jfif(RklProbe &p) { return jfif_open_read(p.h); }

void jfif_rows(RklCapabilityRows &b) {
    b.add(6, "JFIF", 8, 1, 30, -1, kJpeg);
    b.add(6, "JFIF", 8, 3, 31, -1, kJpeg);
}

const RklStandard kJfifStd[] = {{6, "JFIF", false}};

}  // namespace

const RklFormat kJfifFormat = {"JFIF", is_jfif, open_jfif, jfif_open_write, kJfifStd, 1, jfif_rows,
                               0, RKL_UNSUP_JFIF, nullptr, nullptr};
