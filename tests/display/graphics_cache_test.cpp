#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "display/display_kinds.h"
#include "display/draw_context.h"
#include "display/graphics_cache.h"
#include "model/status_codes.h"
#include "platform/gl/headless_context.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"

// Mesa's software rasteriser keeps its feedback-mode buffers until the
// process ends; they are the driver's, not the cache's.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

namespace fail = quandor::sys::fail;

class GraphicsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_graphicsCaching = 1;
    ExportCaptureMode = 0;
    g_cacheChunkWords = 1024;
    g_abortRequested = 0;
    g_drawTransparency = 0;
  }
  void TearDown() override {
    VMcache_free(cache);
    g_abortRequested = 0;
  }
  CacheChunk* cache = nullptr;
};

int chain_length(const CacheChunk* c) {
  int n = 0;
  for (; c; c = c->next) ++n;
  return n;
}

// A strip of n vertices with the given attributes, filled with distinct values.
struct TestStrip {
  std::vector<float> p, nrm, col;
  StripCapture s{};
  explicit TestStrip(int n, float seed = 1) : p(3 * n), nrm(3 * n), col(4 * n) {
    for (int i = 0; i < 3 * n; ++i) p[i] = seed + i * 0.5f, nrm[i] = -seed - i;
    for (int i = 0; i < 4 * n; ++i) col[i] = (i % 7) / 7.0f;
    s = {p.data(), nrm.data(), col.data(), n};
  }
};

// Re-records every replayed record into another cache.
class Rerecorder : public CacheReplaySink {
 public:
  int flushes = 0;
  int records = 0;
  void color(const float c[4]) override {
    ++records;
    g_drawTransparency = 1 - c[3];
    VMemit_color(c[0], c[1], c[2]);
  }
  void material(const float m[8]) override {
    ++records;
    if (float* d = VMcache_reserve(kCacheMaterial, 8)) std::memcpy(d, m, 32);
  }
  void strip(int n, const float* d, bool normals, bool colors) override {
    ++records;
    std::vector<float> p(3 * n), nn(3 * n), c(4 * n);
    for (int v = 0; v < n; ++v) {
      if (colors) std::copy(d, d + 4, &c[4 * v]), d += 4;
      if (normals) std::copy(d, d + 3, &nn[3 * v]), d += 3;
      std::copy(d, d + 3, &p[3 * v]), d += 3;
    }
    StripCapture s{p.data(), nn.data(), c.data(), n};
    VMcapture_strip(&s, normals, colors);
  }
  void lines(int n, const float* d, bool colors) override {
    ++records;
    std::vector<float> p(3 * n), c(4 * n);
    for (int v = 0; v < n; ++v) {
      if (colors) std::copy(d, d + 4, &c[4 * v]), d += 4;
      std::copy(d, d + 3, &p[3 * v]), d += 3;
    }
    LineCapture l{p.data(), c.data(), n, n};
    VMcapture_lines(&l, colors);
  }
  void flush() override { ++flushes; }
};

// The words of a chain's records, chunk by chunk up to each chunk's write index + end.
std::vector<std::uint32_t> record_words(const CacheChunk* c) {
  std::vector<std::uint32_t> out;
  for (; c; c = c->next) out.insert(out.end(), c->words.begin() + 2, c->words.begin() + c->write_index + 1);
  return out;
}

void record_mixed(CacheChunk** cache, int strips) {
  VMcache_begin(cache);
  const float hc[3] = {1, 0.5f, 0.25f};
  VMemit_material(0.2f, 0.8f, 0.5f, hc, 30, 0.1f);
  VMemit_color(0.1f, 0.2f, 0.3f);
  for (int i = 0; i < strips; ++i) {
    TestStrip t(3 + i % 40, float(i));
    VMcapture_strip(&t.s, i & 1, (i >> 1) & 1);
    LineCapture l{t.p.data(), t.col.data(), t.s.count, t.s.count};
    VMcapture_lines(&l, i & 1);
  }
  VMcache_end();
}

