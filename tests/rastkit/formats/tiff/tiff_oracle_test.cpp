// TIFF files against libtiff: files we write read with libtiff to the same
// pixels (and pass tiffdump's and tiffinfo's view), files libtiff and tiffcp
// write read with us to the same pixels.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/rastkit/formats/tiff/tiff_test_util.h"

namespace tiff_oracle_test {

using namespace tifftest;
using tifftest::Guarded;

namespace {

// The file form of a layout's pixels: plane p (or all samples interleaved
// for chunky files) of row y as libtiff hands them out.
std::vector<uint8_t> stored_row(const Layout &l, int p, int y, bool chunky) {
    // Builds the expected bytes from plane_line() alone, without asking libtiff, so the same row
    // serves as the reference when reading and as the input when writing.
    const int bands = bands_of(l.dtype);
    // A bilevel line comes as 16-bit words with the leftmost pixels in the high byte, while the
    // file wants plain bytes from left to right. Even bytes therefore take the high half of word i
    // / 2 and odd bytes the low half, whatever the machine's byte order. A width of 67 gives 9
    // bytes, the last being the high half of the fifth word.
    if (l.dtype == 1) {
        const auto words = plane_line(l, 0, y);
        std::vector<uint8_t> out(static_cast<size_t>((l.width + 7) / 8));
        const auto *w = reinterpret_cast<const uint16_t *>(words.data());
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i & 1 ? w[i / 2] & 0xFF : w[i / 2] >> 8);
        return out;
    }
    // A separate plane, or the only band of an image, is already laid out as the file row, 16-bit
    // samples included, so it passes through unchanged.
    if (!chunky || bands == 1) return plane_line(l, p, y);
    std::vector<uint8_t> out(static_cast<size_t>(l.width * bands));
    for (int b = 0; b < bands; ++b) {
        const auto pl = plane_line(l, b, y);
        // Sample b of pixel x lands at x * bands + b, one byte a sample: with 3 bands, band 1 of
        // pixel 2 goes to byte 7.
        for (int x = 0; x < l.width; ++x) out[static_cast<size_t>(x * bands + b)] = pl[static_cast<size_t>(x)];
    }
    return out;
}

// Reads a whole image with libtiff (strips or tiles) and compares it with
// the layout; returns a description of the first difference or "".
std::string libtiff_differs(const std::string &path, const Layout &l) {
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return "libtiff cannot open";
    uint32_t w = 0, h = 0;
    uint16_t planar = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // The defaulted getter matters here: a file without the tag counts as chunky, as libtiff
    // itself treats it.
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    std::string diff;
    const int bands = bands_of(l.dtype);
    const bool chunky = planar == 1;
    const int planes = chunky ? 1 : bands;
    // A wrong size stops everything below, since each loop runs only while diff is empty. The
    // handle is still closed at the end.
    if (static_cast<int>(w) != l.width || static_cast<int>(h) != l.height) diff = "size";
    // For chunky files this covers all samples of a row, for separate planes just the one plane,
    // so the same arithmetic serves both.
    const tmsize_t row_bytes = TIFFScanlineSize(t);
    for (int p = 0; p < planes && diff.empty(); ++p) {
        // Each plane is gathered into one full image first, so that strips and tiles share the
        // comparison below. The extra byte keeps the buffer from being empty.
        std::vector<uint8_t> image(static_cast<size_t>(row_bytes) * h + 1, 0);
        if (TIFFIsTiled(t)) {
            uint32_t tw = 0, tl = 0;
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
            std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
            const tmsize_t trow = TIFFTileRowSize(t);
            for (uint32_t ty = 0; ty < h && diff.empty(); ty += tl) {
                for (uint32_t tx = 0; tx < w && diff.empty(); tx += tw) {
                    if (TIFFReadTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)) < 0) diff = "tile read";
                    // Byte offset of the tile's left edge in the row. For a chunky RGB row of 67
                    // pixels, row_bytes / w is 201 / 67 = 3, so the tile at x = 32 starts at byte
                    // 96. Bilevel rows pack 8 pixels to a byte instead.
                    const tmsize_t col = (l.dtype == 1 ? tx / 8 : static_cast<tmsize_t>(tx) * (row_bytes / w));
                    // Tiles are stored at full size even where they run past the right edge. In
                    // the 201-byte row above, the 32-pixel tile at x = 64 starts at byte 192 and
                    // gives only 9 of its 96 bytes. Copying all of them would spill into the next
                    // row.
                    const tmsize_t n = std::min<tmsize_t>(trow, row_bytes - col);
                    for (uint32_t r = 0; r < tl && ty + r < h; ++r)
                        std::memcpy(image.data() + (ty + r) * row_bytes + col, tile.data() + r * trow, static_cast<size_t>(n));
                }
            }
        } else {
            for (uint32_t y = 0; y < h && diff.empty(); ++y)
                if (TIFFReadScanline(t, image.data() + y * row_bytes, y, static_cast<uint16_t>(p)) < 0) diff = "scanline read";
        }
        for (int y = 0; y < l.height && diff.empty(); ++y) {
            auto want = stored_row(l, p, y, chunky);
            // The bits after the last pixel of a row carry no picture, so they are cleared in both
            // rows before comparing. A width of 67 leaves 3 pixels in the last byte, and 0xFF << 5
            // cut to a byte is 0xE0, which keeps just those.
            if (l.dtype == 1 && l.width % 8 != 0) want.back() &= static_cast<uint8_t>(0xFF << (8 - l.width % 8));
            std::vector<uint8_t> got(image.begin() + y * row_bytes, image.begin() + y * row_bytes + static_cast<long>(want.size()));
            if (l.dtype == 1 && l.width % 8 != 0) got.back() &= static_cast<uint8_t>(0xFF << (8 - l.width % 8));
            if (got != want) diff = "pixels differ at row " + std::to_string(y) + " plane " + std::to_string(p);
        }
    }
    TIFFClose(t);
    return diff;
}

