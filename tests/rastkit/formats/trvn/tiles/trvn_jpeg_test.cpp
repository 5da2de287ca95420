// JPEG-compressed TRVN images and tiles (data types 30 to 32) through the
// library's exports, checked for quality against the source, and with
// libjpeg-turbo's djpeg / cjpeg as outside judges of the stored streams.
#include "tests/rastkit/codecs/jpeg/jpeg_test_util.h"
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

#include "rastkit/include/rastkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tiles_trvn_jpeg_test {

using rktest::Bytes;
using rktest::TempDir;
using namespace trvntest;

namespace {

// Returns what std::system gives, which is 0 when the command succeeded. Without TRVN_JPEG_ORACLE
// neither this nor djpeg has a caller, and maybe_unused keeps the compiler quiet about that.
[[maybe_unused]] int run(const std::string &command) { return std::system(command.c_str()); }

// The file names are fixed, so a second call in the same directory overwrites the first one's
// files; use the returned pixels, not out.pnm. A function that returns a value can't use ASSERT,
// so a failed decode still returns and callers check the sizes themselves. With -pnm, djpeg writes
// PGM for grey and PPM for colour, which is how bands becomes 1 or 3.
[[maybe_unused]] Bytes djpeg(const TempDir &dir, const Bytes &stream, int *width, int *height, int *bands) {
    const std::string in = dir.file("in.jpg"), out = dir.file("out.pnm");
    rktest::write_file(in, stream);
    EXPECT_EQ(run("djpeg -pnm -outfile '" + out + "' '" + in + "' 2>/dev/null"), 0);
    Bytes pixels;
    EXPECT_TRUE(jpegtest::parse_pnm(rktest::read_file(out), width, height, bands, &pixels));
    return pixels;
}

// Opens a file for writing and returns the handle, which the caller must close, or null if the
// open failed. A tile of 0 leaves the image untiled.
RFILE *create(const std::string &path, int dtype, int xs, int ys, int tile = 0) {
    RFILE *w = rkl_open_w(path.c_str());
    if (w == nullptr) return nullptr;
    int v = xs;
    rkl_set_hdr_data(w, 1, &v);
    v = ys;
    rkl_set_hdr_data(w, 2, &v);
    if (tile != 0) {
        v = tile;
        EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0) << std::hex << rkl_int_error;
    }
    // The type goes in last because setting it checks the sizes already stored: an untiled width
    // of 100 is refused for type 30, while 100 by 70 passes once a tile size is set.
    v = dtype;
    EXPECT_EQ(rkl_set_hdr_data(w, 3, &v), 0) << std::hex << rkl_int_error;
    return w;
}

// Header length H of a file.
size_t header_bytes(const Bytes &f) { return 2 * (rd16(f, 2) + 2); }

// Writes an untiled image (one band or three planes) line by line.
void write_image(const std::string &path, int dtype, int w, int h, const std::vector<Bytes> &planes) {
    // A failed ASSERT here ends just this helper; the calling test carries on.
    RFILE *f = create(path, dtype, w, h);
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < h; ++y) {
        const size_t at = static_cast<size_t>(y) * w;
        int r;
        // Three planes go out as one RGB line per row; otherwise planes[0] alone is written. The
        // const_casts are there because the put calls take non-const pointers.
        if (planes.size() == 3)
            r = rkl_put_rgb_line(f, const_cast<unsigned char *>(&planes[0][at]), const_cast<unsigned char *>(&planes[1][at]),
                                 const_cast<unsigned char *>(&planes[2][at]));
        else
            r = rkl_put_line(f, const_cast<unsigned char *>(&planes[0][at]));
        ASSERT_EQ(r, 0) << "line " << y << std::hex << " " << rkl_int_error;
    }
    // Errors at close are reported through rkl_int_error, so it is read after the call. An image
    // short of lines shows up only here.
    rkl_close(f);
    EXPECT_EQ(rkl_int_error, 0);
}

#ifndef TRVN_JPEG_ORACLE

