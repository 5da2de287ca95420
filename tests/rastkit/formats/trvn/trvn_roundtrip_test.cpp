// Write -> read round trips of every TRVN data type, plain and with
// scan-line headers, read in order, through the random-access line index
// and by seeking without an index.
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

#include <algorithm>
#include <random>

namespace trvn_roundtrip_test {

using namespace rktest;
using namespace trvntest;

namespace {

// Selects which buffers of Line hold a scan line and which put and get calls carry it. Bytes1 and
// Samples share one call pair and differ only in the bytes per sample.
enum class Kind { Packed, Bytes1, Samples, Rgb, Cmyk, Wide16 };

// One data type under test. The two scan flags decide in all_cases which header variants are
// generated.
struct TypeCase {
    const char *name;
    int dtype;
    Kind kind;
    // Read for the band kinds only; Packed and Wide16 lines are sized from the width alone.
    int sample_bytes;   // bytes per sample of one band
    bool scan_allowed;  // the writer accepts scan-line headers
    bool scan_always;   // the writer always adds them
};

// The names become part of the test names, so they must stay unique and use only letters, digits
// and underscores. Type 10 is listed twice, once through the byte calls and once through the
// 16-bit calls, and its name tells the two apart.
const TypeCase kTypes[] = {
    {"packed_1", 1, Kind::Packed, 0, true, false},      {"bytes_2", 2, Kind::Bytes1, 1, true, false},
    {"u16_3", 3, Kind::Samples, 2, true, false},        {"u32_4", 4, Kind::Samples, 4, true, false},
    {"f32_5", 5, Kind::Samples, 4, true, false},        {"f64_6", 6, Kind::Samples, 8, true, false},
    {"u64_7", 7, Kind::Samples, 8, true, false},        {"x128_8", 8, Kind::Samples, 16, true, false},
    {"binary_runs_9", 9, Kind::Packed, 0, true, false}, {"pairs_10", 10, Kind::Bytes1, 1, true, true},
    {"pairs16_10", 10, Kind::Wide16, 2, true, true},    {"g3_23", 23, Kind::Packed, 0, false, false},
    {"g4_24", 24, Kind::Packed, 0, false, false},       {"colour_runs_25", 25, Kind::Rgb, 1, true, false},
    {"packed_pairs_26", 26, Kind::Bytes1, 1, true, false}, {"byte_rows_27", 27, Kind::Rgb, 1, false, false},
    {"pixels_28", 28, Kind::Rgb, 1, false, false},      {"byte_row_29", 29, Kind::Bytes1, 1, false, false},
    {"byte_rows_67", 67, Kind::Cmyk, 1, false, false},  {"pixels_69", 69, Kind::Cmyk, 1, false, false},
};

enum class Access { Sequential, Index, Seek };

struct Case {
    TypeCase type;
    bool scan;
    Access access;
    int width;
};

// Builds names such as g3_23_plain_seek_w37. GoogleTest needs a distinct name for each parameter,
// so every field that varies between cases has to appear here.
std::string case_name(const testing::TestParamInfo<Case> &i) {
    const char *a = i.param.access == Access::Sequential ? "seq" : i.param.access == Access::Index ? "index" : "seek";
    return std::string(i.param.type.name) + (i.param.scan ? "_scan_" : "_plain_") + a + "_w" +
           std::to_string(i.param.width);
}

// Crosses types, scan-line headers, access modes and widths, dropping header settings the type
// does not take. The table gives 31 pairs of type and header setting, so 31 * 3 * 3 = 279 cases.
std::vector<Case> all_cases() {
    std::vector<Case> v;
    for (const TypeCase &t : kTypes)
        for (bool scan : {false, true}) {
            if (scan && !t.scan_allowed) continue;
            if (!scan && t.scan_always) continue;
            // Width 1 is the smallest line, 37 leaves the last 16-bit word partly used (5 pixels),
            // and 300 exceeds what a single byte can count.
            for (Access a : {Access::Sequential, Access::Index, Access::Seek})
                for (int w : {1, 37, 300}) v.push_back(Case{t, scan, a, w});
        }
    return v;
}

constexpr int kLines = 12;

// Band b of line y: runs of varying length with noisy stretches, so that
// every run-length form meets repeats, literals and single samples.
unsigned char sample(int b, int y, int x) {
    const int run = 1 + (y * 3 + b) % 7;
    unsigned v = static_cast<unsigned>((x / run) * 37 + y * 11 + b * 5);
    if ((x / 23 + y) % 3 == 0) v = static_cast<unsigned>(x * 29 + y * 13 + b);
    if (y == 4) v = 9;  // a line of one value
    return static_cast<unsigned char>(v);
}

bool bit(int y, int x) {
    if (y == 3) return false;      // an all-clear line
    if (y == 5) return true;       // an all-set line (ends set)
    if (y == 6) return x % 2 == 0; // single-pixel runs
    return (sample(0, y, x) & 0x40) != 0;
}

// Only the member belonging to the case's Kind is filled; the others stay empty, so overwriting
// them before a read does nothing.
struct Line {
    std::vector<std::vector<unsigned char>> bands;
    std::vector<uint16_t> packed;
    std::vector<uint16_t> wide;
};

// Depends on nothing but the case and the line number, so the reading side can call it again to
// get buffers of the right size.
Line make_line(const Case &c, int y) {
    Line l;
    const int x = c.width;
    switch (c.type.kind) {
        case Kind::Packed:
            // Rounds up to whole 16-bit words: widths 1, 37 and 300 take 1, 3 and 19 words.
            l.packed.assign(static_cast<size_t>((x + 15) / 16), 0);
            // Pixel 0 is the top bit of word 0; pixel 18 is 0x8000 >> 2 = 0x2000 in word 1.
            // expect_same has to use the same order.
            for (int i = 0; i < x; ++i)
                if (bit(y, i)) l.packed[static_cast<size_t>(i / 16)] |= static_cast<uint16_t>(0x8000u >> (i % 16));
            break;
        case Kind::Wide16:
            // Multiplying by 257 puts the byte in both halves, 0x55 giving 0x5555. Adding i / 50
            // changes the low half from pixel 50 on, so at pixel 100 the same sample gives 0x5557.
            for (int i = 0; i < x; ++i) l.wide.push_back(static_cast<uint16_t>(sample(0, y, i) * 257 + (i / 50)));
            break;
        default: {
            const int nb = c.type.kind == Kind::Rgb ? 3 : c.type.kind == Kind::Cmyk ? 4 : 1;
            const int sb = c.type.sample_bytes;
            for (int b = 0; b < nb; ++b) {
                std::vector<unsigned char> band(static_cast<size_t>(x * sb));
                // Each byte of a wide sample takes the pattern of another band, so misplaced bytes
                // inside a sample show up.
                for (int i = 0; i < x; ++i)
                    for (int k = 0; k < sb; ++k) band[static_cast<size_t>(i * sb + k)] = sample(b + k, y, i);
                l.bands.push_back(band);
            }
        }
    }
    return l;
}

// A failed ASSERT leaves only this helper, so the caller's loop goes on to the remaining lines.
void expect_same(const Case &c, const Line &want, const Line &got, int y) {
    if (c.type.kind == Kind::Packed) {
        // Compares pixel by pixel so that padding bits do not count: at width 37 the last 11 bits
        // of the third word are ignored.
        for (int i = 0; i < c.width; ++i) {
            const bool a = (want.packed[static_cast<size_t>(i / 16)] >> (15 - i % 16)) & 1;
            const bool b = (got.packed[static_cast<size_t>(i / 16)] >> (15 - i % 16)) & 1;
            ASSERT_EQ(a, b) << "line " << y << " pixel " << i;
        }
    } else if (c.type.kind == Kind::Wide16) {
        ASSERT_EQ(want.wide, got.wide) << "line " << y;
    } else {
        // Compares raw bytes, so floating-point samples whose bits form a NaN still compare equal
        // to themselves.
        ASSERT_EQ(want.bands, got.bands) << "line " << y;
    }
}

class TrvnRoundTrip : public testing::TestWithParam<Case> {};

TEST_P(TrvnRoundTrip, ReadsBackWhatWasWritten) {
    const Case c = GetParam();
    TempDir dir;
    const std::string path = dir.file("image.trv");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr) << std::hex << rkl_int_error;
    // Header values are passed by address, so one int is reused. Width, line count, type and
    // header switch are all set before the first line is put.
    int v = c.width;
    ASSERT_EQ(rkl_set_hdr_data(w, 1, &v), 0);
    v = kLines;
    ASSERT_EQ(rkl_set_hdr_data(w, 2, &v), 0);
    v = c.type.dtype;
    ASSERT_EQ(rkl_set_hdr_data(w, 3, &v), 0) << std::hex << rkl_int_error;
    v = c.scan ? 1 : 0;
    ASSERT_EQ(rkl_set_hdr_data(w, 19, &v), 0);
    std::vector<Line> lines;
    for (int y = 0; y < kLines; ++y) {
        Line l = make_line(c, y);
        // Starts as a failure, so a Kind without a branch in the switch cannot pass as written.
        int r = 1;
        switch (c.type.kind) {
            case Kind::Packed: r = rkl_put_line(w, l.packed.data()); break;
            case Kind::Bytes1: case Kind::Samples: r = rkl_put_line(w, l.bands[0].data()); break;
            case Kind::Wide16: r = rkl_put_line16(w, l.wide.data()); break;
            case Kind::Rgb: r = rkl_put_rgb_line(w, l.bands[0].data(), l.bands[1].data(), l.bands[2].data()); break;
            case Kind::Cmyk:
                r = rkl_put_cmyk_line(w, l.bands[0].data(), l.bands[1].data(), l.bands[2].data(), l.bands[3].data());
                break;
        }
        ASSERT_EQ(r, 0) << "line " << y << " error " << std::hex << rkl_int_error;
        lines.push_back(std::move(l));
    }
    rkl_close(w);
    // Errors raised while closing are looked for here, before the file is opened again.
    ASSERT_EQ(rkl_int_error, 0);

    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    int got = 0;
    rkl_get_hdr_data(h, 3, &got);
    EXPECT_EQ(got, c.type.dtype);
    rkl_get_hdr_data(h, 19, &got);
    EXPECT_EQ(got, (c.scan || c.type.scan_always) ? 1 : 0);

