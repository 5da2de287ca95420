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
    {"sphere iso, gradient normals", 0, 0, 1, 1, 0x9f2704c9b401a9bfull},
    {"sphere iso, facet normals", 0, 0, 0, 1, 0xca7b2cba342ff625ull},
    {"sphere iso, every row", 0, 0, 1, 0, 0x9f2704c9b401a9bfull},
    {"gyroid iso, gradient normals", 1, 0, 1, 1, 0x64ae41655b337c96ull},
    {"gyroid iso, facet normals", 1, 0, 0, 1, 0xa5f929ee4be1fc91ull},
    {"random iso, gradient normals", 2, 0, 1, 1, 0x15488ea740c6bec5ull},
    {"random iso, facet normals", 2, 0, 0, 1, 0x248cc10ba3772e08ull},
    {"sphere plane slice", 0, 1, 0, 1, 0xd08515b355b80311ull},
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

namespace {

// Everything a recording holds, record by record (colours, materials,
// strips and line strips with their float bit patterns), hashed in order.
class RecordDigest : public CacheReplaySink {
 public:
  std::uint64_t h = 1469598103934665603ull;
  int strips = 0;
  void color(const float* c) override { floats(9, c, 4); }
  void material(const float* m) override { floats(18, m, 8); }
  void strip(int n, const float* d, bool normals, bool colors) override {
    ++strips;
    floats(30 + (normals ? 1 : 0) + (colors ? 2 : 0), d, std::size_t(n) * (3 + (normals ? 3 : 0) + (colors ? 4 : 0)));
  }
  void lines(int n, const float* d, bool colors) override {
    floats(34 + (colors ? 1 : 0), d, std::size_t(n) * (3 + (colors ? 4 : 0)));
  }
  void flush() override {}

 private:
  void mix(std::uint32_t x) {
    for (int b = 0; b < 4; ++b) {
      h ^= (x >> (8 * b)) & 0xffu;
      h *= 1099511628211ull;
    }
  }
  void floats(std::uint32_t op, const float* d, std::size_t n) {
    mix(op);
    mix(std::uint32_t(n));
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &d[i], 4);
      mix(bits);
    }
  }
};

// Rows wider than one 64-column word, blocks that start inside the grid,
// a second colour field and a field read through its accessor (doubles).
struct WideCase {
  const char* name;
  int field;  // 0 sphere, 1 gyroid, 2 sparse random (doubles)
  int what;   // 0 isosurface, 1 plane slice, 2 envelope, 3 block faces, 4 band faces, 5 envelope faces
  std::uint64_t expected;  // over colouring modes 1-8, facet and gradient normals
};

// Digests of the drawing that computes every row and column (row skipping
// off), taken before the check worker and the row computation were made
// to skip more; block faces, band faces and envelope faces (one worker)
// with them. The block faces' digest since their recordings keep the
// facet normals they are drawn with in every mode.
const WideCase kWideCases[] = {
    {"sphere iso", 0, 0, 0xac8a23bb8d0fc64full},      {"sphere slice", 0, 1, 0x6399bc088269eafaull},
    {"sphere envelope", 0, 2, 0x27b2a6e31616337bull}, {"gyroid iso", 1, 0, 0x482bb628a6d6feb8ull},
    {"gyroid slice", 1, 1, 0xea34fada942cd83aull},    {"gyroid envelope", 1, 2, 0x6643d1a3a948bb7bull},
    {"random iso", 2, 0, 0x79e01bdee5660d06ull},      {"random slice", 2, 1, 0xad483693d3ecb9e7ull},
    {"random envelope", 2, 2, 0x7436b9f597934a05ull},
    {"sphere block", 0, 3, 0x802b63245965117bull},
    {"gyroid band faces", 1, 4, 0xecd82bbb51851b12ull},
    {"random envelope faces", 2, 5, 0x7c7dca34913cc3c5ull},
};