TEST(TrvnJpeg, GreyImageRoundTripsAndCarriesItsPacket) {
    TempDir dir;
    const std::string path = dir.file("g.trv");
    const int W = 104, H = 64;
    const Bytes src = jpegtest::test_image(W, H, 1);
    write_image(path, 30, W, H, {src});
    const Bytes f = rktest::read_file(path);
    EXPECT_EQ(rd16(f, 4), 30u);
    // The JPEG packet in the packet area: type 2, subtype 12, words 32, quality 15.
    const size_t po = rd32(f, 540);
    // A zero offset would make the packet checks below read the start of the header instead.
    ASSERT_GT(po, 0u);
    EXPECT_EQ(rd16(f, po), 2u);
    EXPECT_EQ(rd16(f, po + 2), 12u);
    EXPECT_EQ(rd32(f, po + 4), 32u);
    EXPECT_EQ(rd16(f, po + 10), 15u);
    EXPECT_EQ(rd32(f, 544), 36u);
    // The image data is a JPEG stream.
    const size_t hb = header_bytes(f);
    // Guards the two reads below. FF D8 is the start-of-image marker that opens a JPEG stream.
    ASSERT_GT(f.size(), hb + 4);
    EXPECT_EQ(f[hb], 0xFF);
    EXPECT_EQ(f[hb + 1], 0xD8);

    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    int v = 0;
    rkl_get_hdr_data(r, 3, &v);
    EXPECT_EQ(v, 30);
    Bytes got(static_cast<size_t>(W * H));
    // Line 10 first, then from the start: the image is decoded once and kept.
    ASSERT_EQ(rkl_seek(r, 10), 0);
    // This row is written again by the full pass below, so here only the success of an
    // out-of-order read counts. The get calls take no line number: the handle keeps its position,
    // hence the seek back to 0.
    ASSERT_EQ(rkl_get_line(r, &got[10 * W]), 0) << std::hex << rkl_int_error;
    ASSERT_EQ(rkl_seek(r, 0), 0);
    for (int y = 0; y < H; ++y) ASSERT_EQ(rkl_get_line(r, &got[static_cast<size_t>(y * W)]), 0) << y;
    rkl_close(r);
    // JPEG is lossy, so the pixels are compared by PSNR and not for equality. With a peak of 255,
    // 35 dB means a mean squared error of about 20.6, or roughly 4.5 grey levels; 30 dB means
    // about 8 levels.
    EXPECT_GT(jpegtest::psnr(got, src), 35.0);
}

TEST(TrvnJpeg, ColourImageRoundTrips) {
    TempDir dir;
    const std::string path = dir.file("c.trv");
    const int W = 64, H = 48;
    const Bytes px = jpegtest::test_image(W, H, 3);
    std::vector<Bytes> planes = {jpegtest::plane_of(px, 3, 0), jpegtest::plane_of(px, 3, 1), jpegtest::plane_of(px, 3, 2)};
    write_image(path, 31, W, H, planes);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    std::vector<Bytes> got(3, Bytes(static_cast<size_t>(W * H)));
    for (int y = 0; y < H; ++y) {
        const size_t at = static_cast<size_t>(y * W);
        ASSERT_EQ(rkl_get_rgb_line(r, &got[0][at], &got[1][at], &got[2][at]), 0) << y << std::hex << " " << rkl_int_error;
    }
    rkl_close(r);
    // Each plane is judged alone, so swapped or damaged bands can't hide in an average over all
    // three.
    for (int k = 0; k < 3; ++k) EXPECT_GT(jpegtest::psnr(got[static_cast<size_t>(k)], planes[static_cast<size_t>(k)]), 30.0) << k;
}

TEST(TrvnJpeg, InterleavedColourLinesRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("il.trv");
    const int W = 48, H = 32;
    const Bytes px = jpegtest::test_image(W, H, 3);
    RFILE *w = create(path, 31, W, H);
    ASSERT_NE(w, nullptr);
    // One call carries a whole row of W * 3 = 144 bytes, with the three bands of a pixel side by
    // side.
    for (int y = 0; y < H; ++y)
        ASSERT_EQ(rkl_put_interleaved_line(w, const_cast<unsigned char *>(&px[static_cast<size_t>(y * W * 3)])), 0)
            << y << std::hex << " " << rkl_int_error;
    rkl_close(w);
    EXPECT_EQ(rkl_int_error, 0);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    Bytes got(px.size());
    for (int y = 0; y < H; ++y) ASSERT_EQ(rkl_get_interleaved_line(r, &got[static_cast<size_t>(y * W * 3)]), 0) << y;
    rkl_close(r);
    EXPECT_GT(jpegtest::psnr(got, px), 30.0);
}