// The layouts shared by both directions of the test: each pixel type with the compressions that
// suit it, in strips and in tiles, chunky and planar.
std::vector<Layout> table() {
    std::vector<Layout> v;
    for (int dtype : {1, 2, 3, 28, 69}) {
        // Compressions 2, 3 and 4 are the CCITT fax codings, which are defined for bilevel images
        // only. The other types get none (1), LZW (5) and PackBits (32773).
        std::vector<int> comps = dtype == 1 ? std::vector<int>{1, 2, 3, 4, 5, 32773} : std::vector<int>{1, 5, 32773};
        for (int c : comps)
            for (int tile : {0, 32})
                for (int planar : {1, 2}) {
                    // With a single band both planar settings describe the same arrangement of
                    // data, so one of them is enough.
                    if (planar == 2 && bands_of(dtype) == 1) continue;
                    Layout l;
                    l.dtype = dtype;
                    l.compression = c;
                    l.tile = tile;
                    l.planar = planar;
                    // Horizontal differencing goes with LZW here and works on whole samples of 8
                    // bits or more, so bilevel layouts stay without it.
                    l.predictor = c == 5 && dtype != 1 ? 2 : 1;
                    // 80 pixels are exactly five 16-bit words but not a whole number of 32-pixel
                    // tiles: the third tile column covers 64 to 95, so clipping at the right edge
                    // is still exercised.
                    if (dtype == 1 && tile != 0) l.width = 80;
                    v.push_back(l);
                }
    }
    return v;
}

