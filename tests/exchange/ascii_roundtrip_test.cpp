// Write -> read -> compare, value by value, for every number type, index
// method, object type and flag word.
#include <cmath>
#include <limits>
#include <random>

#include "ascii_support.h"
#include "model/field.h"

namespace {

// The first slots are overwritten with edge values after the random fill, so n must be at least 8
// for floating types and 2 for integers; make_object asks for 12 or 36. The edge values test the
// text form: negative zero must keep its sign, and the neighbour of 1 comes back intact just when
// enough digits are printed (up to 9 for float, 17 for double).
template <typename T>
std::vector<T> sample_values(std::size_t n, std::mt19937& rng) {
  std::vector<T> v(n);
  if constexpr (std::is_floating_point_v<T>) {
    std::uniform_real_distribution<T> d(-1e6, 1e6);
    for (auto& x : v) x = d(rng);
    v[0] = std::numeric_limits<T>::max();
    v[1] = std::numeric_limits<T>::lowest();
    v[2] = std::numeric_limits<T>::denorm_min();
    v[3] = static_cast<T>(0.1);
    v[4] = -static_cast<T>(1) / 3;
    v[5] = std::numeric_limits<T>::min();
    v[6] = -0.0;
    v[7] = std::nextafter(static_cast<T>(1), static_cast<T>(2));
  } else {
    // The draw is made in long long because the standard distribution is not defined for 8-bit
    // types. Its range holds the limits of the unsigned 32-bit type too, so the cast back to T
    // loses nothing.
    std::uniform_int_distribution<long long> d(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    for (auto& x : v) x = static_cast<T>(d(rng));
    v[0] = std::numeric_limits<T>::min();
    v[1] = std::numeric_limits<T>::max();
  }
  return v;
}

// Pairs a run-time number type with the make_bytes instance for the matching C++ type, so one loop
// can cover templates.
struct TypeCase {
  int type;
  std::vector<unsigned char> (*make)(std::size_t, std::mt19937&);
};

template <typename T>
std::vector<unsigned char> make_bytes(std::size_t n, std::mt19937& rng) {
  return bytes_of(sample_values<T>(n, rng));
}

const TypeCase kTypes[] = {
    {kNumberInt8, make_bytes<std::int8_t>},     {kNumberUInt8, make_bytes<std::uint8_t>},
    {kNumberInt16, make_bytes<std::int16_t>},   {kNumberUInt16, make_bytes<std::uint16_t>},
    {kNumberInt32, make_bytes<std::int32_t>},   {kNumberUInt32, make_bytes<std::uint32_t>},
    {kNumberFloat32, make_bytes<float>},        {kNumberFloat64, make_bytes<double>},
};

// Builds an object of 12 nodes with 16 attributes, each of the eight number types once with order
// 1 and once with order 3. The name holds spaces, and the description holds parentheses and a
// hash, so a reader that splits or strips them fails the comparison.
AsciiObject make_object(int type, const std::uint32_t methods[3], std::mt19937& rng) {
  AsciiObject o;
  o.name = "object " + std::to_string(type) + " with a long name";
  o.description = "Description (with parentheses) # and a hash";
  o.type = type;
  o.dims[0] = 3, o.dims[1] = 2, o.dims[2] = 2;
  std::copy(methods, methods + 3, o.methods);
  std::uniform_real_distribution<float> d(-1e5f, 1e5f);
  for (float& b : o.box) b = d(rng);
  for (float& t : o.transform) t = d(rng);
  o.transform[5] = 1.0f / 3.0f;
  for (int a = 0; a < 3; ++a) {
    // The counts 4, 7 and 10 are not derived from the dimensions 3, 2, 2; only the text layer sees
    // this object.
    o.counts[a] = 4 + 3 * a;
    for (int i = 0; i < o.counts[a]; ++i) o.coords[a].push_back(d(rng) * 1e-3f);
  }
  const std::uint64_t nodes = std::uint64_t{o.dims[0]} * o.dims[1] * o.dims[2];
  int n = 0;
  for (const TypeCase& tc : kTypes) {
    for (int order : {1, 3}) {
      AsciiAttribute a;
      // n is raised here, so the lines below see 1 to 16: "attr0" is built with n = 1 and gets an
      // empty description, units "m/s" and flags 4. The flags run through 4 to 28 and reach 0 at n
      // = 8 and 16.
      a.name = "attr" + std::to_string(n++);
      a.description = n % 2 ? "" : "some text";
      a.units = n % 3 ? "m/s" : "";
      a.number_type = tc.type;
      a.order = order;
      a.count = static_cast<int>(nodes);
      a.values = tc.make(nodes * order, rng);
      // Every combination of the flag words. (Bits without a word are not
      // written when a word bit is set, and "field_flags" replaces the bit
      // that an order above 1 sets on reading.)
      a.flags = (n % 8) * 4;
      // 1e300 does not fit a float, and products such as 0.1 * 3 have no short exact decimal, so
      // both fields must travel as full doubles.
      a.void_value = n % 2 ? -999.25 : 1e300;
      a.multiplier = 0.1 * n;
      o.attributes.push_back(std::move(a));
    }
  }
  return o;
}

// Floats are compared exactly, with no tolerance, because the text has to restore the same bits.
// The size assertion guards the indexing of out.attributes; when it fails it leaves this helper,
// not the calling test.
void expect_same(const AsciiObject& in, const AsciiObject& out) {
  EXPECT_EQ(out.name, in.name);
  EXPECT_EQ(out.description, in.description);
  EXPECT_EQ(out.type, in.type);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(out.dims[a], in.dims[a]);
    EXPECT_EQ(out.methods[a], in.methods[a]);
    EXPECT_EQ(out.counts[a], in.counts[a]);
    EXPECT_EQ(out.coords[a], in.coords[a]);
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out.box[i], in.box[i]) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.transform[i], in.transform[i]) << i;
  ASSERT_EQ(out.attributes.size(), in.attributes.size());
  for (std::size_t k = 0; k < in.attributes.size(); ++k) {
    const AsciiAttribute& a = in.attributes[k];
    const AsciiAttribute& b = out.attributes[k];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.description, a.description);
    EXPECT_EQ(b.units, a.units);
    EXPECT_EQ(b.number_type, a.number_type);
    EXPECT_EQ(b.order, a.order);
    EXPECT_EQ(b.count, a.count);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.void_value, a.void_value);
    EXPECT_EQ(b.multiplier, a.multiplier);
    EXPECT_EQ(b.values, a.values);  // byte for byte
  }
}

