/*
 * Records drawing as opcode records in a chain of word chunks and plays it back. VMcache_begin
 * opens a recording, VMcache_reserve hands out space to the emit functions and the capture
 * recorder, and VMcache_end closes it; they share the owner and chunk globals, so one recording
 * runs at a time. VMcache_walk decodes a chain into a sink, of which GlSink is the OpenGL one.
 * Captured strips and lines go to the recorder or, during an export, to the active exporter. A
 * change to the word layout must be made in both the writers and the walk.
 */
#include "display/graphics_cache.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "display/draw_context.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"

namespace fail = quandor::sys::fail;

int g_graphicsCaching = 0;
int ExportCaptureMode = 0;
// Each overflow in VMcache_reserve sets this anew, also back down to 1024 when a small record
// overflows. The first chunk of a later cache uses it too.
std::uint32_t g_cacheChunkWords = 1024;
// The two pointers together hold the state: both null means nothing records, both set means
// recording, and an owner without a chunk means the recording failed and VMcache_end must drop it.
CacheChunk** g_cacheOwner = nullptr;
CacheChunk* g_cacheChunk = nullptr;
CadCaptureSink* ActiveCadExporter = nullptr;

namespace {

void default_material(const float* m) {
  // Without the application's light set-up: ambient and diffuse as grey
  // levels, the highlight colour scaled by its strength, and the gloss.
  const float alpha = 1.0f - m[7];
  const float ambient[4] = {m[0], m[0], m[0], alpha};
  const float diffuse[4] = {m[1], m[1], m[1], alpha};
  const float specular[4] = {m[2] * m[3], m[2] * m[4], m[2] * m[5], alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  // OpenGL accepts a shininess of 0 to 128 only and rejects other values with an error, hence the
  // clamp.
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m[6] < 0 ? 0 : (m[6] > 128 ? 128 : m[6]));
}

// Never null, since VMset_material_applier turns null into the default; the calls need no test.
MaterialApplier g_materialApplier = default_material;

// Running out of memory gives null, whether the new or the resize fails. The size must be at least
// 2, for the head words.
CacheChunk* new_chunk(std::uint32_t words) {
  if (fail::alloc_fails()) return nullptr;
  auto* chunk = new (std::nothrow) CacheChunk;
  if (!chunk) return nullptr;
  try {
    chunk->words.resize(words);  // not cleared: see UninitialisedAllocator
  } catch (const std::bad_alloc&) {
    delete chunk;
    return nullptr;
  }
  chunk->write_index = 2;
  chunk->words[0] = 0;
  chunk->words[1] = 2;
  if (words > 2) chunk->words[2] = kCacheEnd;
  return chunk;
}

void set_write_index(CacheChunk* chunk, std::uint32_t index) {
  chunk->write_index = index;
  chunk->words[1] = index;
}

float word_float(std::uint32_t w) {
  float f;
  // Copies the bits rather than converting the number: 0x3F800000 becomes 1.0.
  std::memcpy(&f, &w, sizeof f);
  return f;
}

// The OpenGL replay.
class GlSink : public CacheReplaySink {
 public:
  void color(const float rgba[4]) override { glColor4fv(rgba); }
  void material(const float m[8]) override { g_materialApplier(m); }
  void strip(int n, const float* d, bool normals, bool colors) override {
    glBegin(GL_TRIANGLE_STRIP);
    vertices(n, d, normals, colors);
    glEnd();
  }
  void lines(int n, const float* d, bool colors) override {
    glBegin(GL_LINE_STRIP);
    vertices(n, d, false, colors);
    glEnd();
  }
  void flush() override { glFlush(); }

 private:
  // Colour and normal go before the position because glVertex issues the vertex with the current
  // ones. A vertex with both takes 10 floats; without colours the colour set last stays in force.
  static void vertices(int n, const float* d, bool normals, bool colors) {
    for (int v = 0; v < n; ++v) {
      if (colors) {
        glColor4fv(d);
        d += 4;
      }
      if (normals) {
        glNormal3fv(d);
        d += 3;
      }
      glVertex3fv(d);
      d += 3;
    }
  }
};

}  // namespace

void VMset_material_applier(MaterialApplier applier) { g_materialApplier = applier ? applier : default_material; }

void VMcache_free(CacheChunk* first) {
  while (first) {
    // Read before the delete, as a chunk does not free its successor.
    CacheChunk* next = first->next;
    delete first;
    first = next;
  }
}