TEST_F(GraphicsCacheTest, EmptyRecordingReplaysNothing) {
  VMcache_begin(&cache);
  VMcache_end();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->write_index, 2u);
  EXPECT_EQ(cache->words[1], 2u);
  EXPECT_EQ(cache->words[2], 0u);
  Rerecorder r;
  VMcache_walk(cache, r);
  EXPECT_EQ(r.records, 0);
  EXPECT_EQ(r.flushes, 0);
}

TEST_F(GraphicsCacheTest, FirstRecordLargerThanTheFirstChunkReplays) {
  // The first chunk then holds only the jump to the next one.
  g_cacheChunkWords = 1024;
  for (int round = 0; round < 2; ++round) {  // a fresh chain, then a re-recording over it
    VMcache_begin(&cache);
    for (int i = 0; i < 3; ++i) {
      TestStrip t(1024, float(i));
      VMcapture_strip(&t.s, 1, 1);
    }
    VMcache_end();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->write_index, 2u);
    EXPECT_EQ(cache->words[2], kCacheNextChunk);
    Rerecorder r;
    VMcache_walk(cache, r);
    EXPECT_EQ(r.records, 3) << "round " << round;
    EXPECT_EQ(r.flushes, 1);
  }
}

TEST_F(GraphicsCacheTest, CachingOffFreesTheChain) {
  record_mixed(&cache, 3);
  g_graphicsCaching = 0;
  VMcache_begin(&cache);
  EXPECT_EQ(cache, nullptr);
  EXPECT_EQ(g_cacheOwner, nullptr);
  VMemit_color(1, 1, 1);  // only OpenGL state; nothing records
  VMcache_end();
}

struct ChunkCase {
  int vertices;
  bool normals, colors;
  std::uint32_t expected_chunk_words;
};

TEST_F(GraphicsCacheTest, NewChunkSizesFollowTheRecordThatMovedOn) {
  const ChunkCase cases[] = {
      {600, true, true, 6144},   // 6001 data words
      {92, true, true, 1024},    // 921 data words: back to 1024
      {102, false, true, 1024},  // 715 data words
      {145, true, false, 1024},  // 871 data words
  };
  VMcache_begin(&cache);
  for (const auto& c : cases) {
    // Fill the current chunk so that the record cannot fit behind it.
    while (g_cacheChunk->words.size() - g_cacheChunk->write_index > 50) {
      TestStrip filler(1);
      VMcapture_strip(&filler.s, 0, 0);
    }
    TestStrip t(c.vertices);
    VMcapture_strip(&t.s, c.normals, c.colors);
    SCOPED_TRACE(c.vertices);
    EXPECT_EQ(g_cacheChunkWords, c.expected_chunk_words);
    EXPECT_EQ(g_cacheChunk->words.size(), c.expected_chunk_words);
  }
  VMcache_end();
  // A 1021-data-word record needs 1025 words: a chunk of 2048.
  VMcache_begin(&cache);
  while (g_cacheChunk->words.size() - g_cacheChunk->write_index > 50) {
    TestStrip filler(1);
    VMcapture_strip(&filler.s, 0, 0);
  }
  std::vector<float> p(3 * 340);
  LineCapture l{p.data(), nullptr, 340, 340};
  VMcapture_lines(&l, 0);  // 1 + 340 * 3 = 1021 data words
  EXPECT_EQ(g_cacheChunkWords, 2048u);
  VMcache_end();
}

