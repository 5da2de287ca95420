// CCITT Group 3 / Group 4 encoder and decoders, run-length line store and
// the packed <-> run-length conversions. See ccitt.h for the data shapes.
#include "rastkit/src/codecs/ccitt/ccitt.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rastkit/include/rastkit.h"
#include "rastkit/src/codecs/ccitt/ccitt_tables.h"

using rastkit::cit::Code;
using rastkit::cit::tables;
using rastkit::cit::Tables;

namespace {

constexpr int32_t kMaxWidth = 65535;  // runs are 16-bit
constexpr uint32_t kEol12 = 0x800;     // 000000000001, first bit in bit 0
constexpr int kSentinels = 3;          // reference-line padding (positions = width)

bool width_ok(int32_t width) { return width >= 1 && width <= kMaxWidth; }

// ---------------------------------------------------------------------------
// Bit reader over a byte buffer, least significant bit first. Never reads
// outside [data, data + length); bits past the end peek as 0 but cannot be
// consumed.
struct BitReader {
  const uint8_t* data;
  int64_t length;
  int64_t pos;     // next byte to load
  uint64_t acc;    // loaded bits, next bit in bit 0
  int nbits;       // valid bits in acc

  void fill() {
    while (nbits <= 56 && pos < length) {
      acc |= static_cast<uint64_t>(data[pos++]) << nbits;
      nbits += 8;
    }
  }
  uint32_t peek(int n) {
    if (nbits < n) fill();
    return static_cast<uint32_t>(acc & ((uint64_t{1} << n) - 1));
  }
  // Consumes n bits; false when fewer than n bits remain (truncated data).
  bool consume(int n) {
    if (nbits < n) fill();
    if (nbits < n) return false;
    acc >>= n;
    nbits -= n;
    return true;
  }
  bool at_end() {
    fill();
    return nbits == 0;
  }
  void align_byte() { consume(nbits & 7); }
  int64_t bits_consumed() const { return pos * 8 - nbits; }
  // Saves the position as (next byte, bits of the byte before it still unread).
  void save(int32_t* data_pos, uint32_t* bit_acc, int32_t* bit_count) const {
    const int64_t used = bits_consumed();
    const int64_t byte = used / 8;
    const int rest = static_cast<int>(used % 8);
    if (rest == 0) {
      *data_pos = static_cast<int32_t>(byte);
      *bit_acc = 0;
      *bit_count = 0;
    } else {
      *data_pos = static_cast<int32_t>(byte + 1);
      *bit_acc = static_cast<uint32_t>(data[byte] >> rest);
      *bit_count = 8 - rest;
    }
  }
  // Restores a saved position; false when it does not fit the data.
  bool restore(int32_t data_pos, uint32_t bit_acc, int32_t bit_count) {
    if (data_pos < 0 || data_pos > length || bit_count < 0 || bit_count > 32) return false;
    if (bit_count > 0 && data_pos == 0) return false;
    pos = data_pos;
    acc = bit_count ? (bit_acc & ((uint64_t{1} << bit_count) - 1)) : 0;
    nbits = bit_count;
    return true;
  }
};

// Skips fill bits and one end-of-line code. Returns true when an EOL was
// consumed; false (nothing consumed) when the next bits are not fill + EOL.
bool skip_eol(BitReader& br) {
  BitReader probe = br;
  int zeros = 0;
  for (;;) {
    if (probe.nbits == 0) probe.fill();
    if (probe.nbits == 0) return false;
    if (probe.acc & 1) break;
    // skip the zero bits of the accumulator at once
    if (probe.acc == 0) {
      zeros += probe.nbits;
      probe.nbits = 0;
      continue;
    }
    const int z = std::countr_zero(probe.acc);  // < nbits: the 1 bit is loaded
    probe.acc >>= z;
    probe.nbits -= z;
    zeros += z;
  }
  if (zeros < 11) return false;
  probe.consume(1);
  br = probe;
  return true;
}

// Decodes one run of `colour` (sum of make-up codes and one terminating
// code). Returns the run, or -1 for an unknown code, truncated data or a run
// larger than `limit`.
int32_t decode_run(BitReader& br, const Tables& t, int colour, int32_t limit) {
  int32_t total = 0;
  const uint16_t* dec = t.run_dec[colour];
  for (;;) {
    const uint16_t e = dec[br.peek(13)];
    if (e == 0) return -1;
    const int len = e & 15;
    const int32_t run = e >> 4;
    if (!br.consume(len)) return -1;
    total += run;
    if (total > limit) return -1;
    if (run < 64) return total;
  }
}

// Changing elements of a line <-> runs.
// `changes` receives the positions where the colour changes (first one a
// white -> black change), followed by kSentinels entries equal to the width.
// Returns the number of changes, or -1 when the runs do not add up to the
// width (no run past `count` is read).
int32_t runs_to_changes(const uint16_t* runs, int32_t count, int32_t width, int32_t* changes) {
  int32_t pos = 0;
  int32_t n = 0;
  int colour = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = runs[i];
    if (r > 0) {
      if (pos + r > width) return -1;
      // a change only where the colour really changes (zero runs merge)
      if ((n & 1) != colour) changes[n++] = pos;
      pos += r;
    }
    colour ^= 1;
    if (pos == width && i + 1 < count) {
      // remaining runs must all be empty
      for (int32_t j = i + 1; j < count; ++j)
        if (runs[j] != 0) return -1;
      break;
    }
  }
  if (pos != width) return -1;
  for (int s = 0; s < kSentinels; ++s) changes[n + s] = width;
  return n;
}

// Runs of a line given by its changes; applies the odd-count rule. `runs`
// needs n + 2 entries. Returns the run count.
int32_t changes_to_runs(const int32_t* changes, int32_t n, int32_t width, uint16_t* runs) {
  int32_t prev = 0;
  for (int32_t i = 0; i < n; ++i) {
    runs[i] = static_cast<uint16_t>(changes[i] - prev);
    prev = changes[i];
  }
  runs[n] = static_cast<uint16_t>(width - prev);
  int32_t count = n + 1;
  if ((count & 1) == 0) {
    if (runs[count - 1] == 0)
      --count;
    else
      runs[count++] = 0;
  }
  return count;
}

// Reads the reference line of a checkpoint (runs until the width is
// covered, at most width + 2 of them) as changes with sentinels.
int32_t reference_from_runs(const uint16_t* runs, int32_t width, int32_t* changes) {
  int32_t sum = 0;
  int32_t count = 0;
  while (sum < width && count < width + 2) sum += runs[count++];
  if (sum != width) return -1;
  return runs_to_changes(runs, count, width, changes);
}