TEST(TrvnJpeg, UntiledSizesMustBeMultiplesOf8) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("b.trv").c_str());
    ASSERT_NE(w, nullptr);
    int v = 100;
    rkl_set_hdr_data(w, 1, &v);
    v = 64;
    rkl_set_hdr_data(w, 2, &v);
    v = 30;
    // 100 is 12 * 8 + 4 and is refused, while 104 is 13 * 8 and passes below. The height of 64 is
    // valid throughout, so the width alone decides. The handle stays usable after the refusal.
    EXPECT_EQ(rkl_set_hdr_data(w, 3, &v), 1);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_BADFIELD));
    v = 104;
    rkl_set_hdr_data(w, 1, &v);
    v = 30;
    EXPECT_EQ(rkl_set_hdr_data(w, 3, &v), 0) << std::hex << rkl_int_error;
    rkl_close(w);
}

TEST(TrvnJpeg, ImageMissingItsLastLineIsReportedAtClose) {
    TempDir dir;
    const std::string path = dir.file("i.trv");
    RFILE *w = create(path, 30, 64, 64);
    ASSERT_NE(w, nullptr);
    Bytes line(64, 9);
    // 63 of 64 lines: every put succeeds, because the shortfall can't be known before close.
    for (int y = 0; y < 63; ++y) ASSERT_EQ(rkl_put_line(w, line.data()), 0);
    rkl_close(w);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_WRITEFAIL));
    // As before, the file holds no image data.
    const Bytes f = rktest::read_file(path);
    EXPECT_EQ(f.size(), header_bytes(f));
}

// create expects type 32 to be accepted as a header field, so the refusal comes later, from the
// codec.
TEST(TrvnJpeg, FourBandImagesAreRefusedByTheCodec) {
    TempDir dir;
    RFILE *w = create(dir.file("k.trv"), 32, 16, 8);
    ASSERT_NE(w, nullptr);
    Bytes line(16 * 4, 1);  // one line of 4-byte pixels
    int r = 0;
    // r keeps just the last call's result, since the codec runs when the eighth line completes the
    // image.
    for (int y = 0; y < 8; ++y) r = rkl_put_line(w, line.data());
    EXPECT_NE(r, 0);
    // Read this before closing, because close replaces the code with RKL_WRITEFAIL.
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_JPEGHW2)) << std::hex << rkl_int_error;
    // The image failed at its last line: close reports it too.
    rkl_close(w);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_WRITEFAIL));
}

// The raw image is 64 bytes, and one JPEG quantisation table alone has 64 entries, so the stream
// is larger than the pixels it stores. Space reckoned from the pixel count would be too small.
TEST(TrvnJpeg, SmallImagesHoldTheirStreamHeaders) {
    TempDir dir;
    const std::string path = dir.file("small.trv");
    const Bytes src = jpegtest::test_image(8, 8, 1);
    write_image(path, 30, 8, 8, {src});
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    Bytes got(64);
    for (int y = 0; y < 8; ++y) ASSERT_EQ(rkl_get_line(r, &got[static_cast<size_t>(8 * y)]), 0) << std::hex << rkl_int_error;
    rkl_close(r);
    EXPECT_GT(jpegtest::psnr(got, src), 30.0);
}

