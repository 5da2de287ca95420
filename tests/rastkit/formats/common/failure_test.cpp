// Writes and reads of the PCX, Targa, icon, XBM and PostScript formats with
// the nth allocation or the nth read or write call failing, or the disk filling after n bytes:
// every run ends in an error or in the right image, and a failed write
// leaves no file behind that reads as a good image.
#include "tests/rastkit/formats/format_test_util.h"
#include "tests/support/fail_loop.h"

#include <filesystem>

namespace common_failure_test {

using namespace fmttest;
using rktest::TempDir;
namespace fail = quandor::sys::fail;

namespace {

// The bands and dtype of an entry must agree with the rule in read_back, which expects three bands
// for data types 27 and 28 and one band for any other; an entry that breaks this never compares
// equal to its source image.
struct Case {
    const char *name;
    int standard, dtype, width, height, bands, levels;
    // When false, ReadsFailCleanly is skipped and a file left by a failed write is not examined;
    // successful writes are still compared with the reference bytes.
    bool readable;
};

const Case kCases[] = {
    {"pcx_8bit", 5, 29, 23, 6, 1, 256, true},   {"pcx_24bit", 5, 27, 17, 4, 3, 256, true},
    {"pcx_bilevel", 5, 9, 40, 5, 1, 2, true},   {"tga_rgb_rle", 3, 27, 19, 5, 3, 4, true},
    {"tga_grey", 3, 2, 19, 5, 1, 256, true},    {"ico_16", 9, 2, 16, 16, 1, 16, true},
    {"xbm", 13, 1, 37, 5, 1, 2, true},          {"ps", 21, 2, 30, 4, 1, 256, false},
};

// GoogleTest builds a new fixture for each test and case, so no run sees another test's directory
// or reference file.
class FormatFailure : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case &c = GetParam();
        image_ = make_image(c.width, c.height, c.bands, c.levels, 17);
        // Same file name as the runs' output: XBM names its identifier after it.
        std::filesystem::create_directory(dir_.file("ref"));
        const std::string ref = dir_.file("ref/out");
        // Written with no failure planned; a fatal failure here keeps the test body from running
        // against an empty reference.
        ASSERT_TRUE(write_image(ref, c.standard, c.dtype, image_));
        reference_ = rktest::read_file(ref);
    }

    // Returns true only if the file opens, has the size of image_ and yields every line. Once the
    // file is open, *out is assigned even on failure and may be partly filled, so callers look at
    // it only after true.
    bool read_back(const std::string &path, Image *out) {
        RFILE *h = rkl_open_r(path.c_str());
        if (h == nullptr) return false;
        int w = 0, hh = 0, dtype = 0;
        rkl_get_hdr_data(h, 1, &w);
        rkl_get_hdr_data(h, 2, &hh);
        rkl_get_hdr_data(h, 3, &dtype);
        bool ok = w == image_.width && hh == image_.height;
        Image im{w, hh, (dtype == 27 || dtype == 28) ? 3 : 1, {}};
        im.px.assign(static_cast<size_t>(w) * hh * im.bands, 0);
        std::vector<unsigned char> a(w + 16), g(a.size()), b(a.size());
        for (int y = 0; ok && y < hh; ++y) {
            if (im.bands == 3) ok = rkl_get_rgb_line(h, a.data(), g.data(), b.data()) == 0;
            else ok = rkl_get_line(h, a.data()) == 0;
            for (int x = 0; ok && x < w; ++x) {
                im.at(0, x, y) = a[x];
                if (im.bands == 3) {
                    im.at(1, x, y) = g[x];
                    im.at(2, x, y) = b[x];
                }
            }
            // One-bit lines arrive packed, so the loop above has stored packed bytes as if they
            // were pixels; the row is unpacked over them. A 37-pixel XBM line fills three 16-bit
            // words, 6 bytes of the buffer.
            if (ok && (dtype == 1 || dtype == 9)) unpack_row(a.data(), im, y);
        }
        rkl_close(h);
        *out = im;
        return ok;
    }

    TempDir dir_;
    Image image_;
    Bytes reference_;
};

TEST_P(FormatFailure, WritesFailCleanly) {
    const Case &c = GetParam();
    const std::string path = dir_.file("out");
    // Plain variables rather than a structured binding: clang 14 cannot
    // capture a structured binding in a lambda.
    for (const auto &step : {std::pair{failtest::nth_alloc(), "nth allocation"},
                             std::pair{failtest::nth_io_call(fail::kWrite), "nth write call"},
                             std::pair{failtest::io_bytes(fail::kWrite, 7), "disk full after n bytes"}}) {
        const auto &plan = step.first;
        const char *what = step.second;
        failtest::fail_each(
            what, plan, [&] {
                // Without this, a run that fails before creating its file would be judged by the
                // output of an earlier run.
                std::filesystem::remove(path);
                return write_image(path, c.standard, c.dtype, image_);
            },
            [&](long long n, bool, bool ok) {
                // A write that reports success must match the reference byte for byte, so a
                // swallowed error shows up as a difference.
                if (ok) {
                    EXPECT_EQ(rktest::read_file(path), reference_) << what << " run " << n;
                } else if (std::filesystem::exists(path) && c.readable) {
                    // A leftover file passes if read_back rejects it or if it still holds the
                    // whole picture; only a readable file with wrong pixels fails.
                    Image got;
                    if (read_back(path, &got)) {
                        EXPECT_EQ(got, image_) << what << " run " << n << ": a failed write left a good-looking file";
                    }
                }
            });
    }
}

TEST_P(FormatFailure, ReadsFailCleanly) {
    const Case &c = GetParam();
    if (!c.readable) GTEST_SKIP() << "written only";
    const std::string path = dir_.file("in");
    rktest::write_file(path, reference_);
    // Shared by the two lambdas: the run fills it and the check reads it. A failed open leaves the
    // previous run's image here, hence the check on ok.
    Image got;
    for (const auto &step : {std::pair{failtest::nth_alloc(), "nth allocation"},
                             std::pair{failtest::nth_io_call(fail::kRead), "nth read call"},
                             std::pair{failtest::io_bytes(fail::kRead, 5), "input ends after n bytes"}}) {
        const auto &plan = step.first;
        const char *what = step.second;
        failtest::fail_each(what, plan, [&] { return read_back(path, &got); },
                            [&](long long n, bool, bool ok) {
                                if (ok) {
                                    EXPECT_EQ(got, image_) << what << " run " << n;
                                }
                            });
    }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, FormatFailure, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

}  // namespace common_failure_test