// Finds b1 (index into ref) for a0 and the colour of a0.
inline int32_t find_b1(const int32_t* ref, int32_t bi, int32_t a0, int colour) {
  while (bi > 0 && ref[bi - 1] > a0) --bi;
  while (ref[bi] <= a0) ++bi;
  if ((bi & 1) != colour) ++bi;
  return bi;
}

// Line decoders. Each fills `cur` with the changes of one line (plus
// sentinels) and returns their number, or -1 for invalid data.
int32_t decode_1d_line(BitReader& br, const Tables& t, int32_t width, int32_t* cur, int32_t cap) {
  int32_t pos = 0;
  int32_t n = 0;
  int colour = 0;
  while (pos < width) {
    const int32_t r = decode_run(br, t, colour, width - pos);
    if (r < 0) return -1;
    pos += r;
    if (pos < width) {
      if (n >= cap || n >= width) return -1;  // empty runs without end
      cur[n++] = pos;
    }
    colour ^= 1;
  }
  for (int s = 0; s < kSentinels; ++s) cur[n + s] = width;
  return n;
}

int32_t decode_2d_line(BitReader& br, const Tables& t, int32_t width, const int32_t* ref,
                       int32_t* cur, int32_t cap) {
  int32_t a0 = -1;
  int colour = 0;
  int32_t n = 0;
  int32_t bi = 0;
  while (a0 < width) {
    const uint8_t m = t.mode_dec[br.peek(7)];
    if (m == 0) return -1;  // EOL, extension or garbage inside a line
    if (!br.consume(m & 7)) return -1;
    const int mode = m >> 3;
    bi = find_b1(ref, bi, a0, colour);
    const int32_t b1 = ref[bi];
    if (mode == rastkit::cit::kModePass) {
      a0 = ref[bi + 1];
    } else if (mode == rastkit::cit::kModeHoriz) {
      const int32_t start = a0 < 0 ? 0 : a0;
      const int32_t r1 = decode_run(br, t, colour, width - start);
      if (r1 < 0) return -1;
      const int32_t r2 = decode_run(br, t, colour ^ 1, width - start - r1);
      if (r2 < 0) return -1;
      if (n + 2 > cap) return -1;
      cur[n++] = start + r1;
      cur[n++] = start + r1 + r2;
      a0 = start + r1 + r2;
    } else {
      const int32_t a1 = b1 + (mode - rastkit::cit::kModeV0);
      if (a1 > width || a1 < 0 || (a0 >= 0 ? a1 <= a0 : false)) return -1;
      if (n + 1 > cap) return -1;
      cur[n++] = a1;
      a0 = a1;
      colour ^= 1;
    }
  }
  // trailing changes at the width carry no pixels
  while (n > 0 && cur[n - 1] >= width) --n;
  if (n > width) return -1;  // only empty runs can make more
  for (int s = 0; s < kSentinels; ++s) cur[n + s] = width;
  return n;
}

// Hands one line to the callback, swapping colours when asked. `runs` has
// one free entry in front of runs[1].
int32_t deliver(CitInput* in, CitRunStore* store, CitLineCallback cb, uint16_t* buf,
                const int32_t* changes, int32_t n, int32_t line) {
  int32_t count = changes_to_runs(changes, n, in->width, buf + 1);
  const uint16_t* runs = buf + 1;
  if (in->options & CIT_OPT_SWAP_COLOURS) {
    if (runs[0] == 0) {
      runs = buf + 2;
      --count;
    } else {
      buf[0] = 0;
      runs = buf;
      ++count;
    }
  }
  return cb ? cb(store, runs, count, line) : CIT_OK;
}

bool input_ok(const CitInput* in) {
  return in && width_ok(in->width) && in->lines >= 0 && in->length >= 0 &&
         (in->data != nullptr || in->length == 0);
}

// Work lines of the decoders. A valid line has at most `width` changes
// below the width (strictly increasing positions); while a line is decoded
// two more may stand at the width. Anything beyond is refused, so that the
// runs of a line always fit width + 3 words.
struct LineWork {
  std::vector<int32_t> ref, cur;
  std::vector<uint16_t> runs;
  int32_t max_changes;
  explicit LineWork(int32_t width)
      : ref(static_cast<size_t>(width) + 2 + kSentinels),
        cur(static_cast<size_t>(width) + 2 + kSentinels),
        runs(static_cast<size_t>(width) + 4),
        max_changes(width + 2) {
    for (int s = 0; s < kSentinels; ++s) ref[s] = width;  // all-white line
  }
  int32_t cap() const { return max_changes; }
};

// True when no bit is set from the reader's position to the end of the data
// (fill bits only).
bool only_fill_left(BitReader br) {
  for (;;) {
    br.fill();
    if (br.nbits == 0) return true;
    if (br.acc != 0) return false;
    br.nbits = 0;
    br.acc = 0;
  }
}

// Consumes one end-of-line code and, for two-dimensional Group 3, its tag
// bit, which must be 1 in an end-of-page code.
bool skip_end_code(BitReader& br, bool tagged) {
  if (!skip_eol(br)) return false;
  if (!tagged) return true;
  if (br.peek(1) != 1) return false;
  return br.consume(1);
}

// What may follow the last line of an image: nothing but fill bits, or the
// end-of-page code (two end-of-line codes at least: Group 3's return to
// control or Group 4's end of facsimile block), after which the stream is
// not read further. Anything else means the stream holds more lines, or
// other lines, than its data type says: its lines were decoded out of step.
bool end_of_stream_ok(BitReader br, bool tagged) {
  if (only_fill_left(br)) return true;
  if (!skip_end_code(br, tagged)) return false;
  return skip_end_code(br, tagged) || only_fill_left(br);
}

void finish_input(CitInput* in, const BitReader& br, int32_t lines) {
  in->lines_decoded = lines;
  in->bytes_used = static_cast<int32_t>((br.bits_consumed() + 7) / 8);
}