TEST(RecordedStrips, SkippingChangesNothingInAnyColouringMode) {
  g_drawTransparency = 0;
  Shader* shader = nullptr;
  ASSERT_EQ(DuplicateShader(&shader, nullptr), kStatusSuccess);
  ASSERT_EQ(ResizeShaderLevels(shader, 11), kStatusSuccess);
  for (int i = 0; i < 11; ++i) {
    shader->level[i] = 0.1f * float(i) - 0.3f;
    shader->color[i][0] = 0.05f * float(i);
    shader->color[i][1] = 0.5f;
    shader->color[i][2] = 1.0f - 0.05f * float(i);
  }
  const float box[6] = {-1, 1, -1.1f, 0.9f, -1, 1.2f};
  const float gbox[6] = {0, 9, 0, 3, 0, 2.5f};
  GridField s(box, 70, 67, 9, sphere);
  GridField g(gbox, 131, 12, 10, gyroid);
  // Sparse values stored as doubles: the accessor path of the row and
  // check workers.
  StructuredGrid* rg = nullptr;
  const unsigned rdims[3] = {65, 9, 8};
  const int uniform[3] = {0, 0, 0};
  ASSERT_EQ(VMcreate_grid(&rg, box, rdims, uniform), kStatusSuccess);
  Field* rf = nullptr;
  ASSERT_EQ(VMcreate_field(&rf, rg, 0, kNumberFloat64, 1, rg->node_count), kStatusSuccess);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int n = 0; n < rg->node_count; ++n) rf->set_value(rf, n, u(rng) < 0.1 ? u(rng) : 0.0);
  Field* colour[3] = {nullptr, nullptr, nullptr};
  StructuredGrid* grids[3] = {s.grid, g.grid, rg};
  for (int f = 0; f < 3; ++f) {
    ASSERT_EQ(VMcreate_field(&colour[f], grids[f], 0, kNumberFloat32, 1, grids[f]->node_count), kStatusSuccess);
    VMfill_field_from_function(grids[f], colour[f], [](double x, double y, double) { return 0.3 * x - 0.2 * y; });
  }
  Field* fields[3] = {s.field, g.field, rf};
  const IndexBlock blocks[3] = {{2, 68, 1, 60, 0, 8}, {0, 130, 0, 11, 1, 9}, {1, 64, 0, 8, 0, 7}};
  const double iso[3] = {0.66, 0.1, 0.35};
  const double plane[4] = {0.3, -0.5, 0.8, 0.1};
  bool print = false;
  for (const WideCase& c : kWideCases) {
    SCOPED_TRACE(c.name);
    std::uint64_t all = 1469598103934665603ull;
    for (int mode = 1; mode <= 8; ++mode)
      for (int normals = 0; normals < 2; ++normals) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " normals " << normals);
        shader->flags = (shader->flags & ~std::uint32_t(kShaderModeMask)) | std::uint32_t(mode > 6 ? 5 : mode) |
                        kShaderEdited;
        BuildShaderRamp(shader);
        g_drawShader = shader;
        g_drawColorMode = mode;
        g_drawValueColors = 1;
        g_drawNormals = std::uint8_t(normals);
        const int f = c.field;
        auto draw = [&] {
          if (c.what == 0) VMdraw_isosurface(grids[f], fields[f], colour[f], &blocks[f], iso[f]);
          if (c.what == 1) VMdraw_plane_slice(grids[f], colour[f], &blocks[f], plane);
          if (c.what == 2) VMdraw_envelope(grids[f], fields[f], colour[f], &blocks[f], iso[f], 0.15);
          if (c.what == 3) VMdraw_block(grids[f], colour[f], &blocks[f]);
          if (c.what == 4)
            for (int axis = 0; axis < 3; ++axis) {
              const int a = (axis + 1) % 3, b = (axis + 2) % 3;
              const std::uint32_t* range = &blocks[f].i0;
              VMdraw_band_face(grids[f], fields[f], colour[f], &blocks[f], -0.2, 0.3, int(range[2 * axis + 1]), a, b,
                               axis);
            }
          if (c.what == 5 && VMstart_isopara_thread() == kStatusSuccess) {
            for (int axis = 0; axis < 3; ++axis) {
              const std::uint32_t* range = &blocks[f].i0;
              VMdraw_envelope_face(grids[f], fields[f], colour[f], &blocks[f], iso[f], 0.3, int(range[2 * axis]),
                                   (axis + 1) % 3, (axis + 2) % 3, axis);
            }
          }
          if (c.what == 5) VMstop_isopara_thread();
        };
        quandor::display::testing::set_row_skipping(false);
        const RecordDigest every_row = record_into<RecordDigest>(draw);
        quandor::display::testing::set_row_skipping(true);
        if (c.what <= 2) {  // the faces have one worker and no check worker
          const RecordDigest skipping = record_into<RecordDigest>(draw);
          quandor::display::testing::set_pipeline_rows_inline(true);
          const RecordDigest inline_rows = record_into<RecordDigest>(draw);
          quandor::display::testing::set_pipeline_rows_inline(false);
          EXPECT_EQ(skipping.h, every_row.h);
          EXPECT_EQ(inline_rows.h, every_row.h);
        }
        if (mode != 6 && c.what != 5) {
          EXPECT_GT(every_row.strips, 0);
        }
        all = (all ^ every_row.h) * 1099511628211ull;
      }
    EXPECT_EQ(all, c.expected);
    if (all != c.expected) print = true;
    if (print) std::printf("    {\"%s\", %d, %d, 0x%016llxull},\n", c.name, c.field, c.what, static_cast<unsigned long long>(all));
  }
  quandor::display::testing::set_row_skipping(true);
  g_drawShader = nullptr;
  g_drawNormals = 0;
  g_drawValueColors = 0;
  g_drawColorMode = 1;
  g_graphicsCaching = 0;
  for (Field* f : colour) VMfree_field(f);
  VMfree_field(rf);
  VMfree_grid(rg);
  FreeShader(shader);
}

}  // namespace
}  // namespace structured_recorded_strips_test
