// TIFF reads into caller buffers of exactly the size the header data
// promise: the data type and bits a handle reports are what every line,
// plane, interleaved, 16-bit, run-length, rectangle, view and tile read
// writes, and the tile sides it reports are the tiles a tile read fills.
// The fixtures are the TIFF fuzz seeds (peer-made files of every sample
// depth, sample count, planar layout, byte order and codec, and hostile
// files); every buffer is followed by a guard that must stay untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/support/line_sizes.h"
#include "tests/rastkit/formats/tiff/tiff_test_util.h"

namespace tiff_exact_test {

using tifftest::Guarded;

namespace {

std::string seed(const std::string &name) { return std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/tiff/" + name; }

int hdr(RFILE *h, int id) {
    int v = -1;
    return rkl_get_hdr_data(h, id, &v) == 0 ? v : -1;
}

// Bytes one sample of the data type takes in a line (0 for bilevel data).
int sample_bytes(int dtype) {
    if (fuzzsupport::binary_dtype(dtype)) return 0;
    return static_cast<int>(fuzzsupport::band_bytes(dtype, 1));
}

// Reads everything a caller can read of the active image, each buffer of
// exactly its documented size with a guard; appends what went wrong.
class Sweep {
public:
    Sweep(RFILE *h, std::string where) : h_(h), where_(std::move(where)) {}
    std::vector<std::string> problems;

    void run() {
        RasterStat st{};
        if (rkl_get_stat(h_, &st) != 0 || st.xsize <= 0 || st.ysize <= 0) return;
        header(st);
        if (st.xsize > 4096) return;
        lines(st);
        views(st);
        tiles(st);
    }

private:
    // Each fault once per image.
    void note(const std::string &what) {
        const std::string text = where_ + ": " + what;
        if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(text);
    }
    template <class Read>
    void check(const char *what, std::vector<Guarded *> bufs, Read read) {
        read();
        for (size_t i = 0; i < bufs.size(); ++i)
            if (!bufs[i]->intact()) note(std::string(what) + " wrote past buffer " + std::to_string(i));
    }

    void header(const RasterStat &st) {
        const int bits = hdr(h_, 507);
        if (bits != st.bits) note("bits " + std::to_string(bits) + " but status bits " + std::to_string(st.bits));
        const int sb = sample_bytes(st.dtype);
        if (sb == 0 && bits != 1) note("bilevel type with " + std::to_string(bits) + " bits");
        if (sb > 0 && bits > 8 * sb)
            note("type " + std::to_string(st.dtype) + " carries " + std::to_string(8 * sb) + " bits, header says " +
                 std::to_string(bits));
        if (st.tile_width > 0 && (hdr(h_, 100) != st.tile_width || hdr(h_, 104) <= 0))
            note("tile sides " + std::to_string(hdr(h_, 100)) + " x " + std::to_string(hdr(h_, 104)));
    }

    void lines(const RasterStat &st) {
        const size_t line = static_cast<size_t>(fuzzsupport::line_bytes(st));
        const size_t plane = static_cast<size_t>(fuzzsupport::plane_line_bytes(st));
        const int n = std::min(st.ysize, 256);
        const int bands = std::clamp(st.bands, 1, 4);
        Guarded a(line), p0(plane), p1(plane), p2(plane), p3(plane);
        Guarded inter(static_cast<size_t>(fuzzsupport::interleaved_bytes(h_, st)));
        Guarded w16(static_cast<size_t>(fuzzsupport::line16_bytes(st)));
        Guarded runs(static_cast<size_t>(st.xsize) * 4 + 8);
        void *planes[4] = {p0.data(), p1.data(), p2.data(), p3.data()};
        const std::vector<Guarded *> all = {&p0, &p1, &p2, &p3};
        auto pass = [&](const char *what, std::vector<Guarded *> bufs, auto read) {
            rkl_rewind(h_);
            for (int y = 0; y < n; ++y) check(what, bufs, read);
        };
        pass("line", {&a}, [&] { rkl_get_line(h_, a.data()); });
        pass("rgb line", all, [&] { rkl_get_rgb_line(h_, p0.data(), p1.data(), p2.data()); });
        pass("cmyk line", all, [&] { rkl_get_cmyk_line(h_, p0.data(), p1.data(), p2.data(), p3.data()); });
        pass("multiband line", all, [&] { rkl_get_multiband_line(h_, bands, planes); });
        pass("interleaved line", {&inter}, [&] { rkl_get_interleaved_line(h_, inter.data()); });
        pass("16-bit line", {&w16}, [&] { rkl_get_line16(h_, w16.data()); });
        pass("run line", {&runs}, [&] {
            int size = static_cast<int>(runs.size());
            rkl_get_rle_line(h_, runs.data(), &size);
        });
        const int w = std::min(st.xsize, 40), lines = std::min(st.ysize, 6);
        const size_t area = static_cast<size_t>(fuzzsupport::area_bytes(st.dtype, w, lines));
        Guarded r0(area), r1(area), r2(area);
        check("rectangle", {&r0, &r1, &r2}, [&] { rkl_get_file_area(h_, 0, 0, w - 1, lines, r0.data(), nullptr, nullptr); });
        check("rectangle in three planes", {&r0, &r1, &r2},
              [&] { rkl_get_file_area(h_, 0, 0, w - 1, lines, r0.data(), r1.data(), r2.data()); });
    }

    // Resampled views (one band and three) of half the size.
    void views(const RasterStat &st) {
        if (st.ysize > 1024) return;
        const int vw = st.xsize / 2 + 1, vh = st.ysize / 2 + 1;
        const size_t bytes = static_cast<size_t>(fuzzsupport::plane_bytes(st.dtype, vw));
        Guarded a(bytes), b(bytes), c(bytes);
        for (int three = 0; three < 2; ++three) {
            rkl_rewind(h_);
            const int set = three ? rkl_squetch_rgb_line(h_, vw, vh) : rkl_squetch_line(h_, vw, vh);
            if (set != 0) continue;
            for (int y = 0; y < vh; ++y) {
                if (three) check("view rgb line", {&a, &b, &c}, [&] { rkl_get_rgb_line(h_, a.data(), b.data(), c.data()); });
                else check("view line", {&a}, [&] { rkl_get_line(h_, a.data()); });
            }
            rkl_squetch_line(h_, st.xsize, st.ysize);
        }
        rkl_rewind(h_);
    }

    void tiles(const RasterStat &st) {
        const int tw = hdr(h_, 100), th = hdr(h_, 104);
        if (tw <= 0 || th <= 0 || tw > 1024 || th > 1024) return;
        const size_t one = static_cast<size_t>(fuzzsupport::tile_bytes(st.dtype, tw, th));
        const int bands = std::clamp(st.bands, 1, 4);
        int four = 0;
        rkl_get_hdr_data(h_, 35, &four);
        const size_t pixel = four != 0 ? 4 : static_cast<size_t>(bands);
        Guarded t0(one), t1(one), t2(one), t3(one), inter(one * pixel);
        Guarded t16(static_cast<size_t>(fuzzsupport::tile16_bytes(tw, th)));
        void *planes[4] = {t0.data(), t1.data(), t2.data(), t3.data()};
        const std::vector<Guarded *> all = {&t0, &t1, &t2, &t3};
        const int64_t count = std::min<int64_t>(int64_t{st.tiles_across} * st.tiles_down, 64);
        for (int64_t t = 0; t < count; ++t) {
            int result = 0;
            auto at = [&](auto read) {
                rkl_seek(h_, static_cast<int>(t));
                read();
            };
            at([&] { check("tile", {&t0}, [&] { rkl_get_tile(h_, t0.data(), &result); }); });
            at([&] { check("rgb tile", all, [&] { rkl_get_rgb_tile(h_, t0.data(), t1.data(), t2.data(), &result); }); });
            at([&] {
                check("cmyk tile", all, [&] { rkl_get_cmyk_tile(h_, t0.data(), t1.data(), t2.data(), t3.data(), &result); });
            });
            at([&] { check("multiband tile", all, [&] { rkl_get_multiband_tile(h_, bands, planes, &result); }); });
            at([&] { check("interleaved tile", {&inter}, [&] { rkl_get_interleaved_tile(h_, inter.data()); }); });
            at([&] { check("16-bit tile", {&t16}, [&] { rkl_get_tile16(h_, t16.data(), &result); }); });
        }
        // The first row of tiles as one block, the caller's lines exactly
        // the tiles across.
        const int64_t across = std::min<int64_t>(st.tiles_across, 8);
        const int64_t block_line = across * static_cast<int64_t>(one / static_cast<size_t>(th));
        Guarded b0(static_cast<size_t>(block_line * th)), b1(b0.size()), b2(b0.size());
        rkl_seek(h_, 0);
        check("tile block", {&b0, &b1, &b2}, [&] {
            rkl_get_rgb_tile_block(h_, b0.data(), b1.data(), b2.data(), static_cast<int>(block_line), static_cast<int>(across), 1);
        });
        rkl_rewind(h_);
    }

    RFILE *h_;
    std::string where_;
};

std::vector<std::string> sweep_file(const std::string &path) {
    std::vector<std::string> problems;
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) return problems;
    const std::string name = std::filesystem::path(path).filename().string();
    auto run = [&](const std::string &where) {
        Sweep s(h, where);
        s.run();
        problems.insert(problems.end(), s.problems.begin(), s.problems.end());
    };
    run(name);
    const int overviews = hdr(h, 200);
    for (int ov = 0; ov < overviews && ov < 3; ++ov)
        if (rkl_set_active_ov(h, ov) == 0) run(name + " overview " + std::to_string(ov));
    rkl_set_active_ov(h, -1);
    for (int image = 1; image < 4; ++image)
        if (rkl_set_active_image(h, image) == 0) run(name + " image " + std::to_string(image));
    rkl_close(h);
    return problems;
}

}  // namespace

// ImageMagick's 3 x 1 red picture of 16 bits a sample: the data type of
// three bands of one byte each, 8 bits a sample, and every read delivers
// the samples' high bytes into buffers of three bytes.
TEST(TiffExact, SixteenBitRgbIsReadAsTheThreeByteBandsItsTypePromises) {
    RFILE *h = rkl_open_r(seed("repro-rgb16-line-overflow.tif").c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    RasterStat st{};
    ASSERT_EQ(rkl_get_stat(h, &st), 0);
    EXPECT_EQ(st.dtype, 28);
    EXPECT_EQ(st.bands, 3);
    EXPECT_EQ(st.bits, 8);
    EXPECT_EQ(hdr(h, 507), 8);
    EXPECT_EQ(hdr(h, 403), 0);
    EXPECT_EQ(hdr(h, 22), 0);
    EXPECT_EQ(hdr(h, 23), 255);
    Guarded line(3), r(3), g(3), b(3), pixels(9);
    ASSERT_EQ(rkl_get_line(h, line.data()), 0) << std::hex << rkl_int_error;
    EXPECT_TRUE(line.intact());
    EXPECT_EQ(std::vector<uint8_t>(line.data(), line.data() + 3), std::vector<uint8_t>(3, 255));
    rkl_rewind(h);
    ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0) << std::hex << rkl_int_error;
    EXPECT_TRUE(r.intact() && g.intact() && b.intact());
    for (size_t x = 0; x < 3; ++x) {
        EXPECT_EQ(r[x], 255);
        EXPECT_EQ(g[x], 0);
        EXPECT_EQ(b[x], 0);
    }
    rkl_rewind(h);
    ASSERT_EQ(rkl_get_interleaved_line(h, pixels.data()), 0) << std::hex << rkl_int_error;
    EXPECT_TRUE(pixels.intact());
    EXPECT_EQ(std::vector<uint8_t>(pixels.data(), pixels.data() + 9), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 0, 0}));
    rkl_close(h);
}