// Group 4 core: decodes lines [first_line, end_line) and stores those from
// block_start on. `work.ref` holds the reference line on entry and exit.
int32_t g4_decode_range(CitInput* in, CitRunStore* store, CitLineCallback cb, BitReader& br,
                        LineWork& work, int32_t first_line, int32_t end_line, int32_t block_start,
                        int32_t* decoded) {
  const Tables& t = tables();
  *decoded = 0;
  for (int32_t line = first_line; line < end_line; ++line) {
    const int32_t n = decode_2d_line(br, t, in->width, work.ref.data(), work.cur.data(), work.cap());
    if (n < 0) return CIT_BADDATA;
    if (line >= block_start) {
      const int32_t st = deliver(in, store, cb, work.runs.data(), work.cur.data(), n, line + 1);
      if (st != CIT_OK) return st;
      ++*decoded;
    }
    std::swap(work.ref, work.cur);
  }
  return CIT_OK;
}

// ---------------------------------------------------------------------------
// Encoder helpers.

inline int32_t put_bits(CitEncoder* e, uint32_t bits, int len) {
  e->bit_acc |= bits << e->bit_count;
  e->bit_count += len;
  while (e->bit_count >= 16) {
    if (e->words_free <= 0) return CIT_FULL;
    e->out_pos[0] = static_cast<uint8_t>(e->bit_acc);
    e->out_pos[1] = static_cast<uint8_t>(e->bit_acc >> 8);
    e->out_pos += 2;
    --e->words_free;
    e->bit_acc >>= 16;
    e->bit_count -= 16;
  }
  return CIT_OK;
}

inline int32_t put_code(CitEncoder* e, const Code& c) { return put_bits(e, c.bits, c.len); }

int64_t bit_position(const CitEncoder* e) {
  return static_cast<int64_t>(e->out_size - e->words_free) * 16 + e->bit_count;
}

int32_t put_zero_bits(CitEncoder* e, int64_t n) {
  while (n > 0) {
    const int step = static_cast<int>(std::min<int64_t>(n, 13));
    const int32_t st = put_bits(e, 0, step);
    if (st != CIT_OK) return st;
    n -= step;
  }
  return CIT_OK;
}

// Modified Huffman code of one run.
int32_t put_run(CitEncoder* e, const Tables& t, int colour, int32_t run) {
  int32_t st = CIT_OK;
  while (run > 2560) {
    st = put_code(e, t.ext_makeup[12]);
    if (st != CIT_OK) return st;
    run -= 2560;
  }
  if (run >= 64) {
    const int32_t m = run & ~63;
    st = put_code(e, m <= 1728 ? t.makeup[colour][m / 64 - 1] : t.ext_makeup[(m - 1792) / 64]);
    if (st != CIT_OK) return st;
    run -= m;
  }
  return put_code(e, t.term[colour][run]);
}

int32_t encode_1d_changes(CitEncoder* e, const int32_t* cur, int32_t n) {
  const Tables& t = tables();
  int32_t prev = 0;
  int colour = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t st = put_run(e, t, colour, cur[i] - prev);
    if (st != CIT_OK) return st;
    prev = cur[i];
    colour ^= 1;
  }
  return put_run(e, t, colour, e->width - prev);
}

int32_t encode_2d_changes(CitEncoder* e, const int32_t* cur, const int32_t* ref) {
  const Tables& t = tables();
  const int32_t width = e->width;
  int32_t a0 = -1;
  int colour = 0;
  int32_t ai = 0;
  int32_t bi = 0;
  while (a0 < width) {
    while (cur[ai] <= a0) ++ai;
    const int32_t a1 = cur[ai];
    bi = find_b1(ref, bi, a0, colour);
    const int32_t b1 = ref[bi];
    const int32_t b2 = ref[bi + 1];
    int32_t st;
    if (b2 < a1) {
      st = put_code(e, t.mode[rastkit::cit::kModePass]);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      st = put_code(e, t.mode[rastkit::cit::kModeV0 + (a1 - b1)]);
      a0 = a1;
      colour ^= 1;
    } else {
      const int32_t a2 = cur[ai + 1];
      const int32_t start = a0 < 0 ? 0 : a0;
      st = put_code(e, t.mode[rastkit::cit::kModeHoriz]);
      if (st == CIT_OK) st = put_run(e, t, colour, a1 - start);
      if (st == CIT_OK) st = put_run(e, t, colour ^ 1, a2 - a1);
      a0 = a2;
    }
    if (st != CIT_OK) return st;
  }
  return CIT_OK;
}

// Takes the line's changes as the reference of the next line.
void keep_reference(CitEncoder* e, int32_t n) {
  std::swap(e->reference, e->cur);
  e->ref_count = n;
}

int32_t ensure_work(CitEncoder* e, int32_t width) {
  const int32_t need = width + 2 + kSentinels + 1;
  if (e->capacity >= need && e->white_line) return CIT_OK;
  std::free(e->reference);
  std::free(e->cur);
  std::free(e->white_line);
  e->reference = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * need));
  e->cur = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * need));
  e->white_line = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (kSentinels + 1)));
  if (!e->reference || !e->cur || !e->white_line) {
    std::free(e->reference);
    std::free(e->cur);
    std::free(e->white_line);
    e->reference = e->cur = e->white_line = nullptr;
    e->capacity = 0;
    return CIT_NOMEM;
  }
  e->capacity = need;
  return CIT_OK;
}

void reset_stream(CitEncoder* e) {
  e->bit_acc = 0;
  e->bit_count = 0;
  e->out_pos = reinterpret_cast<uint8_t*>(e->out_start);
  e->words_free = e->out_size;
  e->lines_done = 0;
  e->k_countdown = 0;
  // the all-white line is the first reference
  for (int s = 0; s < kSentinels; ++s) e->reference[s] = e->width;
  e->ref_count = 0;
}

int32_t init_common(CitEncoder* e, int32_t width, int32_t lines, uint16_t* output, int32_t words,
                    int32_t totals) {
  if (!e) return CIT_NOMEM;
  if (totals != 0) return CIT_BADMODE;
  if (!width_ok(width) || lines < 0 || words < 0 || (!output && words > 0)) return CIT_BADDATA;
  const int32_t st = ensure_work(e, width);
  if (st != CIT_OK) return st;
  e->width = width;
  e->lines = lines;
  e->out_start = output;
  e->out_size = words;
  for (int s = 0; s <= kSentinels; ++s) e->white_line[s] = width;
  reset_stream(e);
  return CIT_OK;
}

int32_t finish_stream(CitEncoder* e, int32_t* length_words) {
  int32_t st = CIT_OK;
  if (e->bit_count > 0) st = put_bits(e, 0, 16 - e->bit_count);
  if (st == CIT_OK && ((e->out_size - e->words_free) & 1)) st = put_bits(e, 0, 16);
  if (length_words) *length_words = e->out_size - e->words_free;
  reset_stream(e);
  return st;
}

}  // namespace

