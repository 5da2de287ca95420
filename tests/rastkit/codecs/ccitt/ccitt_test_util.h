// Helpers shared by the CCITT tests and the benchmark: bitmaps, encoding and
// decoding a whole image through the codec.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "rastkit/include/rastkit.h"
#include "rastkit/src/codecs/ccitt/ccitt.h"

namespace ccitt_test {

// One byte per pixel, 1 = black.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> px;
  // Pixels are stored row by row, so (x, y) lies at y * width + x. The cast comes first so that
  // the product is formed in size_t and not in int. Nothing is range-checked.
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
  const uint8_t* row(int y) const { return px.data() + static_cast<size_t>(y) * width; }
  // Width and height count too, so bitmaps of different shape are unequal even when both are all
  // white.
  bool operator==(const Bitmap&) const = default;
};

inline Bitmap make_bitmap(int w, int h) {
  Bitmap b;
  b.width = w;
  b.height = h;
  b.px.assign(static_cast<size_t>(w) * h, 0);
  return b;
}

// Random noise of the given black density, with vertical coherence so that
// two-dimensional coding meets every mode.
inline Bitmap random_bitmap(int w, int h, double density, uint32_t seed) {
  Bitmap b = make_bitmap(w, h);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Below the first row about 60% of the pixels copy the one above or above right, so edges
      // mostly stay or move by one column. The last column has no right neighbour and copies
      // straight from above. Density 0.0 gives an all-white image and 1.0 an all-black one, since
      // copying only repeats what is there.
      if (y > 0 && u(rng) < 0.6)
        b.at(x, y) = b.at(x + (u(rng) < 0.5 ? 0 : (x + 1 < w ? 1 : 0)), y - 1);
      else
        b.at(x, y) = u(rng) < density ? 1 : 0;
    }
  return b;
}

// A scanned-page-like image: lines of "glyphs" (small filled and hollow
// boxes, strokes), a frame, a few rules and some speckle; deterministic.
inline Bitmap page_bitmap(int w, int h, uint32_t seed) {
  Bitmap b = make_bitmap(w, h);
  std::mt19937 rng(seed);
  // The ranges are half-open and clipped to the bitmap, so callers may pass boxes that stick out
  // over an edge.
  auto rect = [&](int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) b.at(x, y) = 1;
  };
  const int margin = w / 12;
  rect(margin / 2, margin / 2, w - margin / 2, margin / 2 + 3);          // frame
  rect(margin / 2, h - margin / 2 - 3, w - margin / 2, h - margin / 2);
  rect(margin / 2, margin / 2, margin / 2 + 3, h - margin / 2);
  rect(w - margin / 2 - 3, margin / 2, w - margin / 2, h - margin / 2);
  // The floor of 8 gives glyph_h at least 5 and gw at least 2, so x moves on in each pass of the
  // glyph loop. A page 400 lines high gets line_h 8 and glyph_h 5.
  const int line_h = std::max(8, h / 120);
  const int glyph_h = line_h * 2 / 3;
  for (int y = margin; y + line_h < h - margin; y += line_h) {
    if (rng() % 17 == 0) continue;  // paragraph gap
    int x = margin + static_cast<int>(rng() % 4) * glyph_h;
    // The line ends at a random distance from the right margin. The + 1 keeps the modulus above
    // zero for widths below 5.
    const int end = w - margin - static_cast<int>(rng() % (w / 5 + 1));
    while (x < end) {
      const int gw = glyph_h / 2 + static_cast<int>(rng() % static_cast<unsigned>(glyph_h / 2 + 1));
      switch (rng() % 4) {
        case 0: rect(x, y, x + gw, y + glyph_h); break;
        case 1:
          rect(x, y, x + gw, y + 2);
          rect(x, y + glyph_h - 2, x + gw, y + glyph_h);
          rect(x, y, x + 2, y + glyph_h);
          rect(x + gw - 2, y, x + gw, y + glyph_h);
          break;
        case 2: rect(x + gw / 2 - 1, y, x + gw / 2 + 1, y + glyph_h); break;
        default:
          // A slanted stroke two pixels wide, one row per step: with gw 4 and glyph_h 5 the rows
          // start at offsets 0, 0, 1, 2 and 3.
          for (int i = 0; i < glyph_h; ++i) rect(x + i * gw / glyph_h, y + i, x + i * gw / glyph_h + 2, y + i + 1);
          break;
      }
      x += gw + 2;
      if (rng() % 6 == 0) x += glyph_h;  // word gap
    }
  }
  // One speck per 20000 pixels, rounded down: 34 on a 1728 x 400 page, none on 300 x 64.
  for (int i = 0; i < w * h / 20000; ++i) {
    const int x = static_cast<int>(rng() % static_cast<unsigned>(w));
    const int y = static_cast<int>(rng() % static_cast<unsigned>(h));
    b.at(x, y) = 1;
  }
  return b;
}