// Returns what the command prints on standard output; a caller that wants the error output too
// adds 2>&1 itself. The exit status is dropped and a failed start gives an empty string, so
// callers must judge by the text.
std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Writes a layout with libtiff; mode "w" + "l" or "b" picks the byte order.
bool libtiff_write(const std::string &path, const Layout &l, const char *mode) {
    TIFF *t = TIFFOpen(path.c_str(), mode);
    if (t == nullptr) return false;
    const int bands = bands_of(l.dtype);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
    // The depth follows the layout type: 1 bit for type 1, 16 for type 3 and 8 for the others,
    // whose bands take one byte each.
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.dtype == 1 ? 1 : l.dtype == 3 ? 16 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, bands);
    // Bilevel images white-is-zero: the stored bits are then the set
    // (black) bits of the library's lines.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 bands == 3 ? PHOTOMETRIC_RGB
                 : bands == 4 ? PHOTOMETRIC_SEPARATED
                 : l.dtype == 1 ? PHOTOMETRIC_MINISWHITE
                                : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar == 2 ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    // The predictor tag belongs to the codec, and libtiff knows it only once the compression is
    // set, so this has to follow the line above.
    if (l.predictor == 2) TIFFSetField(t, TIFFTAG_PREDICTOR, 2);
    if (l.tile != 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile);
    } else {
        // Without a value in the layout, a new strip starts every 7 rows, so taller images also
        // test the step from one strip to the next.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rows_per_strip != 0 ? l.rows_per_strip : 7);
    }
    const bool chunky = l.planar == 1;
    const int planes = chunky ? 1 : bands;
    bool ok = true;
    if (l.tile == 0) {
        // Planes are the outer loop because libtiff encodes a strip in sequence: all rows of one
        // plane go out in order before the next plane starts.
        for (int p = 0; p < planes && ok; ++p)
            for (int y = 0; y < l.height && ok; ++y) {
                auto row = stored_row(l, p, y, chunky);
                if (l.dtype == 3 && (mode[1] == 'b')) {
                    // libtiff swaps 16-bit samples itself; hand it native values
                }
                ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(p)) >= 0;
            }
    } else {
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)), 0);
        const tmsize_t trow = TIFFTileRowSize(t);
        for (int p = 0; p < planes && ok; ++p)
            for (int ty = 0; ty < l.height && ok; ty += l.tile)
                for (int tx = 0; tx < l.width && ok; tx += l.tile) {
                    // The buffer is reused, so it is cleared for each tile. Otherwise the padding
                    // of an edge tile would hold pixels of the tile before.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int r = 0; r < l.tile && ty + r < l.height; ++r) {
                        const auto row = stored_row(l, p, ty + r, chunky);
                        // The mirror of the reading side: row.size() / width is the bytes per
                        // pixel, 2 for 16-bit grey or 3 for chunky RGB, and bilevel rows count 8
                        // pixels to a byte.
                        const size_t col = l.dtype == 1 ? static_cast<size_t>(tx / 8) : static_cast<size_t>(tx) * (row.size() / static_cast<size_t>(l.width));
                        // Stops at the end of the row for tiles that overhang the right edge; the
                        // rest of the tile row stays zero.
                        const size_t n = std::min<size_t>(static_cast<size_t>(trow), row.size() - col);
                        std::memcpy(tile.data() + r * trow, row.data() + col, n);
                    }
                    // The pixel position selects the tile, and the last argument the plane, which
                    // counts only for separate planes.
                    ok = TIFFWriteTile(t, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, static_cast<uint16_t>(p)) >= 0;
                }
    }
    // Closing flushes the last data and writes the directory, so the file can be read only after
    // this.
    TIFFClose(t);
    return ok;
}

// Sample `i` of a stored row of `bits`-bit samples as libtiff hands rows
// out (8-, 16- and 32-bit samples in the machine's order, other widths as a
// bit stream, most significant bit first).
uint32_t stored_sample(const uint8_t *row, int64_t i, int bits) {
    if (bits == 8) return row[i];
    if (bits == 16) return reinterpret_cast<const uint16_t *>(row)[i];
    if (bits == 32) return reinterpret_cast<const uint32_t *>(row)[i];
    uint32_t v = 0;
    // Collects the bits one by one for widths that may straddle bytes. With 12-bit samples, sample
    // 1 covers bits 12 to 23: the low half of byte 1, then all of byte 2. The result holds at most
    // 32 bits.
    for (int64_t b = i * bits; b < (i + 1) * bits; ++b) v = v << 1 | ((row[b >> 3] >> (7 - (b & 7))) & 1U);
    return v;
}

// The first image of a file as libtiff decodes it: every sample of every
// pixel, strips or tiles, chunky or planar.
struct Samples {
    // The tile sizes stay 0 for files in strips, which is how the test tells the two kinds apart.
    uint32_t width = 0, height = 0, tile_width = 0, tile_length = 0;
    uint16_t spp = 1, bits = 1;
    // Samples of one pixel lie next to each other, row by row, whether the file was chunky or
    // planar.
    std::vector<uint32_t> v;
    // No bounds are checked, so callers keep x, y and s inside the image. With a width of 10 and 3
    // samples, at(2, 1, 1) reads element (10 + 2) * 3 + 1 = 37.
    uint32_t at(uint32_t x, uint32_t y, int s) const { return v[(static_cast<size_t>(y) * width + x) * spp + static_cast<size_t>(s)]; }
};

