// Line access: the line exports, the common line reader and writer, palette
// expansion, the rectangle reader and the random-access line index.
#include "rastkit/src/core/rfile.h"
#include "rastkit/src/core/bilevel.h"
#include "rastkit/src/core/codec_services.h"
#include "rastkit/src/core/tiling.h"
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/core/squetch.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

using namespace rastkit;

namespace {

// Runs a line slot through the export pattern; slot non-zero means success.
template <class Slot>
int line_call(RFILE *h, Slot &&slot) {
    // Slots return non-zero for success and the exports 0, so the result is turned round here.
    // Code inside the lambdas must fail with 0, hence RKL_RAISE_R with a last argument of 0.
    return call(h, nullptr, 1, [&] { return slot() != 0 ? 0 : 1; });
}

// Line writes advance the current line whether they succeeded or not.  The
// header goes out before the first line, whichever slot the format put in
// Putline.
template <class Slot>
int put_call(RFILE *h, Slot &&slot) {
    return call(h, nullptr, 1, [&] {
        // A header that cannot be written skips the slot and counts as a failed line; cur_line
        // still moves on.
        const int r = write_header_before_lines(h) == 0 ? slot() : 0;
        h->cur_line += 1;
        return r != 0 ? 0 : 1;
    });
}

// rkl_putline uses this to decide which data may be extended only at the end of the file.
bool compressed_type(int dtype) { return dtype >= 9 && dtype != 28 && dtype != 69; }

// This and line_count switch to the view together, so a line number is compared with the height of
// the same coordinate system.
int current_line(const RFILE *h) { return squetch_active(h) ? h->squetch_info->view_line : h->cur_line; }
int line_count(const RFILE *h) { return squetch_active(h) ? h->squetch_info->view_height : h->ysize; }

// Copying through memcpy allows odd addresses, which a cast to uint16_t would not. The value is in
// the machine's byte order.
uint16_t load16(const unsigned char *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void store16(unsigned char *p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

extern "C" {

// ---- services for the formats ------------------------------------------------

int rkl_check_line_read(RFILE *h) {
    if (!readable(h)) return RKL_RAISE(h, RKL_NOTREADABLE, "getline");
    const int line = current_line(h);
    if (line < 0 || line >= line_count(h)) return RKL_RAISE(h, RKL_PASTEND, "getline");
    return 0;
}

// Common reader for the formats, with the slot convention of non-zero for success. An active view
// comes first because its lines are not file lines; tiled files come next, and the format's own
// Get_line serves the rest.
int rkl_generic_getline(RFILE *h, int count, void **buffers) {
    if (rkl_check_line_read(h) != 0) return 0;
    int r;
    if (squetch_active(h)) r = rkl_squetch_getline(h, count, buffers);
    else if (h->flags & kFlagTiled) r = h->Getlinefromtile(h, count, buffers);
    else r = h->Get_line(h, count, buffers);
    if (r == 0) return 0;
    // After a successful read, the stream offset reached is noted under cur_line. The bounds are
    // tested again because with an active view the check above looked at view_line, not at
    // cur_line.
    if (h->line_index != nullptr && h->cur_line >= 0 && h->cur_line < h->ysize) {
        const int64_t pos = h->io_tell(h->stream);
        if (pos >= 0 && pos <= 0x7FFFFFFF) {
            h->line_index[h->cur_line] = static_cast<int32_t>(pos);
        } else {
            // Offsets past 2 GB cannot be kept in the 32-bit index: drop it,
            // the format then reads sequentially.
            std::free(h->line_index);
            h->line_index = nullptr;
        }
    }
    return r;
}

// Works in place: `line` holds indices or samples on entry and red on return, while the other two
// planes are optional outputs. Without a palette the scaled sample goes to all of them, giving
// grey.
int rkl_apply_vlt_line(RFILE *h, unsigned char *line, unsigned char *plane2, unsigned char *plane3, int count) {
    if (line == nullptr || count <= 0) return 0;
    const unsigned char *vlt = h->vlt_in;
    const int entries = h->vlt_in_entries;
    const bool exact = h->vlt_bits == 8 || (h->flags & kFlagRawSamples);
    // Palette entries of fewer than 8 bits are moved to the top of the byte, so a 6-bit 63 becomes
    // 252. The shift for samples is separate, as the palette and the pixels may differ in depth.
    const int vlt_shift = (!exact && h->vlt_bits > 0 && h->vlt_bits < 8) ? 8 - h->vlt_bits : 0;
    const int sample_shift = (!exact && h->bits > 0 && h->bits < 8) ? 8 - h->bits : 0;
    for (int i = 0; i < count; ++i) {
        if (vlt != nullptr) {
            // The index is taken before line[i] is overwritten with red, and is not scaled. An
            // index beyond the palette gives black instead of reading past the table.
            const int idx = line[i];
            unsigned char r = 0, g = 0, b = 0;
            if (idx < entries) {
                r = static_cast<unsigned char>(vlt[3 * idx] << vlt_shift);
                g = static_cast<unsigned char>(vlt[3 * idx + 1] << vlt_shift);
                b = static_cast<unsigned char>(vlt[3 * idx + 2] << vlt_shift);
            }
            line[i] = r;
            if (plane2 != nullptr) plane2[i] = g;
            if (plane3 != nullptr) plane3[i] = b;
        } else {
            const auto v = static_cast<unsigned char>(line[i] << sample_shift);
            line[i] = v;
            if (plane2 != nullptr) plane2[i] = v;
            if (plane3 != nullptr) plane3[i] = v;
        }
    }
    return 0;
}

int rkl_bit_line_to_planes(RFILE *h, const void *packed, unsigned char *r, unsigned char *g, unsigned char *b,
                           int count, int ones_white) {
    if (packed == nullptr || r == nullptr || g == nullptr || b == nullptr || count <= 0) return 0;
    const auto *bytes = static_cast<const unsigned char *>(packed);
    const bool palette = h->vlt_in != nullptr;
    // With ones_white the bit is inverted before the lookup, so a set bit selects entry 0 and a
    // clear bit entry 1.
    const unsigned flip = palette && ones_white != 0 ? 1U : 0U;
    for (int64_t i = 0; i < count; ++i) {
        uint16_t word;
        std::memcpy(&word, bytes + 2 * (i >> 4), sizeof word);
        // The leftmost pixel is the highest bit of each 16-bit word. Pixel 18 is in the second
        // word, shifted down by 13.
        const unsigned bit = (word >> (15 - (i & 15))) & 1U;
        // With a palette only r is filled, as an index; rkl_apply_vlt_line then writes all three
        // planes from it. Without one a set bit is black.
        if (palette) r[i] = static_cast<unsigned char>(bit ^ flip);
        else r[i] = g[i] = b[i] = bit != 0 ? 0 : 255;
    }
    if (palette) {
        // The bytes are palette indices as stored, not samples to scale.
        const uint32_t saved = h->flags;
        h->flags |= kFlagRawSamples;
        rkl_apply_vlt_line(h, r, g, b, count);
        // Puts back just the raw-samples bit, leaving the other flags as they stand after the
        // call.
        h->flags = (h->flags & ~kFlagRawSamples) | (saved & kFlagRawSamples);
    }
    return 0;
}

int rkl_palette_ones_white(const RFILE *h) {
    // Two colours are read from the table, six bytes in all, so a shorter palette is answered with
    // 0 before the look-up.
    if (h->vlt_in == nullptr || h->vlt_in_entries < 2) return 0;
    return second_colour_is_white(h->vlt_in, h->vlt_in + 3) ? 1 : 0;
}

int rkl_scale_line_bits(RFILE *h, unsigned char *line, int count) {
    // With a palette the bytes are indices, and shifting them would select other colours. Plain
    // samples are moved to the top of the byte: for 4 bits, 15 becomes 240.
    if (line == nullptr || (h->flags & kFlagRawSamples) || h->vlt_in != nullptr) return 0;
    if (h->bits <= 0 || h->bits >= 8) return 0;
    const int shift = 8 - h->bits;
    for (int i = 0; i < count; ++i) line[i] = static_cast<unsigned char>(line[i] << shift);
    return 0;
}

// Starts with clean error words so that a later look at them reflects this line. A header failure
// returns 1 without raising a further error here.
int putline_error_check(RFILE *h) {
    h->last_error = 0;
    rkl_int_error = 0;
    if (!writable(h)) return RKL_RAISE(h, RKL_NOTWRITABLE, "putline_error_check");
    if (write_header_before_lines(h) != 0) return 1;
    const int line = current_line(h);
    if (line < 0 || line >= line_count(h)) return RKL_RAISE(h, RKL_PASTEND, "putline_error_check");
    return 0;
}

int rkl_putline(RFILE *h, int count, void **buffers) {
    if (!valid(h)) {
        rkl_int_error = RKL_BADRFILE;
        return 0;
    }
    if (!writable(h)) return RKL_RAISE_R(h, RKL_NOTWRITABLE, "rkl_putline", 0);
    if ((h->open_mode & (kModeModify | kModeWriteRead)) && (compressed_type(h->dtype) || (h->flags & kFlagScanHeaders))) {
        // Compressed or scan-format data can only grow at its end.
        const int64_t pos = h->io_tell(h->stream);
        // Trying to read one byte shows whether the stream stands at its end. The seek that
        // follows undoes the step and also lets a C stream turn from reading to writing.
        const int c = h->io_getc(h->stream);
        h->io_seek(h->stream, pos < 0 ? 0 : pos, 0);
        if (c != -1) return RKL_RAISE_R(h, RKL_MODCOMP, "Cannot modify compressed or scan format data", 0);
    }
    if (write_header_before_lines(h) != 0) return 0;
    // The limit is ysize even with an active view, unlike putline_error_check. cur_line is not
    // advanced here; the exports do that.
    if (h->cur_line < 0 || h->cur_line >= h->ysize) return RKL_RAISE_R(h, RKL_PASTEND, "rkl_putline", 0);
    if (h->flags & kFlagTiled) return rkl_put_line_to_tiles(h, count, buffers);
    return h->Put_line(h, count, buffers);
}

// ---- reading exports ----------------------------------------------------------

RKL_API int rkl_get_line(RFILE *h, void *buffer) {
    return line_call(h, [&] {
        void *bufs[3] = {buffer, nullptr, nullptr};
        // A three-band type is asked for as three buffers with just the first one set, so the
        // array needs all three entries.
        return h->Getline(h, is_three_band_type(h->dtype) ? 3 : 1, bufs);
    });
}

RKL_API int rkl_get_line16(RFILE *h, void *buffer) {
    return line_call(h, [&] {
        if (is_three_band_type(h->dtype) || is_four_band_type(h->dtype))
            return RKL_RAISE_R(h, RKL_UNSUPPORTED, "16 bit get_line not for multiband data", 0);
        void *bufs[1] = {buffer};
        return h->Getline16(h, 1, bufs);
    });
}

RKL_API int rkl_get_rgb_line(RFILE *h, void *red, void *green, void *blue) {
    return line_call(h, [&] {
        void *bufs[3] = {red, green, blue};
        return h->Getline(h, 3, bufs);
    });
}

RKL_API int rkl_get_cmyk_line(RFILE *h, void *cyan, void *magenta, void *yellow, void *black) {
    return line_call(h, [&] {
        void *bufs[4] = {cyan, magenta, yellow, black};
        return h->Getline(h, 4, bufs);
    });
}

RKL_API int rkl_get_multiband_line(RFILE *h, int count, void **buffers) {
    return line_call(h, [&] {
        if (count <= 0 || buffers == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_get_multiband_line", 0);
        return h->Getline(h, count, buffers);
    });
}

RKL_API int rkl_get_interleaved_line(RFILE *h, void *buffer) {
    // This check stands outside the wrapper, so a handle is tested with valid() before its depth
    // is read. An invalid one falls through to line_call.
    if (valid(h) && h->bits != 8) {
        rkl_int_error = RKL_UNSUP_IR;
        if (rkl_debug != 0) rkl_print_error(RKL_UNSUP_IR, __FILE__, __LINE__, "rkl_get_interleaved_line");
        return 1;
    }
    return line_call(h, [&] {
        if (h->bands == 1) {
            void *bufs[1] = {buffer};
            return h->Getline(h, 1, bufs);
        }
        // The flag is up only while the line is read and is lowered whatever the result, so later
        // plain reads do not see it. Single-band images skip this, having nothing to interleave.
        h->flags |= kFlagInterleaving;
        int r;
        if (squetch_active(h)) r = rkl_squetch_get_interleaved(h, buffer);
        else if (h->flags & kFlagTiled) r = rkl_tile_get_interleaved(h, buffer);
        else r = h->Get_interleaved(h, buffer);
        h->flags &= ~kFlagInterleaving;
        return r;
    });
}

RKL_API int rkl_get_rle_line(RFILE *h, void *runs, int *size) {
    return line_call(h, [&] {
        if (size == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_get_rle_line", 0);
        // rle_size carries the room in bytes into the slot and its answer back. The answer is
        // copied out on failure too: a converter that ran out of room reports there how large a
        // buffer to bring.
        h->rle_size = *size;
        void *bufs[1] = {runs};
        const int r = h->Getrleline(h, 1, bufs);
        *size = h->rle_size;
        return r;
    });
}

RKL_API int rkl_get_rle_strip(RFILE *h, void *runs, int *size) {
    return line_call(h, [&] {
        if (size == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_get_rle_strip", 0);
        h->rle_size = *size;
        void *bufs[1] = {runs};
        const int r = h->Getrlestrip(h, 1, bufs);
        *size = h->rle_size;
        return r;
    });
}

RKL_API int rkl_get_rle_image(RFILE *h, void **runs, void **run_index) {
    return call(h, nullptr, 1, [&] {
        // The format must offer whole-image runs and a decoder must exist already. The codec's
        // result is passed on unchanged, without the inversion that line_call makes.
        if (!(format_flags(h) & kFormatRleImage) || h->dtype != 24 || h->decode_state == nullptr)
            return RKL_RAISE(h, RKL_UNSUPPORTED, "rkl_get_rle_image");
        if (runs == nullptr || run_index == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "rkl_get_rle_image");
        return codec_decode_rle_image(h, runs, run_index);
    });
}

RKL_API int rkl_get_file_area(RFILE *h, int first_column, int first_line, int last_column, int end_line, void *out1,
                              void *out2, void *out3) {
    return call(h, nullptr, 1, [&] {
        const int width = squetch_active(h) ? h->squetch_info->view_width : h->xsize;
        const int height = line_count(h);
        const bool binary = h->dtype == 1 || h->dtype == 9 || h->dtype == 23 || h->dtype == 24;
        int bpp = 1;
        switch (h->dtype) {
            case 3: bpp = 2; break;
            case 4: case 5: bpp = 4; break;
            case 6: case 7: bpp = 8; break;
            case 8: bpp = 16; break;
            default: break;
        }
        // One-bit lines are read as one band of packed bits, whatever the
        // outputs: formats expand palettes into three planes of bytes, and
        // those would not fit packed rows.  Other one-band images given
        // three outputs are read as colour planes (palette expansion).
        int bands = 1;
        if (is_three_band_type(h->dtype) || (!binary && out2 != nullptr && out3 != nullptr)) bands = 3;

        int c0 = first_column, c1 = last_column, l0 = first_line, l1 = end_line;
        if (c0 > c1) std::swap(c0, c1);
        if (l0 > l1) std::swap(l0, l1);
        // The rectangle is cut to the image, which also narrows the output rows: with a width of
        // 100, columns 90 to 150 give rows of 10 pixels, not 61. Callers must work out their row
        // offsets from the cut size.
        if (l1 > height) l1 = height;
        if (c1 > width - 1) c1 = width - 1;
        if (c0 < 0) c0 = 0;
        if (l0 < 0) l0 = 0;
        // A rectangle wholly outside the image is a success that writes nothing and does not move
        // the current line.
        if (width <= 0 || c0 > c1 || l0 >= l1 || out1 == nullptr) return 0;

        // Every row buffer holds what the line reader writes into it: the
        // data type's line (at the file's or the view's width, whichever is
        // larger) and, for colour planes, a byte a pixel.
        const int64_t widest = std::max<int64_t>(width, h->xsize);
        // One-bit rows take whole 16-bit words: 17 pixels need 4 bytes.
        const int64_t packed = ((widest + 15) >> 4) * 2;
        const int64_t row_bytes = std::max({packed, line_bytes(h), widest * bpp, bands == 3 ? widest : int64_t{0}});
        if (row_bytes > (int64_t{1} << 31)) return RKL_RAISE(h, RKL_BADSIZE, "rkl_get_file_area");
        void *outs[3] = {out1, out2, out3};
        std::vector<unsigned char> rows[3];
        void *bufs[3] = {};
        try {
            for (int b = 0; b < 3; ++b) {
                // Bands without an output get no buffer, and the line reader is handed a null
                // pointer for them.
                if (outs[b] == nullptr || b >= bands) continue;
                rows[b].assign(static_cast<size_t>(row_bytes), 0);
                bufs[b] = rows[b].data();
            }
        } catch (const std::bad_alloc &) {
            return RKL_RAISE(h, RKL_MALLOC, "rkl_get_file_area");
        }
        unsigned char *dst[3] = {static_cast<unsigned char *>(out1), static_cast<unsigned char *>(out2),
                                 static_cast<unsigned char *>(out3)};
        // One seek serves the whole rectangle; the loop relies on each Getline going on to the
        // next line.
        h->Seek(h, l0);
        const int n = c1 - c0 + 1;
        for (int line = l0; line < l1; ++line) {
            if (h->Getline(h, bands, bufs) == 0) break;
            for (int b = 0; b < bands; ++b) {
                if (bufs[b] == nullptr || dst[b] == nullptr) continue;
                const unsigned char *src = rows[b].data();
                if (!binary) {
                    const size_t len = static_cast<size_t>(n) * static_cast<size_t>(bpp);
                    std::memcpy(dst[b], src + static_cast<size_t>(c0) * static_cast<size_t>(bpp), len);
                    dst[b] += len;
                } else if (c0 % 16 == 0) {
                    // The left edge falls on a word boundary, so whole words are copied: columns
                    // 16 to 40 take words 1 and 2, or 4 bytes. Bits to the right of the last
                    // column come along unchanged.
                    const size_t len = static_cast<size_t>(c1 / 16 - c0 / 16 + 1) * 2;
                    std::memcpy(dst[b], src + static_cast<size_t>(c0 / 16) * 2, len);
                    dst[b] += len;
                } else {
                    // Here the row has to be shifted bit by bit so that column c0 lands in the top
                    // bit. With c0 = 5 the first source mask is 0x0400 and the first target mask
                    // 0x8000. Unused bits at the end stay 0, unlike in the branch above.
                    const size_t words = (static_cast<size_t>(n) + 15) / 16;
                    std::vector<uint16_t> packed(words, 0);
                    for (int i = 0; i < n; ++i) {
                        const int c = c0 + i;
                        const uint16_t w = load16(src + static_cast<size_t>(c / 16) * 2);
                        if (w & (0x8000u >> (c % 16))) packed[static_cast<size_t>(i) / 16] |= static_cast<uint16_t>(0x8000u >> (i % 16));
                    }
                    for (size_t k = 0; k < words; ++k) store16(dst[b] + 2 * k, packed[k]);
                    dst[b] += 2 * words;
                }
            }
        }
        return 0;
    });
}

// ---- writing exports ----------------------------------------------------------

RKL_API int rkl_put_line(RFILE *h, void *buffer) {
    return put_call(h, [&] {
        void *bufs[1] = {buffer};
        return h->Putline(h, 1, bufs);
    });
}

RKL_API int rkl_put_line16(RFILE *h, void *buffer) {
    // Does not use put_call, so that refusing a multi-band type leaves cur_line where it was. Once
    // the write is attempted, the line advances as it does there.
    return call(h, nullptr, 1, [&] {
        if (is_three_band_type(h->dtype) || is_four_band_type(h->dtype))
            return RKL_RAISE(h, RKL_UNSUPPORTED, "16 bit put_line not allowed on multi-band data");
        void *bufs[1] = {buffer};
        const int r = write_header_before_lines(h) == 0 ? h->Putline16(h, 1, bufs) : 0;
        h->cur_line += 1;
        return r != 0 ? 0 : 1;
    });
}

RKL_API int rkl_put_rgb_line(RFILE *h, void *red, void *green, void *blue) {
    return put_call(h, [&] {
        void *bufs[3] = {red, green, blue};
        return h->Putline(h, 3, bufs);
    });
}

RKL_API int rkl_put_cmyk_line(RFILE *h, void *cyan, void *magenta, void *yellow, void *black) {
    return put_call(h, [&] {
        void *bufs[4] = {cyan, magenta, yellow, black};
        return h->Putline(h, 4, bufs);
    });
}

RKL_API int rkl_put_multiband_line(RFILE *h, int count, void **buffers) {
    return put_call(h, [&] {
        // The test is inside the slot, so a bad argument is met after the header has gone out and
        // still uses up a line.
        if (count <= 0 || buffers == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_put_multiband_line", 0);
        return h->Putline(h, count, buffers);
    });
}

RKL_API int rkl_put_interleaved_line(RFILE *h, void *pixels) {
    if (valid(h) && h->bits != 8) {
        rkl_int_error = RKL_UNSUP_IR;
        if (rkl_debug != 0) rkl_print_error(RKL_UNSUP_IR, __FILE__, __LINE__, "rkl_put_interleaved_line");
        return 1;
    }
    return call(h, nullptr, 1, [&] {
        if (write_header_before_lines(h) != 0) return 1;
        int r;
        if (h->bands == 1) {
            void *bufs[1] = {pixels};
            r = h->Putline(h, 1, bufs);
        } else {
            h->flags |= kFlagInterleaving;
            r = (h->flags & kFlagTiled) ? rkl_tile_put_interleaved(h, pixels) : h->Put_interleaved(h, pixels);
            h->flags &= ~kFlagInterleaving;
        }
        // Unlike put_call, a failed line is not counted here: cur_line stays, and the caller can
        // write the same line again.
        if (r == 0) return 1;
        h->cur_line += 1;
        return 0;
    });
}

RKL_API int rkl_put_rle_line(RFILE *h, void *runs, int *count) {
    return put_call(h, [&] {
        if (count == nullptr) return RKL_RAISE_R(h, RKL_BADVALUE, "rkl_put_rle_line", 0);
        // The size goes in through rle_size and is not copied back, in contrast to
        // rkl_get_rle_line.
        h->rle_size = *count;
        void *bufs[1] = {runs};
        return h->Putrleline(h, 1, bufs);
    });
}

// ---- random access ------------------------------------------------------------

RKL_API int rkl_randomize(RFILE *h) {
    return call(h, nullptr, 1, [&] {
        if (!readable(h)) return RKL_RAISE(h, RKL_NOTREADABLE, "rkl_randomize");
        // The stamp is taken before the index is built, so a file changed during the build will
        // look newer than its index.
        h->randomize_stamp = stamp_from_file_time(file_time(h));
        return h->Randomize(h);
    });
}

RKL_API int rkl_save_randomize(RFILE *h, RasterRandomizeRecord *out) {
    return call(h, nullptr, 1, [&] {
        if (out == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "rkl_save_randomize");
        if (h->flags & kFlagCatalog) return 0;
        out->stamp = h->randomize_stamp;
        // Ownership of the index passes to the record, and the handle forgets it so that it is not
        // freed twice. The pointer may be null; rkl_load_randomize then builds a new index.
        // Catalog files return earlier and leave the record as it was.
        out->index = h->line_index;
        h->line_index = nullptr;
        return 0;
    });
}

RKL_API int rkl_load_randomize(RFILE *h, RasterRandomizeRecord *record) {
    return call(h, nullptr, 1, [&] {
        if (record == nullptr) return RKL_RAISE(h, RKL_BADVALUE, "rkl_load_randomize");
        if (h->flags & kFlagCatalog) return 0;
        int result = 0;
        // For a memory image no time is known and this is 0, so a stored index with an ordinary
        // stamp is accepted.
        const int32_t current = stamp_from_file_time(file_time(h));
        if (h->line_index != nullptr) {
            // The handle has an index already and keeps it; the record's copy is surplus.
            std::free(record->index);
        } else if (record->stamp < current || record->index == nullptr) {
            // The file was written since the index was saved: build a new one.
            std::free(record->index);
            h->randomize_stamp = current;
            result = h->Randomize(h);
        } else {
            h->randomize_stamp = record->stamp;
            h->line_index = record->index;
        }
        // On all three paths the index has been freed or handed over to the handle, so the record
        // must let go of it. The record cannot be loaded a second time without a new build.
        record->index = nullptr;
        return result;
    });
}

}  // extern "C"
