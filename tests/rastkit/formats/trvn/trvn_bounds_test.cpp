// Hostile TRVN headers that declare far more pixels than the file holds:
// line reads refuse them before they allocate buffers of the declared width.
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

#include "rastkit/include/rastkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using rktest::Bytes;
using rktest::TempDir;
using namespace trvntest;

namespace {

// Peak virtual size of the process in KiB.
long peak_kib() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmPeak: %ld", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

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
    const long before = peak_kib();
    std::vector<uint16_t> runs(1 << 20);
    for (int tries = 0; tries < 3; ++tries) {
        int size = static_cast<int>(runs.size() * 2);
        EXPECT_EQ(rkl_get_rle_line(r, runs.data(), &size), 1);
        // Short data, or a buffer too small for the declared line: either way
        // nothing of the declared width is allocated.
        EXPECT_TRUE(rkl_int_error == static_cast<int>(RKL_READFAIL) || rkl_int_error == static_cast<int>(RKL_RLEBUFSMALL))
            << std::hex << rkl_int_error;
    }
    const long after = peak_kib();
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 8L * 1024) << "KiB allocated for a " << f.size() << "-byte file";
    }
    rkl_close(r);
}

INSTANTIATE_TEST_SUITE_P(Types, WideRunLengthLines, ::testing::Values(2, 10, 26, 29, 25),
                         [](const auto &i) { return "type" + std::to_string(i.param); });

}  // namespace