// Returns false if the file does not open or at the first block that fails to decode. In the
// second case out is only partly filled, so it is to be used only after true.
bool libtiff_samples(const std::string &path, Samples &out) {
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return false;
    uint16_t planar = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &out.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &out.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    const bool tiled = TIFFIsTiled(t) != 0;
    if (tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &out.tile_width);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &out.tile_length);
    }
    out.v.assign(static_cast<size_t>(out.width) * out.height * out.spp, 0);
    // One of these two counts is always 1: separate planes are read one at a time with one sample
    // per pixel, chunky data in a single pass with all samples of a pixel together.
    const int planes = planar == PLANARCONFIG_SEPARATE ? out.spp : 1;
    const int per_pixel = planes == 1 ? out.spp : 1;
    bool ok = true;
    for (int p = 0; p < planes && ok; ++p) {
        // One block of rows (a strip row or a tile) at (x0, y0), `cols` wide.
        auto take = [&](const uint8_t *rows, tmsize_t row_bytes, uint32_t x0, uint32_t y0, uint32_t cols, uint32_t n) {
            // Rows and columns beyond the image are padding of edge tiles and are dropped here. In
            // p + s one term is always 0, so the sum is the sample's number in either arrangement.
            for (uint32_t r = 0; r < n && y0 + r < out.height; ++r)
                for (uint32_t c = 0; c < cols && x0 + c < out.width; ++c)
                    for (int s = 0; s < per_pixel; ++s)
                        out.v[(static_cast<size_t>(y0 + r) * out.width + x0 + c) * out.spp + static_cast<size_t>(p + s)] =
                            stored_sample(rows + r * row_bytes, int64_t{c} * per_pixel + s, out.bits);
        };
        if (tiled) {
            std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
            for (uint32_t ty = 0; ty < out.height && ok; ty += out.tile_length)
                for (uint32_t tx = 0; tx < out.width && ok; tx += out.tile_width) {
                    ok = TIFFReadTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)) >= 0;
                    // This runs even when the read has failed; the failure is kept in ok, which
                    // ends the loops and becomes the result.
                    take(tile.data(), TIFFTileRowSize(t), tx, ty, out.tile_width, out.tile_length);
                }
        } else {
            std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
            for (uint32_t y = 0; y < out.height && ok; ++y) {
                ok = TIFFReadScanline(t, row.data(), y, static_cast<uint16_t>(p)) >= 0;
                // Only one row is handed over, so the row stride is never needed and can be 0.
                take(row.data(), 0, 0, y, out.width, 1);
            }
        }
    }
    TIFFClose(t);
    return ok;
}

// A sample as the library's reads deliver it: one-sample images keep up to
// 32 bits (samples under 8 bits scaled up to 8); images of several samples
// a byte a sample, wider samples by their most significant 8 bits.
uint32_t delivered(uint32_t v, int bits, int spp) {
    // Small samples move to the top of the byte and the low bits stay zero: a 4-bit 15 becomes
    // 240, not 255. This applies to images of one sample and of several alike.
    if (bits < 8) return v << (8 - bits);
    // With several samples only the top byte survives: 16-bit 0xABCD gives 0xAB, and 12-bit 0xABC
    // also gives 0xAB. A single 12-bit sample falls through and keeps its value.
    if (spp > 1 && bits > 8) return v >> (bits - 8);
    return v;
}

// The index counts samples, not bytes, and the width has to match the type the library reported
// for the file.
uint32_t sample_in(const Guarded &b, size_t i, int bytes) { return bytes == 1 ? b[i] : bytes == 2 ? b.u16(i) : b.u32(i); }

}  // namespace