void VMcache_begin(CacheChunk** cache) {
  // Cleared first, so that each early return leaves nothing recording and VMcache_end then does
  // nothing.
  g_cacheOwner = nullptr;
  g_cacheChunk = nullptr;
  if (!cache) return;
  if (!g_graphicsCaching) {
    VMcache_free(*cache);
    *cache = nullptr;
    return;
  }
  if (!*cache) {
    *cache = new_chunk(g_cacheChunkWords);
    if (!*cache) return;  // nothing records; the display is drawn directly
  }
  g_cacheChunk = *cache;
  // An existing chain is rewound, not freed: the end word empties it, and VMcache_reserve reuses
  // the later chunks as it reaches them.
  set_write_index(g_cacheChunk, 2);
  g_cacheChunk->words[2] = kCacheEnd;
  g_cacheOwner = cache;
}

float* VMcache_reserve(std::uint32_t opcode, std::uint32_t n) {
  CacheChunk* chunk = g_cacheChunk;
  if (!chunk) return nullptr;
  const std::uint64_t need = std::uint64_t(n) + 2;  // opcode, data, end word
  // The write index stands on the current end word, which the new opcode overwrites. With index 2
  // and n = 4 the opcode goes to word 2, the data to 3 to 6 and the end word to 7, the new index.
  if (chunk->write_index + need > chunk->words.size()) {
    const std::uint64_t fresh = std::uint64_t(n) + 4;  // two head words too
    // Rounds up to whole steps of 1024 words: n = 1020 needs 1024 words, n = 1021 needs 2048.
    const std::uint64_t size = (fresh + 1023) / 1024 * 1024;
    if (size > 0xFFFFFFFFull) {
      g_cacheChunk = nullptr;
      return nullptr;
    }
    g_cacheChunkWords = static_cast<std::uint32_t>(size);
    chunk->words[chunk->write_index] = kCacheEnd;
    CacheChunk* next = chunk->next;
    // A chunk left from an earlier recording is reused if the record fits behind its head words;
    // otherwise it is freed with everything after it.
    if (!next || 2 + need > next->words.size()) {
      VMcache_free(next);
      chunk->next = nullptr;
      next = new_chunk(g_cacheChunkWords);
      if (!next) {
        g_cacheChunk = nullptr;  // the recording failed; VMcache_end drops it
        return nullptr;
      }
      chunk->next = next;
    }
    // The jump takes the place of the end word, so there is always room for it. It is written only
    // once the next chunk is linked, so a failed allocation leaves this chunk properly ended.
    chunk->words[chunk->write_index] = kCacheNextChunk;
    set_write_index(next, 2);
    g_cacheChunk = chunk = next;
  }
  const std::uint32_t at = chunk->write_index;
  chunk->words[at] = opcode;
  chunk->words[at + 1 + n] = kCacheEnd;
  set_write_index(chunk, at + 1 + n);
  // The data words are not cleared, so the caller must fill all n of them before the cache is
  // replayed.
  return reinterpret_cast<float*>(&chunk->words[at + 1]);
}

void VMcache_end() {
  // The chunk being written is the last one in use, so what follows it is left over from a longer
  // earlier recording.
  if (g_cacheChunk) {
    VMcache_free(g_cacheChunk->next);
    g_cacheChunk->next = nullptr;
  } else if (g_cacheOwner) {
    VMcache_free(*g_cacheOwner);
    *g_cacheOwner = nullptr;
  }
  g_cacheOwner = nullptr;
  g_cacheChunk = nullptr;
}

