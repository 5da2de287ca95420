// Group 4 encode and decode throughput on a 5000 x 7000 scanned-page-like
// bitmap: the raster library's codec against libtiff's, on the same page, in
// one run. Both sides start from and end with packed lines (ours: 16-bit
// words via the run-length conversions; libtiff: MSB-first bytes), so the
// conversions are part of the measured work.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/rastkit/codecs/ccitt/ccitt_test_util.h"

using namespace ccitt_test;

namespace {

// Builds one synthetic page, codes and decodes it with both codecs, and reports pixels per second
// and coded size. The page is made once and kept in two packed layouts, one for each side. Every
// benchmark first goes through check_agreement, which aborts the program unless both round trips
// reproduce the page, and only then enters its timed loop. The libtiff side runs entirely in
// memory: MemTiff holds the file bytes and a position, and the mem_ callbacks stand in for file
// access.
constexpr int kWidth = 5000;
constexpr int kHeight = 7000;

struct Page {
  Bitmap bitmap;
  std::vector<uint16_t> words;  // packed lines, 16-bit words
  std::vector<uint8_t> bytes;   // packed lines, MSB-first bytes (libtiff)
  int word_stride = 0;
  int byte_stride = 0;
};

// Built on the first call and shared afterwards, so the cost of drawing the page stays outside the
// timed loops as long as page() is called before them.
const Page& page() {
  static const Page p = [] {
    Page pg;
    pg.bitmap = page_bitmap(kWidth, kHeight, 2024);
    // The strides differ in bytes as well as in units: 313 words are 5008 bits, which leaves 8
    // padding bits per line, while 625 bytes hold the 5000 pixels exactly.
    pg.word_stride = (kWidth + 15) / 16;
    pg.byte_stride = (kWidth + 7) / 8;
    // Must start at zero, because the loop below only sets bits for marked pixels and clears none.
    pg.words.assign(static_cast<size_t>(pg.word_stride) * kHeight, 0);
    pg.bytes.assign(static_cast<size_t>(pg.byte_stride) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (pg.bitmap.at(x, y)) {
          // The leftmost pixel is the highest bit in both layouts. For x = 17 this sets 0x4000 in
          // word 1 of the line, and the next statement sets 0x40 in byte 2.
          pg.words[static_cast<size_t>(y) * pg.word_stride + x / 16] |= static_cast<uint16_t>(0x8000u >> (x % 16));
          pg.bytes[static_cast<size_t>(y) * pg.byte_stride + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
    return pg;
  }();
  return p;
}

// ---- ours ------------------------------------------------------------------

std::vector<uint8_t> ours_encode(const Page& p) {
  // Room for 2 187 500 words, the size of the unpadded bitmap. The static buffers are reused by
  // every call, so their allocation is not measured after the first one, but the function must not
  // run on two threads at once.
  static std::vector<uint16_t> out(static_cast<size_t>(kWidth) * kHeight / 16);
  static std::vector<uint16_t> runs(kWidth + 2);
  CitEncoder* enc = nullptr;
  cit_alloc_encoder(&enc, nullptr);
  cit_g4_init_encoder(enc, kWidth, kHeight, out.data(), static_cast<int32_t>(out.size()), 0);
  for (int y = 0; y < kHeight; ++y) {
    // Each line becomes run lengths first, and n is passed on as their count. Lines must go in
    // from top to bottom, since Group 4 codes each line against the one above it.
    const int n = rkl_packed_to_rle(kWidth, p.words.data() + static_cast<size_t>(y) * p.word_stride, runs.data());
    if (cit_encode_2d_line(enc, runs.data(), n) != CIT_OK) std::abort();
  }
  int32_t words = 0;
  if (cit_g4_finish(enc, &words) != CIT_OK) std::abort();
  cit_free_encoder(enc, nullptr);
  // The encoder counts 16-bit words, so the byte length is twice that. The copy detaches the
  // result from the static buffer, which the next call overwrites.
  const auto* b = reinterpret_cast<const uint8_t*>(out.data());
  return {b, b + static_cast<size_t>(words) * 2};
}

// Decodes into the run store and converts every line back to packed words.
void ours_decode(const std::vector<uint8_t>& stream, std::vector<uint16_t>& packed) {
  static std::vector<int32_t> index(kHeight);
  // The run array starts as null and grows through cit_grow_runs during decoding; index receives,
  // for each line, the offset of its first run in that array.
  CitRunStore store{nullptr, 0, 0, index.data(), 0, kHeight, kHeight, kWidth, 1};
  CitInput in{stream.data(), static_cast<int32_t>(stream.size()), kWidth, kHeight, 0, 0, 0, 0};
  if (cit_g4_decode(&in, &store, cit_grow_runs) != CIT_OK) std::abort();
  const int stride = (kWidth + 15) / 16;
  // Lines are converted only after the whole page is decoded, when store.runs has its final
  // address. The caller must have sized packed to stride * kHeight words.
  for (int y = 0; y < kHeight; ++y)
    rkl_rle_to_packed(kWidth, store.runs + index[static_cast<size_t>(y)], packed.data() + static_cast<size_t>(y) * stride);
  std::free(store.runs);
}

// ---- libtiff in memory ---------------------------------------------------------

struct MemTiff {
  std::vector<uint8_t> data;
  toff_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemTiff*>(h);
  // A position at or past the end leaves nothing to read; the test also keeps the unsigned
  // subtraction from wrapping.
  const toff_t avail = m->pos < m->data.size() ? m->data.size() - m->pos : 0;
  const toff_t take = std::min<toff_t>(avail, static_cast<toff_t>(n));
  std::memcpy(buf, m->data.data() + m->pos, take);
  m->pos += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemTiff*>(h);
  // Grows the buffer only when the write passes its end, so libtiff can go back and patch the
  // header without losing what follows.
  if (m->pos + static_cast<toff_t>(n) > m->data.size()) m->data.resize(m->pos + static_cast<toff_t>(n));
  std::memcpy(m->data.data() + m->pos, buf, static_cast<size_t>(n));
  m->pos += static_cast<toff_t>(n);
  return n;
}
// The position may land beyond the end; a later write then fills the gap with zeros through the
// resize.
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemTiff*>(h);
  if (whence == SEEK_SET) m->pos = off;
  else if (whence == SEEK_CUR) m->pos += off;
  else m->pos = m->data.size() + off;
  return m->pos;
}
// Nothing to release: the bytes belong to the MemTiff and stay readable after TIFFClose.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemTiff*>(h)->data.size(); }
// Returning 0 tells libtiff that the data cannot be mapped, so it reads through mem_read.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

// Rewinds, since the same MemTiff is written and then read repeatedly. The handle keeps a pointer
// to m, so m must outlive the TIFF.
TIFF* mem_open(MemTiff& m, const char* mode) {
  m.pos = 0;
  return TIFFClientOpen("page", mode, &m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
}

void libtiff_encode(const Page& p, MemTiff& m) {
  // Clearing keeps the capacity, so repeated encodes reuse the memory.
  m.data.clear();
  TIFF* t = mem_open(m, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // Puts the whole page into one strip, which is why coding and decoding need only strip 0.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
  if (TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(p.bytes.data()), static_cast<tmsize_t>(p.bytes.size())) < 0)
    std::abort();
  TIFFClose(t);
}

void libtiff_decode(MemTiff& m, std::vector<uint8_t>& out) {
  TIFF* t = mem_open(m, "r");
  if (!t || TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size())) < 0) std::abort();
  TIFFClose(t);
}

// Size of the coded strip alone, without the TIFF header and directory, so that it compares with
// the length of our bare stream. The counts array belongs to the TIFF and is read before the
// close.
uint64_t strip_size(MemTiff& m) {
  TIFF* t = mem_open(m, "r");
  uint64_t* counts = nullptr;
  TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
  const uint64_t n = counts ? counts[0] : 0;
  TIFFClose(t);
  return n;
}

// Both codecs must agree on the page before their speed means anything.
void check_agreement() {
  static bool done = false;
  if (done) return;
  done = true;
  const Page& p = page();
  std::vector<uint16_t> words(p.words.size());
  // Each codec is checked against the page in its own layout; the two coded streams are not
  // compared with each other.
  ours_decode(ours_encode(p), words);
  if (words != p.words) {
    std::fprintf(stderr, "our G4 round trip differs from the page\n");
    std::abort();
  }
  MemTiff m;
  libtiff_encode(p, m);
  std::vector<uint8_t> bytes(p.bytes.size());
  libtiff_decode(m, bytes);
  if (bytes != p.bytes) std::abort();
}

void BM_G4Encode_Rastkit(benchmark::State& state) {
  check_agreement();
  const Page& p = page();
  size_t size = 0;
  for (auto _ : state) {
    auto s = ours_encode(p);
    size = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  // Items are pixels, 35 million per iteration, so the items rate reads as pixels per second.
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.counters["coded_bytes"] = static_cast<double>(size);
}

void BM_G4Encode_Libtiff(benchmark::State& state) {
  check_agreement();
  const Page& p = page();
  MemTiff m;
  // 8 MiB exceeds the 4 375 000 bytes of the packed page, which keeps buffer growth out of the
  // timing for a page that compresses.
  m.data.reserve(8 << 20);
  for (auto _ : state) {
    libtiff_encode(p, m);
    benchmark::DoNotOptimize(m.data.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.counters["coded_bytes"] = static_cast<double>(strip_size(m));
}

void BM_G4Decode_Rastkit(benchmark::State& state) {
  check_agreement();
  const Page& p = page();
  // Encoded once before the loop, so only decoding is timed; words is likewise reused by all
  // iterations.
  const std::vector<uint8_t> stream = ours_encode(p);
  std::vector<uint16_t> words(p.words.size());
  for (auto _ : state) {
    ours_decode(stream, words);
    benchmark::DoNotOptimize(words.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void BM_G4Decode_Libtiff(benchmark::State& state) {
  check_agreement();
  const Page& p = page();
  MemTiff m;
  libtiff_encode(p, m);
  std::vector<uint8_t> bytes(p.bytes.size());
  for (auto _ : state) {
    libtiff_decode(m, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

}  // namespace

BENCHMARK(BM_G4Encode_Rastkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4Encode_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4Decode_Rastkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4Decode_Libtiff)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