// Every peer-made seed of the TIFF fuzz corpus of 2 to 32 bits a sample
// and 1, 3 or 4 samples, read with the library line by line (every plane)
// and tile by tile into buffers of exactly the header's size, against the
// samples libtiff decodes.
TEST(TiffOracle, PeerSeedsOfEveryDepthReadToLibtiffsSamples) {
    // A null handler silences libtiff's warnings for the whole process; errors still go to their
    // own handler.
    TIFFSetWarningHandler(nullptr);
    const std::string dir = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/tiff/";
    int checked = 0;
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so sorting makes runs and their failure output
    // repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        if (name.rfind("peer-", 0) != 0 && name.rfind("repro-", 0) != 0) continue;
        Samples want;
        // The read comes first in the chain, so the fields of want are looked at only after it has
        // succeeded.
        if (!libtiff_samples(dir + name, want) || want.bits < 2 || want.spp == 2 || want.spp > 4) continue;
        uint16_t photometric = 0;
        {
            // Samples does not carry the photometric value, so the file is opened once more just
            // for this tag.
            TIFF *t = TIFFOpen((dir + name).c_str(), "r");
            TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFClose(t);
        }
        // The samples of a palette image are indices into a colour map, not intensities, and
        // delivered() has no rule for them.
        if (photometric == PHOTOMETRIC_PALETTE) continue;
        RFILE *h = rkl_open_r((dir + name).c_str());
        if (h == nullptr) continue;  // the codecs the library refuses
        SCOPED_TRACE(name);
        // Counted only after every skip above, so the minimum at the end speaks of files that were
        // really compared.
        ++checked;
        RasterStat st{};
        ASSERT_EQ(rkl_get_stat(h, &st), 0);
        // Bytes per delivered sample: 2 for type 3, 4 for type 4 and 1 for the rest. It sizes the
        // buffers and picks the accessor in sample_in().
        const int bytes = st.dtype == 3 ? 2 : st.dtype == 4 ? 4 : 1;
        // Images of several samples are reported with at most 8 bits, as they are delivered:
        // 16-bit RGB shows 8 and 4-bit RGB shows 4, while a single 12-bit sample stays at 12.
        EXPECT_EQ(st.bits, want.spp > 1 ? std::min<int>(want.bits, 8) : want.bits);
        const int spp = want.spp;
        std::vector<std::unique_ptr<Guarded>> planes;
        std::vector<void *> ptrs;
        for (int s = 0; s < spp; ++s) {
            // Each buffer is held through a pointer, so the addresses collected in ptrs stay valid
            // while the vector grows.
            planes.push_back(std::make_unique<Guarded>(static_cast<size_t>(want.width) * bytes));
            ptrs.push_back(planes.back()->data());
        }
        // An RGB line has three planes; a fourth (alpha) sample comes with
        // the interleaved lines and the tiles only.
        const int line_planes = photometric == PHOTOMETRIC_RGB ? std::min(3, spp) : spp;
        // Mismatches are counted and checked once per pass, so a bad file gives one failure with a
        // total instead of one for each sample.
        int wrong = 0;
        for (uint32_t y = 0; y < want.height; ++y) {
            ASSERT_EQ(rkl_get_multiband_line(h, spp, ptrs.data()), 0) << y << std::hex << " " << rkl_int_error;
            for (int s = 0; s < line_planes; ++s) {
                ASSERT_TRUE(planes[static_cast<size_t>(s)]->intact()) << "line " << y << " plane " << s;
                for (uint32_t x = 0; x < want.width; ++x)
                    wrong += sample_in(*planes[static_cast<size_t>(s)], x, bytes) != delivered(want.at(x, y, s), want.bits, spp);
            }
        }
        EXPECT_EQ(wrong, 0) << "line samples";
        // Deeper files of several samples come here too, since their reported depth is capped at
        // 8.
        if (spp > 1 && st.bits == 8) {
            Guarded pixels(static_cast<size_t>(want.width) * spp);
            // Lines are read in sequence and the pass above ended on the last one, so the handle
            // must go back to the first.
            rkl_rewind(h);
            wrong = 0;
            for (uint32_t y = 0; y < want.height; ++y) {
                ASSERT_EQ(rkl_get_interleaved_line(h, pixels.data()), 0) << y;
                ASSERT_TRUE(pixels.intact()) << "interleaved line " << y;
                for (uint32_t x = 0; x < want.width; ++x)
                    for (int s = 0; s < spp; ++s)
                        wrong += pixels[static_cast<size_t>(x) * spp + s] != delivered(want.at(x, y, s), want.bits, spp);
            }
            EXPECT_EQ(wrong, 0) << "interleaved samples";
        }
        if (want.tile_width != 0) {
            EXPECT_EQ(rkl_get_hdr_data(h, 100, &st.tile_width), 0);
            int tile_length = 0;
            EXPECT_EQ(rkl_get_hdr_data(h, 104, &tile_length), 0);
            EXPECT_EQ(static_cast<uint32_t>(st.tile_width), want.tile_width);
            EXPECT_EQ(static_cast<uint32_t>(tile_length), want.tile_length);
            // Rounded up so that partly filled edge tiles count: a width of 100 with 32-pixel
            // tiles gives 131 / 32 = 4 tiles across.
            const uint32_t across = (want.width + want.tile_width - 1) / want.tile_width;
            const uint32_t down = (want.height + want.tile_length - 1) / want.tile_length;
            std::vector<std::unique_ptr<Guarded>> tiles;
            std::vector<void *> tptrs;
            for (int s = 0; s < spp; ++s) {
                // Tiles are delivered at full size even at the edges, so the buffer follows the
                // tile's dimensions and not the part inside the image.
                tiles.push_back(std::make_unique<Guarded>(static_cast<size_t>(want.tile_width) * want.tile_length * bytes));
                tptrs.push_back(tiles.back()->data());
            }
            wrong = 0;
            for (uint32_t k = 0; k < across * down; ++k) {
                int result = 0;
                // The seek position is a tile number here, counted from left to right and then
                // down.
                ASSERT_EQ(rkl_seek(h, static_cast<int>(k)), 0);
                ASSERT_EQ(rkl_get_multiband_tile(h, spp, tptrs.data(), &result), 0) << "tile " << k;
                // Turns the tile number back into its top left pixel: with 4 tiles across, tile 5
                // is column 1 of row 1, so with 32-pixel-wide tiles x0 is 32 and y0 one tile
                // length.
                const uint32_t x0 = (k % across) * want.tile_width, y0 = (k / across) * want.tile_length;
                for (int s = 0; s < spp; ++s) {
                    ASSERT_TRUE(tiles[static_cast<size_t>(s)]->intact()) << "tile " << k << " plane " << s;
                    // Only pixels inside the image are compared, because padding has no
                    // counterpart in want. The index still steps by the full tile width.
                    for (uint32_t r = 0; r < want.tile_length && y0 + r < want.height; ++r)
                        for (uint32_t c = 0; c < want.tile_width && x0 + c < want.width; ++c)
                            wrong += sample_in(*tiles[static_cast<size_t>(s)], static_cast<size_t>(r) * want.tile_width + c, bytes) !=
                                     delivered(want.at(x0 + c, y0 + r, s), want.bits, spp);
                }
            }
            EXPECT_EQ(wrong, 0) << "tile samples";
        }
        rkl_close(h);
    }
    // Without this floor the test would pass on an empty corpus, or if the library refused every
    // file.
    EXPECT_GE(checked, 15);
}

