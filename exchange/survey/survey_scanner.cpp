// The survey text scanner, written by hand.
//
// Every rule consumes its characters as it goes and copies only what the
// token's value needs, so the input buffer never holds more than one read
// piece and a few characters of look-ahead (at most 13: the arc words), and
// a long word, string or comment costs no memory. Only whole lines (line
// mode) and long numbers are kept in full in the value buffer, which grows
// for them within the memory budget.
#include "exchange/survey/survey_scanner.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exchange/survey/survey_tables.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/memory.h"

namespace fail = quandor::sys::fail;

namespace {

constexpr std::size_t kBufferSize = 16384;
constexpr std::size_t kReadPiece = 8192;
constexpr std::size_t kFirstValueSize = 81;

// Character classes.
enum : unsigned char { kWord = 1, kDigit = 2, kLetter = 4, kDmsSeparator = 8 };

struct Classes {
  unsigned char c[256];
  constexpr Classes() : c() {
    for (int i = 0; i < 256; ++i) c[i] = kWord;
    for (unsigned char x : {' ', '\t', '\n', '"', '(', ')', '*', ',', '@', '^', '{', '|', '}'})
      c[x] = 0;
    for (int i = '0'; i <= '9'; ++i) c[i] |= kDigit;
    for (int i = 'a'; i <= 'z'; ++i) c[i] |= kLetter;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] |= kLetter;
    for (unsigned char x : {' ', ',', '-', ':'}) c[x] |= kDmsSeparator;
  }
};
constexpr Classes kClasses;