// 100 by 70 with 64-pixel tiles gives two columns and two rows. Neither size is a multiple of 8,
// which is allowed here because each coded block is a full 64 by 64.
TEST(TrvnJpeg, TiledImageRoundTripsWithEdgeTiles) {
    TempDir dir;
    const std::string path = dir.file("t.trv");
    const int W = 100, H = 70, T = 64;
    const Bytes src = jpegtest::test_image(W, H, 1);
    RFILE *w = create(path, 30, W, H, T);
    ASSERT_NE(w, nullptr);
    // Cuts tile t out of the image and pads it with zeros. The 2 in t % 2 and t / 2 is the column
    // count for this width. Tile 3 starts at (64, 64) and holds 36 by 6 real pixels.
    auto tile_of = [&](const Bytes &img, int t) {
        Bytes b(static_cast<size_t>(T * T), 0);
        const int x0 = (t % 2) * T, y0 = (t / 2) * T;
        for (int y = 0; y < T && y0 + y < H; ++y)
            for (int x = 0; x < T && x0 + x < W; ++x) b[static_cast<size_t>(y * T + x)] = img[static_cast<size_t>((y0 + y) * W + x0 + x)];
        return b;
    };
    // On a tiled file rkl_seek takes a tile number. Writing 3, 0, 2, 1 shows that tiles may arrive
    // in any order.
    for (int t : {3, 0, 2, 1}) {
        ASSERT_EQ(rkl_seek(w, t), 0);
        Bytes b = tile_of(src, t);
        ASSERT_EQ(rkl_put_tile(w, b.data()), 0) << t << std::hex << " " << rkl_int_error;
    }
    rkl_close(w);
    EXPECT_EQ(rkl_int_error, 0);
    const Bytes f = rktest::read_file(path);
    // A tiled file carries 65 in the main header's type field; the pixel type given to create sits
    // in the tile header, 18 bytes past the main one.
    EXPECT_EQ(rd16(f, 4), 65u);
    EXPECT_EQ(rd16(f, header_bytes(f) + 18), 30u);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    // No seek is needed: reading starts at tile 0 and each call moves on to the next. The
    // comparison includes the zero padding, so that has to survive as well.
    for (int t = 0; t < 4; ++t) {
        Bytes got(static_cast<size_t>(T * T));
        ASSERT_EQ(rkl_get_tile(r, got.data(), nullptr), 0) << t << std::hex << " " << rkl_int_error;
        EXPECT_GT(jpegtest::psnr(got, tile_of(src, t)), 30.0) << t;
    }
    Bytes line(W);
    ASSERT_EQ(rkl_seek(r, 0), 0);
    rkl_close(r);
}

TEST(TrvnJpeg, HostileJpegDataIsAnError) {
    TempDir dir;
    const std::string path = dir.file("h.trv");
    Bytes f = header(30, 16, 16);
    // The bytes begin 0, 37, 74, so there is no start-of-image marker. Opening still succeeds, as
    // the stream isn't decoded until a line is asked for.
    for (int i = 0; i < 100; ++i) f.push_back(static_cast<unsigned char>(i * 37));
    rktest::write_file(path, f);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    Bytes line(16);
    EXPECT_EQ(rkl_get_line(r, line.data()), 1);
    EXPECT_NE(rkl_int_error, 0);
    rkl_close(r);
    // No data at all.
    rktest::write_file(path, header(30, 16, 16));
    r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rkl_get_line(r, line.data()), 1);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_READFAIL));
    rkl_close(r);
}

TEST(TrvnJpeg, DeclaredSizesBeyondWhatTheStreamCanHoldAreRefusedBeforeAllocating) {
    TempDir dir;
    const std::string path = dir.file("w.trv");
    const int W = 104, H = 64;
    write_image(path, 30, W, H, {jpegtest::test_image(W, H, 1)});
    Bytes f = rktest::read_file(path);
    // Keeps the stored stream tiny next to the size claimed below.
    ASSERT_LT(f.size(), 16384u);
    // One altered width byte: 12.6 million pixels a line, 800 MB of decoded image.
    f[186] = 0xC0;
    rktest::write_file(path, f);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    const long before = rktest::peak_kib();
    Bytes line(static_cast<size_t>(W));
    ASSERT_EQ(rkl_seek(r, H - 1), 0);
    // The buffer holds 104 bytes, not the claimed width, so the refusal has to come before any row
    // is delivered.
    EXPECT_EQ(rkl_get_line(r, line.data()), 1);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_READFAIL));
    const long after = rktest::peak_kib();
    // The check is skipped if no peak figure is available. The 64 MiB limit is far below the 805
    // MB a full decode would need.
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 64L * 1024) << "KiB allocated for a " << f.size() << "-byte file";
    }
    rkl_close(r);
}

