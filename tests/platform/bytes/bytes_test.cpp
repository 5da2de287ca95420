// Fixed-place little-endian loads and stores agree with the stream reader
// and writer, byte for byte.
#include "platform/bytes/byte_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quandor::bytes;

// Offsets 0, 2 and 6 follow from the widths written before them: two bytes, then four, then eight,
// 14 in all with no padding.
TEST(PlatformBytes, FixedPlaceValuesMatchTheStreams) {
  ByteWriter w;
  w.u16(0xBEEF);
  w.u32(0x89ABCDEFu);
  w.u64(0x0123456789ABCDEFull);
  const uint8_t* p = w.data().data();
  // Low byte first: 0xBEEF is stored as EF BE.
  EXPECT_EQ(p[0], 0xEF);
  EXPECT_EQ(load_u16(p), 0xBEEF);
  EXPECT_EQ(load_u32(p + 2), 0x89ABCDEFu);
  EXPECT_EQ(load_u64(p + 6), 0x0123456789ABCDEFull);

  uint8_t buf[14] = {};
  store_u16(buf, 0xBEEF);
  store_u32(buf + 2, 0x89ABCDEFu);
  store_u64(buf + 6, 0x0123456789ABCDEFull);
  ByteReader r(buf, sizeof buf);
  EXPECT_EQ(r.u16(), 0xBEEF);
  EXPECT_EQ(r.u32(), 0x89ABCDEFu);
  EXPECT_EQ(r.u64(), 0x0123456789ABCDEFull);
  EXPECT_TRUE(r.at_end());
}

TEST(PlatformBytes, DoublesKeepEveryBit) {
  for (double d : {0.0, -0.0, 1.5, -2.25e300, std::numeric_limits<double>::denorm_min(),
                   std::numeric_limits<double>::infinity()}) {
    uint8_t buf[8];
    store_f64(buf, d);
    const double back = load_f64(buf);
    // 0.0 == -0.0 is true, so the equality below cannot tell a lost sign; signbit can. NaN could
    // not be in the list, since it never equals itself.
    EXPECT_EQ(std::signbit(back), std::signbit(d));
    EXPECT_EQ(back, d);
  }
  // The bit pattern is 0x3FF0000000000000, so its two high bytes come last.
  uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // 1.0, little-endian
  EXPECT_EQ(load_f64(one), 1.0);
}

}  // namespace