inline bool is_word(int c) { return c >= 0 && (kClasses.c[c] & kWord); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_letter(int c) { return c >= 0 && (kClasses.c[c] & kLetter); }
inline int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// ---- state ----------------------------------------------------------------------

AdfBuffer* g_buffer = nullptr;
int g_mode = kAdfModeHeader;
AdfTokenValue g_value{};
std::size_t g_value_capacity = 0;
bool g_value_full = false;  // the value buffer could not grow for the token being scanned
int g_line = 1;
long long g_base = 0;        // absolute offset of data[0]
long long g_line_start = 0;  // absolute offset of the current line's first character
int g_error_line = 1, g_error_column = 1;
int g_fixed_block = 0;
int g_failure = 0;
const char* g_failure_text = "";
bool g_failure_reported = false;
bool g_carriage_return = false;  // a read piece ended in a carriage return held back

long long position_abs() { return g_base + static_cast<long long>(g_buffer ? g_buffer->position : 0); }

void set_failure(int status, const char* text) {
  if (g_failure) return;
  g_failure = status;
  g_failure_text = text;
}

// Reads one piece into the buffer after its held characters; false at the
// end of the input (or after a read failure).
bool read_piece() {
  AdfBuffer* b = g_buffer;
  if (!b || !b->file || b->eof_state != 0) return false;
  // Keep the unconsumed characters only.
  if (b->position > 0) {
    const std::size_t rest = b->count - b->position;
    std::memmove(b->data, b->data + b->position, rest);
    g_base += static_cast<long long>(b->position);
    b->count = rest;
    b->position = 0;
  }
  for (;;) {
    std::size_t room = b->size - b->count;
    if (room < 2) return false;  // the look-ahead never needs a full buffer
    std::size_t want = b->interactive ? 1 : std::min(kReadPiece, room - 1);
    char* dst = b->data + b->count;
    std::size_t offset = 0;
    if (g_carriage_return) {
      dst[0] = '\r';
      offset = 1;
      g_carriage_return = false;
    }
    const std::size_t allowed = fail::io_allowed(fail::kRead, want);
    std::size_t got = allowed ? std::fread(dst + offset, 1, allowed, b->file) : 0;
    fail::io_got(fail::kRead, allowed, got);
    // A read cut short fails; fewer bytes than asked for is the end of the file.
    const bool failed = (allowed < want && got == allowed) || std::ferror(b->file);
    const bool ended = failed || got < allowed;
    got += offset;
    // Drop the carriage return of every CR LF pair.
    std::size_t w = got;
    if (std::memchr(dst, '\r', got)) {
      w = 0;
      for (std::size_t r = 0; r < got; ++r) {
        if (dst[r] == '\r' && r + 1 < got && dst[r + 1] == '\n') continue;
        dst[w++] = dst[r];
      }
      if (w > 0 && dst[w - 1] == '\r' && !ended) {
        g_carriage_return = true;
        --w;
      }
    }
    b->count += w;
    if (failed) set_failure(kAdfCannotRead, "input in flex scanner failed");
    if (ended) {
      b->eof_state = 1;
      b->refill = 0;
      return w > 0;
    }
    if (w > 0) return true;
  }
}

// The character `ahead` places after the next one; -1 past the end.
inline int peek(std::size_t ahead = 0) {
  AdfBuffer* b = g_buffer;
  if (b->position + ahead < b->count) return static_cast<unsigned char>(b->data[b->position + ahead]);
  while (b->position + ahead >= b->count)
    if (!read_piece()) return -1;
  return static_cast<unsigned char>(b->data[b->position + ahead]);
}

inline void advance(std::size_t n = 1) { g_buffer->position += n; }

inline void new_line() {
  ++g_line;
  g_line_start = position_abs();
}

// ---- the value buffer -----------------------------------------------------------

bool ensure_value_buffer() {
  if (g_value.text) return true;
  g_value.text = static_cast<char*>(fail::malloc(kFirstValueSize));
  if (!g_value.text) return false;
  g_value_capacity = kFirstValueSize;
  g_value.text[0] = 0;
  g_value.length = 0;
  return true;
}

inline void value_clear() {
  g_value.length = 0;
  g_value_full = false;
  if (g_value.text) g_value.text[0] = 0;
}

// Appends n characters; false (and nothing kept of them) when the buffer
// cannot grow.
bool value_append(const char* s, std::size_t n) {
  if (g_value_full) return false;
  if (g_value.length + n + 1 > g_value_capacity) {
    std::size_t next = g_value_capacity ? g_value_capacity : kFirstValueSize;
    while (next < g_value.length + n + 1) {
      if (next > (std::size_t(1) << 40)) {
        g_value_full = true;
        return false;
      }
      next *= 2;
    }
    if (next > quandor::sys::memory_budget()) {
      g_value_full = true;
      return false;
    }
    char* grown = static_cast<char*>(fail::realloc(g_value.text, next));
    if (!grown) {
      g_value_full = true;
      return false;
    }
    g_value.text = grown;
    g_value_capacity = next;
  }
  std::memcpy(g_value.text + g_value.length, s, n);
  g_value.length += n;
  g_value.text[g_value.length] = 0;
  return true;
}

inline void value_push(char c) {
  if (g_value.length + 1 < g_value_capacity) {
    g_value.text[g_value.length++] = c;
    g_value.text[g_value.length] = 0;
  } else {
    value_append(&c, 1);
  }
}

// ---- shared rules ---------------------------------------------------------------

// Consumes a comment ("*" to and including the line feed). False when the
// input ends first (an error token).
bool comment() {
  advance();
  for (;;) {
    AdfBuffer* b = g_buffer;
    if (b->position >= b->count && peek() < 0) return false;
    const char* p = b->data + b->position;
    const char* end = b->data + b->count;
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (lf) {
      b->position = static_cast<std::size_t>(static_cast<const char*>(lf) - b->data) + 1;
      new_line();
      return true;
    }
    b->position = b->count;
  }
}

// Skips to and including the next line feed (counted as a line); nothing
// more at the end of the input.
void skip_rest_of_line() {
  for (;;) {
    const int c = peek();
    if (c < 0) return;
    advance();
    if (c == '\n') {
      new_line();
      return;
    }
  }
}

// A run of word characters: the first 80 go to the value, the rest are
// consumed. Returns the whole run's length.
std::size_t word() {
  value_clear();
  std::size_t length = 0;
  for (;;) {
    AdfBuffer* b = g_buffer;
    if (b->position >= b->count && peek() < 0) break;
    const char* p = b->data + b->position;
    const char* end = b->data + b->count;
    const char* q = p;
    while (q < end && (kClasses.c[static_cast<unsigned char>(*q)] & kWord)) ++q;
    const std::size_t n = static_cast<std::size_t>(q - p);
    if (length < kAdfWordLimit) value_append(p, std::min(n, kAdfWordLimit - length));
    length += n;
    b->position += n;
    if (q < end) break;
  }
  return length;
}

// A double-quoted string: the inner text (at most 80 characters counted
// before dropping the backslash of each \" pair). Ends at the closing quote,
// a line feed (consumed, counted) or the end of the input.
void quoted_string() {
  value_clear();
  advance();  // the opening quote
  std::size_t raw = 0;
  for (;;) {
    const int c = peek();
    if (c < 0) return;
    if (c == '"') {
      advance();
      return;
    }
    if (c == '\n') {
      advance();
      new_line();
      return;
    }
    if (c == '\\' && peek(1) == '"') {
      if (raw + 2 <= kAdfWordLimit) value_push('"');
      raw += 2;
      advance(2);
      continue;
    }
    if (raw < kAdfWordLimit) value_push(static_cast<char>(c));
    ++raw;
    advance();
  }
}

// The arc word that starts here (in any letter case), without consuming:
// its token and length, or 0.
int arc_word(std::size_t* length) {
  static const struct {
    const char* text;
    int token;
  } kArcs[] = {{"MIDARC", kAdfTokMidArc}, {"CENTER_RIGHT", kAdfTokCenterRight}, {"CENTER_LEFT", kAdfTokCenterLeft}};
  const int first = upper(peek());
  if (first != 'M' && first != 'C') return 0;
  for (const auto& arc : kArcs) {
    std::size_t i = 0;
    for (; arc.text[i]; ++i)
      if (upper(peek(i)) != arc.text[i]) break;
    if (!arc.text[i]) {
      *length = i;
      return arc.token;
    }
  }
  return 0;
}

}  // namespace