// ===========================================================================
// Bit reversal

const uint8_t cit_bit_reverse_table[256] = {
#define R2(n) n, n + 2 * 64, n + 1 * 64, n + 3 * 64
#define R4(n) R2(n), R2(n + 2 * 16), R2(n + 1 * 16), R2(n + 3 * 16)
#define R6(n) R4(n), R4(n + 2 * 4), R4(n + 1 * 4), R4(n + 3 * 4)
    R6(0), R6(2), R6(1), R6(3)
#undef R6
#undef R4
#undef R2
};

void cit_reverse_bits(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) data[i] = cit_bit_reverse_table[data[i]];
}

// ===========================================================================
// Packed <-> run-length lines

extern "C" RKL_API int rkl_packed_to_rle(int width, const unsigned short* packed,
                                         unsigned short* runs) {
  if (!width_ok(width) || !packed || !runs) return 0;
  int count = 0;
  int pos = 0;
  int colour = 0;
  while (pos < width) {
    // find the first pixel at or after pos that differs from `colour`
    int p = pos;
    for (;;) {
      const int w = p >> 4;
      const int o = p & 15;
      uint16_t v = static_cast<uint16_t>(packed[w] ^ (colour ? 0xFFFF : 0));
      v = static_cast<uint16_t>(v << o);
      if (v != 0) {
        p += std::countl_zero(v);
        break;
      }
      p = (w + 1) << 4;
      if (p >= width) break;
    }
    if (p > width) p = width;
    runs[count++] = static_cast<unsigned short>(p - pos);
    pos = p;
    colour ^= 1;
  }
  return count;
}

namespace {
// Sets (black) or clears pixels [a, b) of a packed line.
void fill_packed(unsigned short* packed, int a, int b, bool black) {
  if (a >= b) return;
  const int wa = a >> 4;
  const int wb = (b - 1) >> 4;
  const uint16_t head = static_cast<uint16_t>(0xFFFFu >> (a & 15));
  const uint16_t tail = static_cast<uint16_t>(0xFFFFu << (15 - ((b - 1) & 15)));
  auto apply = [&](int w, uint16_t mask) {
    packed[w] = static_cast<unsigned short>(black ? (packed[w] | mask) : (packed[w] & ~mask));
  };
  if (wa == wb) {
    apply(wa, static_cast<uint16_t>(head & tail));
    return;
  }
  apply(wa, head);
  std::fill(packed + wa + 1, packed + wb, static_cast<unsigned short>(black ? 0xFFFF : 0));
  apply(wb, tail);
}
}  // namespace

extern "C" RKL_API int rkl_rle_to_packed(int width, const unsigned short* runs,
                                         unsigned short* packed) {
  if (width < 1 || !runs || !packed) return 0;
  // clear the whole line once, then set the black runs
  fill_packed(packed, 0, width, false);
  int pos = 0;
  bool black = false;
  for (int i = 0; pos < width; ++i) {
    const int end = std::min(width, pos + static_cast<int>(runs[i]));
    if (black) fill_packed(packed, pos, end, true);
    pos = end;
    black = !black;
  }
  return pos;
}

extern "C" RKL_API int rkl_unpack_rle(const unsigned short* runs, unsigned char* out, int width,
                                      int lines, int white, int black) {
  if (!runs || !out || width < 1) return 0;
  size_t i = 0;
  for (int line = 0; line < lines; ++line) {
    int pos = 0;
    int used = 0;
    bool is_black = false;
    while (pos < width) {
      const int len = std::min(width - pos, static_cast<int>(runs[i++]));
      ++used;
      std::memset(out + pos, is_black ? black : white, static_cast<size_t>(len));
      pos += len;
      is_black = !is_black;
    }
    if ((used & 1) == 0) ++i;  // the closing zero run
    out += width;
  }
  return 0;
}

// ===========================================================================
// Encoder

int32_t cit_alloc_encoder(CitEncoder** encoder, RFILE* /*handle*/) {
  if (!encoder) return CIT_NOMEM;
  *encoder = static_cast<CitEncoder*>(std::calloc(1, sizeof(CitEncoder)));
  return *encoder ? CIT_OK : CIT_NOMEM;
}

void cit_free_encoder(CitEncoder* e, RFILE* /*handle*/) {
  if (!e) return;
  std::free(e->reference);
  std::free(e->cur);
  std::free(e->white_line);
  std::free(e);
}

int32_t cit_g3_init_encoder(CitEncoder* e, int32_t width, int32_t lines, uint16_t* output,
                            int32_t output_words, int32_t totals, int32_t k, int32_t min_words) {
  const int32_t st = init_common(e, width, lines, output, output_words, totals);
  if (st != CIT_OK) return st;
  e->k = k;
  e->mode = 0;
  if (k >= 0) e->mode |= CIT_MODE_2D;
  if (k == -2) e->mode |= CIT_MODE_BYTE_ALIGN;
  e->use_eol = (k == -2) ? 0 : 1;
  e->min_words = min_words > 0 ? min_words : 0;
  return CIT_OK;
}

int32_t cit_g4_init_encoder(CitEncoder* e, int32_t width, int32_t lines, uint16_t* output,
                            int32_t output_words, int32_t totals) {
  const int32_t st = init_common(e, width, lines, output, output_words, totals);
  if (st != CIT_OK) return st;
  e->k = 0;
  e->mode = 0;
  e->use_eol = 0;
  e->min_words = 0;
  return CIT_OK;
}

int32_t cit_encode_1d_line(CitEncoder* e, const uint16_t* runs, int32_t count) {
  if (!e || !e->cur || !runs || count < 1) return CIT_BADDATA;
  const int32_t n = runs_to_changes(runs, count, e->width, e->cur);
  if (n < 0) return CIT_BADDATA;
  const int32_t st = encode_1d_changes(e, e->cur, n);
  if (st != CIT_OK) return st;
  keep_reference(e, n);
  ++e->lines_done;
  return CIT_OK;
}

int32_t cit_encode_2d_line(CitEncoder* e, const uint16_t* runs, int32_t count) {
  if (!e || !e->cur || !runs || count < 1) return CIT_BADDATA;
  const int32_t n = runs_to_changes(runs, count, e->width, e->cur);
  if (n < 0) return CIT_BADDATA;
  const int32_t st = encode_2d_changes(e, e->cur, e->reference);
  if (st != CIT_OK) return st;
  keep_reference(e, n);
  ++e->lines_done;
  return CIT_OK;
}

