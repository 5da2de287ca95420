// Each function converts its multibyte arguments into a wide copy that also
// records the byte offset of every character in the caller's string; a wide
// position maps back to bytes through that table, so the result is exact even
// where characters have different byte lengths (a multibyte delimiter, an
// earlier token's end).
#include "model/mbstring.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "model/status_codes.h"
#include "platform/sys/locale.h"

namespace {

// A wide copy of a multibyte string with the byte offset of each character;
// offsets[size] is the byte length of the whole string.
struct WideCopy {
  // Both vectors grow together, one entry per character plus one for the terminator, so an index
  // into one is valid in the other.
  std::vector<wchar_t> chars;   // NUL-terminated
  std::vector<size_t> offsets;  // chars.size() entries
  const wchar_t* c_str() const { return chars.data(); }
  // `index` may equal the character count: that entry holds the byte length, so a position at the
  // terminator maps to the end of the caller's string.
  size_t byte_offset(size_t index) const { return offsets[index]; }
};

// Converts `s`; false when it is missing, not valid text, or memory runs out.
bool widen(const char* s, WideCopy& out) {
  if (!s) return false;
  try {
    size_t len = std::strlen(s);
    out.chars.clear();
    out.offsets.clear();
    out.chars.reserve(len + 1);
    out.offsets.reserve(len + 1);
    std::mbstate_t st{};
    size_t pos = 0;
    while (pos < len) {
      wchar_t wc;
      size_t n = std::mbrtowc(&wc, s + pos, len - pos, &st);
      // -1 marks an invalid sequence and -2 a character cut off by the end of the string; either
      // rejects the whole string. Refusing 0 also keeps the loop from standing still, since `pos`
      // advances by n.
      if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) return false;
      out.chars.push_back(wc);
      out.offsets.push_back(pos);
      pos += n;
    }
    out.chars.push_back(L'\0');
    out.offsets.push_back(len);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Narrows `w` into `out`; false on an unconvertible character.
bool narrow(const wchar_t* w, std::string& out) {
  try {
    out.clear();
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    for (; *w; ++w) {
      size_t n = std::wcrtomb(buf, *w, &st);
      if (n == static_cast<size_t>(-1)) return false;
      out.append(buf, n);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The wide terminator, as the wide form of the empty string.
bool wide_terminator(wchar_t& term) { return MbCharToWide(&term, "", 1) == 0; }

// Converts `c` when it is a one-byte character.
bool single_byte_char(int c, wchar_t& wc) {
  if (c < 0 || c > 255) return false;
  char ch = static_cast<char>(c);
  // mbrtowc returns 0 for NUL, not 1, so NUL has to be accepted by hand.
  if (ch == '\0') {
    wc = L'\0';
    return true;
  }
  std::mbstate_t st{};
  // In UTF-8 a byte from 128 up is never a whole character, so mbrtowc returns -1 or -2 and the
  // value is refused; 65 returns 1 and passes.
  return std::mbrtowc(&wc, &ch, 1, &st) == 1;
}

// `p` must point into w's own characters, because the subtraction yields the index that picks the
// byte offset. The result points into the caller's `s`, so it outlives the wide copy.
char* at(const char* s, const WideCopy& w, const wchar_t* p) {
  return const_cast<char*>(s) + w.byte_offset(static_cast<size_t>(p - w.c_str()));
}

// Cuts `w` to the characters whose bytes lie within the first n bytes.
void cut_to_bytes(WideCopy& w, size_t n) {
  // With "aé" in UTF-8 the offsets are 0, 1, 3: n = 2 keeps only "a", since é ends at byte 3, and
  // n = 3 keeps both. Only a terminator is written; the vectors keep their length.
  size_t count = w.chars.size() - 1;
  size_t keep = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t end = w.offsets[i + 1];
    if (end > n) break;
    keep = i + 1;
    if (end == n) break;
  }
  w.chars[keep] = L'\0';
}

// Both strings are widened in full before the cut, so invalid text decides the result even when it
// lies past the first n bytes. `a` is tested first: when neither converts, the result is -1. The
// order is that of the wide character values, with no collation.
int compare_copies(const char* a, const char* b, bool fold, size_t n, bool limited) {
  if (!a && !b) return 0;
  WideCopy wa, wb;
  if (!widen(a, wa)) return -1;
  if (!widen(b, wb)) return 1;
  if (limited) {
    cut_to_bytes(wa, n);
    cut_to_bytes(wb, n);
  }
  if (fold) {
    for (wchar_t& c : wa.chars) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    for (wchar_t& c : wb.chars) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  }
  return std::wcscmp(wa.c_str(), wb.c_str());
}

// The new text is built completely in `changed` and copied back only when it fits, so a failure
// part-way cannot leave `s` half converted. `s` is returned in either case, and the caller gets no
// sign of failure.
char* change_case(char* s, bool up) {
  wchar_t term;
  if (!s || !wide_terminator(term)) return s;
  WideCopy w;
  if (!widen(s, w)) return s;
  for (wchar_t& c : w.chars) {
    if (c == term) break;
    c = static_cast<wchar_t>(up ? std::towupper(static_cast<wint_t>(c)) : std::towlower(static_cast<wint_t>(c)));
  }
  std::string changed;
  size_t len = w.byte_offset(w.chars.size() - 1);
  // Some characters change byte length with their case; the string cannot grow.
  if (!narrow(w.c_str(), changed) || changed.size() > len) return s;
  // The copy includes the terminator, so a result with fewer bytes shortens the string.
  std::memcpy(s, changed.c_str(), changed.size() + 1);
  return s;
}

// `convert` runs on the wide copy and reports where it stopped. Setting *end to `s` first covers
// the early return; a text without a number ends there too, as the wide parser then stops at index
// 0. For "42x" it stops at index 2 and *end becomes s + 2.
template <typename T, typename F>
T to_number(const char* s, char** end, F convert) {
  if (end) *end = const_cast<char*>(s);
  wchar_t term;
  WideCopy w;
  if (!s || !wide_terminator(term) || !widen(s, w)) return T(0);
  wchar_t* wend = nullptr;
  T v = convert(w.c_str(), &wend);
  if (end && wend) *end = at(s, w, wend);
  return v;
}

}  // namespace

bool MbsUseUtf8Locale() { return quandor::sys::use_utf8_ctype_locale(); }

// ---- core conversions -----------------------------------------------------

int MbsToWide(const char* source, wchar_t** out, int* status) {
  int result = kStatusSuccess;
  if (!source || !out) {
    result = kStatusBadArgument;
  } else {
    size_t len = std::strlen(source);
    // A wide character takes at least one byte of the source, so len + 1 entries hold the text and
    // its terminator. *out is written only on success.
    auto* w = static_cast<wchar_t*>(std::calloc(len + 1, sizeof(wchar_t)));
    if (!w) {
      result = kStatusNoMemory;
    } else {
      const char* src = source;
      std::mbstate_t st{};
      if (std::mbsrtowcs(w, &src, len + 1, &st) == static_cast<size_t>(-1)) {
        std::free(w);
        result = kStatusBadArgument;
      } else {
        *out = w;
      }
    }
  }
  if (status) *status = result;
  return result;
}

int WideToMbs(const wchar_t* source, char** out, int* status) {
  int result = kStatusSuccess;
  if (!source || !out) {
    result = kStatusBadArgument;
  } else {
    std::string s;
    if (!narrow(source, s)) {
      result = kStatusBadArgument;
    } else {
      // The string's own buffer dies with `s` and could not be passed to free(), so the bytes are
      // copied into a malloc block, terminator included.
      auto* m = static_cast<char*>(std::malloc(s.size() + 1));
      if (!m) {
        result = kStatusNoMemory;
      } else {
        std::memcpy(m, s.c_str(), s.size() + 1);
        *out = m;
      }
    }
  }
  if (status) *status = result;
  return result;
}

// When the text fills all `limit` entries no terminator is written; a result equal to `limit`
// tells the caller so.
long MbsToWideRaw(wchar_t* out, const char* source, size_t limit) {
  if (!source) return -1;
  // The byte length is an upper bound on the number of wide characters, so a buffer of this size
  // plus one is enough.
  if (!out) return static_cast<long>(std::strlen(source));
  std::mbstate_t st{};
  size_t n = std::mbsrtowcs(out, &source, limit, &st);
  return n == static_cast<size_t>(-1) ? -1 : static_cast<long>(n);
}

long WideToMbsLength(char* out, const wchar_t* source, size_t limit) {
  if (!source) return -1;
  std::mbstate_t st{};
  if (!out) {
    size_t chars = std::wcslen(source);
    // The length comes from a real conversion into a scratch buffer sized for the widest case: ten
    // characters at an MB_CUR_MAX of 6 take 61 bytes.
    size_t size = chars * MB_CUR_MAX + 1;
    auto* tmp = static_cast<char*>(std::malloc(size));
    if (!tmp) return -1;
    size_t n = std::wcsrtombs(tmp, &source, size, &st);
    std::free(tmp);
    return n == static_cast<size_t>(-1) ? -1 : static_cast<long>(n);
  }
  // wcsrtombs does not split a character at the limit, so it can stop some bytes short of it, and
  // then writes no terminator.
  size_t n = std::wcsrtombs(out, &source, limit, &st);
  return n == static_cast<size_t>(-1) ? -1 : static_cast<long>(n);
}

int MbCharToWide(wchar_t* out, const char* source, size_t limit) {
  if (!out || !source) return -1;
  if (limit == 0) return -1;
  // A fresh state on each call means nothing of a cut-off character carries over; the character
  // must lie whole within `limit`.
  std::mbstate_t st{};
  size_t n = std::mbrtowc(out, source, limit, &st);
  if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) return -1;
  return static_cast<int>(n);
}

int WideCharToMb(char* out, wchar_t wc) {
  if (!out) return -1;
  // wcrtomb would store a byte for the wide NUL and return 1; returning early keeps the length 0
  // and `out` untouched.
  if (wc == L'\0') return 0;
  std::mbstate_t st{};
  size_t n = std::wcrtomb(out, wc, &st);
  return n == static_cast<size_t>(-1) ? -1 : static_cast<int>(n);
}

// ---- the family -------------------------------------------------------------

char* MbsFindChar(const char* s, int c) {
  wchar_t term, wc;
  WideCopy w;
  if (!wide_terminator(term) || !single_byte_char(c, wc) || !widen(s, w)) return nullptr;
  // The terminator takes part in the search, so c = 0 yields the end of the string.
  const wchar_t* p = std::wcschr(w.c_str(), wc);
  return p ? at(s, w, p) : nullptr;
}

char* MbsFindLastChar(const char* s, int c) {
  wchar_t term, wc;
  WideCopy w;
  if (!wide_terminator(term) || !single_byte_char(c, wc) || !widen(s, w)) return nullptr;
  const wchar_t* p = std::wcsrchr(w.c_str(), wc);
  return p ? at(s, w, p) : nullptr;
}

char* MbsFindAny(const char* s, const char* set) {
  wchar_t term;
  WideCopy w, ws;
  if (!wide_terminator(term) || !widen(s, w) || !widen(set, ws)) return nullptr;
  // A multibyte member of the set matches only as a whole character; a search by bytes could hit
  // one of its bytes inside another character.
  const wchar_t* p = std::wcspbrk(w.c_str(), ws.c_str());
  return p ? at(s, w, p) : nullptr;
}

char* MbsFindString(const char* s, const char* pattern) {
  wchar_t term;
  WideCopy w, wp;
  if (!wide_terminator(term) || !widen(s, w) || !widen(pattern, wp)) return nullptr;
  // An empty pattern matches at index 0 and gives `s` back.
  const wchar_t* p = std::wcsstr(w.c_str(), wp.c_str());
  return p ? at(s, w, p) : nullptr;
}

size_t MbsSpan(const char* s, const char* set) {
  wchar_t term;
  WideCopy w, ws;
  if (!wide_terminator(term) || !widen(s, w) || !widen(set, ws)) return 0;
  // wcsspn counts characters and the offset table turns the count into bytes: a span of two 2-byte
  // characters returns 4.
  return w.byte_offset(std::wcsspn(w.c_str(), ws.c_str()));
}

size_t MbsSpanNot(const char* s, const char* set) {
  wchar_t term;
  WideCopy w, ws;
  if (!wide_terminator(term) || !widen(s, w) || !widen(set, ws)) return 0;
  return w.byte_offset(std::wcscspn(w.c_str(), ws.c_str()));
}

namespace {
// State kept between MbsToken calls. Scanning reads the wide copy taken at the start, while
// terminators go into the caller's bytes, so earlier cuts do not disturb later indexes.
struct TokenScan {
  bool active = false;
  // Not owned: the caller's buffer must stay alive and writable until the scan ends.
  char* base = nullptr;
  WideCopy wide;
  size_t next = 0;  // wide index where the next scan starts
};
TokenScan g_scan;
}  // namespace

// A call with `s` drops the scan under way, even when the new string fails to convert. The
// delimiters are converted on each call and may change between calls; null means none. For "a,,b"
// with "," the first call returns "a", cuts at byte 1 and sets `next` to 2; the second skips index
// 2 and returns "b" at byte 3.
char* MbsToken(char* s, const char* delimiters) {
  wchar_t term;
  if (!wide_terminator(term)) return nullptr;
  if (s) {
    g_scan = TokenScan{};
    if (!widen(s, g_scan.wide)) return nullptr;
    g_scan.active = true;
    g_scan.base = s;
  }
  if (!g_scan.active) return nullptr;
  WideCopy wd;
  if (!widen(delimiters ? delimiters : "", wd)) return nullptr;
  const std::vector<wchar_t>& w = g_scan.wide.chars;
  // wcschr finds the set's own terminator when asked for it, hence the test against `term` first.
  auto is_delim = [&](wchar_t c) { return c != term && std::wcschr(wd.c_str(), c) != nullptr; };
  size_t i = g_scan.next;
  while (w[i] != term && is_delim(w[i])) ++i;
  // Only delimiters were left, so the scan is closed; calls with a null `s` now return null until
  // a new string is given.
  if (w[i] == term) {
    g_scan = TokenScan{};
    return nullptr;
  }
  size_t start = i;
  while (w[i] != term && !is_delim(w[i])) ++i;
  if (w[i] != term) {
    // The cut falls on the first byte of the delimiter; `next` then passes the whole character,
    // however many bytes it has.
    g_scan.base[g_scan.wide.byte_offset(i)] = '\0';
    g_scan.next = i + 1;
  } else {
    // Staying on the terminator lets the next call find the end and close the scan.
    g_scan.next = i;
  }
  return g_scan.base + g_scan.wide.byte_offset(start);
}

int MbsCompare(const char* a, const char* b) { return compare_copies(a, b, false, 0, false); }
int MbsCompareNoCase(const char* a, const char* b) { return compare_copies(a, b, true, 0, false); }

int MbsCompareN(const char* a, const char* b, size_t n) {
  wchar_t term;
  // Decided before any conversion, so n = 0 gives 0 even for missing or invalid strings.
  if ((!a && !b) || n == 0) return 0;
  if (!wide_terminator(term)) return -1;
  return compare_copies(a, b, false, n, true);
}

char* MbsUpper(char* s) { return change_case(s, true); }
char* MbsLower(char* s) { return change_case(s, false); }

long MbsToLong(const char* s, char** end, int base) {
  return to_number<long>(s, end, [base](const wchar_t* w, wchar_t** e) { return std::wcstol(w, e, base); });
}

unsigned long MbsToULong(const char* s, char** end, int base) {
  return to_number<unsigned long>(s, end, [base](const wchar_t* w, wchar_t** e) { return std::wcstoul(w, e, base); });
}

double MbsToDouble(const char* s, char** end) {
  return to_number<double>(s, end, [](const wchar_t* w, wchar_t** e) { return std::wcstod(w, e); });
}

// *error is set to 1 first and cleared only once a number has been read. Text after the number is
// ignored: "12abc" gives 12 with *error 0.
int MbsScanInt(const char* s, int* error) {
  WideCopy w;
  if (error) *error = 1;
  if (!widen(s, w)) return 0;
  wchar_t* end = nullptr;
  long v = std::wcstol(w.c_str(), &end, 10);
  if (end == w.c_str()) return 0;
  if (error) *error = 0;
  // long can be wider than int; a number outside the int range is clamped and still counts as
  // success.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double MbsScanDouble(const char* s, int* error) {
  WideCopy w;
  if (error) *error = 1;
  if (!widen(s, w)) return 0.0;
  wchar_t* end = nullptr;
  double v = std::wcstod(w.c_str(), &end);
  // An unmoved end pointer means no number was read; *error is what tells this 0.0 from a real
  // zero.
  if (end == w.c_str()) return 0.0;
  if (error) *error = 0;
  return v;
}