// A strip reserved in place (inline when it fits behind the write index),
// and the strips of a cell reserved together when they all fit (one by one
// when they do not), are the records the general reserve makes: the same
// words, chunk by chunk, and the same chunk sizes, also where strips move
// to new chunks and where one needs a chunk larger than 1024 words.
TEST_F(GraphicsCacheTest, StripReservedInPlaceEqualsTheGeneralRecord) {
  struct Strip {
    std::uint8_t n;
    int normals, colors;
    bool large;  // 700 vertices
  };
  std::vector<Strip> strips;
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i)
    strips.push_back({std::uint8_t(3 + rng() % 4), int(rng() & 1), int((rng() >> 1) & 1), i % 500 == 499});
  enum How { kGeneral, kInPlace, kSeveral };
  auto record = [&](CacheChunk** into, How how) {
    g_cacheChunkWords = 1024;
    VMcache_begin(into);
    for (std::size_t i = 0; i < strips.size();) {
      // kSeveral: up to five strips of the same kind at once.
      std::size_t group = 1;
      while (how == kSeveral && group < 5 && i + group < strips.size() && !strips[i].large &&
             !strips[i + group].large && strips[i + group].normals == strips[i].normals &&
             strips[i + group].colors == strips[i].colors)
        ++group;
      std::uint8_t n[5];
      for (std::size_t g = 0; g < group; ++g) n[g] = strips[i + g].n;
      const int normals = strips[i].normals, colors = strips[i].colors;
      const std::uint32_t per = 3 + 3 * normals + 4 * colors;
      float* together =
          how == kSeveral && !strips[i].large ? VMcache_reserve_strips(int(group), n, normals, colors) : nullptr;
      for (std::size_t g = 0; g < group; ++g, ++i) {
        const std::uint32_t count = strips[i].large ? 700 : strips[i].n;
        float* d = nullptr;
        if (together) {
          d = together;
          together += count * per + 2;
        } else if (how != kGeneral) {
          d = VMcache_reserve_strip(count, normals, colors);
        } else if ((d = VMcache_reserve(kCacheStrip + normals + 2 * colors, 1 + count * per))) {
          *d++ = float(count);
        }
        ASSERT_NE(d, nullptr);
        for (std::uint32_t w = 0; w < count * per; ++w) d[w] = float(i) + 0.001f * float(w);
      }
    }
    VMcache_end();
  };
  auto heads = [](const CacheChunk* c) {
    // Per chunk: its size, its write index and the head word that holds it.
    std::vector<std::array<std::size_t, 3>> out;
    for (; c; c = c->next) out.push_back({c->words.size(), c->write_index, c->words[1]});
    return out;
  };
  CacheChunk* general = nullptr;
  record(&general, kGeneral);
  EXPECT_GT(heads(general).size(), 10u);
  for (How how : {kInPlace, kSeveral}) {
    SCOPED_TRACE(how == kInPlace ? "in place" : "several at once");
    VMcache_free(cache);
    cache = nullptr;
    record(&cache, how);
    EXPECT_EQ(record_words(cache), record_words(general));
    EXPECT_EQ(heads(cache), heads(general));
  }
  VMcache_free(general);
}

TEST_F(GraphicsCacheTest, ShorterRecordingFreesTheChunksBeyondIt) {
  record_mixed(&cache, 400);
  const int first = chain_length(cache);
  ASSERT_GE(first, 3);
  record_mixed(&cache, 2);
  EXPECT_EQ(chain_length(cache), 1);  // ASan reports the freed chunks if they leaked
}

TEST_F(GraphicsCacheTest, FreeReleasesAWholeChain) {
  record_mixed(&cache, 400);
  ASSERT_GE(chain_length(cache), 3);
  VMcache_free(cache);
  cache = nullptr;
  VMcache_free(nullptr);
}

TEST_F(GraphicsCacheTest, ReplayedRecordsEqualTheRecordedWords) {
  record_mixed(&cache, 300);
  CacheChunk* copy = nullptr;
  VMcache_begin(&copy);
  Rerecorder r;
  VMcache_walk(cache, r);
  VMcache_end();
  EXPECT_EQ(r.flushes, 1);
  EXPECT_EQ(r.records, 2 + 2 * 300);
  EXPECT_EQ(record_words(copy), record_words(cache));
  VMcache_free(copy);
}

TEST_F(GraphicsCacheTest, AbortStopsReplayAfterTheCurrentRecordWithAFlush) {
  record_mixed(&cache, 10);
  class Aborter : public Rerecorder {
   public:
    void strip(int, const float*, bool, bool) override {
      ++records;
      g_abortRequested = 1;
    }
  } sink;
  VMcache_walk(cache, sink);
  EXPECT_EQ(sink.records, 3);  // material, colour, the first strip
  EXPECT_EQ(sink.flushes, 1);
}

