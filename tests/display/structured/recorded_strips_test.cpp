// The recorded strips of isosurfaces, plane slices and envelopes, byte for
// byte, against digests taken from the straightforward row-by-row drawing:
// faster row computation and hand-over must not change a single bit of
// what is drawn. Each case also draws once with the rows computed on the
// drawing thread, which must give the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "capture_fixture.h"

namespace structured_recorded_strips_test {

using namespace capture_test;

namespace {

// FNV-1a over the strips' floats (bit patterns) and lengths.
std::uint64_t digest(const TriangleSink& s) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint32_t x) {
    for (int b = 0; b < 4; ++b) {
      h ^= (x >> (8 * b)) & 0xffu;
      h *= 1099511628211ull;
    }
  };
  for (const auto& strip : s.strips) {
    mix(std::uint32_t(strip.size()));
    for (float f : strip) {
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      mix(bits);
    }
  }
  return h;
}

const float kCentredBox[6] = {-1, 1, -1, 1, -1, 1};
const float kGyroidBox[6] = {0, 6.5f, 0, 6.5f, 0, 6.5f};

double sphere(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }
double gyroid(double x, double y, double z) {
  return std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
}

struct Case {
  const char* name;
  int field;      // 0 sphere, 1 gyroid, 2 random
  int what;       // 0 isosurface, 1 plane slice, 2 envelope
  int normals;    // g_drawNormals
  int skipping;   // row skipping of the check worker
  std::uint64_t expected;
};

// Digests of the row-by-row drawing (colouring mode 1).
const Case kCases[] = {
    {"sphere iso, gradient normals", 0, 0, 1, 1, 0x2e4d6a4e84f67387ull},
    {"sphere iso, facet normals", 0, 0, 0, 1, 0x76f3643e46b44da1ull},
    {"sphere iso, every row", 0, 0, 1, 0, 0x2e4d6a4e84f67387ull},
    {"gyroid iso, gradient normals", 1, 0, 1, 1, 0xc89694c2ca3f3e26ull},
    {"gyroid iso, facet normals", 1, 0, 0, 1, 0xb5314c870179e73eull},
    {"random iso, gradient normals", 2, 0, 1, 1, 0x9b01cf20c1850460ull},
    {"random iso, facet normals", 2, 0, 0, 1, 0x58498fbb2e41442cull},
    {"sphere plane slice", 0, 1, 0, 1, 0x6c5c6663e08f16cdull},
    {"random envelope", 2, 2, 0, 1, 0xaf3f59a7f21239c7ull},
};

TEST(RecordedStrips, ByteIdenticalToTheRowByRowDrawing) {
  g_drawColorMode = 1;
  g_drawValueColors = 0;
  g_drawTransparency = 0;
  g_drawShader = nullptr;
  GridField s(kCentredBox, 23, 19, 21, sphere);
  GridField g(kGyroidBox, 26, 24, 22, gyroid);
  GridField r(kCentredBox, 17, 15, 13, [](double, double, double) { return 0.0; });
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(0, 1);
  for (unsigned k = 0; k < 13; ++k)
    for (unsigned j = 0; j < 15; ++j)
      for (unsigned i = 0; i < 17; ++i) r.set(i, j, k, u(rng) < 0.3 ? u(rng) : 0.0);
  bool print = false;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GridField& f = c.field == 0 ? s : c.field == 1 ? g : r;
    const double iso = c.field == 0 ? 0.7 : c.field == 1 ? 0.1 : 0.35;
    const IndexBlock b = f.whole();
    const double plane[4] = {0.3, -0.5, 0.8, 0.1};
    g_drawNormals = std::uint8_t(c.normals);
    quandor::display::testing::set_row_skipping(c.skipping != 0);
    auto draw = [&] {
      if (c.what == 0) VMdraw_isosurface(f.grid, f.field, f.field, &b, iso);
      if (c.what == 1) VMdraw_plane_slice(f.grid, f.field, &b, plane);
      if (c.what == 2) VMdraw_envelope(f.grid, f.field, f.field, &b, 0.6, 0.2);
    };
    const TriangleSink workers = record(draw);
    quandor::display::testing::set_pipeline_rows_inline(true);
    const TriangleSink inline_rows = record(draw);
    quandor::display::testing::set_pipeline_rows_inline(false);
    EXPECT_GT(workers.strip_count, 0);
    EXPECT_EQ(workers.strips, inline_rows.strips);
    const std::uint64_t d = digest(workers);
    EXPECT_EQ(d, c.expected);
    if (d != c.expected) print = true;
    if (print) std::printf("    {\"%s\", ..., 0x%016llxull},\n", c.name, static_cast<unsigned long long>(d));
  }
  quandor::display::testing::set_row_skipping(true);
  g_drawNormals = 0;
  g_graphicsCaching = 0;
}

}  // namespace

}  // namespace structured_recorded_strips_test