void VMcache_walk(const CacheChunk* first, CacheReplaySink& sink) {
  if (!first || first->words.size() < 3) return;
  // An empty recording ends at word 2; a first record too large for the
  // first chunk leaves it with only the jump to the next chunk there.
  if (first->write_index <= 2 && first->words[2] != kCacheNextChunk) return;
  const CacheChunk* chunk = first;
  std::size_t at = 2;
  float buffer[8];
  for (;;) {
    const auto& w = chunk->words;
    if (at >= w.size()) return;  // a damaged chain ends the replay without a flush
    const std::uint32_t op = w[at];
    // True when the opcode at `at` and that many data words lie inside the chunk; records do not
    // span chunks.
    auto avail = [&](std::size_t words) { return at + 1 + words <= w.size(); };
    switch (op) {
      case kCacheEnd:
        sink.flush();
        return;
      case kCacheColor:
        if (!avail(4)) return;
        for (int i = 0; i < 4; ++i) buffer[i] = word_float(w[at + 1 + i]);
        sink.color(buffer);
        at += 5;
        break;
      case kCacheMaterial:
        if (!avail(8)) return;
        for (int i = 0; i < 8; ++i) buffer[i] = word_float(w[at + 1 + i]);
        sink.material(buffer);
        at += 9;
        break;
      case kCacheNextChunk:
        chunk = chunk->next;
        if (!chunk) return;
        at = 2;
        continue;  // the jump is not a record of its own
      case 30: case 31: case 32: case 33: case 34: case 35: {
        if (!avail(1)) return;
        const float count = word_float(w[at + 1]);
        // The negated test also rejects NaN, and the upper bound keeps the conversion to int in
        // range.
        if (!(count >= 0) || count > float(w.size())) return;
        const int n = static_cast<int>(count);
        const bool lines = op >= kCacheLineStrip;
        // Opcode 33 is 30 + 1 + 2, a strip with normals and colours. Lines are excluded first,
        // because 35 - 30 = 5 also has the lowest bit set and would read as having normals.
        const bool normals = !lines && (op - kCacheStrip) & 1;
        const bool colors = lines ? op == 35 : ((op - kCacheStrip) & 2) != 0;
        const std::size_t per = 3 + (normals ? 3 : 0) + (colors ? 4 : 0);
        if (!avail(1 + per * std::size_t(n))) return;
        const float* data = reinterpret_cast<const float*>(&w[at + 2]);
        if (lines)
          sink.lines(n, data, colors);
        else
          sink.strip(n, data, normals, colors);
        // Opcode and count, then the vertices: three vertices with normals and colours advance by
        // 2 + 3 * 10 = 32 words.
        at += 2 + per * std::size_t(n);
        break;
      }
      default:
        return;  // unknown record: stop without a flush
    }
    // Tested after each drawn record, so an abort takes effect between records and what was
    // already sent is flushed.
    if (g_abortRequested.load()) {
      sink.flush();
      return;
    }
  }
}

void VMcache_replay(const CacheChunk* first) {
  GlSink sink;
  VMcache_walk(first, sink);
}

void VMemit_color(float r, float g, float b) {
  const float a = 1.0f - g_drawTransparency;
  // The alpha is stored as computed now, so a replay shows the transparency in force at recording
  // time. Drawing goes on even when nothing records.
  if (float* d = VMcache_reserve(kCacheColor, 4)) {
    d[0] = r;
    d[1] = g;
    d[2] = b;
    d[3] = a;
  }
  glColor4f(r, g, b, a);
}

void VMemit_material(float ambient, float diffuse, float highlight, const float highlight_color[3], float gloss,
                     float transparency) {
  const float m[8] = {ambient, diffuse, highlight, highlight_color[0], highlight_color[1], highlight_color[2],
                      gloss, transparency};
  // The order of m is the record's layout and also what the applier expects. The applier is not
  // recorded: a replay uses the one installed at that time.
  if (float* d = VMcache_reserve(kCacheMaterial, 8)) std::memcpy(d, m, sizeof m);
  g_materialApplier(m);
}

namespace {

// Records captured primitives into the graphics cache being recorded.
class CacheRecorder final : public PrimitiveSink {
 public:
  void CaptureTriangles(const StripCapture& strip, int has_normals, int has_colors) override {
    const std::uint32_t n = static_cast<std::uint32_t>(strip.count);
    float* d = VMcache_reserve_strip(n, has_normals, has_colors);
    if (!d) return;
    for (std::uint32_t v = 0; v < n; ++v) {
      // The order colour, normal, position must match GlSink::vertices; the count has already been
      // written by the reservation.
      if (has_colors) d = std::copy(strip.colors + 4 * v, strip.colors + 4 * v + 4, d);
      if (has_normals) d = std::copy(strip.normals + 3 * v, strip.normals + 3 * v + 3, d);
      d = std::copy(strip.positions + 3 * v, strip.positions + 3 * v + 3, d);
    }
  }
  void CaptureLineString(const LineCapture& lines, int has_colors) override {
    const std::uint32_t n = static_cast<std::uint32_t>(lines.count);
    // has_colors enters the arithmetic here and in the opcode, so it must be 0 or 1. Two coloured
    // vertices take 1 + 2 * 7 = 15 data words under opcode 35.
    const std::uint32_t per = 3 + 4 * has_colors;
    float* d = VMcache_reserve(kCacheLineStrip + has_colors, 1 + n * per);
    if (!d) return;
    *d++ = static_cast<float>(n);
    for (std::uint32_t v = 0; v < n; ++v) {
      if (has_colors) d = std::copy(lines.colors + 4 * v, lines.colors + 4 * v + 4, d);
      d = std::copy(lines.positions + 3 * v, lines.positions + 3 * v + 3, d);
    }
  }
};
CacheRecorder g_cacheRecorder;

}  // namespace

