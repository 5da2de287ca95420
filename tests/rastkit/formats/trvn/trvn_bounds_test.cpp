// Hostile TRVN headers that declare far more pixels than the file holds:
// line reads refuse them before they allocate buffers of the declared width.
// Compressed data of untiled images: the stored bytes of the active view.
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

#include "rastkit/include/rastkit.h"
#include "rastkit/src/core/rfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace trvn_bounds_test {

using rktest::Bytes;
using rktest::TempDir;
using namespace trvntest;

namespace {

class WideRunLengthLines : public ::testing::TestWithParam<int> {};

TEST_P(WideRunLengthLines, ADeclaredWidthBeyondTheDataIsRefusedBeforeAllocating) {
    const int dtype = GetParam();
    TempDir dir;
    const std::string path = dir.file("wide.trv");
    // 16 million pixels a line, 4 lines, a few hundred bytes of data.
    const int width = 16 * 1024 * 1024;
    Bytes f = header(dtype, width, 4);
    for (int i = 0; i < 100; ++i) {
        add16(f, static_cast<uint32_t>(i % 7));
        add16(f, 3);
    }
    rktest::write_file(path, f);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    const long before = rktest::peak_kib();
    std::vector<uint16_t> runs(1 << 20);
    for (int tries = 0; tries < 3; ++tries) {
        int size = static_cast<int>(runs.size() * 2);
        EXPECT_EQ(rkl_get_rle_line(r, runs.data(), &size), 1);
        // Short data, or a buffer too small for the declared line: either way
        // nothing of the declared width is allocated.
        EXPECT_TRUE(rkl_int_error == static_cast<int>(RKL_READFAIL) || rkl_int_error == static_cast<int>(RKL_RLEBUFSMALL))
            << std::hex << rkl_int_error;
    }
    const long after = rktest::peak_kib();
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 8L * 1024) << "KiB allocated for a " << f.size() << "-byte file";
    }
    rkl_close(r);
}

INSTANTIATE_TEST_SUITE_P(Types, WideRunLengthLines, ::testing::Values(2, 10, 26, 29, 25),
                         [](const auto &i) { return "type" + std::to_string(i.param); });

// A header whose line width is far beyond the few kilobytes of data that
// follow: every line form (samples, colour planes, interleaved pixels, run
// lengths, seeks, the line index) refuses the lines the file cannot hold
// before it allocates or decodes a line of the declared width.
class WideLines : public ::testing::TestWithParam<int> {};

TEST_P(WideLines, RefusedBeforeAllocatingOrScanning) {
    const int dtype = GetParam();
    const int width = 4 * 1024 * 1024;
    Bytes f = header(dtype, width, 6);
    for (int i = 0; i < 2048; ++i) add16(f, static_cast<uint32_t>(0x0101 * (i % 5) + 1));
    rktest::MemImage mem(f);
    RFILE *r = rkl_open_r(mem.name());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    // The caller's own buffers of the declared width come first.
    std::vector<uint8_t> b[4];
    for (auto &v : b) v.assign(static_cast<size_t>(width) * 2 + 64, 0);
    std::vector<uint16_t> runs(1 << 16);
    const long before = rktest::peak_kib();
    for (int round = 0; round < 2; ++round) {
        rkl_rewind(r);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(rkl_get_cmyk_line(r, b[0].data(), b[1].data(), b[2].data(), b[3].data()), 1) << y;
            EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_READFAIL)) << std::hex << rkl_int_error;
        }
        rkl_seek(r, 5);
        int size = static_cast<int>(runs.size() * 2);
        rkl_rewind(r);
        EXPECT_EQ(rkl_get_rle_line(r, runs.data(), &size), 1);
        rkl_rewind(r);
        rkl_get_interleaved_line(r, b[0].data());
    }
    rkl_randomize(r);
    const long after = rktest::peak_kib();
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 2L * 1024) << "KiB allocated for a " << f.size() << "-byte file";
    }
    rkl_close(r);
}

INSTANTIATE_TEST_SUITE_P(Types, WideLines, ::testing::Values(1, 2, 3, 9, 10, 25, 26, 27, 28, 29, 67, 69),
                         [](const auto &i) { return "type" + std::to_string(i.param); });

}  // namespace

