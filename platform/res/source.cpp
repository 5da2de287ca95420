// Parser of the bundle source text: a tokenizer (numbers, quoted strings,
// words, '|', comments from '#' to the end of the line) and a recursive
// descent over the statements. Every value is range-checked before it is
// stored, and nesting and sizes are bounded, so hostile source text yields a
// message with its line number and never more.
#include "platform/res/source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

namespace quandor::res {

namespace {

// The text and menu depth limits equal those documented for Bundle::writable(), so an excess is
// reported here with a source line rather than when the bundle is saved.
constexpr size_t kMaxSourceSize = size_t{16} << 20;
constexpr size_t kMaxText = 65535;
// Also caps the data of one custom resource.
constexpr size_t kMaxImage = size_t{16} << 20;
constexpr int kMaxMenuDepth = 16;

// End is an ordinary token, so parser loops meet it like an unexpected word and stop when a
// closing `end` is missing.
enum class Tok { End, Number, String, Word, Bar };

// `number` is meaningful only for Number, `text` only for String (escapes already decoded) and
// Word. `line` is where the token starts, and no token spans lines.
struct Token {
  Tok kind = Tok::End;
  int64_t number = 0;
  std::string text;
  int line = 1;
};

// Checks that `s` is well-formed UTF-8 (no overlongs, no surrogates).
bool valid_utf8(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    // The lead byte decides the sequence length and supplies the top bits of the code point; a
    // stray continuation byte such as 0x80 matches none of the patterns and is refused.
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Written as a subtraction because i < n holds here, so it cannot wrap; it also keeps the loop
    // below from reading past the end of a truncated sequence.
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // A code point below the minimum for its length is an overlong form: the bytes C0 AF decode to
    // 0x2F, which fits in one byte, so they are refused.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Produces tokens one at a time, moving forward only. It keeps a view of the source, so the text
// must outlive the lexer, but each token owns a copy of its own text.
class Lexer {
 public:
  Lexer(std::string_view text) : s_(text) {}

  // Reads the next token; false with `error` on a malformed one.
  bool next(Token& t, std::string& error) {
    skip_space();
    // The parser passes the same Token each time, so leftovers of the previous one are cleared
    // first. At the end of the input the default kind End is returned, again on each further call.
    t = Token{};
    t.line = line_;
    if (p_ >= s_.size()) return true;
    char c = s_[p_];
    if (c == '|') {
      ++p_;
      t.kind = Tok::Bar;
      return true;
    }
    if (c == '"') return string(t, error);
    // Digits are word characters too, so this test has to come before the word branch; a word
    // therefore starts with a letter, '_' or '.'.
    if (c == '-' || (c >= '0' && c <= '9')) return number(t, error);
    if (is_word_char(c)) {
      size_t b = p_;
      while (p_ < s_.size() && is_word_char(s_[p_])) ++p_;
      t.kind = Tok::Word;
      t.text.assign(s_.substr(b, p_ - b));
      if (t.text.size() > 255) {
        error = "word is too long";
        return false;
      }
      return true;
    }
    error = std::string("unexpected character '") + (c >= 0x20 && c < 0x7F ? std::string(1, c) : "?") + "'";
    return false;
  }
  int line() const { return line_; }

 private:
  static bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  }

  // Lines are counted at '\n' only, so "\r\n" counts once. A comment is skipped up to its newline
  // but not past it, leaving the newline to be counted by the next round.
  void skip_space() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c == '\n') {
        ++line_;
        ++p_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '#') {
        while (p_ < s_.size() && s_[p_] != '\n') ++p_;
      } else {
        break;
      }
    }
  }

  // Reads an optional minus and then decimal or 0x digits. A leading zero does not mean octal:
  // "010" is 10.
  bool number(Token& t, std::string& error) {
    bool neg = false;
    if (s_[p_] == '-') {
      neg = true;
      ++p_;
    }
    int base = 10;
    if (p_ + 1 < s_.size() && s_[p_] == '0' && (s_[p_ + 1] == 'x' || s_[p_ + 1] == 'X')) {
      base = 16;
      p_ += 2;
    }
    uint64_t v = 0;
    size_t digits = 0;
    while (p_ < s_.size()) {
      char c = s_[p_];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        break;
      v = v * base + d;
      // Checking after each digit keeps v within 32 bits before the next multiplication, so the
      // 64-bit arithmetic cannot overflow however many digits follow.
      if (v > 0xFFFFFFFFull) {
        error = "number out of range";
        return false;
      }
      ++digits;
      ++p_;
    }
    // Catches a lone "-" and a bare "0x".
    if (digits == 0) {
      error = "malformed number";
      return false;
    }
    // Refuses "12ab" and "1.5" instead of splitting them into a number and a word.
    if (p_ < s_.size() && is_word_char(s_[p_])) {
      error = "malformed number";
      return false;
    }
    t.kind = Tok::Number;
    t.number = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Decodes a quoted string into t.text. It must close on its own line; longer texts are written
  // as adjacent strings, which Parser::text() joins.
  bool string(Token& t, std::string& error) {
    ++p_;  // opening quote
    t.kind = Tok::String;
    while (true) {
      if (p_ >= s_.size() || s_[p_] == '\n') {
        error = "unterminated string";
        return false;
      }
      char c = s_[p_++];
      if (c == '"') break;
      if (c == '\\') {
        if (p_ >= s_.size()) {
          error = "unterminated string";
          return false;
        }
        char e = s_[p_++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case '\\': c = '\\'; break;
          case '"': c = '"'; break;
          case 'x': {
            int h1 = p_ < s_.size() ? hex(s_[p_]) : -1;
            int h2 = p_ + 1 < s_.size() ? hex(s_[p_ + 1]) : -1;
            // \x takes exactly two digits, so "\x412" is 'A' (4 * 16 + 1 = 65) followed by '2'.
            // The value 00 is refused for the same reason as a raw NUL below: strings never
            // contain one.
            if (h1 < 0 || h2 < 0 || (h1 == 0 && h2 == 0)) {
              error = "bad \\x escape (two hex digits, not 00)";
              return false;
            }
            c = static_cast<char>(h1 * 16 + h2);
            p_ += 2;
            break;
          }
          default:
            error = std::string("unknown escape \\") + (e >= 0x20 && e < 0x7F ? std::string(1, e) : "?");
            return false;
        }
      } else if (c == '\0') {
        error = "NUL character inside a string";
        return false;
      }
      t.text += c;
      // The limit counts decoded bytes, and testing it in the loop stops an overlong string early.
      if (t.text.size() > kMaxText) {
        error = "string is longer than 65535 bytes";
        return false;
      }
    }
    // Runs after the escapes are decoded, so "\xC3\xA9" is accepted as one character while "\xC3"
    // alone is not. Since each quoted piece is checked by itself, a character cannot be split
    // across adjacent strings.
    if (!valid_utf8(t.text)) {
      error = "string is not valid UTF-8";
      return false;
    }
    return true;
  }

  std::string_view s_;
  size_t p_ = 0;
  int line_ = 1;
};