int32_t cit_g3_encode_line(CitEncoder* e, const uint16_t* runs, int32_t count) {
  if (!e || !e->cur) return CIT_BADDATA;
  const int64_t start = bit_position(e);
  const bool two_d = (e->mode & CIT_MODE_2D) != 0;
  bool one_d_line = true;
  if (two_d) {
    one_d_line = e->k_countdown <= 0;
    if (one_d_line) e->k_countdown = e->k;
    --e->k_countdown;
  }
  int32_t st = CIT_OK;
  if (e->use_eol) {
    st = two_d ? put_bits(e, kEol12 | (one_d_line ? 0x1000u : 0u), 13) : put_bits(e, kEol12, 12);
    if (st != CIT_OK) return st;
  }
  st = one_d_line ? cit_encode_1d_line(e, runs, count) : cit_encode_2d_line(e, runs, count);
  if (st != CIT_OK) return st;
  if (e->mode & CIT_MODE_BYTE_ALIGN) {
    // Modified Huffman lines start on byte boundaries; zero fill between
    // lines would not be valid there, so no minimum line length applies.
    st = put_zero_bits(e, (8 - (e->bit_count & 7)) & 7);
  } else if (e->min_words > 0) {
    const int64_t used = bit_position(e) - start;
    const int64_t want = static_cast<int64_t>(e->min_words) * 16;
    if (used < want) st = put_zero_bits(e, want - used);
  }
  return st;
}

int32_t cit_g3_finish(CitEncoder* e, int32_t* length_words) {
  if (!e || !e->cur) return CIT_BADDATA;
  int32_t st = CIT_OK;
  if (e->use_eol) {
    const bool two_d = (e->mode & CIT_MODE_2D) != 0;
    for (int i = 0; i < 6 && st == CIT_OK; ++i)
      st = two_d ? put_bits(e, kEol12 | 0x1000u, 13) : put_bits(e, kEol12, 12);
  }
  if (st != CIT_OK) {
    if (length_words) *length_words = e->out_size - e->words_free;
    reset_stream(e);
    return st;
  }
  return finish_stream(e, length_words);
}

int32_t cit_g4_finish(CitEncoder* e, int32_t* length_words) {
  if (!e || !e->cur) return CIT_BADDATA;
  int32_t st = put_bits(e, kEol12, 12);
  if (st == CIT_OK) st = put_bits(e, kEol12, 12);
  if (st != CIT_OK) {
    if (length_words) *length_words = e->out_size - e->words_free;
    reset_stream(e);
    return st;
  }
  return finish_stream(e, length_words);
}

void cit_encoder_rebase(CitEncoder* e, uint16_t* output, int32_t output_words) {
  const int32_t used = e->out_size - e->words_free;
  e->out_start = output;
  e->out_size = output_words;
  e->words_free = output_words - used;
  e->out_pos = reinterpret_cast<uint8_t*>(output) + static_cast<size_t>(used) * 2;
}

int32_t cit_encoder_bytes_used(const CitEncoder* e) { return (e->out_size - e->words_free) * 2; }

// ===========================================================================
// Decoders

int32_t cit_mh_decode(CitInput* in, CitRunStore* store, CitLineCallback cb) {
  if (!input_ok(in)) return CIT_BADDATA;
  const Tables& t = tables();
  BitReader br{in->data, in->length, 0, 0, 0};
  LineWork work(in->width);
  int32_t line = 0;
  int32_t st = CIT_OK;
  for (; line < in->lines; ++line) {
    br.align_byte();
    const int32_t n = decode_1d_line(br, t, in->width, work.cur.data(), work.cap());
    if (n < 0) {
      st = CIT_BADDATA;
      break;
    }
    st = deliver(in, store, cb, work.runs.data(), work.cur.data(), n, line + 1);
    if (st != CIT_OK) break;
  }
  if (st == CIT_OK) {
    // Modified Huffman lines carry no end-of-line codes: the data after
    // the last line is fill only.
    BitReader rest = br;
    rest.align_byte();
    if (!only_fill_left(rest)) {
      st = CIT_BADDATA;
      line = 0;  // out of step: no line can be trusted
    }
  }
  finish_input(in, br, line);
  return st;
}

int32_t cit_g3_decode(CitInput* in, CitRunStore* store, CitLineCallback cb) {
  if (!input_ok(in)) return CIT_BADDATA;
  const Tables& t = tables();
  BitReader br{in->data, in->length, 0, 0, 0};
  const bool two_d = in->k >= 0;
  if (two_d && br.peek(13) != (kEol12 | 0x1000u)) {
    finish_input(in, br, 0);
    return CIT_BADDATA;
  }
  LineWork work(in->width);
  int32_t line = 0;
  int32_t st = CIT_OK;
  for (; line < in->lines; ++line) {
    bool one_d = true;
    // Every Group 3 line starts with an end-of-line code (T.4): a line
    // without one is data of another kind (Modified Huffman, Group 4) or a
    // line decoded out of step.
    if (skip_eol(br)) {
      if (two_d) {
        const uint32_t tag = br.peek(1);
        if (!br.consume(1)) {
          st = CIT_BADDATA;
          break;
        }
        one_d = tag != 0;
      }
      // another EOL right away is the end of the page: lines are missing
      BitReader probe = br;
      if (skip_eol(probe)) {
        st = CIT_BADDATA;
        break;
      }
    } else {
      st = CIT_BADDATA;
      break;
    }
    const int32_t n = one_d ? decode_1d_line(br, t, in->width, work.cur.data(), work.cap())
                            : decode_2d_line(br, t, in->width, work.ref.data(), work.cur.data(),
                                             work.cap());
    if (n < 0) {
      st = CIT_BADDATA;
      break;
    }
    st = deliver(in, store, cb, work.runs.data(), work.cur.data(), n, line + 1);
    if (st != CIT_OK) break;
    std::swap(work.ref, work.cur);
  }
  if (st == CIT_OK && !end_of_stream_ok(br, two_d)) {
    st = CIT_BADDATA;
    line = 0;  // out of step: no line can be trusted
  }
  finish_input(in, br, line);
  return st;
}

