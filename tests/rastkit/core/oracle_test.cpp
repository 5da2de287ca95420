// Outside readers and writers of raw data: netpbm's rawtopgm / pgmramp and
// ImageMagick's "gray:" raw format.
#include "rk_test_util.h"

#include <cctype>
#include <cstring>

namespace core_oracle_test {

using namespace rktest;

namespace {

// Callers compare the result with 0 only, because a non-zero value is an encoded wait status and
// not the plain exit code.
int run(const std::string &command) { return std::system(command.c_str()); }

bool have(const char *tool) { return run(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

// A binary PGM: width, height and where its samples begin.
struct Pgm {
    int width = 0, height = 0, maxval = 0;
    size_t data_offset = 0;
};

// Reads three numbers after the magic and notes where the samples start. For "P5\n45 7\n255\n" the
// scan stops at index 11, the last newline, so the data offset is 12.
bool parse_pgm(const Bytes &b, Pgm *out) {
    if (b.size() < 2 || b[0] != 'P' || b[1] != '5') return false;
    size_t i = 2;
    int values[3];
    for (int &v : values) {
        // Whitespace and comments may alternate in any order. Skipping a comment stops at its
        // newline, which the next pass then removes as whitespace.
        while (i < b.size() && (std::isspace(b[i]) || b[i] == '#')) {
            if (b[i] == '#') {
                while (i < b.size() && b[i] != '\n') ++i;
            } else {
                ++i;
            }
        }
        // If no digit follows, the value simply stays 0.
        v = 0;
        while (i < b.size() && std::isdigit(b[i])) v = v * 10 + (b[i++] - '0');
    }
    out->width = values[0];
    out->height = values[1];
    out->maxval = values[2];
    // Exactly one byte is skipped, not a run of whitespace, because the first samples may
    // themselves have values such as 0x20 or 0x0A.
    out->data_offset = i + 1;  // one whitespace byte ends the header
    // Requires a full image at one byte per sample, so a truncated file is refused.
    return out->data_offset + static_cast<size_t>(out->width) * out->height <= b.size();
}

// Stops at the first line that fails and returns what it has, so a short read appears as a size
// difference in the caller's comparison.
Bytes read_all_lines(RFILE *h, int width, int height) {
    Bytes out, line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        if (rkl_get_line(h, line.data()) != 0) break;
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

TEST(RastkitOracle, NetpbmReadsWhatTheLibraryWrites) {
    if (!have("rawtopgm")) GTEST_SKIP() << "netpbm not installed";
    TempDir dir;
    const std::string raw = dir.file("w.raw"), pgm = dir.file("w.pgm");
    const int width = 37, height = 11;
    // An odd width makes padding visible: if lines were rounded up to an even length, the samples
    // would shift from the second line on.
    const Bytes data = pattern(static_cast<size_t>(width) * height, 8);
    write_file(raw, {});
    RFILE *h = rkl_open_raw_w(raw.c_str(), width, height, 1);
    ASSERT_NE(h, nullptr);
    for (int y = 0; y < height; ++y) ASSERT_EQ(rkl_put_line(h, const_cast<unsigned char *>(data.data()) + y * width), 0);
    rkl_close(h);
    // The dimensions are repeated as text here and must be kept equal to width and height above.
    ASSERT_EQ(run("rawtopgm 37 11 '" + raw + "' > '" + pgm + "' 2>/dev/null"), 0);
    const Bytes out = read_file(pgm);
    Pgm info;
    ASSERT_TRUE(parse_pgm(out, &info));
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    // Compares up to the end of the file, so extra bytes after the last line fail as well.
    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(info.data_offset), out.end()), data);
}

TEST(RastkitOracle, TheLibraryReadsNetpbmSamplesAfterTheirHeader) {
    if (!have("pgmramp")) GTEST_SKIP() << "netpbm not installed";
    TempDir dir;
    const std::string pgm = dir.file("ramp.pgm");
    ASSERT_EQ(run("pgmramp -ellipse 45 7 > '" + pgm + "' 2>/dev/null"), 0);
    const Bytes file = read_file(pgm);
    Pgm info;
    ASSERT_TRUE(parse_pgm(file, &info));
    // Guarantees one byte per sample, which the raw open below relies on.
    ASSERT_EQ(info.maxval, 255);
    // The library never looks at the PGM header here; the parsed offset makes it start at the
    // first sample.
    RFILE *h = rkl_open_raw_r(pgm.c_str(), info.width, info.height, 1, static_cast<int>(info.data_offset));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(read_all_lines(h, info.width, info.height), Bytes(file.begin() + static_cast<long>(info.data_offset), file.end()));
    rkl_close(h);
}

TEST(RastkitOracle, ImageMagickRawGreyRoundTrip) {
    if (!have("convert") || !have("pgmramp")) GTEST_SKIP() << "ImageMagick or netpbm not installed";
    TempDir dir;
    const std::string pgm = dir.file("in.pgm"), gray = dir.file("in.gray"), back = dir.file("back.pgm");
    ASSERT_EQ(run("pgmramp -diagonal 30 9 > '" + pgm + "' 2>/dev/null"), 0);
    ASSERT_EQ(run("convert '" + pgm + "' -depth 8 'gray:" + gray + "' 2>/dev/null"), 0);
    const Bytes pgm_bytes = read_file(pgm);
    Pgm info;
    ASSERT_TRUE(parse_pgm(pgm_bytes, &info));
    // Serves as the reference for both directions below.
    const Bytes samples(pgm_bytes.begin() + static_cast<long>(info.data_offset), pgm_bytes.end());

    // ImageMagick's raw output read by the library.
    RFILE *r = rkl_open_raw_r(gray.c_str(), 30, 9, 1, 0);
    ASSERT_NE(r, nullptr);
    const Bytes lines = read_all_lines(r, 30, 9);
    rkl_close(r);
    EXPECT_EQ(lines, samples);

    // The library's raw output read by ImageMagick.
    const std::string mine = dir.file("mine.gray");
    write_file(mine, {});
    RFILE *w = rkl_open_raw_w(mine.c_str(), 30, 9, 1);
    ASSERT_NE(w, nullptr);
    // Writes back the lines the library has just read, so the final comparison covers the whole
    // circle from ImageMagick through the library and back.
    for (int y = 0; y < 9; ++y) ASSERT_EQ(rkl_put_line(w, const_cast<unsigned char *>(lines.data()) + y * 30), 0);
    rkl_close(w);
    ASSERT_EQ(run("convert -size 30x9 -depth 8 'gray:" + mine + "' '" + back + "' 2>/dev/null"), 0);
    const Bytes back_bytes = read_file(back);
    Pgm back_info;
    ASSERT_TRUE(parse_pgm(back_bytes, &back_info));
    EXPECT_EQ(Bytes(back_bytes.begin() + static_cast<long>(back_info.data_offset), back_bytes.end()), samples);
}

}  // namespace

}  // namespace core_oracle_test