// Recursive descent with one token of look-ahead in `tok_`. A parsing method starts with `tok_` on
// its first token and, on success, leaves it on the first token after its construct. On failure it
// returns false with the message in `error_`, and callers pass the false straight up. Finished
// definitions go directly into the bundle, so those made before an error stay there.
class Parser {
 public:
  Parser(std::string_view text, const ImageLoader& loader, Bundle& b) : lex_(text), loader_(loader), b_(b) {}

  // The first advance() loads the look-ahead that statements() expects. An error carries the line
  // set by fail_at(), or else the line of the current token.
  bool run(std::string& error, int& line) {
    bool ok = advance() && statements();
    if (!ok) {
      error = error_;
      line = error_line_ ? error_line_ : tok_.line;
    }
    return ok;
  }

 private:
  bool advance() {
    std::string e;
    if (!lex_.next(tok_, e)) {
      tok_.line = lex_.line();
      return fail(e);
    }
    return true;
  }
  // Returns false so that a caller can record the message and leave in one statement.
  bool fail(const std::string& e) {
    error_ = e;
    return false;
  }
  // Fails naming `line` (where the faulty definition starts).
  bool fail_at(int line, const std::string& e) {
    error_line_ = line;
    return fail(e);
  }
  // A quoted "end" is a String token and does not match, so texts may contain keywords.
  bool is_word(const char* w) const { return tok_.kind == Tok::Word && tok_.text == w; }

  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of file";
      case Tok::Number: return "number " + std::to_string(t.number);
      case Tok::String: return "a string";
      case Tok::Bar: return "'|'";
      case Tok::Word: return "'" + t.text + "'";
    }
    return "?";
  }

  bool expect_word(const char* w) {
    if (!is_word(w)) return fail(std::string("expected '") + w + "' but found " + describe(tok_));
    return advance();
  }

  // NUMBER ('|' NUMBER)*, within [lo, hi].
  bool number(int64_t lo, int64_t hi, int64_t& out, const char* what) {
    if (tok_.kind != Tok::Number) return fail(std::string("expected ") + what + " but found " + describe(tok_));
    int64_t v = tok_.number;
    if (!advance()) return false;
    while (tok_.kind == Tok::Bar) {
      if (!advance()) return false;
      if (tok_.kind != Tok::Number) return fail(std::string("expected a number after '|' in ") + what);
      // A negative operand would set all the high bits of the 64-bit result, so negative values
      // are allowed only on their own.
      if (v < 0 || tok_.number < 0) return fail(std::string("'|' needs non-negative numbers in ") + what);
      v |= tok_.number;
      if (!advance()) return false;
    }
    // The range applies to the combined value: 1|4|8 is tested as 13. `out` is written only once
    // the value has passed.
    if (v < lo || v > hi) {
      return fail(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) + ".." +
                  std::to_string(hi));
    }
    out = v;
    return true;
  }
  // The default bounds are those of a 32-bit integer, and callers only narrow them, so the cast
  // below keeps the value.
  bool int_value(int& out, const char* what, int64_t lo = std::numeric_limits<int32_t>::min(),
                 int64_t hi = std::numeric_limits<int32_t>::max()) {
    int64_t v;
    if (!number(lo, hi, v, what)) return false;
    out = static_cast<int>(v);
    return true;
  }
  bool id(int& out, const char* what) { return int_value(out, what, 0, 65535); }
  // Accepts both the signed and the unsigned spelling of a 32-bit mask: -2147483648 and 0x80000000
  // store the same bits, as the conversion works modulo 2^32.
  bool style(uint32_t& out) {
    int64_t v;
    if (!number(std::numeric_limits<int32_t>::min(), 0xFFFFFFFFll, v, "style")) return false;
    out = static_cast<uint32_t>(v);
    return true;
  }

  // STRING STRING ... (adjacent strings are joined).
  bool text(std::string& out, const char* what) {
    if (tok_.kind != Tok::String) return fail(std::string("expected ") + what + " (a quoted string) but found " + describe(tok_));
    out = tok_.text;
    if (!advance()) return false;
    while (tok_.kind == Tok::String) {
      out += tok_.text;
      // Each piece is within the limit by itself, but the joined text may not be.
      if (out.size() > kMaxText) return fail(std::string(what) + " is longer than 65535 bytes");
      if (!advance()) return false;
    }
    return true;
  }

  // The short-circuiting && fixes the reading order to x, y, width, height. Positions may be
  // negative, sizes may not.
  bool rect(int& x, int& y, int& cx, int& cy) {
    return int_value(x, "x", -32768, 32767) && int_value(y, "y", -32768, 32767) &&
           int_value(cx, "width", 0, 32767) && int_value(cy, "height", 0, 32767);
  }

  bool statements() {
    while (tok_.kind != Tok::End) {
      if (tok_.kind != Tok::Word) return fail("expected a statement but found " + describe(tok_));
      // Copied because advance() overwrites `tok_`, and the name is still needed for the dispatch.
      std::string w = tok_.text;
      if (!advance()) return false;
      bool ok;
      if (w == "language")
        ok = language();
      else if (w == "strings")
        ok = strings();
      else if (w == "dialog")
        ok = dialog();
      else if (w == "menu")
        ok = menu();
      else if (w == "accelerators")
        ok = accelerators();
      else if (w == "image")
        ok = image();
      else if (w == "custom")
        ok = custom();
      else
        return fail("unknown statement '" + w + "'");
      if (!ok) return false;
    }
    return true;
  }

  bool language() {
    int v;
    if (!int_value(v, "language id", 1, 0xFFFF)) return false;
    // A later `language` statement replaces an earlier one without an error, unlike the other
    // definitions, which must be unique.
    b_.language_ = static_cast<uint16_t>(v);
    return true;
  }

  // Reads pairs of id and text until `end`. The next id, being a number, is what ends the joining
  // of a text's adjacent strings. At the end of the file id() fails, so the loop cannot spin.
  bool strings() {
    while (!is_word("end")) {
      int sid;
      std::string s;
      // Remembered before parsing, because `tok_` has moved past the definition by the time a
      // duplicate is noticed.
      int line = tok_.line;
      if (!id(sid, "string id") || !text(s, "string text")) return false;
      // emplace leaves an existing entry alone and reports false. When several sources fill one
      // bundle, as rescomp does, this also catches an id repeated in another source.
      if (!b_.strings_.emplace(sid, std::move(s)).second)
        return fail_at(line, "string " + std::to_string(sid) + " is defined twice");
    }
    return advance();
  }

  // Expects the id, caption and rectangle, then `style` and `font` lines, then the controls and
  // `end`. The template is built locally and enters the bundle only when complete.
  bool dialog() {
    int line = tok_.line;
    DialogTemplate d;
    if (!id(d.id, "dialog id") || !text(d.caption, "dialog caption") || !rect(d.x, d.y, d.cx, d.cy)) return false;
    // The two settings may come in either order, and a repeated one overrides the earlier. The
    // first control ends this part, so a `style` after it belongs to that control.
    while (true) {
      if (is_word("style")) {
        if (!advance() || !style(d.style)) return false;
      } else if (is_word("font")) {
        if (!advance() || !text(d.font_name, "font name") || !int_value(d.font_size, "font size", 1, 72)) return false;
        if (d.font_name.empty() || d.font_name.size() > 255) return fail("font name must have 1 to 255 bytes");
      } else {
        break;
      }
    }
    while (is_word("control")) {
      if (!advance()) return false;
      DialogControl c;
      if (!int_value(c.id, "control id", -1, 65535)) return false;
      if (tok_.kind != Tok::Word) return fail("expected a control kind but found " + describe(tok_));
      c.kind = tok_.text;
      const auto& kinds = control_kinds();
      if (std::find(kinds.begin(), kinds.end(), c.kind) == kinds.end()) return fail("unknown control kind '" + c.kind + "'");
      if (!advance() || !text(c.caption, "control caption") || !rect(c.x, c.y, c.cx, c.cy)) return false;
      // The style is optional: this fails only when the word is present and its value is
      // malformed.
      if (is_word("style") && !(advance() && style(c.style))) return false;
      d.controls.push_back(std::move(c));
      if (d.controls.size() > 4096) return fail("dialog has more than 4096 controls");
    }
    if (!expect_word("end")) return false;
    // Taken out first, since `d` is moved from in the next statement and the id is needed as the
    // key and in the message.
    int did = d.id;
    if (!b_.dialogs_.emplace(did, std::move(d)).second) return fail_at(line, "dialog " + std::to_string(did) + " is defined twice");
    return true;
  }

  // Reads items up to and including the `end` of this level. A popup recurses, and its own `end`
  // returns control to the loop of the enclosing level.
  bool menu_items(std::vector<MenuItem>& items, int depth) {
    // Tested on entry, which bounds the recursion and thus the stack. The menu's own items are
    // level 1, so 15 popups may be nested and the 16th, asking for level 17, fails.
    if (depth > kMaxMenuDepth) return fail("menu is nested deeper than 16 levels");
    while (!is_word("end")) {
      MenuItem it;
      if (is_word("item")) {
        it.kind = MenuItem::Kind::Command;
        if (!advance() || !id(it.command, "menu command") || !text(it.text, "menu item text")) return false;
      } else if (is_word("separator")) {
        it.kind = MenuItem::Kind::Separator;
        if (!advance()) return false;
      } else if (is_word("popup")) {
        it.kind = MenuItem::Kind::Popup;
        if (!advance() || !text(it.text, "popup text") || !menu_items(it.children, depth + 1)) return false;
      } else {
        return fail("expected 'item', 'separator', 'popup' or 'end' but found " + describe(tok_));
      }
      items.push_back(std::move(it));
    }
    return advance();
  }

  bool menu() {
    int line = tok_.line;
    Menu m;
    if (!id(m.id, "menu id") || !menu_items(m.items, 1)) return false;
    int mid = m.id;
    if (!b_.menus_.emplace(mid, std::move(m)).second) return fail_at(line, "menu " + std::to_string(mid) + " is defined twice");
    return true;
  }

  bool accelerators() {
    int line = tok_.line;
    AcceleratorTable t;
    if (!id(t.id, "accelerator table id")) return false;
    while (is_word("key")) {
      if (!advance()) return false;
      Accelerator a;
      if (tok_.kind == Tok::String) {
        // The size is in bytes. As strings are valid UTF-8, a single byte must be ASCII; an
        // accented letter takes at least two and is refused, as is the empty string.
        if (tok_.text.size() != 1) return fail("a key given as a string must be one ASCII character");
        a.key = static_cast<unsigned char>(tok_.text[0]);
        if (!advance()) return false;
      } else {
        int k;
        if (!int_value(k, "key code", 1, 0xFFFF)) return false;
        a.key = static_cast<uint16_t>(k);
      }
      if (!id(a.command, "command")) return false;
      // Modifiers follow the command in any order and are or'ed together: `virtkey control shift`
      // gives 1 | 8 | 4 = 13. Another word, such as the next `key` or `end`, leaves the loop
      // unread for the code outside.
      while (tok_.kind == Tok::Word) {
        if (tok_.text == "virtkey")
          a.flags |= 1;
        else if (tok_.text == "shift")
          a.flags |= 4;
        else if (tok_.text == "control")
          a.flags |= 8;
        else if (tok_.text == "alt")
          a.flags |= 16;
        else
          break;
        if (!advance()) return false;
      }
      t.entries.push_back(a);
    }
    if (!expect_word("end")) return false;
    int tid = t.id;
    if (!b_.accelerators_.emplace(tid, std::move(t)).second)
      return fail_at(line, "accelerator table " + std::to_string(tid) + " is defined twice");
    return true;
  }

  bool image() {
    std::string name;
    if (tok_.kind == Tok::Number) {
      int v;
      if (!id(v, "image id")) return false;
      // Stored as decimal text, which is how Bundle::image(int) looks it up; 0x10 and 16 therefore
      // name the same image, "16".
      name = std::to_string(v);
    } else if (tok_.kind == Tok::Word) {
      name = tok_.text;
      if (!advance()) return false;
    } else {
      return fail("expected an image id or name but found " + describe(tok_));
    }
    // The token is taken directly rather than through text(), so adjacent strings are not joined
    // into a path.
    if (tok_.kind != Tok::String) return fail("expected the image's file name (a quoted string)");
    std::string path = tok_.text;
    int line = tok_.line;
    if (!advance()) return false;
    Image im;
    im.name = name;
    std::string e;
    // An empty loader counts as a failure, and as it leaves `e` empty the message falls back to
    // "no image loader".
    if (!loader_ || !loader_(path, im.png, e))
      return fail_at(line, "image " + name + ": " + (e.empty() ? "no image loader" : e));
    if (im.png.size() > kMaxImage) return fail_at(line, "image " + name + " is larger than 16 MiB");
    if (!is_png(im.png)) return fail_at(line, "image " + name + ": \"" + path + "\" is not a PNG file");
    if (!b_.images_.emplace(name, std::move(im)).second) return fail_at(line, "image " + name + " is defined twice");
    return true;
  }

  // Assembles the raw bytes of one resource from any sequence of `bytes`, `words`, `dwords` and
  // `text` groups, without padding between them.
  bool custom() {
    int line = tok_.line;
    int type, cid;
    if (!int_value(type, "custom type", 1, 65535) || !id(cid, "custom id")) return false;
    std::vector<uint8_t> data;
    // Appends the low n bytes of v, least significant first, whatever the host's byte order:
    // 0x1234 as a word gives 34 12, and -2 gives FE FF.
    auto push = [&](uint64_t v, int n) {
      for (int i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    while (!is_word("end")) {
      if (tok_.kind != Tok::Word) return fail("expected 'bytes', 'words', 'dwords', 'text' or 'end' but found " + describe(tok_));
      std::string w = tok_.text;
      if (!advance()) return false;
      if (w == "text") {
        std::string s;
        if (!text(s, "text")) return false;
        data.insert(data.end(), s.begin(), s.end());
        // One zero byte ends the text, even when it was joined from several strings.
        data.push_back(0);
      } else {
        int n = w == "bytes" ? 1 : w == "words" ? 2 : w == "dwords" ? 4 : 0;
        if (n == 0) return fail("expected 'bytes', 'words', 'dwords', 'text' or 'end' but found '" + w + "'");
        // Each width accepts its signed and unsigned range, so -1 and 255 both store the byte FF.
        int64_t lo = n == 1 ? -128 : n == 2 ? -32768 : std::numeric_limits<int32_t>::min();
        int64_t hi = n == 1 ? 255 : n == 2 ? 65535 : 0xFFFFFFFFll;
        if (tok_.kind != Tok::Number) return fail("'" + w + "' needs at least one number");
        // Numbers joined by '|' form one value: `bytes 1|4 2` stores 05 02.
        while (tok_.kind == Tok::Number) {
          int64_t v;
          if (!number(lo, hi, v, "value")) return false;
          push(static_cast<uint64_t>(v), n);
        }
      }
      if (data.size() > kMaxImage) return fail("custom resource is larger than 16 MiB");
    }
    if (!advance()) return false;
    if (!b_.custom_.emplace(std::make_pair(type, cid), std::move(data)).second)
      return fail_at(line, "custom resource " + std::to_string(type) + "/" + std::to_string(cid) + " is defined twice");
    return true;
  }

  Lexer lex_;
  // Held by reference, like the bundle, so both must outlive the parser.
  const ImageLoader& loader_;
  Bundle& b_;
  Token tok_;
  std::string error_;
  // 0 means that no line was set; real lines count from 1.
  int error_line_ = 0;
};

// Reads the whole file in blocks of 64 KiB. An empty file succeeds with an empty `out`.
bool read_file(const std::string& path, size_t limit, std::vector<uint8_t>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  out.clear();
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    // The last, short block puts the stream into a failed state but still delivers bytes, so
    // gcount() decides what is kept, not the stream's state.
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    // Tested before the insertion, so `out` never grows beyond `limit`.
    if (out.size() + static_cast<size_t>(got) > limit) {
      error = "\"" + path + "\" is too large";
      return false;
    }
    out.insert(out.end(), buf, buf + got);
  }
  // Reaching the end of the file sets eofbit and failbit, not badbit, so this singles out real
  // read errors.
  if (in.bad()) {
    error = "cannot read \"" + path + "\"";
    return false;
  }
  return true;
}

}  // namespace