TEST(TiffOracle, OurFilesReadWithLibtiffToTheSamePixels) {
    rktest::TempDir dir;
    TIFFSetWarningHandler(nullptr);
    for (const Layout &l : table()) {
        const std::string path = dir.file("ours.tif");
        // All layouts share one path, each write replacing the last. A failed write ends the test,
        // while a pixel difference lets the remaining layouts run.
        ASSERT_EQ(write_image(path, l), 0) << l.name();
        EXPECT_EQ(libtiff_differs(path, l), "") << l.name();
    }
}

TEST(TiffOracle, LibtiffFilesReadWithUsToTheSamePixels) {
    rktest::TempDir dir;
    TIFFSetWarningHandler(nullptr);
    // Whatever the machine's own byte order, one of the two modes is foreign to it, so swapped
    // 16-bit samples and tags are always covered.
    for (const char *mode : {"wl", "wb"}) {
        for (Layout l : table()) {
            if (l.dtype == 1 && l.tile != 0) continue;  // binary tiles: line access needs whole words
            const std::string path = dir.file("theirs.tif");
            ASSERT_TRUE(libtiff_write(path, l, mode)) << l.name() << " " << mode;
            // first_bad_line() gives -1 when no line differs.
            EXPECT_EQ(first_bad_line(path, l), -1) << l.name() << " " << mode;
        }
    }
}

TEST(TiffOracle, TiffcpVariantsReadWithUsToTheSamePixels) {
    rktest::TempDir dir;
    const std::string src = dir.file("src.tif");
    struct Case {
        // Most cases name only a type and options and take the defaults below. The default width
        // of 67 is a multiple of neither 8 nor 16, so bilevel rows end inside a byte and inside a
        // word.
        int dtype;
        const char *options;
        const char *tool = "tiffcp";
        int width = 67;
    };
    // Fax files of every coding, in one strip, in strips of a few rows and
    // in tiles, of libtiff and of ImageMagick (its Group 3 pads its lines to
    // whole bytes).  The tiled ones are as wide as whole tiles: a line read
    // from tiles carries the tile's padding pixels in its last word.
    const Case cases[] = {
        {2, "-c none"}, {2, "-c packbits"}, {2, "-c lzw:2"}, {2, "-c lzw -t -w 16 -l 16"}, {2, "-r 5"},
        {2, "-B"}, {3, "-c lzw:2"}, {3, "-B -c lzw:2"}, {28, "-p separate"}, {28, "-c lzw:2 -p separate -t -w 32 -l 16"},
        {28, "-B -c packbits"}, {69, "-c lzw:2"}, {1, "-c g3"}, {1, "-c g3:2d"}, {1, "-c g4"}, {1, "-c g4 -f lsb2msb"},
        {1, "-c g3 -f lsb2msb -r 9"}, {1, "-c packbits -B"}, {1, "-c none -r 1"},
        {1, "-c g3 -r 100000"}, {1, "-c g3:2d -r 7"}, {1, "-c g4 -r 100000"}, {1, "-c g3 -t -w 16 -l 16", "tiffcp", 64},
        {1, "-c g3:2d -t -w 32 -l 32", "tiffcp", 64}, {1, "-c g4 -t -w 16 -l 16", "tiffcp", 64},
        {1, "-c g4 -t -w 32 -l 1024", "tiffcp", 64},
        {1, "-compress Group4", "convert"}, {1, "-compress Fax", "convert"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << " " << c.options);
        Layout l;
        l.dtype = c.dtype;
        l.width = c.width;
        // The source is written anew for each case, and the same layout later serves as the
        // expectation, since the options change how pixels are stored and not what they are.
        ASSERT_EQ(write_image(src, l), 0);
        const std::string out = dir.file("cp.tif");
        // Clears the output of the case before, so that an old file cannot be taken for the new
        // result.
        std::remove(out.c_str());
        // Only the other tools are optional. tiffcp is not looked up, so its absence fails the
        // test at the command below.
        if (std::string(c.tool) != "tiffcp" && std::system(("command -v " + std::string(c.tool) + " >/dev/null").c_str()) != 0) {
            std::printf("%s is not installed: case skipped\n", c.tool);
            continue;
        }
        ASSERT_EQ(std::system((std::string(c.tool) + " " + c.options + " " + src + " " + out + " 2>/dev/null").c_str()), 0);
        EXPECT_EQ(first_bad_line(out, l), -1);
    }
}