// Pixel 0 goes to the top bit (0x8000) of word 0. A width of 17 takes two words, and the 15 unused
// bits stay zero, so packed rows can be compared word by word.
inline std::vector<uint16_t> pack_row(const uint8_t* row, int w) {
  std::vector<uint16_t> p(static_cast<size_t>((w + 15) / 16), 0);
  for (int x = 0; x < w; ++x)
    if (row[x]) p[x / 16] = static_cast<uint16_t>(p[x / 16] | (0x8000u >> (x % 16)));
  return p;
}

inline std::vector<uint16_t> row_runs(const uint8_t* row, int w) {
  std::vector<uint16_t> packed = pack_row(row, w);
  // A row that alternates from a black first pixel gives the most runs: an empty white run and
  // then w runs of one pixel, w + 1 in all.
  std::vector<uint16_t> runs(static_cast<size_t>(w) + 2);
  const int n = rkl_packed_to_rle(w, packed.data(), runs.data());
  runs.resize(static_cast<size_t>(n));
  return runs;
}

// The garbage test casts 0 to 3 to this type, so the values must stay consecutive from zero.
enum class Scheme { G3_1D, G3_2D, MH, G4 };

inline const char* scheme_name(Scheme s) {
  switch (s) {
    case Scheme::G3_1D: return "G3_1D";
    case Scheme::G3_2D: return "G3_2D";
    case Scheme::MH: return "MH";
    case Scheme::G4: return "G4";
  }
  return "?";
}

// bytes stays empty unless status is CIT_OK.
struct Encoded {
  int32_t status = 0;
  std::vector<uint8_t> bytes;
};

// Encodes a bitmap; k is used for two-dimensional Group 3.
inline Encoded encode(const Bitmap& b, Scheme s, int k = 4, int min_words = 0) {
  Encoded out;
  // Room for 4 bits per pixel plus 4 words a line and 64 more: 1728 x 400 gives 172800 + 1600 + 64
  // = 174464 words. The 64-bit cast keeps the pixel product from overflowing.
  const int64_t words = static_cast<int64_t>(b.width) * b.height / 4 + 4 * b.height + 64;
  std::vector<uint16_t> buf(static_cast<size_t>(words), 0);
  CitEncoder* enc = nullptr;
  out.status = cit_alloc_encoder(&enc, nullptr);
  if (out.status != CIT_OK) return out;
  const int32_t w32 = static_cast<int32_t>(words);
  switch (s) {
    case Scheme::G3_1D: out.status = cit_g3_init_encoder(enc, b.width, b.height, buf.data(), w32, 0, -1, min_words); break;
    case Scheme::G3_2D: out.status = cit_g3_init_encoder(enc, b.width, b.height, buf.data(), w32, 0, k, min_words); break;
    case Scheme::MH: out.status = cit_g3_init_encoder(enc, b.width, b.height, buf.data(), w32, 0, -2, min_words); break;
    case Scheme::G4: out.status = cit_g4_init_encoder(enc, b.width, b.height, buf.data(), w32, 0); break;
  }
  // The first line that fails ends the loop and skips the finish call; its status is what the
  // caller gets, and the encoder is still freed.
  for (int y = 0; y < b.height && out.status == CIT_OK; ++y) {
    const std::vector<uint16_t> runs = row_runs(b.row(y), b.width);
    const int32_t n = static_cast<int32_t>(runs.size());
    out.status = s == Scheme::G4 ? cit_encode_2d_line(enc, runs.data(), n) : cit_g3_encode_line(enc, runs.data(), n);
  }
  int32_t len = 0;
  if (out.status == CIT_OK) out.status = s == Scheme::G4 ? cit_g4_finish(enc, &len) : cit_g3_finish(enc, &len);
  cit_free_encoder(enc, nullptr);
  if (out.status == CIT_OK) {
    // len counts 16-bit words, hence two bytes for each.
    out.bytes.resize(static_cast<size_t>(len) * 2);
    std::memcpy(out.bytes.data(), buf.data(), out.bytes.size());
  }
  return out;
}