TEST_F(GraphicsCacheTest, UnknownOpcodeEndsReplayWithoutFlush) {
  record_mixed(&cache, 2);
  cache->words[2 + 9] = 77;  // the colour record after the material
  Rerecorder r;
  VMcache_walk(cache, r);
  EXPECT_EQ(r.records, 1);
  EXPECT_EQ(r.flushes, 0);
}

TEST_F(GraphicsCacheTest, ExportModeHandsPrimitivesToTheExporterOnly) {
  struct Sink : CadCaptureSink {
    int tris = 0, lines = 0;
    void CaptureTriangles(const StripCapture&, int, int) override { ++tris; }
    void CaptureLineString(const LineCapture&, int) override { ++lines; }
  } sink;
  ActiveCadExporter = &sink;
  ExportCaptureMode = 1;
  record_mixed(&cache, 5);
  ExportCaptureMode = 0;
  ActiveCadExporter = nullptr;
  EXPECT_EQ(sink.tris, 5);
  EXPECT_EQ(sink.lines, 5);
  Rerecorder r;
  VMcache_walk(cache, r);
  EXPECT_EQ(r.records, 2);  // material and colour still recorded
}

TEST_F(GraphicsCacheTest, MemoryFailureNeverLeavesAPartialRecording) {
  for (long long n = 1;; ++n) {
    record_mixed(&cache, 1);  // a first chunk exists
    bool fired;
    {
      fail::Armed plan(fail::Plan::alloc(n));
      record_mixed(&cache, 400);
      fired = plan.fired();
    }
    if (!fired) break;
    EXPECT_EQ(cache, nullptr) << n;
    EXPECT_EQ(g_cacheOwner, nullptr);
  }
  // Out of memory for the first chunk: nothing records.
  VMcache_free(cache);
  cache = nullptr;
  {
    fail::Armed plan(fail::Plan::alloc(1));
    VMcache_begin(&cache);
    EXPECT_EQ(g_cacheOwner, nullptr);
    VMemit_color(1, 0, 0);
    VMcache_end();
  }
  EXPECT_EQ(cache, nullptr);
}

TEST_F(GraphicsCacheTest, GrowLineCaptureKeepsContentsAndReportsFailure) {
  LineCapture l{nullptr, nullptr, 0, 4};
  ASSERT_EQ(VMgrow_line_capture(&l), kStatusSuccess);
  EXPECT_EQ(l.capacity, 4);
  const float p[3] = {1, 2, 3};
  for (int i = 0; i < 4; ++i) VMadd_line_vertex(p, 0.5f, 0, 0, 1, &l);
  VMadd_line_vertex(p, 0, 0, 0, 1, &l);  // no room: dropped
  EXPECT_EQ(l.count, 4);
  ASSERT_EQ(VMgrow_line_capture(&l), kStatusSuccess);
  EXPECT_EQ(l.capacity, 516);
  EXPECT_EQ(l.positions[9 + 2], 3.0f);
  EXPECT_EQ(l.colors[12], 0.5f);
  {
    fail::Armed plan(fail::Plan::alloc(1));
    EXPECT_EQ(VMgrow_line_capture(&l), kStatusNoMemory);
  }
  EXPECT_EQ(l.capacity, 516);
  EXPECT_EQ(l.positions[11], 3.0f);
  std::free(l.positions);
  std::free(l.colors);
}

