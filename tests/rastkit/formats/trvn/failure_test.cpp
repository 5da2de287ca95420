// TRVN writes and reads with failures injected at every point in turn: the
// nth allocation, the nth read or write call, and a disk that fills after n
// bytes.  Each run ends in an error or in the right image; a failed write
// leaves no file that reads as a good but different image.
#include "tests/rastkit/core/rk_test_util.h"
#include "tests/support/fail_loop.h"

#include "rastkit/include/rastkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace trvn_failure_test {

using rktest::Bytes;
using rktest::TempDir;
namespace fail = quandor::sys::fail;

namespace {

struct Case {
    const char *name;
    int dtype;  // 2: one byte a pixel; 30: JPEG grey; 31: JPEG colour
    int bands;
    int tile;   // 0: untiled
    int width, height;
};

const Case kCases[] = {
    {"plain", 2, 1, 0, 21, 7},
    {"run_length", 10, 1, 0, 24, 6},
    {"colour", 28, 3, 0, 9, 5},
    {"tiled", 2, 1, 32, 40, 35},
    {"jpeg_grey", 30, 1, 0, 16, 16},
    {"jpeg_colour", 31, 3, 0, 16, 8},
    {"jpeg_tiled", 30, 1, 32, 40, 33},
};

std::string case_name(const testing::TestParamInfo<Case> &i) { return i.param.name; }

// Band planes of the source image, with runs and noise.
std::vector<Bytes> source(const Case &c) {
    std::vector<Bytes> planes;
    for (int b = 0; b < c.bands; ++b) {
        Bytes p(static_cast<size_t>(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                p[static_cast<size_t>(y) * c.width + x] =
                    static_cast<unsigned char>((x / 3) * 17 + y * 9 + b * 40 + ((x * y) % 5 == 0 ? 3 : 0));
        planes.push_back(std::move(p));
    }
    return planes;
}

int put(RFILE *f, const Case &c, std::vector<Bytes> &planes, int y) {
    const size_t at = static_cast<size_t>(y) * c.width;
    if (c.bands == 3) return rkl_put_rgb_line(f, &planes[0][at], &planes[1][at], &planes[2][at]);
    return rkl_put_line(f, &planes[0][at]);
}

int get(RFILE *f, const Case &c, std::vector<Bytes> &planes, int y) {
    const size_t at = static_cast<size_t>(y) * c.width;
    if (c.bands == 3) return rkl_get_rgb_line(f, &planes[0][at], &planes[1][at], &planes[2][at]);
    return rkl_get_line(f, &planes[0][at]);
}

// Writes the image; true when every call and the close reported success.
bool write_image(const std::string &path, const Case &c, std::vector<Bytes> planes) {
    RFILE *f = rkl_open_w(path.c_str());
    if (f == nullptr) return false;
    bool ok = true;
    int v = c.width;
    ok = rkl_set_hdr_data(f, 1, &v) == 0 && ok;
    v = c.height;
    ok = ok && rkl_set_hdr_data(f, 2, &v) == 0;
    if (c.tile != 0) {
        v = c.tile;
        ok = ok && rkl_set_hdr_data(f, 100, &v) == 0;
    }
    v = c.dtype;
    ok = ok && rkl_set_hdr_data(f, 3, &v) == 0;
    for (int y = 0; ok && y < c.height; ++y) ok = put(f, c, planes, y) == 0;
    rkl_close(f);
    return ok && rkl_int_error == 0;
}

// Reads the image; true when the open and every line read succeeded.
bool read_image(const std::string &path, const Case &c, std::vector<Bytes> *planes) {
    planes->assign(static_cast<size_t>(c.bands), Bytes(static_cast<size_t>(c.width) * c.height, 0));
    RFILE *f = rkl_open_r(path.c_str());
    if (f == nullptr) return false;
    int w = 0, h = 0;
    bool ok = rkl_get_hdr_data(f, 1, &w) == 0 && rkl_get_hdr_data(f, 2, &h) == 0 && w == c.width && h == c.height;
    for (int y = 0; ok && y < c.height; ++y) ok = get(f, c, *planes, y) == 0;
    rkl_close(f);
    return ok;
}

class TrvnFailure : public testing::TestWithParam<Case> {
protected:
    // The image as a clean write and read give it (JPEG is lossy).
    void SetUp() override {
        const Case &c = GetParam();
        const std::string path = dir_.file("reference.trv");
        ASSERT_TRUE(write_image(path, c, source(c))) << std::hex << rkl_int_error;
        ASSERT_TRUE(read_image(path, c, &expected_)) << std::hex << rkl_int_error;
        if (c.dtype == 30 || c.dtype == 31) return;
        EXPECT_EQ(expected_, source(c));
    }

    // A file left by a failed write is absent, fails to read, or reads as
    // exactly the image (written completely before the failure was seen).
    void expect_not_good_but_wrong(const std::string &path, long long n) {
        if (!std::filesystem::exists(path)) return;
        std::vector<Bytes> got;
        if (!read_image(path, GetParam(), &got)) return;
        EXPECT_TRUE(got == expected_) << "run " << n << ": a failed write left a file that reads as a different image";
    }

    void writes_under(const failtest::PlanFor &plan, const char *what) {
        const Case &c = GetParam();
        const std::string path = dir_.file("out.trv");
        failtest::fail_each(
            what, plan, [&] {
                std::filesystem::remove(path);
                return write_image(path, c, source(c));
            },
            [&](long long n, bool, bool ok) {
                if (ok) {
                    std::vector<Bytes> got;
                    ASSERT_TRUE(read_image(path, c, &got)) << "run " << n << ": a write reported success but the file does not read";
                    EXPECT_TRUE(got == expected_) << "run " << n << ": a write reported success with wrong data";
                } else {
                    expect_not_good_but_wrong(path, n);
                }
            });
    }

    void reads_under(const failtest::PlanFor &plan, const char *what) {
        const Case &c = GetParam();
        const std::string path = dir_.file("in.trv");
        ASSERT_TRUE(write_image(path, c, source(c)));
        std::vector<Bytes> got;
        failtest::fail_each(
            what, plan, [&] { return read_image(path, c, &got); },
            [&](long long n, bool, bool ok) {
                if (ok) {
                    EXPECT_TRUE(got == expected_) << "run " << n << ": a read reported success with wrong data";
                }
            });
    }

    TempDir dir_;
    std::vector<Bytes> expected_;
};

TEST_P(TrvnFailure, WriteFailsAtEveryAllocation) { writes_under(failtest::nth_alloc(), "write, nth allocation"); }

TEST_P(TrvnFailure, WriteFailsAtEveryWriteCall) {
    writes_under(failtest::nth_io_call(fail::kWrite), "write, nth write call");
}

TEST_P(TrvnFailure, WriteFailsOnAFullDiskAfterEveryByteCount) {
    writes_under(failtest::io_bytes(fail::kWrite), "write, disk full after n bytes");
}

TEST_P(TrvnFailure, ReadFailsAtEveryAllocation) { reads_under(failtest::nth_alloc(), "read, nth allocation"); }

TEST_P(TrvnFailure, ReadFailsAtEveryReadCall) { reads_under(failtest::nth_io_call(fail::kRead), "read, nth read call"); }

TEST_P(TrvnFailure, ReadStopsShortAfterEveryByteCount) {
    reads_under(failtest::io_bytes(fail::kRead), "read, input ends after n bytes");
}

INSTANTIATE_TEST_SUITE_P(Images, TrvnFailure, testing::ValuesIn(kCases), case_name);

// A memory image opened by name goes through the failing memory set too.
TEST(TrvnFailureMemory, ReadFromAMemoryImageFailsAtEveryReadCall) {
    TempDir dir;
    const Case c = kCases[0];
    const std::string path = dir.file("m.trv");
    ASSERT_TRUE(write_image(path, c, source(c)));
    rktest::MemImage mem(rktest::read_file(path));
    std::vector<Bytes> got;
    failtest::fail_each(
        "memory image read", failtest::nth_io_call(fail::kRead), [&] { return read_image(mem.name(), c, &got); },
        [&](long long n, bool, bool ok) {
            if (ok) {
                EXPECT_TRUE(got == source(c)) << "run " << n;
            }
        });
}

}  // namespace

}  // namespace trvn_failure_test