// The numeric value of a number text ("%lf"-like, independent of the
// locale; out of range: an infinity or zero with the sign).
double ADFnumber_value(const char* text, std::size_t length) {
  const char* p = text;
  const char* end = text + length;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  double value = 0;
  const auto result = std::from_chars(p, end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the decimal exponent of the leading digit tells.
    long long exponent = 0;
    bool seen_digit = false, after_point = false;
    long long leading = 0;
    const char* q = p;
    for (; q < end && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        after_point = true;
      } else if (*q != '0' || seen_digit) {
        if (!seen_digit) leading = after_point ? -1 : 0;
        seen_digit = true;
        if (!after_point) ++leading;
      } else if (after_point) {
        --leading;
      }
    }
    if (q < end) {
      const char* e = q + 1;
      bool eneg = false;
      if (e < end && (*e == '+' || *e == '-')) eneg = *e++ == '-';
      for (; e < end && exponent < 100000; ++e) exponent = exponent * 10 + (*e - '0');
      if (eneg) exponent = -exponent;
    }
    value = seen_digit && leading + exponent > 0 ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

std::size_t ADFnumber_length(const char* text, std::size_t length) {
  std::size_t i = 0;
  if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t whole = 0;
  while (i < length && is_digit(text[i])) ++i, ++whole;
  std::size_t fraction = 0;
  if (i < length && text[i] == '.' && (whole > 0 || (i + 1 < length && is_digit(text[i + 1])))) {
    ++i;
    while (i < length && is_digit(text[i])) ++i, ++fraction;
  }
  if (whole + fraction == 0) return 0;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < length && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < length && is_digit(text[j])) {
      while (j < length && is_digit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

namespace {

// Consumes a run of digits into the value buffer; returns their count.
std::size_t digits() {
  std::size_t n = 0;
  for (;;) {
    AdfBuffer* b = g_buffer;
    if (b->position >= b->count && peek() < 0) return n;
    const char* p = b->data + b->position;
    const char* end = b->data + b->count;
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9') ++q;
    const std::size_t run = static_cast<std::size_t>(q - p);
    value_append(p, run);
    n += run;
    b->position += run;
    if (q < end) return n;
  }
}

// True when a number starts here.
bool number_starts() {
  std::size_t i = 0;
  int c = peek(0);
  if (c == '+' || c == '-') c = peek(++i);
  if (is_digit(c)) return true;
  return c == '.' && is_digit(peek(i + 1));
}

// A number: optional sign, digits with an optional point and further
// digits (or a point and digits), an optional exponent with at least one
// digit. The caller has checked number_starts().
int number() {
  value_clear();
  int c = peek();
  if (c == '+' || c == '-') {
    value_push(static_cast<char>(c));
    advance();
  }
  const std::size_t whole = digits();
  if (peek() == '.' && (whole > 0 || is_digit(peek(1)))) {
    value_push('.');
    advance();
    digits();
  }
  c = peek();
  if (c == 'e' || c == 'E') {
    const int s = peek(1);
    const bool sign = s == '+' || s == '-';
    if (is_digit(sign ? peek(2) : s)) {
      value_push(static_cast<char>(c));
      advance();
      if (sign) {
        value_push(static_cast<char>(s));
        advance();
      }
      digits();
    }
  }
  if (g_value_full) return kAdfTokError;
  g_value.number = ADFnumber_value(g_value.text, g_value.length);
  return kAdfTokNumber;
}

// A character no rule takes: an error token. A sign or point that starts
// no number is taken together with the point that follows it.
int error_token() {
  value_clear();
  const int c = peek();
  if (c < 0) return kAdfTokEnd;
  value_push(static_cast<char>(c));
  advance();
  if ((c == '+' || c == '-') && peek() == '.') {
    value_push('.');
    advance();
  }
  return kAdfTokError;
}

inline void mark() {
  g_error_line = g_line;
  g_error_column = static_cast<int>(position_abs() - g_line_start + 1);
}

// Blanks, line feeds, comments: true when one was consumed (no token); an
// unfinished comment sets *token to the error token.
bool skip_separating(int c, int* token) {
  if (c == ' ' || c == '\t') {
    advance();
    return true;
  }
  if (c == '\n') {
    advance();
    new_line();
    return true;
  }
  if (c == '*') {
    if (!comment()) *token = kAdfTokError;
    return true;
  }
  return false;
}

// A line feed that no rule of the mode takes: skipped, not counted.
bool skip_uncounted_line_feed(int c) {
  if (c != '\n') return false;
  advance();
  return true;
}

int single(int token) {
  advance();
  return token;
}

// ---- the dms angle --------------------------------------------------------------

// At least one of blank, comma, hyphen, colon (line feeds skipped
// uncounted). False when none comes.
bool dms_separators() {
  bool any = false;
  for (;;) {
    const int c = peek();
    if (c == '\n') {
      advance();
      continue;
    }
    if (c < 0 || !(kClasses.c[c] & kDmsSeparator)) return any;
    any = true;
    advance();
  }
}

// Minutes or whole seconds: a digit 0-6 optionally followed by a digit, or a
// single digit 7-9. -1 when none comes.
int dms_part() {
  for (;;) {
    if (peek() == '\n') {
      advance();
      continue;
    }
    break;
  }
  const int c = peek();
  if (!is_digit(c)) return -1;
  advance();
  int value = c - '0';
  if (c <= '6' && is_digit(peek())) {
    value = value * 10 + (peek() - '0');
    advance();
  }
  return value;
}

// A dms group that stops short: an error token (also at the end of the
// input, where the group is incomplete).
int dms_error() { return peek() < 0 ? kAdfTokError : error_token(); }

int dms_angle() {
  value_clear();
  if (peek() == '-') {
    value_push('-');
    advance();
  }
  digits();
  if (g_value_full) return kAdfTokError;
  g_value.dms[0] = ADFnumber_value(g_value.text, g_value.length);
  if (!dms_separators()) return dms_error();
  const int minutes = dms_part();
  if (minutes < 0) return dms_error();
  g_value.dms[1] = minutes;
  if (!dms_separators()) return dms_error();
  const int whole = dms_part();
  if (whole < 0) return dms_error();
  // The seconds with their fraction, converted as one number (digits past
  // the 40th cannot change a double and are consumed only).
  char text[48];
  int n = std::snprintf(text, sizeof text, "%d", whole);
  if (peek() == '.' && is_digit(peek(1))) {
    advance();
    text[n++] = '.';
    for (int c = peek(); is_digit(c); c = peek()) {
      if (n < 44) text[n++] = static_cast<char>(c);
      advance();
    }
  }
  g_value.dms[2] = ADFnumber_value(text, static_cast<std::size_t>(n));
  return kAdfTokDms;
}

// ---- whole lines ----------------------------------------------------------------

// The rest of the line with its line feed; the out-of-memory token when the
// value buffer cannot hold it. A last line without a line feed is skipped.
int whole_line() {
  value_clear();
  for (;;) {
    AdfBuffer* b = g_buffer;
    if (b->position >= b->count && peek() < 0) {
      value_clear();
      return kAdfTokEnd;  // a last line without line feed is dropped
    }
    const char* p = b->data + b->position;
    const char* end = b->data + b->count;
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* stop = lf ? static_cast<const char*>(lf) + 1 : end;
    const std::size_t n = static_cast<std::size_t>(stop - p);
    value_append(p, n);
    b->position += n;
    if (lf) {
      new_line();
      if (g_value_full) {
        value_clear();
        return kAdfTokNoMemory;
      }
      return kAdfTokText;
    }
  }
}

// ---- the modes ------------------------------------------------------------------

int header_token(int c) {
  switch (c) {
    case '^': return single(kAdfTokCaret);
    case '@': {
      value_clear();
      std::size_t run = 0;
      while (peek() == '@') {
        if (run < kAdfWordLimit) value_push('@');
        ++run;
        advance();
      }
      g_value.run = run;
      return kAdfTokAtRun;
    }
    case '{':
      advance();
      if (g_fixed_block) skip_rest_of_line();
      return kAdfTokOpenBrace;
    case '}': return single(kAdfTokCloseBrace);
    case '"': quoted_string(); return kAdfTokText;
    default: break;
  }
  if (is_word(c)) {
    const std::size_t length = word();
    g_value.keyword = length <= kAdfWordLimit ? ADFkeyword_lookup(g_value.text, g_value.length) : -1;
    return g_value.keyword >= 0 ? kAdfTokKeyword : kAdfTokText;
  }
  return error_token();
}

// The rules the value modes share: separators, caret, close brace, arc
// words. 0 when none applies.
int value_common(int c, bool arcs, bool close) {
  if (c == ',' || c == '|') return single(kAdfTokSeparator);
  if (c == '^') return single(kAdfTokCaret);
  if (c == '}' && close) return single(kAdfTokCloseBrace);
  if (arcs) {
    std::size_t length = 0;
    if (const int arc = arc_word(&length)) {
      advance(length);
      return arc;
    }
  }
  return 0;
}

int quadrant_letter(int c, int token) {
  if (c < 0) return 0;
  const int u = upper(c);
  if (u != 'E' && u != 'N' && u != 'S' && u != 'W') return 0;
  value_clear();
  value_push(static_cast<char>(u));
  advance();
  return token;
}

int hemisphere_letter(int c, char a, char b, int token) {
  const int u = upper(c);
  if (c < 0 || (u != a && u != b)) return 0;
  value_clear();
  value_push(static_cast<char>(u));
  advance();
  return token;
}

}  // namespace

// ---- buffers --------------------------------------------------------------------

AdfBuffer* ADF_create_buffer(std::FILE* file, std::size_t size) {
  auto* b = static_cast<AdfBuffer*>(fail::malloc(sizeof(AdfBuffer)));
  char* data = b ? static_cast<char*>(fail::malloc(size + 2)) : nullptr;
  if (!b || !data) {
    std::free(b);
    set_failure(kAdfNoMemory, "out of dynamic memory in ADF_create_buffer()");
    return nullptr;
  }
  b->data = data;
  b->size = size;
  b->file = nullptr;
  ADF_flush_buffer(b);
  b->file = file;
  b->interactive = file ? ::isatty(::fileno(file)) : 0;
  return b;
}

void ADF_delete_buffer(AdfBuffer* buffer) {
  if (!buffer) return;
  if (buffer == g_buffer) g_buffer = nullptr;
  std::free(buffer->data);
  std::free(buffer);
}

void ADF_switch_to_buffer(AdfBuffer* buffer) { g_buffer = buffer; }

void ADF_flush_buffer(AdfBuffer* buffer) {
  if (!buffer) return;
  buffer->position = 0;
  buffer->count = 0;
  buffer->refill = 1;
  buffer->eof_state = 0;
  buffer->data[0] = '\n';
  buffer->data[1] = 0;
  if (buffer == g_buffer) {
    g_base = 0;
    g_line_start = 0;
    g_carriage_return = false;
  }
}

int ADFinput() {
  if (!g_buffer) return -1;
  const int c = peek();
  if (c < 0) return -1;
  advance();
  if (c == '\n') new_line();
  return c;
}

int ADFwrap() { return 1; }

bool ADFscanner_ready() { return g_buffer != nullptr && g_value.text != nullptr; }

void ADFrestart(std::FILE* file) {
  g_failure = 0;
  g_failure_text = "";
  g_failure_reported = false;
  if (!g_buffer) {
    g_buffer = ADF_create_buffer(file, kBufferSize);
  } else {
    g_buffer->file = file;
    g_buffer->interactive = file ? ::isatty(::fileno(file)) : 0;
  }
  if (g_buffer) ADF_flush_buffer(g_buffer);
  ensure_value_buffer();
  value_clear();
  g_base = 0;
  g_line = 1;
  g_line_start = 0;
  g_error_line = g_error_column = 1;
  g_carriage_return = false;
  g_mode = kAdfModeHeader;
  g_fixed_block = 0;
}

void ADFscanner_reset() {
  ADF_delete_buffer(g_buffer);
  g_buffer = nullptr;
  std::free(g_value.text);
  g_value = AdfTokenValue{};
  g_value_capacity = 0;
  g_value_full = false;
  g_mode = kAdfModeHeader;
  g_line = 1;
  g_base = g_line_start = 0;
  g_error_line = g_error_column = 1;
  g_fixed_block = 0;
  g_failure = 0;
  g_failure_text = "";
  g_failure_reported = false;
  g_carriage_return = false;
}

// ---- the scanner ----------------------------------------------------------------

void ADFset_mode(int mode) {
  switch (mode) {
    case kAdfModeHeader:
    case kAdfModeDms:
    case kAdfModeFirstBearing:
    case kAdfModeSecondBearing:
    case kAdfModeText:
    case kAdfModeOptionalNumber:
    case kAdfModeNumber:
    case kAdfModeLine:
    case kAdfModeNorthSouth:
    case kAdfModeEastWest: g_mode = mode; break;
    default: break;  // mode 3 and unknown modes change nothing
  }
}

int ADFget_mode() { return g_mode; }

int ADFlex() {
  if (!g_buffer || !g_value.text) {
    if (!g_failure_reported && g_failure) {
      g_failure_reported = true;
      return kAdfTokError;
    }
    return kAdfTokEnd;
  }
  for (;;) {
    if (g_mode != kAdfModeSecondBearing) mark();
    const int c = peek();
    if (c < 0) {
      if (g_failure && !g_failure_reported) {
        g_failure_reported = true;
        return kAdfTokError;
      }
      if (g_buffer->eof_state == 1) g_buffer->eof_state = 2;
      return kAdfTokEnd;
    }
    int token = 0;
    switch (g_mode) {
      case kAdfModeHeader:
        if (skip_separating(c, &token)) {
          if (token) return token;
          continue;
        }
        return header_token(c);

      case kAdfModeDms:
        if (skip_separating(c, &token)) {
          if (token) return token;
          continue;
        }
        if (is_digit(c) || (c == '-' && is_digit(peek(1)))) return dms_angle();
        if ((token = value_common(c, true, true))) return token;
        return error_token();

      case kAdfModeFirstBearing:
        if (skip_separating(c, &token)) {
          if (token) return token;
          continue;
        }
        if ((token = quadrant_letter(c, kAdfTokFirstQuadrant))) return token;
        if ((token = value_common(c, true, true))) return token;
        return error_token();

      case kAdfModeSecondBearing:
        if (c == ' ' || c == '\t' || skip_uncounted_line_feed(c)) {
          if (c != '\n') advance();
          continue;
        }
        if ((token = quadrant_letter(c, kAdfTokSecondQuadrant))) return token;
        return error_token();

      case kAdfModeText:
        if (skip_separating(c, &token)) {
          if (token) return token;
          continue;
        }
        if (c == '"') {
          quoted_string();
          return kAdfTokText;
        }
        if (is_word(c)) {
          const std::size_t length = word();
          if (length == g_value.length && (length == 6 || length == 11 || length == 12)) {
            // A whole word that is an arc word is the arc token.
            for (const auto& [text, tok] : {std::pair{"MIDARC", kAdfTokMidArc},
                                            std::pair{"CENTER_RIGHT", kAdfTokCenterRight},
                                            std::pair{"CENTER_LEFT", kAdfTokCenterLeft}}) {
              std::size_t i = 0;
              for (; text[i] && upper(g_value.text[i]) == text[i]; ++i) {
              }
              if (!text[i] && i == length) return tok;
            }
          }
          return kAdfTokText;
        }
        if ((token = value_common(c, false, true))) return token;
        return error_token();

      case kAdfModeOptionalNumber:
        if (skip_separating(c, &token)) {
          if (token) return token;
          continue;
        }
        if (number_starts()) return number();
        if (is_letter(c)) {
          value_clear();
          std::size_t length = 0;
          for (int d = peek(); is_letter(d) || is_digit(d) || d == '_' || d == '-'; d = peek()) {
            if (length < kAdfWordLimit) value_push(static_cast<char>(d));
            ++length;
            advance();
          }
          g_value.keyword = length <= kAdfWordLimit ? ADFkeyword_lookup(g_value.text, g_value.length) : -1;
          return g_value.keyword >= 0 ? kAdfTokKeyword : kAdfTokError;
        }
        if (c == '^') return single(kAdfTokCaret);
        return error_token();

      case kAdfModeNumber:
        if (skip_separating(c, &token)) {
          if (token) return token;
          continue;
        }
        if (number_starts()) return number();
        if ((token = value_common(c, true, true))) return token;
        return error_token();

      case kAdfModeLine:
        if (c == '}') return single(kAdfTokCloseBrace);
        if (skip_uncounted_line_feed(c)) continue;
        return whole_line();

      case kAdfModeNorthSouth:
      case kAdfModeEastWest: {
        // Blanks and tabs between values are skipped, so a letter written
        // after another value (as the writer writes it) reads back.
        if (c == ' ' || c == '\t') {
          advance();
          continue;
        }
        if (skip_uncounted_line_feed(c)) continue;
        const bool ns = g_mode == kAdfModeNorthSouth;
        if ((token = hemisphere_letter(c, ns ? 'N' : 'E', ns ? 'S' : 'W',
                                       ns ? kAdfTokNorthSouth : kAdfTokEastWest)))
          return token;
        if ((token = value_common(c, true, true))) return token;
        return error_token();
      }

      default: return error_token();
    }
  }
}

const AdfTokenValue& ADFtoken() { return g_value; }
int ADFline() { return g_line; }
int ADFcolumn() { return static_cast<int>(position_abs() - g_line_start + 1); }
int ADFerror_line() { return g_error_line; }
int ADFerror_column() { return g_error_column; }

void ADFmark_error_position() {
  if (g_buffer) mark();
}

void ADFset_fixed_block(int on) { g_fixed_block = on ? 1 : 0; }
int ADFscan_failure() { return g_failure; }
const char* ADFscan_failure_text() { return g_failure_text; }
long long ADFconsumed() { return position_abs(); }