int32_t cit_g4_decode(CitInput* in, CitRunStore* store, CitLineCallback cb) {
  if (!input_ok(in)) return CIT_BADDATA;
  BitReader br{in->data, in->length, 0, 0, 0};
  LineWork work(in->width);
  int32_t decoded = 0;
  int32_t st = g4_decode_range(in, store, cb, br, work, 0, in->lines, 0, &decoded);
  if (st == CIT_OK && !end_of_stream_ok(br, false)) {
    st = CIT_BADDATA;
    decoded = 0;  // out of step: no line can be trusted
  }
  finish_input(in, br, decoded);
  return st;
}

int32_t cit_g4_decode_lines(CitInput* in, CitRunStore* store, CitLineCallback cb,
                            uint16_t* reference, uint16_t* line_buf, int32_t first_line,
                            int32_t* data_pos, uint32_t* bit_acc, int32_t* bit_count,
                            int32_t block_start) {
  (void)line_buf;  // work lines are kept internally
  if (!input_ok(in) || !store || !reference || !data_pos || !bit_acc || !bit_count)
    return CIT_BADDATA;
  if (first_line < 0 || block_start < first_line || first_line > in->lines) return CIT_BADDATA;
  BitReader br{in->data, in->length, 0, 0, 0};
  if (!br.restore(*data_pos, *bit_acc, *bit_count)) return CIT_BADDATA;
  LineWork work(in->width);
  if (reference_from_runs(reference, in->width, work.ref.data()) < 0) return CIT_BADDATA;
  const int64_t end64 = std::min<int64_t>(in->lines, int64_t{block_start} + std::max(store->lines, 0));
  int32_t decoded = 0;
  const int32_t st = g4_decode_range(in, store, cb, br, work, first_line, static_cast<int32_t>(end64),
                                     block_start, &decoded);
  finish_input(in, br, decoded);
  if (st == CIT_OK) {
    br.save(data_pos, bit_acc, bit_count);
    // the last decoded line is the reference of the next call
    int32_t n = 0;
    while (work.ref[n] < in->width) ++n;
    changes_to_runs(work.ref.data(), n, in->width, reference);
  }
  return st;
}

// ===========================================================================
// Run store

int32_t cit_grow_runs(CitRunStore* s, const uint16_t* runs, int32_t count, int32_t line) {
  if (!s || !runs || count < 1 || !s->index) return CIT_BADDATA;
  const int64_t idx = int64_t{line} - 1 - s->first_line;
  if (idx < 0 || idx >= s->lines) return CIT_BADDATA;
  int32_t n = count;
  if ((n & 1) == 0 && n > 1 && runs[n - 1] == 0) --n;
  const int32_t pad = (n & 1) == 0 ? 1 : 0;
  const int64_t need_bytes = (int64_t{s->used} + n + pad) * 2;
  if (need_bytes > s->capacity) {
    if (!s->growable) return CIT_NOMEM;
    const int64_t done = idx + 1;
    int64_t cap = s->capacity > 0 ? s->capacity : int64_t{s->width} * 2;
    if (done * 2 < s->lines)
      cap *= 2;
    else
      cap = cap * s->lines / done + s->width;
    cap = std::max(cap, need_bytes + int64_t{s->width} * 2);
    cap = (cap + 1) & ~int64_t{1};
    if (cap > INT32_MAX - 1) {
      if (need_bytes > INT32_MAX - 1) return CIT_FULL;
      cap = INT32_MAX - 1;
    }
    auto* grown = static_cast<uint16_t*>(std::realloc(s->runs, static_cast<size_t>(cap)));
    if (!grown) return CIT_FULL;
    s->runs = grown;
    s->capacity = static_cast<int32_t>(cap);
  }
  std::memcpy(s->runs + s->used, runs, sizeof(uint16_t) * static_cast<size_t>(n));
  if (pad) s->runs[s->used + n] = 0;
  s->index[idx] = s->used;
  s->used += n + pad;
  return CIT_OK;
}

// ===========================================================================
// Decode state

int32_t cit_new_decode_state(RasterDecodeState** state) {
  if (!state) return CIT_NOMEM;
  auto* s = static_cast<RasterDecodeState*>(std::calloc(1, sizeof(RasterDecodeState)));
  *state = s;
  if (!s) return CIT_NOMEM;
  s->needs_decoding = 1;
  s->lines_per_checkpoint = -1;
  s->growable_runs = 1;
  std::memcpy(s->bit_reverse, cit_bit_reverse_table, sizeof s->bit_reverse);
  return CIT_OK;
}

namespace {
void free_checkpoints(RasterDecodeState* s) {
  if (s->cp_reference)
    for (int32_t i = 0; i < s->checkpoint_count; ++i) std::free(s->cp_reference[i]);
  std::free(s->cp_reference);
  std::free(s->cp_bit_acc);
  std::free(s->cp_bit_count);
  std::free(s->cp_data_pos);
  s->cp_reference = nullptr;
  s->cp_bit_acc = nullptr;
  s->cp_bit_count = nullptr;
  s->cp_data_pos = nullptr;
  s->checkpoint_count = 0;
}
}  // namespace

void cit_delete_decode_state(RasterDecodeState* s) {
  if (!s) return;
  std::free(s->run_buffer);
  std::free(s->run_index);
  std::free(s->compressed);
  cit_free_encoder(s->encoder, nullptr);
  std::free(s->ref_runs[0]);
  std::free(s->ref_runs[1]);
  std::free(s->line_buffer[0]);
  std::free(s->line_buffer[1]);
  free_checkpoints(s);
  std::free(s);
}

int32_t cit_decodable_lines(int32_t kind, int32_t k, int64_t bytes, int32_t lines) {
  // Fewest bits of one line as the decoders read it: a Group 3 line has its
  // end-of-line code (12 bits) and at least one code, a white run code of
  // 4 bits or, two-dimensionally, a tag bit and a mode code of 1 bit; a
  // Modified Huffman line starts on a byte boundary and has a white run code
  // of 4 bits at least, so it takes a byte of its own; a Group 4 line has a
  // mode code of 1 bit at least.
  int64_t max_lines;
  switch (kind) {
    case CIT_KIND_G3: max_lines = bytes * 8 / (k >= 0 ? 14 : 16); break;
    case CIT_KIND_MH: max_lines = bytes; break;
    default: max_lines = bytes * 8; break;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(max_lines + 1, 0, std::max(lines, 0)));
}