// Compares just the eight signature bytes; the rest of the image is not decoded. The size test
// comes first so that memcmp stays within the data.
bool is_png(const std::vector<uint8_t>& b) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<std::string>& control_kinds() {
  static const std::vector<std::string> kinds = {"button", "defbutton", "check",    "radio",    "group",
                                                 "edit",   "static",    "combo",    "listbox",  "scrollbar",
                                                 "progress", "listctrl", "bitmapbutton", "frame", "drawing",
                                                 "image"};
  return kinds;
}

bool parse_source(std::string_view text, const std::string& source_name, const ImageLoader& load_image,
                  Bundle& bundle, std::string& error) {
  // Repeats the limit of parse_source_file() for callers that pass text from elsewhere.
  if (text.size() > kMaxSourceSize) {
    error = source_name + ": file is larger than 16 MiB";
    return false;
  }
  Parser p(text, load_image, bundle);
  std::string e;
  int line = 0;
  if (!p.run(e, line)) {
    // Gives messages the form "name:line: message".
    error = source_name + ":" + std::to_string(line) + ": " + e;
    return false;
  }
  return true;
}

bool parse_source_file(const std::string& path, Bundle& bundle, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, kMaxSourceSize, bytes, error)) return false;
  std::string dir;
  size_t slash = path.find_last_of('/');
  // Keeps the trailing slash, so the folder and an image path can simply be joined:
  // "lang/en/main.qrs" gives "lang/en/". Without a slash `dir` stays empty and paths are relative
  // to the working directory.
  if (slash != std::string::npos) dir = path.substr(0, slash + 1);
  // Captures `dir` by reference, which holds because the loader is used only during the
  // parse_source() call below.
  ImageLoader loader = [&dir](const std::string& rel, std::vector<uint8_t>& out, std::string& e) {
    if (rel.empty() || rel[0] == '/') {
      e = "image path \"" + rel + "\" must be relative to the source folder";
      return false;
    }
    size_t start = 0;
    // Walks the path component by component. The bound includes rel.size() so that an empty last
    // component is handled; after the last one `start` is size + 1 and the loop ends.
    while (start <= rel.size()) {
      size_t end = rel.find('/', start);
      if (end == std::string::npos) end = rel.size();
      // Only a component that is exactly ".." is refused: "a..b.png" passes, while "img/../x.png"
      // is rejected although it would stay in the folder.
      if (rel.compare(start, end - start, "..") == 0 && end - start == 2) {
        e = "image path \"" + rel + "\" may not leave the source folder";
        return false;
      }
      start = end + 1;
    }
    return read_file(dir + rel, kMaxImage, out, e);
  };
  // A view into `bytes`, which therefore has to stay unchanged until the parse is done.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return parse_source(text, path, loader, bundle, error);
}

}  // namespace quandor::res