// tiffcp's 20 x 40 grey picture in tiles of 16 x 32: the tile height query
// answers 32, and each tile read fills 32 rows of 16 bytes, the picture's
// rows (ImageMagick's values: every row one grey level) where it lies.
TEST(TiffExact, TileHeightQueryGivesTheTilesThatTileReadsFill) {
    static const uint8_t kRowGrey[40] = {255, 248, 241, 235, 228, 222, 215, 209, 202, 196, 189, 183, 176, 170,
                                         163, 156, 150, 143, 137, 130, 124, 117, 111, 104, 98,  91,  85,  78,
                                         71,  65,  58,  52,  45,  39,  32,  26,  19,  13,  6,   0};
    RFILE *h = rkl_open_r(seed("repro-tile-height-zero.tif").c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    EXPECT_EQ(hdr(h, 100), 16);
    EXPECT_EQ(hdr(h, 104), 32);
    EXPECT_EQ(hdr(h, 101), 2);
    EXPECT_EQ(hdr(h, 102), 2);
    for (int t = 0; t < 4; ++t) {
        Guarded tile(16 * 32);
        int result = 0;
        ASSERT_EQ(rkl_seek(h, t), 0);
        ASSERT_EQ(rkl_get_tile(h, tile.data(), &result), 0) << t << std::hex << " " << rkl_int_error;
        EXPECT_TRUE(tile.intact()) << "tile " << t;
        const int x0 = (t % 2) * 16, y0 = (t / 2) * 32;
        for (int r = 0; r < 32 && y0 + r < 40; ++r)
            for (int c = 0; c < 16 && x0 + c < 20; ++c)
                ASSERT_EQ(tile[static_cast<size_t>(r * 16 + c)], kRowGrey[y0 + r]) << "tile " << t << " row " << r << " column " << c;
    }
    // The lines, served by the same tiles, and the whole image as a block.
    rkl_rewind(h);
    for (int y = 0; y < 40; ++y) {
        Guarded line(20);
        ASSERT_EQ(rkl_get_line(h, line.data()), 0) << y;
        EXPECT_TRUE(line.intact());
        EXPECT_EQ(std::vector<uint8_t>(line.data(), line.data() + 20), std::vector<uint8_t>(20, kRowGrey[y])) << y;
    }
    Guarded block(32 * 40);
    ASSERT_EQ(rkl_seek(h, 0), 0);
    ASSERT_EQ(rkl_get_tile_block(h, block.data(), 32, 2, 2), 0) << std::hex << rkl_int_error;
    EXPECT_TRUE(block.intact());
    for (int y = 0; y < 40; ++y) EXPECT_EQ(block[static_cast<size_t>(y * 32 + 19)], kRowGrey[y]) << y;
    rkl_close(h);
}

// A resampled view of the tiled picture takes its source lines from the
// tiles: at half the height without averaging, view line k is picture line
// 2k (every row one grey level), across the tile boundary and in the
// second row of tiles.
TEST(TiffExact, ResampledViewOfATiledImageReadsItsTiles) {
    RFILE *h = rkl_open_r(seed("repro-tile-height-zero.tif").c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    std::vector<uint8_t> rows(40);
    for (int y = 0; y < 40; ++y) {
        std::vector<uint8_t> line(20);
        ASSERT_EQ(rkl_get_line(h, line.data()), 0);
        rows[static_cast<size_t>(y)] = line[0];
    }
    const int nearest = 0;
    ASSERT_EQ(rkl_set_hdr_data(h, 404, const_cast<int *>(&nearest)), 0);
    rkl_rewind(h);
    ASSERT_EQ(rkl_squetch_line(h, 20, 20), 0);
    for (int k = 0; k < 20; ++k) {
        Guarded view(20);
        ASSERT_EQ(rkl_get_line(h, view.data()), 0) << k << std::hex << " " << rkl_int_error;
        EXPECT_TRUE(view.intact());
        EXPECT_EQ(std::vector<uint8_t>(view.data(), view.data() + 20), std::vector<uint8_t>(20, rows[static_cast<size_t>(2 * k)]))
            << "view line " << k;
    }
    rkl_close(h);
}

// A colour view of ImageMagick's 8-bit palette picture maps each index
// through the colour table once: at twice the height without averaging,
// view line k is the colour line k / 2 of the picture.
TEST(TiffExact, ColourViewOfAPaletteImageMapsEachIndexOnce) {
    RFILE *h = rkl_open_r(seed("peer-imagemagick-palette8.tif").c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    RasterStat st{};
    ASSERT_EQ(rkl_get_stat(h, &st), 0);
    const size_t w = static_cast<size_t>(st.xsize);
    std::vector<std::vector<uint8_t>> colour(static_cast<size_t>(st.ysize) * 3, std::vector<uint8_t>(w));
    for (int y = 0; y < st.ysize; ++y) {
        auto *c = &colour[static_cast<size_t>(y) * 3];
        ASSERT_EQ(rkl_get_rgb_line(h, c[0].data(), c[1].data(), c[2].data()), 0);
    }
    const int nearest = 0;
    ASSERT_EQ(rkl_set_hdr_data(h, 404, const_cast<int *>(&nearest)), 0);
    rkl_rewind(h);
    ASSERT_EQ(rkl_squetch_rgb_line(h, st.xsize, 2 * st.ysize), 0);
    for (int k = 0; k < 2 * st.ysize; ++k) {
        Guarded r(w), g(w), b(w);
        ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0) << k;
        EXPECT_TRUE(r.intact() && g.intact() && b.intact());
        const auto *c = &colour[static_cast<size_t>(k / 2) * 3];
        EXPECT_EQ(std::vector<uint8_t>(r.data(), r.data() + w), c[0]) << "view line " << k;
        EXPECT_EQ(std::vector<uint8_t>(g.data(), g.data() + w), c[1]) << "view line " << k;
        EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + w), c[2]) << "view line " << k;
    }
    rkl_close(h);
}