TEST(TiffOracle, TiffdumpShowsSortedTagsAndEvenOffsets) {
    rktest::TempDir dir;
    const std::string path = dir.file("dump.tif");
    Layout l;
    l.dtype = 28;
    l.compression = 5;
    l.predictor = 2;
    l.height = 90;
    ASSERT_EQ(write_image(path, l), 0);
    const std::string dump = run("tiffdump " + path);
    // A classic TIFF header is 8 bytes long, so this requires the first directory to follow it
    // directly, ahead of the pixel data.
    ASSERT_NE(dump.find("Directory 0: offset 8 "), std::string::npos) << dump;
    int last = 0;
    size_t pos = 0;
    // Each tag line of the dump starts with a name and the tag number in brackets, then the type
    // with its own number. Only the first bracket of a line is read, as the end of the loop jumps
    // to the next line.
    while ((pos = dump.find(" (", pos)) != std::string::npos) {
        const size_t open = dump.rfind('\n', pos);
        // Skips the blank and the bracket; atoi() then stops at the closing bracket.
        const int tag = std::atoi(dump.c_str() + pos + 2);
        // The bracket must close on its own line and hold a number above 250. That drops the
        // directory heading, whose hexadecimal offset reads as 0.
        if (open != std::string::npos && dump.find(')', pos) < dump.find('\n', pos) && tag > 250) {
            // Strictly greater, so a repeated tag fails as well as one out of order.
            EXPECT_GT(tag, last) << dump;
            last = tag;
        }
        pos = dump.find('\n', pos);
        if (pos == std::string::npos) break;
    }
    // every strip offset even
    TIFF *t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // libtiff owns this array and keeps it until the file is closed, so it is not freed here. The
    // entries are 64 bits wide even for classic files.
    uint64_t *offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) EXPECT_EQ(offsets[s] % 2, 0u);
    EXPECT_EQ(TIFFCurrentDirOffset(t) % 2, 0u);
    TIFFClose(t);
}

