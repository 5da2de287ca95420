// BMP, GIF, JFIF, PNM and Sun raster writes and reads with an I/O call
// failing, or the disk or the input ending, at every point in turn.  Each
// run ends in an error or in the right image; a failed write leaves no file
// that reads as a good but different image.
#include "tests/rastkit/formats/image_test_util.h"
#include "tests/support/fail_loop.h"

#include <filesystem>

namespace io_failures_simple_formats_failure_test {

using namespace imgtest;
namespace fail = quandor::sys::fail;

namespace {

// One format to try. write_ok passes standard and dtype to write_image and bits as header id 507;
// bits also decides the pixel range in source, and name becomes the test's suffix.
struct Case {
    const char *name;
    int standard, dtype, bands, bits;
};

const Case kCases[] = {
    {"bmp8", 4, 2, 1, 8},    {"bmp_rle4", 4, 29, 1, 4}, {"bmp24", 4, 28, 3, 8}, {"gif8", 2, 2, 1, 8},
    {"jfif_grey", 6, 2, 1, 8}, {"jfif_colour", 6, 28, 3, 8}, {"pnm_p6", 14, 27, 3, 8}, {"pnm_p2", 14, 2, 1, 8},
    {"sun8", 15, 2, 1, 8},   {"sun24", 15, 27, 3, 8},
};

// The seed is fixed, so repeated calls for one case build the same image and the runs can be
// compared.
Image source(const Case &c) {
    Image im = make_image(19, 9, c.bands, 3);
    // Four-bit cases keep values 0 to 15: 0x5A, for one, becomes 0x0A.
    if (c.bits == 4)
        for (auto &l : im.planes[0])
            for (auto &v : l) v &= 0x0F;
    return im;
}

// write_image also looks at the error word after closing, so a failure that shows up only at the
// close makes this false too.
bool write_ok(const std::string &path, const Case &c) {
    return write_image(path, c.standard, c.dtype, source(c), {{507, c.bits}, {701, 1}}) == 0;
}

// Makes no test expectations itself, unlike read_file_image, because a false result is a normal
// outcome under a failure plan. *out is set only after every line was read; on failure it keeps
// what it held.
bool read_ok(const std::string &path, Image *out) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) return false;
    int v = 1;
    rkl_set_hdr_data(h, 701, &v);
    RasterStat st{};
    bool ok = rkl_get_stat(h, &st) == 0;
    Image im;
    im.width = st.xsize;
    im.height = st.ysize;
    im.bands = st.bands == 3 ? 3 : 1;
    for (int y = 0; ok && y < st.ysize; ++y) {
        Bytes a(static_cast<size_t>(st.xsize)), b(a), c(a);
        ok = (im.bands == 3 ? rkl_get_rgb_line(h, a.data(), b.data(), c.data()) : rkl_get_line(h, a.data())) == 0;
        im.planes[0].push_back(a);
        if (im.bands == 3) {
            im.planes[1].push_back(b);
            im.planes[2].push_back(c);
        }
    }
    rkl_close(h);
    if (ok) *out = im;
    return ok;
}

class SimpleFormatFailure : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // Done with no failure planned. The expected image is what the library reads back, not the
        // source pixels, since JFIF is lossy and need not return them exactly.
        const std::string path = dir_.file("reference");
        ASSERT_TRUE(write_ok(path, GetParam()));
        ASSERT_TRUE(read_ok(path, &expected_));
    }

    void writes_under(const failtest::PlanFor &plan, const char *what) {
        const std::string path = dir_.file("out");
        failtest::fail_each(
            what, plan, [&] {
                // Without this, the file of an earlier run could pass for the output of a run that
                // failed before creating its own.
                std::filesystem::remove(path);
                return write_ok(path, GetParam());
            },
            [&](long long n, bool, bool ok) {
                Image got;
                // The file is read back whatever the write returned: success demands a readable
                // file, while after a failure a missing or unreadable one is accepted.
                const bool reads = std::filesystem::exists(path) && read_ok(path, &got);
                if (ok) {
                    ASSERT_TRUE(reads) << "run " << n << ": a write reported success but the file does not read";
                }
                if (reads) {
                    EXPECT_TRUE(same_pixels(got, expected_)) << "run " << n << ": a file that reads as another image";
                }
            });
    }

    void reads_under(const failtest::PlanFor &plan, const char *what) {
        const std::string path = dir_.file("in");
        ASSERT_TRUE(write_ok(path, GetParam()));
        // Filled by a run and compared by the check after it. A failed read leaves the old content
        // here, hence the comparison only when ok is true.
        Image got;
        failtest::fail_each(
            what, plan, [&] { return read_ok(path, &got); },
            [&](long long n, bool, bool ok) {
                if (ok) {
                    EXPECT_TRUE(same_pixels(got, expected_)) << "run " << n << ": a read reported success with wrong data";
                }
            });
    }

    rktest::TempDir dir_;
    Image expected_;
};

TEST_P(SimpleFormatFailure, WriteFailsAtEveryWriteCall) {
    writes_under(failtest::nth_io_call(fail::kWrite), "write, nth write call");
}
TEST_P(SimpleFormatFailure, WriteFailsOnAFullDiskAfterEveryByteCount) {
    writes_under(failtest::io_bytes(fail::kWrite, 7), "write, disk full after n bytes");
}
TEST_P(SimpleFormatFailure, ReadFailsAtEveryReadCall) {
    reads_under(failtest::nth_io_call(fail::kRead), "read, nth read call");
}
TEST_P(SimpleFormatFailure, ReadStopsShortAfterEveryByteCount) {
    reads_under(failtest::io_bytes(fail::kRead, 5), "read, input ends after n bytes");
}

// googletest wants these suffixes unique and made of letters, digits and underscores, so new rows
// of kCases need such names.
INSTANTIATE_TEST_SUITE_P(Formats, SimpleFormatFailure, ::testing::ValuesIn(kCases),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace

}  // namespace io_failures_simple_formats_failure_test
