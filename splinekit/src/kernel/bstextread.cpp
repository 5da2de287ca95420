// Readers of the keyword text form of curves and surfaces.
//
// Every word is read into a bounded buffer (511 characters for keywords and
// look-ahead, 999 for numbers); a longer word fails the read. Every count
// taken from the file is range-checked before anything is allocated, numbers
// must be finite, weights at least 0.001, poles multiplied by their weights
// finite, and knot vectors non-decreasing: a record the writers could not
// write back, or the evaluators could not use, is refused.
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "splinekit.h"
#include "platform/sys/locale.h"
#include "splinekit/internal/kernel.h"

using splinekit::alloc_doubles;
using splinekit::RcScope;

namespace {

constexpr std::size_t kKeywordMax = 511;
constexpr std::size_t kNumberMax = 999;

enum class Word { kOk, kEnd, kTooLong };

// Reads one whitespace-separated word into buf (capacity max + 1). A longer
// word is consumed whole and reported as kTooLong.
Word read_word(FILE *fp, char *buf, std::size_t max) {
  int c;
  do {
    c = std::getc(fp);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) {
    buf[0] = '\0';
    return Word::kEnd;
  }
  std::size_t len = 0;
  bool too_long = false;
  while (c != EOF && !std::isspace(c)) {
    if (len < max)
      buf[len++] = static_cast<char>(c);
    else
      too_long = true;
    c = std::getc(fp);
  }
  if (c != EOF) std::ungetc(c, fp);
  buf[len] = '\0';
  return too_long ? Word::kTooLong : Word::kOk;
}

// Leading integer of a word (as "%hd" / "%ld" would read it), range-checked.
bool parse_integer(const char *word, long lo, long hi, long *value) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(word, &end, 10);
  if (end == word || errno == ERANGE || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// Reads "<keyword> <integer>"; false when the keyword does not match or the
// integer does not convert within [lo, hi].
bool read_keyword(FILE *fp, const char *keyword, long lo, long hi, long *value) {
  char word[kKeywordMax + 1];
  if (read_word(fp, word, kKeywordMax) != Word::kOk || std::strcmp(word, keyword) != 0) return false;
  if (read_word(fp, word, kKeywordMax) != Word::kOk) return false;
  return parse_integer(word, lo, hi, value);
}

bool read_flag(FILE *fp, const char *keyword, TRVboolean *flag) {
  long v;
  if (!read_keyword(fp, keyword, INT16_MIN, INT16_MAX, &v)) return false;
  *flag = static_cast<TRVboolean>(v);
  return true;
}

bool read_hex_numbers(FILE *fp, int readhex, int number, double *ptr, bool writer_rounding);

// One number in the reader's hex mode; non-finite values are refused. A
// decimal number just beyond the largest double, as the writers round it,
// is the largest double.
bool read_number(FILE *fp, int mode, double *value) {
  return read_hex_numbers(fp, mode, 1, value, true) && std::isfinite(*value);
}

bool read_numbers(FILE *fp, int mode, int64_t count, double *out) {
  for (int64_t i = 0; i < count; ++i)
    if (!read_number(fp, mode, out + i)) return false;
  return true;
}

// Knots must not decrease.
bool read_knots(FILE *fp, int mode, int64_t count, double *out) {
  if (!read_numbers(fp, mode, count, out)) return false;
  for (int64_t i = 1; i < count; ++i)
    if (out[i] < out[i - 1]) return false;
  return true;
}

// Numbers that are read and dropped (the unweighted poles, boundaries) need
// only convert: the writers put the poles divided by their weights there,
// which may overflow where the stored poles do not.
bool skip_numbers(FILE *fp, int mode, int64_t count) {
  double ignored;
  for (int64_t i = 0; i < count; ++i)
    if (!read_hex_numbers(fp, mode, 1, &ignored, false)) return false;
  return true;
}

// Skips words up to and including `target`; the hex mode comes from the two
// words before it ("HEX nt" mode 1, "HEX <other>" mode 2, else 0).
bool find_start(FILE *fp, const char *target, int *mode) {
  char prev2[kKeywordMax + 1] = "";
  char prev1[kKeywordMax + 1] = "";
  char word[kKeywordMax + 1];
  for (;;) {
    const Word got = read_word(fp, word, kKeywordMax);
    if (got == Word::kEnd) return false;
    if (got == Word::kOk && std::strcmp(word, target) == 0) break;
    std::memcpy(prev2, prev1, sizeof prev1);
    if (got == Word::kOk)
      std::memcpy(prev1, word, std::strlen(word) + 1);
    else
      prev1[0] = '\0';
  }
  *mode = 0;
  if (std::strcmp(prev2, "HEX") == 0) *mode = std::strcmp(prev1, "nt") == 0 ? 1 : 2;
  return true;
}

// Weights of a rational record: each at least 0.001; the poles are multiplied
// by them unless they already are.
BSrc read_weights(FILE *fp, int mode, int64_t count, double *weights, double *poles, bool premultiplied) {
  for (int64_t i = 0; i < count; ++i) {
    if (!read_number(fp, mode, weights + i)) return BSNOSOLUTION;
    if (!(weights[i] >= 0.001)) return BSWEIGHTTOOSMALL;
    if (!premultiplied)
      for (int c = 0; c < 3; ++c) {
        poles[3 * i + c] *= weights[i];
        if (!std::isfinite(poles[3 * i + c])) return BSNOSOLUTION;  // overflowed
      }
  }
  return 0;
}

// Reads the part shared by curves and surfaces after the poles: the optional
// unweighted poles, the rational flag and the weights.
BSrc read_rational_part(FILE *fp, int mode, int64_t count, double *poles, TRVboolean *rational,
                        double **weights) {
  bool premultiplied = mode == 1;
  char word[kKeywordMax + 1];
  if (read_word(fp, word, kKeywordMax) != Word::kOk) return BSNOSOLUTION;
  long flag;
  if (std::strcmp(word, "unweighted") == 0) {
    BSreadln(fp);
    premultiplied = true;
    if (!skip_numbers(fp, mode, count * 3)) return BSNOSOLUTION;
    BSreadln(fp);
    if (!read_keyword(fp, "rational", INT16_MIN, INT16_MAX, &flag)) return BSNOSOLUTION;
  } else if (std::strcmp(word, "rational") == 0) {
    if (read_word(fp, word, kKeywordMax) != Word::kOk || !parse_integer(word, INT16_MIN, INT16_MAX, &flag))
      return BSNOSOLUTION;
  } else {
    return BSNOSOLUTION;
  }
  *rational = flag ? 1 : 0;
  if (!*rational) return 0;
  *weights = alloc_doubles(count);
  if (*weights == nullptr) return BSNOMEMORY;
  return read_weights(fp, mode, count, *weights, poles, premultiplied);
}

BSrc read_curve(FILE *fp, TRVbsp_curve *cv) {
  int mode = 0;
  if (!find_start(fp, "order", &mode)) return BSNOSOLUTION;
  char word[kKeywordMax + 1];
  long order;
  if (read_word(fp, word, kKeywordMax) != Word::kOk || !parse_integer(word, INT16_MIN, INT16_MAX, &order))
    return BSNOSOLUTION;
  if (order < 1 || order > 1000) return BSOUTOFDESN;
  cv->order = static_cast<TRVshort>(order);
  BSreadln(fp);
  if (!read_flag(fp, "periodic", &cv->periodic)) return BSNOSOLUTION;
  BSreadln(fp);
  if (!read_flag(fp, "non_uniform", &cv->non_uniform)) return BSNOSOLUTION;
  BSreadln(fp);
  long num_poles;
  if (!read_keyword(fp, "num_poles", INT32_MIN, INT32_MAX, &num_poles)) return BSNOSOLUTION;
  if (order > num_poles) return BSNOSOLUTION;
  if (num_poles > 10000) return BSTOOMANYPOLES;
  cv->num_poles = static_cast<TRVlong>(num_poles);

  cv->poles = alloc_doubles(int64_t{num_poles} * 3);
  if (cv->poles == nullptr) return BSNOMEMORY;
  if (!read_numbers(fp, mode, int64_t{num_poles} * 3, cv->poles)) return BSNOSOLUTION;
  const BSrc weights_rc = read_rational_part(fp, mode, num_poles, cv->poles, &cv->rational, &cv->weights);
  if (weights_rc != 0) return weights_rc;

  BSreadln(fp);
  long num_knots;
  if (!read_keyword(fp, "num_knots", INT32_MIN, INT32_MAX, &num_knots)) return BSNOSOLUTION;
  if (num_knots != order + num_poles) return BSNOSOLUTION;
  cv->num_knots = static_cast<TRVlong>(num_knots);
  cv->knots = alloc_doubles(num_knots);
  if (cv->knots == nullptr) return BSNOMEMORY;
  if (!read_knots(fp, mode, num_knots, cv->knots)) return BSNOSOLUTION;

  BSreadln(fp);
  if (!read_flag(fp, "planar", &cv->planar)) return BSNOSOLUTION;
  BSreadln(fp);
  if (!read_flag(fp, "phy_closed", &cv->phy_closed)) return BSNOSOLUTION;
  BSreadln(fp);
  TRVboolean boundaries;
  if (!read_flag(fp, "num_boundaries", &boundaries)) return BSNOSOLUTION;
  if (boundaries > 0 && !skip_numbers(fp, mode, int64_t{boundaries} * 2)) return BSNOSOLUTION;
  cv->num_boundaries = 0;
  cv->bdrys = nullptr;
  BSreadln(fp);
  return 0;
}

BSrc read_surface(FILE *fp, TRVbsp_surface *sf) {
  int mode = 0;
  if (!find_start(fp, "u_order", &mode)) return BSNOSOLUTION;
  char word[kKeywordMax + 1];
  long u_order, v_order;
  if (read_word(fp, word, kKeywordMax) != Word::kOk || !parse_integer(word, INT16_MIN, INT16_MAX, &u_order))
    return BSNOSOLUTION;
  if (u_order < 2 || u_order > 16) return BSOUTOFDESN;
  BSreadln(fp);
  if (!read_keyword(fp, "v_order", INT16_MIN, INT16_MAX, &v_order)) return BSNOSOLUTION;
  if (v_order < 2 || v_order > 16) return BSOUTOFDESN;
  sf->u_order = static_cast<TRVshort>(u_order);
  sf->v_order = static_cast<TRVshort>(v_order);
  const struct {
    const char *keyword;
    TRVboolean *flag;
  } flags[] = {{"u_periodic", &sf->u_periodic},
               {"v_periodic", &sf->v_periodic},
               {"u_non_uniform", &sf->u_non_uniform},
               {"v_non_uniform", &sf->v_non_uniform}};
  for (const auto &f : flags) {
    BSreadln(fp);
    if (!read_flag(fp, f.keyword, f.flag)) return BSNOSOLUTION;
  }
  long u_num_poles, v_num_poles;
  BSreadln(fp);
  if (!read_keyword(fp, "u_num_poles", INT32_MIN, INT32_MAX, &u_num_poles)) return BSNOSOLUTION;
  BSreadln(fp);
  if (!read_keyword(fp, "v_num_poles", INT32_MIN, INT32_MAX, &v_num_poles)) return BSNOSOLUTION;
  if (u_order > u_num_poles || v_order > v_num_poles) return BSOUTOFDESN;
  const int64_t count = int64_t{u_num_poles} * v_num_poles;
  if (count > 1000000) return BSTOOMANYPOLES;
  sf->u_num_poles = static_cast<TRVlong>(u_num_poles);
  sf->v_num_poles = static_cast<TRVlong>(v_num_poles);

  sf->poles = alloc_doubles(count * 3);
  if (sf->poles == nullptr) return BSNOMEMORY;
  if (!read_numbers(fp, mode, count * 3, sf->poles)) return BSNOSOLUTION;
  const BSrc weights_rc = read_rational_part(fp, mode, count, sf->poles, &sf->rational, &sf->weights);
  if (weights_rc != 0) return weights_rc;

  long num_knots;
  BSreadln(fp);
  if (!read_keyword(fp, "u_num_knots", INT32_MIN, INT32_MAX, &num_knots)) return BSNOSOLUTION;
  if (num_knots != u_order + u_num_poles) return BSNOSOLUTION;
  sf->u_num_knots = static_cast<TRVlong>(num_knots);
  sf->u_knots = alloc_doubles(num_knots);
  if (sf->u_knots == nullptr) return BSNOMEMORY;
  if (!read_knots(fp, mode, num_knots, sf->u_knots)) return BSNOSOLUTION;
  BSreadln(fp);
  if (!read_keyword(fp, "v_num_knots", INT32_MIN, INT32_MAX, &num_knots)) return BSNOSOLUTION;
  if (num_knots != v_order + v_num_poles) return BSNOSOLUTION;
  sf->v_num_knots = static_cast<TRVlong>(num_knots);
  sf->v_knots = alloc_doubles(num_knots);
  if (sf->v_knots == nullptr) return BSNOMEMORY;
  if (!read_knots(fp, mode, num_knots, sf->v_knots)) return BSNOSOLUTION;

  const struct {
    const char *keyword;
    TRVboolean *flag;
  } tail[] = {{"planar", &sf->planar},
              {"u_phy_closed", &sf->u_phy_closed},
              {"v_phy_closed", &sf->v_phy_closed},
              {"pos_orient", &sf->pos_orient},
              {"on_off", &sf->on_off}};
  for (const auto &f : tail) {
    BSreadln(fp);
    if (!read_flag(fp, f.keyword, f.flag)) return BSNOSOLUTION;
  }
  BSreadln(fp);
  TRVboolean boundaries;
  if (!read_flag(fp, "num_boundaries", &boundaries)) return BSNOSOLUTION;
  for (long b = 0; b < boundaries; ++b) {
    BSreadln(fp);
    long index, num_points;
    if (!read_keyword(fp, "boundary", INT16_MIN, INT16_MAX, &index)) return BSNOSOLUTION;
    if (!read_keyword(fp, "num_points", INT32_MIN, INT32_MAX, &num_points)) return BSNOSOLUTION;
    if (index != b) return BSNOSOLUTION;
    if (num_points > 0 && !skip_numbers(fp, mode, int64_t{num_points} * 2)) return BSNOSOLUTION;
  }
  sf->num_boundaries = 0;
  sf->bdrys = nullptr;
  return 0;
}

// The largest magnitude the writers give a finite double: the largest double
// written with their 16 significant digits (" %20.15le"), which rounds it up.
long double largest_written() {
  static_assert(LDBL_MAX_EXP > DBL_MAX_EXP, "long double must hold values beyond the largest double");
  static const long double largest = [] {
    const quandor::sys::CNumbersScope c_numbers;
    char text[64];
    std::snprintf(text, sizeof text, " %20.15le", DBL_MAX);
    return std::strtold(text, nullptr);
  }();
  return largest;
}

// A word that converts beyond the largest double (v infinite) by no more
// than the writers' rounding of the largest double: that double, with the
// word's sign; any other value as it is.
double undo_writer_rounding(const char *word, double v) {
  if (!std::isinf(v)) return v;
  const long double exact = std::strtold(word, nullptr);
  if (std::isfinite(exact) && std::fabs(exact) <= largest_written()) return std::copysign(DBL_MAX, v);
  return v;
}

// One decimal word as a double (BSreadd); with writer_rounding, a word the
// writers made of the largest double reads as that double.
TRVboolean read_decimal(FILE *infile, double *d, bool writer_rounding) {
  char word[kNumberMax + 1];
  const Word got = read_word(infile, word, kNumberMax);
  if (got == Word::kOk) {
    char *end = nullptr;
    const quandor::sys::CNumbersScope c_numbers;
    const double v = std::strtod(word, &end);
    if (end != word) {
      *d = writer_rounding ? undo_writer_rounding(word, v) : v;
      return TRUE;
    }
  }
  *d = 0.0;
  if (got != Word::kEnd) std::fprintf(stderr, "*** error in f_s_BSreadd: String was \"%s\" ***\n", word);
  std::fputs("*** error in BSreadd ***\n", stderr);
  return FALSE;
}

// BSreadhexd; writer_rounding as for read_decimal.
bool read_hex_numbers(FILE *fp, int readhex, int number, double *ptr, bool writer_rounding) {
  if (number <= 0) return true;
  bool with_bytes = false;
  if (readhex == 1 || readhex == 2) {
    // Look ahead two words: bytes follow when the second one holds an 'x'.
    const long at = std::ftell(fp);
    if (at < 0) return false;
    char first[kKeywordMax + 1];
    char second[kKeywordMax + 1];
    if (read_word(fp, first, kKeywordMax) != Word::kEnd && read_word(fp, second, kKeywordMax) == Word::kOk)
      with_bytes = std::strpbrk(second, "xX") != nullptr;
    if (std::fseek(fp, at, SEEK_SET) != 0) return false;
  }
  const unsigned bytes = 8u * static_cast<unsigned>(number);
  if (!with_bytes || readhex == 0 || readhex == 2) {
    for (int i = 0; i < number; ++i)
      if (!read_decimal(fp, ptr + i, writer_rounding)) return false;
    if (with_bytes) return BSreadhex(fp, nullptr, bytes) == static_cast<int>(bytes);
    return true;
  }
  // Mode 1 with bytes: skip the decimal words, take the doubles' bytes.
  char word[kNumberMax + 1];
  for (int i = 0; i < number; ++i)
    if (read_word(fp, word, kNumberMax) != Word::kOk) return false;
  return BSreadhex(fp, ptr, bytes) == static_cast<int>(bytes);
}

// Value of a hexadecimal digit, or -1.
int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" {

void BSreadcv(FILE *fp, TRVbsp_curve **curve, BSrc *rc) {
  RcScope status(rc, "BSreadcv");
  if (curve == nullptr) {
    status.fail(BSNULL);  // nowhere to hand the record to
    return;
  }
  auto *cv = static_cast<TRVbsp_curve *>(BSdbgalloc(sizeof(TRVbsp_curve)));
  *curve = cv;
  if (cv == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  std::memset(cv, 0, sizeof *cv);
  if (fp == nullptr) {
    status.fail(BSNOSOLUTION);
    return;
  }
  const BSrc code = read_curve(fp, cv);
  if (code != 0) status.fail(code);
  // Orders 1 and above 16 are read completely but not supported.
  if (cv->order == 1 || cv->order > 16) status.fail(BSOUTOFDESN);
}

void BSreadsf(FILE *fp, TRVbsp_surface **surf, BSrc *rc) {
  RcScope status(rc, "BSreadsf");
  if (surf == nullptr) {
    status.fail(BSNULL);
    return;
  }
  auto *sf = static_cast<TRVbsp_surface *>(BSdbgalloc(sizeof(TRVbsp_surface)));
  *surf = sf;
  if (sf == nullptr) {
    status.fail(BSNOMEMORY);
    return;
  }
  std::memset(sf, 0, sizeof *sf);
  if (fp == nullptr) {
    status.fail(BSNOSOLUTION);
    return;
  }
  const BSrc code = read_surface(fp, sf);
  if (code != 0) status.fail(code);
}

TRVboolean BSreadd(FILE *infile, double *d) { return read_decimal(infile, d, false); }

TRVboolean BSreadhexd(FILE *fp, int readhex, int number, double *ptr) {
  return read_hex_numbers(fp, readhex, number, ptr, false) ? TRUE : FALSE;
}

int BSreadhex(FILE *fp, void *ptr, unsigned size) {
  auto *out = static_cast<unsigned char *>(ptr);
  unsigned done = 0;
  while (done < size) {
    // Find "0x".
    int prev = 0;
    int c;
    for (;;) {
      c = std::getc(fp);
      if (c == EOF) return static_cast<int>(done);
      if (prev == '0' && c == 'x') break;
      prev = c;
    }
    c = std::getc(fp);
    int digit = hex_digit(c);
    if (digit < 0) {
      if (c != EOF) std::ungetc(c, fp);
      return static_cast<int>(done);
    }
    unsigned value = 0;
    while (digit >= 0) {
      value = (value << 4) | static_cast<unsigned>(digit);  // only the low byte is kept
      c = std::getc(fp);
      digit = hex_digit(c);
    }
    if (c != EOF) std::ungetc(c, fp);
    if (out) out[done] = static_cast<unsigned char>(value & 0xFFu);
    ++done;
  }
  return static_cast<int>(done);
}

void BSreadln(FILE *fp) {
  int c;
  while ((c = std::getc(fp)) != EOF && c != '\n') {
  }
}

}  // extern "C"