TEST(AsciiRoundTrip, EveryTypeMethodAndKind) {
  std::mt19937 rng(17);
  for (int type = 0; type <= 2; ++type) {
    for (std::uint32_t m = 0; m < 16; m += 3) {
      // The offsets give the axes different methods: m = 6 yields 6, 11, 1. Over the six steps of
      // m the three axes together meet every method but 2 and 13, which the next test covers. The
      // generator runs on between rounds, so each object has new data.
      const std::uint32_t methods[3] = {m, (m + 5) % 16, (m + 11) % 16};
      const AsciiObject in = make_object(type, methods, rng);
      const std::string text = write_text([&](std::FILE* f) {
        return AsciiWriteHeader(f, "memory") && AsciiWriteObject(f, in);
      });
      const Parsed p = parse(text);
      ASSERT_EQ(p.status, kStatusSuccess) << type << " " << m;
      EXPECT_TRUE(p.messages.empty());
      expect_same(in, p.sink.object);
    }
  }
}

TEST(AsciiRoundTrip, EveryIndexMethodWord) {
  for (std::uint32_t m = 0; m < 16; ++m) {
    AsciiObject o;
    o.dims[0] = o.dims[1] = o.dims[2] = 1;
    o.methods[0] = o.methods[1] = o.methods[2] = m;
    AsciiAttribute a;
    a.name = "a";
    a.count = 1;
    a.values = bytes_of(std::vector<float>{4.0f});
    o.attributes.push_back(a);
    const Parsed p = parse(write_text([&](std::FILE* f) { return AsciiWriteHeader(f, "") && AsciiWriteObject(f, o); }));
    ASSERT_EQ(p.status, kStatusSuccess);
    EXPECT_EQ(p.sink.object.methods[1], m);
  }
}

// NaN never equals itself, so values are tested by class, and infinities by sign as well, instead
// of through expect_same.
TEST(AsciiRoundTrip, NonFiniteFloats) {
  AsciiObject o;
  o.dims[0] = 3, o.dims[1] = o.dims[2] = 1;
  AsciiAttribute a;
  a.name = "nf";
  a.count = 3;
  a.number_type = kNumberFloat64;
  a.values = bytes_of(std::vector<double>{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN()});
  o.attributes.push_back(a);
  const Parsed p = parse(write_text([&](std::FILE* f) { return AsciiWriteHeader(f, "") && AsciiWriteObject(f, o); }));
  ASSERT_EQ(p.status, kStatusSuccess);
  const auto v = values_of<double>(p.sink.object.attributes.at(0));
  EXPECT_TRUE(std::isinf(v[0]) && v[0] > 0);
  EXPECT_TRUE(std::isinf(v[1]) && v[1] < 0);
  EXPECT_TRUE(std::isnan(v[2]));
}

}  // namespace