// status is the codec's own, or -1 when a stored line does not fit the width. Rows that were not
// decoded stay white in bitmap.
struct Decoded {
  int32_t status = 0;
  int32_t lines = 0;
  int32_t bytes_used = 0;
  Bitmap bitmap;
  std::vector<std::vector<uint16_t>> runs;  // stored runs of each decoded line
};

// Expands stored runs (starting white, until the width is covered).
inline bool paint_runs(const uint16_t* runs, size_t avail, int w, uint8_t* row, size_t* used) {
  int pos = 0;
  size_t i = 0;
  uint8_t colour = 0;
  while (pos < w) {
    if (i >= avail) return false;
    const int r = runs[i++];
    if (pos + r > w) return false;
    std::memset(row + pos, colour, static_cast<size_t>(r));
    pos += r;
    colour ^= 1;
  }
  *used = i;
  return true;
}

// Decodes through the library's run store (cit_grow_runs). The data are
// copied into a buffer of exactly their size so that the sanitizer sees any
// read beyond them.
inline Decoded decode(const std::vector<uint8_t>& data, int w, int h, Scheme s, int k = 4, int options = 0) {
  Decoded d;
  d.bitmap = make_bitmap(w, h);
  uint8_t* copy = data.empty() ? nullptr : new uint8_t[data.size()];
  if (copy) std::memcpy(copy, data.data(), data.size());
  // -1 marks a line without stored runs; the painting loop below stops at the first one.
  std::vector<int32_t> index(static_cast<size_t>(h), -1);
  CitRunStore store{nullptr, 0, 0, index.data(), 0, h, h, w, 1};
  CitInput in{copy, static_cast<int32_t>(data.size()), w, h, s == Scheme::G3_2D ? k : -1, options, 0, 0};
  switch (s) {
    case Scheme::G3_1D:
    case Scheme::G3_2D: d.status = cit_g3_decode(&in, &store, cit_grow_runs); break;
    case Scheme::MH: d.status = cit_mh_decode(&in, &store, cit_grow_runs); break;
    case Scheme::G4: d.status = cit_g4_decode(&in, &store, cit_grow_runs); break;
  }
  delete[] copy;
  d.lines = in.lines_decoded;
  d.bytes_used = in.bytes_used;
  for (int y = 0; y < h; ++y) {
    if (index[static_cast<size_t>(y)] < 0) break;
    const size_t pos = static_cast<size_t>(index[static_cast<size_t>(y)]);
    size_t used = 0;
    if (!paint_runs(store.runs + pos, static_cast<size_t>(store.used) - pos, w,
                    d.bitmap.px.data() + static_cast<size_t>(y) * w, &used)) {
      d.status = -1;  // the store holds a line that does not add up
      break;
    }
    // An even count means that the line ends black and a closing zero should follow it; that zero
    // is taken along if the store has one, so that callers can check the count is odd.
    if ((used & 1) == 0 && pos + used < static_cast<size_t>(store.used)) ++used;
    d.runs.emplace_back(store.runs + pos, store.runs + pos + used);
  }
  // The runs were copied into d.runs above, so the store's block can go.
  std::free(store.runs);
  return d;
}

}  // namespace ccitt_test