TEST(TiffOracle, OverviewsAndImagesBothWays) {
    rktest::TempDir dir;
    TIFFSetWarningHandler(nullptr);
    Layout full;
    full.width = 64;
    full.height = 40;
    auto reduced = [&](int k) {
        // Each step halves both sides again: 64 by 40 gives 32 by 20 for k = 0 and 16 by 10 for k
        // = 1.
        Layout o = full;
        o.width = full.width >> (k + 1);
        o.height = full.height >> (k + 1);
        return o;
    };
    // reduced-resolution directories made through libtiff's API
    const std::string theirs = dir.file("theirs_ov.tif");
    {
        TIFF *t = TIFFOpen(theirs.c_str(), "w");
        ASSERT_NE(t, nullptr);
        // Starts at -1 so that the full image becomes the first directory, with the two reduced
        // ones after it.
        for (int k = -1; k < 2; ++k) {
            const Layout l = k < 0 ? full : reduced(k);
            // All tags are set in every round, because writing a directory leaves libtiff with a
            // fresh, empty one.
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, k < 0 ? 0 : FILETYPE_REDUCEDIMAGE);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
            for (int y = 0; y < l.height; ++y) {
                auto row = plane_line(l, 0, y);
                ASSERT_GE(TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0), 0);
            }
            TIFFWriteDirectory(t);
        }
        TIFFClose(t);
    }
    RFILE *h = rkl_open_r(theirs.c_str());
    ASSERT_NE(h, nullptr);
    int count = 0;
    ASSERT_EQ(rkl_get_hdr_data(h, 200, &count), 0);
    // The full image is not counted: three directories make two overviews.
    EXPECT_EQ(count, 2);
    for (int k = 0; k < 2; ++k) {
        // Selecting an overview also starts its lines from the top, so the loop below reads from
        // row 0 without a seek.
        ASSERT_EQ(rkl_set_active_ov(h, k), 0);
        const Layout o = reduced(k);
        std::vector<uint8_t> line(static_cast<size_t>(o.width));
        for (int y = 0; y < o.height; ++y) {
            ASSERT_EQ(rkl_get_line(h, line.data()), 0);
            EXPECT_EQ(line, plane_line(o, 0, y)) << k << " " << y;
        }
    }
    rkl_close(h);

    // ours: tiffinfo lists the reduced-resolution directories
    const std::string ours = dir.file("ours_ov.tif");
    // Set before the file is opened for writing. It stays in scope to the end of the test, so the
    // files written further down come under it too.
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *w = rkl_open_w(ours.c_str());
    ASSERT_NE(w, nullptr);
    set(w, 1, full.width);
    set(w, 2, full.height);
    set(w, 3, 2);
    set(w, 501, 5);
    set(w, 200, 2);
    for (int y = 0; y < full.height; ++y) ASSERT_EQ(rkl_put_line(w, plane_line(full, 0, y).data()), 0);
    for (int k = 0; k < 2; ++k) {
        // The full image's lines are all written by now. Each overview is selected first, then
        // given its own size, and only then gets its lines.
        ASSERT_EQ(rkl_set_active_ov(w, k), 0);
        const Layout o = reduced(k);
        set(w, 1, o.width);
        set(w, 2, o.height);
        for (int y = 0; y < o.height; ++y) ASSERT_EQ(rkl_put_line(w, plane_line(o, 0, y).data()), 0);
    }
    // The file has to be closed before tiffinfo and libtiff look at it.
    rkl_close(w);
    const std::string info = run("tiffinfo " + ours + " 2>&1");
    size_t reduced_dirs = 0;
    // The search resumes one character after each hit, so the same match is not counted twice.
    for (size_t p = 0; (p = info.find("reduced-resolution image", p)) != std::string::npos; ++p) ++reduced_dirs;
    EXPECT_EQ(reduced_dirs, 2u) << info;
    // libtiff opens a file at its first directory, so this also shows that the full image comes
    // before its overviews.
    EXPECT_EQ(libtiff_differs(ours, full), "");

    // several inputs through tiffcp: image 1 is the second input
    const std::string a = dir.file("a.tif"), b = dir.file("b.tif"), both = dir.file("both.tif");
    // The second image differs in width, height and type, so mixing it up with the first cannot go
    // unnoticed.
    Layout second = full;
    second.width = 33;
    second.height = 7;
    second.dtype = 28;
    ASSERT_EQ(write_image(a, full), 0);
    ASSERT_EQ(write_image(b, second), 0);
    ASSERT_EQ(std::system(("tiffcp -c lzw " + a + " " + b + " " + both + " 2>/dev/null").c_str()), 0);
    h = rkl_open_r(both.c_str());
    ASSERT_NE(h, nullptr);
    int images = 0;
    ASSERT_EQ(rkl_get_hdr_data(h, 402, &images), 0);
    EXPECT_EQ(images, 2);
    // Images count from 0, so 1 selects the second input of tiffcp.
    ASSERT_EQ(rkl_set_active_image(h, 1), 0);
    // The buffers are larger than the 33 pixels of a line, and only those 33 bytes are compared.
    std::vector<uint8_t> r(64), g(64), bl(64);
    for (int y = 0; y < second.height; ++y) {
        ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), bl.data()), 0);
        // Red is plane 0 and blue plane 2, so checking both ends would reveal a reversed channel
        // order.
        EXPECT_EQ(0, std::memcmp(r.data(), plane_line(second, 0, y).data(), 33));
        EXPECT_EQ(0, std::memcmp(bl.data(), plane_line(second, 2, y).data(), 33));
    }
    rkl_close(h);
    const std::string info2 = run("tiffinfo " + both + " 2>&1");
    EXPECT_NE(info2.find("Image Width: 33"), std::string::npos);
}

}  // namespace tiff_oracle_test
