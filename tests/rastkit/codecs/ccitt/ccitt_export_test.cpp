// The run-length conversions are exported by the shared raster library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "rastkit/include/rastkit.h"

namespace ccitt_export_test {

TEST(CcittExports, RunLengthFunctionsAreVisible) {
  void* lib = dlopen(RASTKIT_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using PackedToRle = decltype(&rkl_packed_to_rle);
  using RleToPacked = decltype(&rkl_rle_to_packed);
  // The types come from the header's declarations, but the addresses come from the loaded library,
  // so a symbol that is not exported gives null here.
  auto to_rle = reinterpret_cast<PackedToRle>(dlsym(lib, "rkl_packed_to_rle"));
  auto to_packed = reinterpret_cast<RleToPacked>(dlsym(lib, "rkl_rle_to_packed"));
  EXPECT_NE(dlsym(lib, "rkl_unpack_rle"), nullptr);
  ASSERT_NE(to_rle, nullptr);
  ASSERT_NE(to_packed, nullptr);
  // The bits are four zeros, eight ones and four zeros, hence three runs. The pattern reads the
  // same from either end, so bit order does not affect the count.
  const unsigned short line = 0x0FF0;
  unsigned short runs[4] = {};
  EXPECT_EQ(to_rle(16, &line, runs), 3);
  unsigned short back = 0;
  EXPECT_EQ(to_packed(16, runs, &back), 16);
  EXPECT_EQ(back, 0x0FF0);
  // the codec internals stay private
  EXPECT_EQ(dlsym(lib, "cit_g4_decode"), nullptr);
  dlclose(lib);
}

}  // namespace ccitt_export_test
