// Graphics caches: the recorded drawing of a display, a chain of chunks of
// 32-bit words that the views replay instead of running the drawing
// algorithm again, and the strip and line captures that the emitters fill.
//
// Word 0 of a chunk is kept 0 and word 1 mirrors the write index; records
// start at word 2. Each record is an opcode word followed by its data
// words (32-bit floats, counts too); after the last record one end word 0
// always follows. The link to the next chunk is a real pointer kept beside
// the words, never squeezed into a 32-bit word.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Leaves new elements uninitialised: a chunk's words are written before
// they are read (records up to the end word), so a new chunk is not
// cleared first.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

struct CacheChunk {
  CacheChunk* next = nullptr;     // next chunk of the chain
  std::uint32_t write_index = 2;  // word index where the next record goes
  // The chunk's words; its size is the capacity.
  std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>> words;
};
using GraphicsCache = CacheChunk;

// Record opcodes.
enum CacheOpcode : std::uint32_t {
  kCacheEnd = 0,
  kCacheColor = 9,
  kCacheMaterial = 18,
  kCacheNextChunk = 29,
  kCacheStrip = 30,         // + 1 with normals, + 2 with colours
  kCacheLineStrip = 34,     // + 1 with colours
};

// A strip that an emitter drew: n positions (x, y, z), n normals, n RGBA
// colours. The arrays belong to the emitter.
struct StripCapture {
  float* positions;
  float* normals;
  float* colors;
  std::int32_t count;
};

// One growing line strip: positions and RGBA colours for `capacity`
// vertices, `count` of them used. The arrays belong to the emitter.
struct LineCapture {
  float* positions;
  float* colors;
  std::int32_t count;
  std::int32_t capacity;
};

// 1 while displays record what they draw (the Graphics Caching preference).
extern int g_graphicsCaching;
// 1 while a design-file export redraws the scene; the captures then go to
// the exporter instead of a cache.
extern int ExportCaptureMode;
// Words of newly allocated chunks; 1024 at start.
extern std::uint32_t g_cacheChunkWords;
// The recording state: the cache pointer being recorded (null: none) and
// the chunk being written.
extern CacheChunk** g_cacheOwner;
extern CacheChunk* g_cacheChunk;
// The transparency of the display being drawn; emitted alpha is 1 - this
// (set through the draw context, display/draw_context.h).
extern float g_drawTransparency;

// Where captured primitives go: the cache recorder, the design-file
// capture (exchange/design/reference/reference_capture.h), or the GL emitter, which
// keeps nothing (display/draw_context.h).
class PrimitiveSink {
 public:
  virtual ~PrimitiveSink() = default;
  virtual void CaptureTriangles(const StripCapture& strip, int has_normals, int has_colors) = 0;
  virtual void CaptureLineString(const LineCapture& lines, int has_colors) = 0;
};
using CadCaptureSink = PrimitiveSink;
// Receives the captured primitives while ExportCaptureMode is 1.
extern CadCaptureSink* ActiveCadExporter;

// Applies the eight material floats (ambient, diffuse, highlight, highlight
// colour r, g, b, gloss, transparency) to OpenGL. The application installs
// its light-and-material set-up; by default the material is set directly.
using MaterialApplier = void (*)(const float* material);
void VMset_material_applier(MaterialApplier applier);

// Starts recording into *cache (caching on), or frees the chain (caching off).
void VMcache_begin(CacheChunk** cache);
// Reserves a record of n data words; returns its first data word or null
// when nothing is recording or memory ran out.
float* VMcache_reserve(std::uint32_t opcode, std::uint32_t n);
// Ends the recording: frees chunks the recording did not reach; after a
// failed allocation frees the whole chain and nulls the owner.
void VMcache_end();
// Plays the records back with OpenGL; stops early when the abort flag is set.
void VMcache_replay(const CacheChunk* first);
// Frees every chunk of the chain; null is ignored. The caller clears its pointer.
void VMcache_free(CacheChunk* first);

// What a replay hands on, record by record. The OpenGL replay is one such
// sink; tests and exporters may walk a cache with their own.
class CacheReplaySink {
 public:
  virtual ~CacheReplaySink() = default;
  virtual void color(const float rgba[4]) = 0;
  virtual void material(const float m[8]) = 0;
  // Per vertex: colour (4, when given), normal (3, when given), position (3).
  virtual void strip(int n, const float* data, bool normals, bool colors) = 0;
  virtual void lines(int n, const float* data, bool colors) = 0;
  virtual void flush() = 0;
};
// Walks the cache through `sink` with the rules of VMcache_replay.
void VMcache_walk(const CacheChunk* first, CacheReplaySink& sink);