#else  // TRVN_JPEG_ORACLE: the outside judges, in the oracle-labelled executable

TEST(TrvnJpegOracle, DjpegDecodesStoredImagesAndTiles) {
    TempDir dir;
    const int W = 104, H = 64;
    const Bytes px = jpegtest::test_image(W, H, 3);
    std::vector<Bytes> planes = {jpegtest::plane_of(px, 3, 0), jpegtest::plane_of(px, 3, 1), jpegtest::plane_of(px, 3, 2)};
    const std::string path = dir.file("o.trv");
    write_image(path, 31, W, H, planes);
    const Bytes f = rktest::read_file(path);
    // In an untiled file the stream runs from the end of the header to the end of the file.
    const Bytes stream(f.begin() + static_cast<long>(header_bytes(f)), f.end());
    int w = 0, h = 0, b = 0;
    const Bytes theirs = djpeg(dir, stream, &w, &h, &b);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    ASSERT_EQ(b, 3);
    // PNM pixels are interleaved, so they compare directly with px and not with the planes.
    EXPECT_GT(jpegtest::psnr(theirs, px), 30.0);

    // A tile: its block taken through the directory.
    const std::string tpath = dir.file("ot.trv");
    // The image is exactly one tile, so the put needs no seek.
    RFILE *t = create(tpath, 30, 64, 64, 64);
    ASSERT_NE(t, nullptr);
    const Bytes grey = jpegtest::test_image(64, 64, 1);
    Bytes copy = grey;
    ASSERT_EQ(rkl_put_tile(t, copy.data()), 0) << std::hex << rkl_int_error;
    rkl_close(t);
    const Bytes tf = rktest::read_file(tpath);
    const size_t base = header_bytes(tf);
    // The first directory entry gives the block's offset and length. The offset counts from the
    // end of the main header, hence base + off; the check below keeps the copy inside the file.
    const size_t off = rd32(tf, base + 128), bytes = rd32(tf, base + 132);
    ASSERT_LE(base + off + bytes, tf.size());
    const Bytes block(tf.begin() + static_cast<long>(base + off), tf.begin() + static_cast<long>(base + off + bytes));
    const Bytes tile = djpeg(dir, block, &w, &h, &b);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(b, 1);
    EXPECT_GT(jpegtest::psnr(tile, grey), 35.0);
}

TEST(TrvnJpegOracle, CjpegStreamsDecodeThroughTheLinePath) {
    TempDir dir;
    const int W = 64, H = 40;
    const Bytes src = jpegtest::test_image(W, H, 1);
    rktest::write_file(dir.file("s.pgm"), jpegtest::pnm(src, W, H, 1));
    ASSERT_EQ(run("cjpeg -quality 90 -outfile '" + dir.file("s.jpg") + "' '" + dir.file("s.pgm") + "'"), 0);
    const Bytes stream = rktest::read_file(dir.file("s.jpg"));
    int w = 0, h = 0, b = 0;
    const Bytes theirs = djpeg(dir, stream, &w, &h, &b);
    const std::string path = dir.file("cj.trv");
    // The file is built by hand from a bare header and a stream that the library did not encode.
    rktest::write_file(path, cat(header(30, W, H), stream));
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    Bytes got(static_cast<size_t>(W * H));
    for (int y = 0; y < H; ++y) ASSERT_EQ(rkl_get_line(r, &got[static_cast<size_t>(y * W)]), 0) << y << std::hex << " " << rkl_int_error;
    rkl_close(r);
    // Two decoders of one stream should differ by little more than rounding, and 45 dB allows
    // about 1.4 levels. The limit against src is looser because it also includes the loss from
    // cjpeg's quality 90.
    EXPECT_GT(jpegtest::psnr(got, theirs), 45.0);
    EXPECT_GT(jpegtest::psnr(got, src), 35.0);
}

#endif  // TRVN_JPEG_ORACLE

}  // namespace

}  // namespace tiles_trvn_jpeg_test