// Interleaved lines, three bytes a pixel or four (header id 35), in strips
// and in tiles: written from exactly one line of pixels, read back in
// planes, and read interleaved into exactly one line (from strips with
// every fourth byte left alone; tiled lines come whole from the tile row).
TEST(TiffExact, InterleavedLinesOfThreeAndFourBytesAPixel) {
    rktest::TempDir dir;
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    const int width = 37, height = 21;
    auto sample = [](int x, int y, int b) { return static_cast<uint8_t>(x * 7 + y * 13 + b * 80); };
    for (int four = 0; four < 2; ++four)
        for (int tile : {0, 16}) {
            SCOPED_TRACE(std::string(four ? "four bytes" : "three bytes") + (tile ? " tiled" : " strips"));
            const std::string path = dir.file("i.tif");
            const size_t step = four ? 4 : 3;
            RFILE *w = rkl_open_w(path.c_str());
            ASSERT_NE(w, nullptr);
            tifftest::set(w, 1, width);
            tifftest::set(w, 2, height);
            tifftest::set(w, 3, 28);
            if (tile != 0) tifftest::set(w, 100, tile);
            tifftest::set(w, 35, four);
            for (int y = 0; y < height; ++y) {
                Guarded pixels(width * step);
                for (int x = 0; x < width; ++x)
                    for (size_t b = 0; b < step; ++b)
                        pixels.data()[x * step + b] = b < 3 ? sample(x, y, static_cast<int>(b)) : uint8_t{0x77};
                ASSERT_EQ(rkl_put_interleaved_line(w, pixels.data()), 0) << y << std::hex << " " << rkl_int_error;
            }
            rkl_close(w);
            ASSERT_EQ(rkl_int_error, 0);
            RFILE *h = rkl_open_r(path.c_str());
            ASSERT_NE(h, nullptr);
            int wrong = 0;
            for (int y = 0; y < height; ++y) {
                Guarded r(width), g(width), b(width);
                ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0) << y;
                for (int x = 0; x < width; ++x)
                    wrong += r[static_cast<size_t>(x)] != sample(x, y, 0) || g[static_cast<size_t>(x)] != sample(x, y, 1) ||
                             b[static_cast<size_t>(x)] != sample(x, y, 2);
            }
            EXPECT_EQ(wrong, 0) << "planes";
            const int set_four = four;
            rkl_set_hdr_data(h, 35, const_cast<int *>(&set_four));
            rkl_rewind(h);
            wrong = 0;
            for (int y = 0; y < height; ++y) {
                Guarded pixels(width * step);
                std::fill(pixels.data(), pixels.data() + pixels.size(), 0x33);
                ASSERT_EQ(rkl_get_interleaved_line(h, pixels.data()), 0) << y;
                EXPECT_TRUE(pixels.intact());
                for (int x = 0; x < width; ++x)
                    for (size_t c = 0; c < step; ++c)
                        if (c < 3 || tile == 0) wrong += pixels[x * step + c] != (c < 3 ? sample(x, y, static_cast<int>(c)) : uint8_t{0x33});
            }
            EXPECT_EQ(wrong, 0) << "interleaved";
            rkl_close(h);
        }
}