int32_t cit_decode_image(RasterDecodeState* s, int32_t kind, int32_t width, int32_t lines, int32_t k,
                         int32_t* rle_bytes) {
  if (rle_bytes) *rle_bytes = 0;
  if (!s || !width_ok(width) || lines < 1 || s->compressed_length < 0) return CIT_BADDATA;
  lines = cit_decodable_lines(kind, k, s->compressed_length, lines);
  std::free(s->run_index);
  s->run_index = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(lines)));
  s->run_index_lines = s->run_index ? lines : 0;
  if (!s->run_index) return CIT_NOMEM;
  std::fill(s->run_index, s->run_index + lines, -1);
  if (!s->run_buffer || s->run_capacity < width * 2) {
    std::free(s->run_buffer);
    s->run_buffer = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(width) * 2));
    s->run_capacity = s->run_buffer ? width * 2 : 0;
    if (!s->run_buffer) return CIT_NOMEM;
  }
  CitRunStore store{s->run_buffer, s->run_capacity, 0, s->run_index, 0, lines, lines, width, 1};
  CitInput in{s->compressed, s->compressed_length, width, lines, k, 0, 0, 0};
  int32_t st;
  switch (kind) {
    case CIT_KIND_G3: st = cit_g3_decode(&in, &store, cit_grow_runs); break;
    case CIT_KIND_MH: st = cit_mh_decode(&in, &store, cit_grow_runs); break;
    case CIT_KIND_G4: st = cit_g4_decode(&in, &store, cit_grow_runs); break;
    default: st = CIT_BADMODE; break;
  }
  s->run_buffer = store.runs;
  s->run_capacity = store.capacity;
  if (store.used > 0 && store.used * 2 < store.capacity) {
    auto* shrunk = static_cast<uint16_t*>(std::realloc(store.runs, static_cast<size_t>(store.used) * 2));
    if (shrunk) {
      s->run_buffer = shrunk;
      s->run_capacity = store.used * 2;
    }
  }
  s->runs_used = store.used;
  s->block_first_line = 0;
  s->lines_decoded = in.lines_decoded;
  s->needs_decoding = 0;
  if (rle_bytes) *rle_bytes = store.used * 2;
  return st;
}

int32_t cit_decode_block(RasterDecodeState* s, int32_t width, int32_t lines, int32_t line,
                         int32_t* rle_bytes) {
  if (rle_bytes) *rle_bytes = 0;
  if (!s || !width_ok(width) || lines < 1 || s->compressed_length < 0) return CIT_BADDATA;
  lines = cit_decodable_lines(CIT_KIND_G4, 0, s->compressed_length, lines);
  if (line < 0 || line >= lines) return CIT_BADDATA;
  const int32_t per = s->lines_per_checkpoint;
  if (per <= 0) return CIT_BADMODE;
  // A block never has more lines than the image.
  const int32_t index_lines = std::min(per, lines);
  const int32_t words = width + 3;
  if (!s->cp_reference) {
    const int32_t count = lines / per + 2;
    s->cp_reference = static_cast<uint16_t**>(std::calloc(static_cast<size_t>(count), sizeof(uint16_t*)));
    s->cp_bit_acc = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(count), sizeof(uint32_t)));
    s->cp_bit_count = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    s->cp_data_pos = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    s->checkpoint_count = count;
    if (!s->cp_reference || !s->cp_bit_acc || !s->cp_bit_count || !s->cp_data_pos) {
      free_checkpoints(s);
      return CIT_NOMEM;
    }
    // checkpoint 0: the all-white line before the first line
    s->cp_reference[0] = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(words)));
    if (!s->cp_reference[0]) {
      free_checkpoints(s);
      return CIT_NOMEM;
    }
    s->cp_reference[0][0] = static_cast<uint16_t>(width);
  }
  if (!s->run_index || s->run_index_lines < index_lines) {
    std::free(s->run_index);
    s->run_index = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(index_lines)));
    s->run_index_lines = s->run_index ? index_lines : 0;
    if (!s->run_index) return CIT_NOMEM;
  }
  const int32_t block = line / per;
  int32_t cp = std::min(block, s->checkpoint_count - 1);
  while (cp > 0 && !s->cp_reference[cp]) --cp;
  const int32_t block_start = block * per;
  const int32_t block_lines = std::min(per, lines - block_start);
  std::fill(s->run_index, s->run_index + s->run_index_lines, -1);

  CitRunStore store{s->run_buffer, s->run_capacity, 0, s->run_index, block_start, block_lines, lines, width,
                    s->growable_runs};
  CitInput in{s->compressed, s->compressed_length, width, lines, 0, 0, 0, 0};
  std::vector<uint16_t> ref(static_cast<size_t>(words));
  std::memcpy(ref.data(), s->cp_reference[cp], sizeof(uint16_t) * static_cast<size_t>(words));
  int32_t pos = s->cp_data_pos[cp];
  uint32_t acc = s->cp_bit_acc[cp];
  int32_t bits = s->cp_bit_count[cp];
  int32_t st = CIT_OK;
  int32_t stored = 0;
  for (int32_t b = cp; b <= block && st == CIT_OK; ++b) {
    // decode block b; only the lines of the target block are stored
    CitRunStore range = store;
    const int32_t first = b * per;
    CitInput part = in;
    part.lines = (b == block) ? block_start + block_lines : first + per;
    st = cit_g4_decode_lines(&part, &range, cit_grow_runs, ref.data(), nullptr, first, &pos, &acc, &bits,
                             (b == block) ? block_start : part.lines);
    store.runs = range.runs;
    store.capacity = range.capacity;
    store.used = range.used;
    if (b == block) stored = part.lines_decoded;
    if (st == CIT_OK && b + 1 < s->checkpoint_count && !s->cp_reference[b + 1]) {
      auto* saved = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(words)));
      if (saved) {
        std::memcpy(saved, ref.data(), sizeof(uint16_t) * static_cast<size_t>(words));
        s->cp_reference[b + 1] = saved;
        s->cp_data_pos[b + 1] = pos;
        s->cp_bit_acc[b + 1] = acc;
        s->cp_bit_count[b + 1] = bits;
      }
    }
  }
  if (st == CIT_OK && block_start + block_lines == lines) {
    // the last block ends the image: only fill or the end code may follow
    BitReader rest{in.data, in.length, 0, 0, 0};
    if (!rest.restore(pos, acc, bits) || !end_of_stream_ok(rest, false)) {
      st = CIT_BADDATA;
      stored = 0;  // out of step: no line of the block can be trusted
    }
  }
  s->run_buffer = store.runs;
  s->run_capacity = store.capacity;
  s->runs_used = store.used;
  s->block_first_line = block_start;
  s->lines_decoded = stored;
  s->needs_decoding = 0;
  if (rle_bytes) {
    if (st == CIT_NOMEM) {
      // estimate from the lines that fitted
      const int64_t done = std::max(stored, 1);
      const int64_t est = int64_t{std::max(store.capacity, 2)} * block_lines / done + int64_t{width} * 2 + 16;
      *rle_bytes = static_cast<int32_t>(std::min<int64_t>(est, INT32_MAX));
    } else {
      *rle_bytes = store.used * 2;
    }
  }
  return st;
}