namespace {

RFILE *writer(const std::string &path, int xs, int ys) {
    RFILE *w = rkl_open_w(path.c_str());
    int v = xs;
    rkl_set_hdr_data(w, 1, &v);
    v = ys;
    rkl_set_hdr_data(w, 2, &v);
    v = 2;
    rkl_set_hdr_data(w, 3, &v);
    return w;
}

Bytes lines_of(int xs, int ys, int seed) {
    Bytes b(static_cast<size_t>(xs * ys));
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 7 + static_cast<size_t>(seed) * 31);
    return b;
}

void put_all(RFILE *w, const Bytes &b, int xs, int ys) {
    for (int y = 0; y < ys; ++y) ASSERT_EQ(rkl_put_line(w, const_cast<unsigned char *>(&b[static_cast<size_t>(y * xs)])), 0);
}

// The stored bytes of the active untiled view, as rkl_get_comp_data gives them.
Bytes comp_data(RFILE *r) {
    int size = 0, result = 0;
    Bytes small(1);
    EXPECT_EQ(rkl_get_comp_data(r, small.data(), &result, &size), 1);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_RLEBUFSMALL)) << std::hex << rkl_int_error;
    Bytes got(static_cast<size_t>(size > 0 ? size : 1));
    EXPECT_EQ(rkl_get_comp_data(r, got.data(), &result, &size), 0) << std::hex << rkl_int_error;
    got.resize(static_cast<size_t>(size > 0 ? size : 0));
    return got;
}

TEST(TrvnCompData, UntiledImagesGiveTheirStoredBytes) {
    TempDir dir;
    // One image: its bytes to the end of the file.
    const std::string one = dir.file("one.trv");
    const Bytes a = lines_of(50, 40, 1);
    RFILE *w = writer(one, 50, 40);
    put_all(w, a, 50, 40);
    rkl_close(w);
    RFILE *r = rkl_open_r(one.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(comp_data(r), a);
    int v = -1;
    rkl_get_hdr_data(r, 3, &v);
    EXPECT_EQ(r->cur_line, 39);
    // A null buffer moves on with size 0 and result 1.
    int size = 100, result = 0;
    EXPECT_EQ(rkl_get_comp_data(r, nullptr, &result, &size), 1);
    EXPECT_EQ(size, 0);
    rkl_close(r);

    // Two images: the first one's bytes end where the second begins.
    const std::string two = dir.file("two.trv");
    const Bytes b = lines_of(30, 20, 2);
    w = writer(two, 50, 40);
    v = 2;
    rkl_set_hdr_data(w, 402, &v);
    put_all(w, a, 50, 40);
    ASSERT_EQ(rkl_set_active_image(w, 1), 0);
    v = 30;
    rkl_set_hdr_data(w, 1, &v);
    v = 20;
    rkl_set_hdr_data(w, 2, &v);
    put_all(w, b, 30, 20);
    rkl_close(w);
    r = rkl_open_r(two.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(comp_data(r), a);
    ASSERT_EQ(rkl_set_active_image(r, 1), 0);
    EXPECT_EQ(comp_data(r), b);
    rkl_close(r);

    // Overviews: the full resolution up to the first overview, an overview
    // its own bytes.
    const std::string ov = dir.file("ov.trv");
    const Bytes o = lines_of(25, 20, 3);
    w = writer(ov, 50, 40);
    v = 1;
    rkl_set_hdr_data(w, 200, &v);
    put_all(w, a, 50, 40);
    ASSERT_EQ(rkl_set_active_ov(w, 0), 0) << std::hex << rkl_int_error;
    v = 25;
    rkl_set_hdr_data(w, 1, &v);
    v = 20;
    rkl_set_hdr_data(w, 2, &v);
    put_all(w, o, 25, 20);
    ASSERT_EQ(rkl_set_active_ov(w, -1), 0);
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0);
    r = rkl_open_r(ov.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(comp_data(r), a);
    ASSERT_EQ(rkl_set_active_ov(r, 0), 0);
    EXPECT_EQ(comp_data(r), o);
    rkl_close(r);
}

}  // namespace

}  // namespace trvn_bounds_test