PrimitiveSink& cache_recorder_sink() { return g_cacheRecorder; }

// While a design-file export redraws, captures go to its sink; otherwise
// to the cache recorder (called directly: one strip of a cell row at a
// time, so no dispatch on the common path).
void VMcapture_strip(const StripCapture* strip, int has_normals, int has_colors) {
  // A negative count would become a huge unsigned one in the recorder.
  if (!strip || strip->count < 0) return;
  has_normals = has_normals ? 1 : 0;
  has_colors = has_colors ? 1 : 0;
  if (ExportCaptureMode == 1) {
    // During an export without an exporter the strip is dropped, not recorded in the cache.
    if (ActiveCadExporter) ActiveCadExporter->CaptureTriangles(*strip, has_normals, has_colors);
    return;
  }
  g_cacheRecorder.CacheRecorder::CaptureTriangles(*strip, has_normals, has_colors);
}

float* VMcache_reserve_strip_record(std::uint32_t n, int has_normals, int has_colors) {
  has_normals = has_normals ? 1 : 0;
  has_colors = has_colors ? 1 : 0;
  const std::uint64_t per = 3 + 3 * has_normals + 4 * has_colors;
  const std::uint64_t words = 1 + std::uint64_t(n) * per;
  // The size is computed in 64 bits so that this test sees the true value before the narrowing.
  // Only this strip is left out; the recording itself goes on.
  if (words > 0xFFFFFFF0ull) return nullptr;  // no chunk could hold it
  float* d = VMcache_reserve(kCacheStrip + has_normals + 2 * has_colors, static_cast<std::uint32_t>(words));
  if (!d) return nullptr;
  *d = static_cast<float>(n);
  return d + 1;
}

void VMcapture_lines(const LineCapture* lines, int has_colors) {
  if (!lines || lines->count < 0) return;
  has_colors = has_colors ? 1 : 0;
  if (ExportCaptureMode == 1) {
    if (ActiveCadExporter) ActiveCadExporter->CaptureLineString(*lines, has_colors);
    return;
  }
  g_cacheRecorder.CacheRecorder::CaptureLineString(*lines, has_colors);
}

int VMgrow_line_capture(LineCapture* lines) {
  if (!lines) return kStatusBadArgument;
  std::int64_t capacity = lines->capacity;
  // The first call, with null arrays, uses the preset capacity; a later one takes 4 to 516, for
  // example.
  if (lines->positions && lines->colors) capacity += 512;
  if (capacity <= 0 || capacity > (1 << 24)) return kStatusNoMemory;
  auto* p = static_cast<float*>(fail::realloc(lines->positions, std::size_t(capacity) * 3 * sizeof(float)));
  if (!p) return kStatusNoMemory;  // the old arrays stay as they were
  lines->positions = p;
  auto* c = static_cast<float*>(fail::realloc(lines->colors, std::size_t(capacity) * 4 * sizeof(float)));
  if (!c) return kStatusNoMemory;
  lines->colors = c;
  // Raised only after both arrays have grown. If the colours fail, positions is already larger but
  // the old capacity still holds for both.
  lines->capacity = static_cast<std::int32_t>(capacity);
  return kStatusSuccess;
}

void VMadd_line_vertex(const float position[3], float r, float g, float b, float a, LineCapture* lines) {
  if (!lines || lines->count >= lines->capacity) return;  // no room: the vertex is dropped
  // Both arrays must exist: after a failed first growth they can be null although the preset
  // capacity is not 0.
  float* p = lines->positions + 3 * lines->count;
  p[0] = position[0];
  p[1] = position[1];
  p[2] = position[2];
  float* c = lines->colors + 4 * lines->count;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
  ++lines->count;
}