const uint16_t* cit_line_runs(const RasterDecodeState* s, int32_t width, int32_t line, int32_t* count) {
  if (count) *count = 0;
  if (!s || !s->run_buffer || !s->run_index || !width_ok(width)) return nullptr;
  const int64_t idx = int64_t{line} - s->block_first_line;
  if (idx < 0 || idx >= s->lines_decoded || idx >= s->run_index_lines) return nullptr;
  const int32_t pos = s->run_index[idx];
  if (pos < 0 || pos >= s->runs_used) return nullptr;
  int32_t n = 0;
  int32_t sum = 0;
  while (sum < width && pos + n < s->runs_used) sum += s->run_buffer[pos + n++];
  if (sum != width) return nullptr;
  if ((n & 1) == 0 && pos + n < s->runs_used) ++n;  // closing zero run
  if (count) *count = n;
  return s->run_buffer + pos;
}

// ===========================================================================
// Line writer

namespace {
// Room the end-of-page codes and the padding need at most.
constexpr int32_t kTrailerBytes = 16;
// Room one coded line can need: 12 bits of EOL and at most 6 bits a pixel
// (horizontal mode over runs of 1), rounded up generously.
int64_t line_room(int32_t xsize) { return int64_t{xsize} + kTrailerBytes + 4; }
}  // namespace

int32_t cit_initial_output_bytes(int32_t xsize, int32_t ysize, int32_t tiled) {
  if (xsize < 1 || ysize < 1) return 0;
  int64_t size = int64_t{xsize} * ysize;
  if (!tiled && size >= 8000) size /= 115;
  size = std::max(size, line_room(xsize) + kTrailerBytes);
  size = (size + 3) & ~int64_t{3};
  return size > INT32_MAX - 3 ? 0 : static_cast<int32_t>(size);
}

int32_t cit_grown_output_bytes(int32_t xsize, int32_t ysize, int32_t lines_done, int32_t current) {
  if (xsize < 1 || ysize < 1 || lines_done < 0 || current < 0) return 0;
  int64_t size = int64_t{xsize} + (int64_t{ysize} + xsize) / (int64_t{lines_done} + 1) * current;
  while (size < int64_t{current} + 2 * int64_t{xsize}) size += xsize;
  size = (size + 3) & ~int64_t{3};
  return size > INT32_MAX - 3 ? 0 : static_cast<int32_t>(size);
}

int32_t cit_encode_packed_line(RasterDecodeState* s, int32_t kind, const uint16_t* packed, int32_t xsize,
                               int32_t ysize, int32_t line, int32_t tiled, int32_t reverse_bits,
                               const uint8_t** data, int32_t* bytes) {
  if (data) *data = nullptr;
  if (bytes) *bytes = 0;
  if (!s || !packed || !width_ok(xsize) || ysize < 1 || line < 0 || line >= ysize) return CIT_BADDATA;
  if (kind != CIT_KIND_G3 && kind != CIT_KIND_MH && kind != CIT_KIND_G4) return CIT_BADMODE;
  if (line == 0) {
    // a new image: reference buffers, output buffer and encoder
    const int32_t words = xsize + 4;
    if (s->ref_runs_words < words) {
      for (auto& r : s->ref_runs) {
        std::free(r);
        r = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(words)));
      }
      s->ref_runs_words = (s->ref_runs[0] && s->ref_runs[1]) ? words : 0;
      if (!s->ref_runs_words) return CIT_NOMEM;
    }
    const int32_t size = cit_initial_output_bytes(xsize, ysize, tiled);
    if (size == 0) return CIT_FULL;
    std::free(s->compressed);
    s->compressed = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    s->compressed_length = 0;
    s->output_size = s->compressed ? size : 0;
    s->output_allotted = 0;
    if (!s->compressed) return CIT_NOMEM;
    if (!s->encoder && cit_alloc_encoder(&s->encoder, nullptr) != CIT_OK) return CIT_NOMEM;
    auto* out = reinterpret_cast<uint16_t*>(s->compressed);
    const int32_t st = kind == CIT_KIND_G4 ? cit_g4_init_encoder(s->encoder, xsize, ysize, out, size / 2, 0)
                                           : cit_g3_init_encoder(s->encoder, xsize, ysize, out, size / 2, 0,
                                                                 kind == CIT_KIND_MH ? -2 : -1, 0);
    if (st != CIT_OK) return st;
  }
  CitEncoder* e = s->encoder;
  if (!e || !s->compressed || e->width != xsize || e->lines_done != line) return CIT_BADDATA;
  uint16_t* runs = s->ref_runs[line & 1];
  const int32_t n = rkl_packed_to_rle(xsize, packed, runs);
  int32_t st = kind == CIT_KIND_G4 ? cit_encode_2d_line(e, runs, n) : cit_g3_encode_line(e, runs, n);
  if (st != CIT_OK) return st;
  const bool last = line + 1 == ysize;
  const int64_t room = int64_t{e->words_free} * 2;
  if (room < (last ? kTrailerBytes : line_room(xsize))) {
    int32_t size = cit_grown_output_bytes(xsize, ysize, line + 1, s->output_size);
    if (size == 0) return CIT_FULL;
    auto* grown = static_cast<uint8_t*>(std::realloc(s->compressed, static_cast<size_t>(size)));
    if (!grown) return CIT_NOMEM;
    s->compressed = grown;
    s->output_size = size;
    cit_encoder_rebase(e, reinterpret_cast<uint16_t*>(grown), size / 2);
  }
  if (!last) return CIT_OK;
  int32_t words = 0;
  st = kind == CIT_KIND_G4 ? cit_g4_finish(e, &words) : cit_g3_finish(e, &words);
  cit_free_encoder(e, nullptr);
  s->encoder = nullptr;
  if (st != CIT_OK) return st;
  s->output_allotted = words * 2;
  s->compressed_length = words * 2;
  if (reverse_bits) cit_reverse_bits(s->compressed, static_cast<size_t>(words) * 2);
  if (data) *data = s->compressed;
  if (bytes) *bytes = words * 2;
  return CIT_OK;
}