void VMemit_color(float r, float g, float b);
void VMemit_material(float ambient, float diffuse, float highlight, const float highlight_color[3], float gloss,
                     float transparency);
void VMcapture_strip(const StripCapture* strip, int has_normals, int has_colors);
// Reserves the cache record of a strip of n vertices and writes its count:
// returns where the vertices go (per vertex its colour, 4 floats, when
// has_colors; its normal, 3, when has_normals; its position, 3), for the
// emitter to fill in place; null when nothing records. The record is the
// one VMcapture_strip writes for the same strip.
float* VMcache_reserve_strip_record(std::uint32_t n, int has_normals, int has_colors);
// The same, with the common case inline: a strip of a cell (a few
// vertices, hundreds of thousands of them a drawing) that fits behind the
// current chunk's write index is reserved as VMcache_reserve would reserve
// it, without the calls.
inline float* VMcache_reserve_strip(std::uint32_t n, int has_normals, int has_colors) {
  CacheChunk* chunk = g_cacheChunk;
  if (chunk && n <= 0xFFFFu) {
    const std::uint32_t per = 3u + (has_normals ? 3u : 0u) + (has_colors ? 4u : 0u);
    const std::uint32_t words = 1u + n * per;  // the count, then the vertices
    const std::uint32_t at = chunk->write_index;
    if (std::uint64_t(at) + words + 2 <= chunk->words.size()) {  // opcode, data, end word
      std::uint32_t* w = chunk->words.data();
      w[at] = kCacheStrip + (has_normals ? 1u : 0u) + (has_colors ? 2u : 0u);
      w[at + 1 + words] = kCacheEnd;
      chunk->write_index = at + 1 + words;
      w[1] = chunk->write_index;
      float* d = reinterpret_cast<float*>(&w[at + 1]);
      *d = static_cast<float>(n);
      return d + 1;
    }
  }
  return VMcache_reserve_strip_record(n, has_normals, has_colors);
}
// Reserves the records of `count` strips of n[0], n[1], ... vertices one
// after the other, as as many VMcache_reserve_strip calls would, when all
// of them fit behind the current chunk's write index: returns where the
// first strip's vertices go (the vertices of each next strip begin two
// words, its opcode and count, after the last vertex of the strip before);
// null when they do not all fit there (they are then reserved one by one).
inline float* VMcache_reserve_strips(int count, const std::uint8_t* n, int has_normals, int has_colors) {
  CacheChunk* chunk = g_cacheChunk;
  if (!chunk) return nullptr;
  const std::uint32_t per = 3u + (has_normals ? 3u : 0u) + (has_colors ? 4u : 0u);
  std::uint32_t total = 0;
  for (int s = 0; s < count; ++s) total += 2u + std::uint32_t(n[s]) * per;
  const std::uint32_t at = chunk->write_index;
  if (std::uint64_t(at) + total + 1 > chunk->words.size()) return nullptr;  // and the end word
  std::uint32_t* w = chunk->words.data();
  const std::uint32_t opcode = kCacheStrip + (has_normals ? 1u : 0u) + (has_colors ? 2u : 0u);
  std::uint32_t x = at;
  for (int s = 0; s < count; ++s) {
    w[x] = opcode;
    const float f = static_cast<float>(n[s]);
    std::memcpy(&w[x + 1], &f, sizeof f);
    x += 2u + std::uint32_t(n[s]) * per;
  }
  w[x] = kCacheEnd;
  chunk->write_index = x;
  w[1] = x;
  return reinterpret_cast<float*>(&w[at + 2]);
}
void VMcapture_lines(const LineCapture* lines, int has_colors);
// Gives a line strip without arrays room for `capacity` vertices, else
// grows it by 512 vertices keeping its contents. Returns 28433, or 28094
// when memory ran out (the old arrays stay; the caller stops adding).
int VMgrow_line_capture(LineCapture* lines);
// Appends one vertex; the caller has made room.
void VMadd_line_vertex(const float position[3], float r, float g, float b, float a, LineCapture* lines);