// A new file set up from a 16-bit colour model (rkl_init_std_hdr) keeps the
// model's depth, so that its strips can be copied as they are, and takes
// the caller's lines as its type promises, a byte a sample: written from
// exact planes and read back, the samples are the model's.
TEST(TiffExact, FileModelledOnSixteenBitColourTakesAByteASample) {
    rktest::TempDir dir;
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *src = rkl_open_r(seed("peer-tiffcp-rgb16-lzw-predictor.tif").c_str());
    ASSERT_NE(src, nullptr);
    const std::string path = dir.file("model.tif");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_init_std_hdr(w, src), 0) << std::hex << rkl_int_error;
    EXPECT_EQ(hdr(w, 3), hdr(src, 3));
    EXPECT_EQ(hdr(w, 507), 8);
    RasterStat st{};
    ASSERT_EQ(rkl_get_stat(src, &st), 0);
    const size_t width = static_cast<size_t>(st.xsize);
    std::vector<std::vector<uint8_t>> lines;
    for (int y = 0; y < st.ysize; ++y) {
        Guarded r(width), g(width), b(width);
        ASSERT_EQ(rkl_get_rgb_line(src, r.data(), g.data(), b.data()), 0);
        for (Guarded *p : {&r, &g, &b}) lines.emplace_back(p->data(), p->data() + width);
        ASSERT_EQ(rkl_put_rgb_line(w, r.data(), g.data(), b.data()), 0) << y << std::hex << " " << rkl_int_error;
    }
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0);
    rkl_close(src);
    // The same model with its strips copied as they are.
    const std::string copied = dir.file("copied.tif");
    w = rkl_open_w(copied.c_str());
    src = rkl_open_r(seed("peer-tiffcp-rgb16-lzw-predictor.tif").c_str());
    ASSERT_TRUE(w != nullptr && src != nullptr);
    ASSERT_EQ(rkl_init_std_hdr(w, src), 0);
    ASSERT_EQ(rkl_copy_data(src, w), 0) << std::hex << rkl_int_error;
    rkl_close(w);
    rkl_close(src);
    for (const std::string &file : {path, copied}) {
        RFILE *h = rkl_open_r(file.c_str());
        ASSERT_NE(h, nullptr);
        for (int y = 0; y < st.ysize; ++y) {
            Guarded r(width), g(width), b(width);
            ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0);
            EXPECT_EQ(std::vector<uint8_t>(r.data(), r.data() + width), lines[static_cast<size_t>(y) * 3]) << file << y;
            EXPECT_EQ(std::vector<uint8_t>(g.data(), g.data() + width), lines[static_cast<size_t>(y) * 3 + 1]) << file << y;
            EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + width), lines[static_cast<size_t>(y) * 3 + 2]) << file << y;
        }
        rkl_close(h);
    }
}

// Every TIFF seed, every image and overview, every read form.
TEST(TiffExact, EverySeedReadsIntoBuffersOfTheHeadersSize) {
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(seed(""))) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 40u);
    for (const std::string &f : files) {
        for (const std::string &p : sweep_file(f)) ADD_FAILURE() << p;
    }
}

}  // namespace tiff_exact_test