    std::vector<int> order(kLines);
    for (int i = 0; i < kLines; ++i) order[static_cast<size_t>(i)] = i;
    if (c.access == Access::Index) {
        ASSERT_EQ(rkl_randomize(h), 0);
        // Seeding with the width repeats the same shuffle on each run of a build; all 12 lines are
        // visited.
        std::mt19937 rng(static_cast<unsigned>(c.width));
        std::shuffle(order.begin(), order.end(), rng);
    } else if (c.access == Access::Seek) {
        // Going from 2 to 5 skips two unread lines, 5 to 6 seeks to the line that is already next,
        // and 10 to 1 and 11 to 0 go backwards.
        order = {2, 5, 6, 10, 1, 11, 0, 9};  // forward skips, then a step back
    }
    for (int y : order) {
        if (c.access != Access::Sequential) {
            ASSERT_EQ(rkl_seek(h, y), 0) << "seek " << y;
        }
        Line l = make_line(c, y);  // right sizes; contents overwritten
        // make_line has just filled the buffers with the expected answer. Without this overwrite,
        // a read that stored nothing would still match.
        for (auto &b : l.bands) std::fill(b.begin(), b.end(), 0xEE);
        std::fill(l.packed.begin(), l.packed.end(), 0x5A5A);
        std::fill(l.wide.begin(), l.wide.end(), 0xEEEE);
        int r = 1;
        switch (c.type.kind) {
            case Kind::Packed: r = rkl_get_line(h, l.packed.data()); break;
            case Kind::Bytes1: case Kind::Samples: r = rkl_get_line(h, l.bands[0].data()); break;
            case Kind::Wide16: r = rkl_get_line16(h, l.wide.data()); break;
            case Kind::Rgb: r = rkl_get_rgb_line(h, l.bands[0].data(), l.bands[1].data(), l.bands[2].data()); break;
            case Kind::Cmyk:
                r = rkl_get_cmyk_line(h, l.bands[0].data(), l.bands[1].data(), l.bands[2].data(), l.bands[3].data());
                break;
        }
        ASSERT_EQ(r, 0) << "line " << y << " error " << std::hex << rkl_int_error;
        expect_same(c, lines[static_cast<size_t>(y)], l, y);
    }
    // Past the last line the reader reports the end.
    ASSERT_EQ(rkl_seek(h, kLines), 1);
    // Lines count from 0, so 11 is the last valid one and kLines is the first beyond it.
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    rkl_close(h);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, TrvnRoundTrip, testing::ValuesIn(all_cases()), case_name);

// Interleaved pixels of the three- and four-band types read back as written
// through band buffers.
TEST(TrvnInterleaved, PixelsComeBackInterleaved) {
    for (int dtype : {25, 27, 28, 67, 69}) {
        for (bool scan : {false, true}) {
            // Type 25 is the only one in this list that kTypes allows scan-line headers for.
            if (scan && dtype != 25) continue;
            TempDir dir;
            const std::string path = dir.file("i.trv");
            const int x = 41, nb = (dtype == 67 || dtype == 69) ? 4 : 3;
            RFILE *w = rkl_open_w(path.c_str());
            ASSERT_NE(w, nullptr);
            int v = x;
            rkl_set_hdr_data(w, 1, &v);
            v = 3;
            rkl_set_hdr_data(w, 2, &v);
            v = dtype;
            rkl_set_hdr_data(w, 3, &v);
            v = scan;
            rkl_set_hdr_data(w, 19, &v);
            std::vector<std::vector<unsigned char>> px;
            for (int y = 0; y < 3; ++y) {
                std::vector<unsigned char> p(static_cast<size_t>(x * nb));
                // Band b of pixel i sits at i * nb + b; with three bands, band 1 of pixel 2 is
                // byte 7.
                for (int i = 0; i < x; ++i)
                    for (int b = 0; b < nb; ++b) p[static_cast<size_t>(i * nb + b)] = sample(b, y, i);
                ASSERT_EQ(rkl_put_interleaved_line(w, p.data()), 0) << dtype << " " << std::hex << rkl_int_error;
                px.push_back(p);
            }
            rkl_close(w);
            RFILE *h = rkl_open_r(path.c_str());
            ASSERT_NE(h, nullptr);
            for (int y = 0; y < 3; ++y) {
                // Room for four bytes per pixel whatever the type; the resize after the read cuts
                // this to x * nb, so for three bands 123 of the 164 bytes are compared.
                std::vector<unsigned char> p(static_cast<size_t>(x * 4), 0xEE);
                ASSERT_EQ(rkl_get_interleaved_line(h, p.data()), 0) << dtype;
                p.resize(static_cast<size_t>(x * nb));
                EXPECT_EQ(p, px[static_cast<size_t>(y)]) << "type " << dtype << " line " << y;
            }
            rkl_close(h);
        }
    }
}

// Run-length lines written with rkl_put_rle_line come back from the
// sample readers and from rkl_get_rle_line.
TEST(TrvnRunLength, BinaryRunsRoundTrip) {
    for (int dtype : {9, 23, 24}) {
        TempDir dir;
        const std::string path = dir.file("r.trv");
        const int x = 100;
        // Runs alternate between the two colours and add up to the width of 100 in each line. A
        // leading 0 makes the line start with the other colour.
        const std::vector<std::vector<uint16_t>> lines = {{100}, {0, 100}, {10, 20, 70}, {0, 1, 1, 98, 0}};
        RFILE *w = rkl_open_w(path.c_str());
        ASSERT_NE(w, nullptr);
        int v = x;
        rkl_set_hdr_data(w, 1, &v);
        v = static_cast<int>(lines.size());
        rkl_set_hdr_data(w, 2, &v);
        v = dtype;
        rkl_set_hdr_data(w, 3, &v);
        for (auto runs : lines) {
            // Sizes are in bytes, two per run, so {10, 20, 70} passes 6.
            int size = static_cast<int>(runs.size() * 2);
            ASSERT_EQ(rkl_put_rle_line(w, runs.data(), &size), 0) << dtype << std::hex << " " << rkl_int_error;
        }
        rkl_close(w);
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr);
        for (const auto &want : lines) {
            std::vector<uint16_t> runs(64, 0xFFFF);
            // Goes in as the capacity of the 64 runs in bytes and comes back as the bytes used,
            // which the resize below turns into a run count.
            int size = 128;
            ASSERT_EQ(rkl_get_rle_line(h, runs.data(), &size), 0) << dtype << std::hex << " " << rkl_int_error;
            runs.resize(static_cast<size_t>(size / 2));
            std::vector<uint16_t> expected = want;
            // Lines come back in the canonical form: odd count, no empty inner runs.
            std::vector<uint16_t> packed(7, 0);
            // Seven words hold 100 pixels. Passing the written runs through packed pixels merges
            // neighbours split by empty runs, which gives the form to compare with.
            rkl_rle_to_packed(x, want.data(), packed.data());
            std::vector<uint16_t> canon(x + 2);
            const int n = rkl_packed_to_rle(x, packed.data(), canon.data());
            canon.resize(static_cast<size_t>(n));
            // An even count gets a closing empty run, so two runs {0, 100} would become {0, 100,
            // 0}.
            if (n % 2 == 0) canon.push_back(0);
            EXPECT_EQ(runs, canon) << "type " << dtype;
        }
        rkl_close(h);
    }
}

}  // namespace

}  // namespace trvn_roundtrip_test