// On a real OpenGL context: the replay issues every recorded vertex; OpenGL
// feedback returns them, and re-recording the feedback positions matches.
TEST_F(GraphicsCacheTest, ReplayOnHeadlessContextIssuesEveryVertex) {
  std::string error;
  auto ctx = quandor::gl::HeadlessContext::create(64, 64, &error);
  if (!ctx) GTEST_SKIP() << error;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Three lines with positions inside the clip volume.
  std::vector<float> pos = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.25f, 0.5f, 0};
  std::vector<float> col = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  VMcache_begin(&cache);
  VMemit_color(0.5f, 0.5f, 0.5f);
  LineCapture l{pos.data(), col.data(), 3, 3};
  VMcapture_lines(&l, 1);
  StripCapture s{pos.data(), nullptr, col.data(), 3};
  VMcapture_strip(&s, 0, 1);
  VMcache_end();
  std::vector<GLfloat> fb(4096);
  glFeedbackBuffer(GLsizei(fb.size()), GL_3D_COLOR, fb.data());
  glRenderMode(GL_FEEDBACK);
  VMcache_replay(cache);
  const GLint used = glRenderMode(GL_RENDER);
  ASSERT_GT(used, 0);
  // Walk the feedback: two line tokens (a strip of three points), one polygon of three.
  int line_tokens = 0, polygons = 0;
  std::vector<float> first_points;
  for (GLint i = 0; i < used;) {
    const int token = int(fb[i++]);
    int vertices = 0;
    if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) ++line_tokens, vertices = 2;
    else if (token == GL_POLYGON_TOKEN) ++polygons, vertices = int(fb[i++]);
    else break;
    for (int v = 0; v < vertices; ++v) {
      // x, y, z, r, g, b, a in window coordinates
      if (token != GL_POLYGON_TOKEN && first_points.size() < 2 * 7) first_points.insert(first_points.end(), &fb[i], &fb[i] + 7);
      i += 7;
    }
  }
  EXPECT_EQ(line_tokens, 2);
  EXPECT_EQ(polygons, 1);
  ASSERT_EQ(first_points.size(), 14u);
  // First line vertex: (-0.5, -0.5) maps to window (16, 16), red.
  EXPECT_FLOAT_EQ(first_points[0], 16.0f);
  EXPECT_FLOAT_EQ(first_points[1], 16.0f);
  EXPECT_FLOAT_EQ(first_points[3], 1.0f);
  EXPECT_FLOAT_EQ(first_points[4], 0.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

int g_draws = 0;
bool g_abortWhileDrawing = false;

void draw_three_strips(DisplayRecord*, DrawContext&) {
  ++g_draws;
  VMemit_color(1, 0, 0);
  for (int i = 0; i < 3; ++i) {
    TestStrip t(400, float(i));
    VMcapture_strip(&t.s, 1, 1);
    if (g_abortWhileDrawing && i == 1) g_abortRequested = 1;
  }
}

TEST_F(GraphicsCacheTest, OnlyCompleteRecordingsAreMarkedValid) {
  DisplayRecord d{};
  d.kind = kDisplayBlock;
  struct Case {
    const char* what;
    bool abort;
    long long fail_alloc;  // 0: none
    bool valid;
  } cases[] = {
      {"complete", false, 0, true},
      {"aborted", true, 0, false},
      {"first chunk missing", false, 1, false},
      {"later chunk missing", false, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VMcache_free(d.body_cache);
    d.body_cache = nullptr;
    d.flags = 0;
    g_abortWhileDrawing = c.abort;
    g_abortRequested = 0;
    {
      fail::Armed plan(c.fail_alloc ? fail::Plan::alloc(c.fail_alloc) : fail::Plan{});
      EXPECT_EQ(VMdraw_display_cached(&d, 0, draw_three_strips), 0);
    }
    EXPECT_EQ((d.flags & kDisplayBodyCacheValid) != 0, c.valid);
    if (c.fail_alloc) {
      EXPECT_EQ(d.body_cache, nullptr);
    }
  }
  // A valid cache is replayed, not drawn again.
  g_abortWhileDrawing = false;
  g_abortRequested = 0;
  VMdraw_display_cached(&d, 0, draw_three_strips);
  const int draws = g_draws;
  EXPECT_EQ(VMdraw_display_cached(&d, 0, draw_three_strips), 1);
  EXPECT_EQ(g_draws, draws);
  VMcache_free(d.body_cache);
}

}  // namespace
