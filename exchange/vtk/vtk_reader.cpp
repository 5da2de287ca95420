// The VTK XML reader: a small XML tokenizer of its own (elements,
// attributes, the text of the leaf elements and the appended block, whose
// raw bytes are not XML), then the file's form, its piece, and the data
// arrays it needs, each decoded and checked against what the file holds
// before anything is allocated for it.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef QUANDOR_HAVE_ZLIB
#include <zlib.h>
#endif

#include "exchange/vtk/vtk_file.h"
#include "model/status_codes.h"
#include "platform/sys/files.h"
#include "platform/sys/memory.h"

namespace {

// The most elements that may be open at once. A start tag met when 64 are already open is refused,
// so nesting in a file has a fixed bound.
constexpr int kMaxDepth = 64;
// Upper limit for NumberOfComponents. It also keeps the value well inside the int that VtkArray
// stores it in.
constexpr int kMaxComponents = 4096;
// The most bytes zlib makes of one compressed byte (its deflate limit is
// 1032 to 1), with room for the blocks' own headers.
constexpr std::uint64_t kInflateRatio = 1100;

// One element of the parsed tree. Children are indices into Reader::elements_ and not pointers,
// because that vector grows and moves its elements while the tokenizer runs.
struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t text_begin = 0, text_end = 0;  // the text up to the first child or the end tag
  int line = 0;
  std::vector<std::size_t> children;

  // Returns the value of the first attribute called `key`, or null when there is none. The pointer
  // leads into this element, so it lasts as long as the element stays where it is.
  const std::string* attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (k == key) return &v;
    return nullptr;
  }
};

// Thrown with the status to give; caught at the entry.
struct Refusal {
  // Built by Reader::refuse with the path already merged in, so the entry can hand it back
  // unchanged.
  VtkStatus status;
};

// Reads one file and is then spent: position, line, element tree and format flags start at their
// defaults and are not reset. parse() must finish before any of the content methods run, and the
// root's attributes must be taken in before the first array is decoded.
class Reader {
 public:
  // Copies neither the bytes nor the path. Both must outlive the reader, since elements keep
  // offsets into the bytes and arrays are decoded straight from them.
  Reader(const unsigned char* data, std::size_t size, const std::string& path) : p_(data), n_(size), path_(path) {}

  void read(VtkData& out);

 private:
  // Puts the path in front of the arguments, as the message ids expect it as %1. Callers therefore
  // pass what belongs in %2 onwards. Control does not come back, which is why callers use a
  // checked value right after the call.
  [[noreturn]] void refuse(int code, std::vector<std::string> args) {
    args.insert(args.begin(), path_);
    throw Refusal{VtkMakeStatus(code, std::move(args))};
  }
  // Reports the tokenizer's current line. Once parse() is done that line no longer says anything
  // about an element, so the content methods call refuse with the element's own line.
  [[noreturn]] void bad_xml(const std::string& what) { refuse(kMsgVtkBadXml, {std::to_string(line_), what}); }

  // Tokenizer.
  void parse();
  void skip_space() {
    while (pos_ < n_ && (p_[pos_] == ' ' || p_[pos_] == '\t' || p_[pos_] == '\r' || p_[pos_] == '\n')) advance();
  }
  // Steps over one byte and keeps the line count. The caller must have made sure that pos_ is
  // below n_. Places that add to pos_ directly step over markup they have just matched.
  void advance() {
    if (p_[pos_] == '\n') ++line_;
    ++pos_;
  }
  // The length is compared first, so memcmp does not look past the end of the file. The
  // subtraction relies on pos_ never exceeding n_.
  bool at(std::string_view s) const {
    return n_ - pos_ >= s.size() && std::memcmp(p_ + pos_, s.data(), s.size()) == 0;
  }
  // Goes byte by byte through advance() and not by a plain search, so that newlines inside
  // comments and declarations still count towards the line numbers of later messages.
  void skip_past(std::string_view end, const char* what) {
    while (pos_ < n_ && !at(end)) advance();
    // The loop stopped at the end of the file without a match; `what` names the thing that was
    // still open.
    if (pos_ >= n_) refuse(kMsgVtkTruncated, {what});
    pos_ += end.size();
  }
  std::string name();
  std::string attribute_value();
  void start_appended(Element& e);

  // The file's content.
  const Element& child(const Element& parent, std::string_view name, bool required);
  std::vector<std::int64_t> integers(const Element& e, const char* key, std::size_t count, bool required,
                                     std::int64_t fallback);
  std::vector<double> reals(const Element& e, const char* key, std::size_t count, const double* fallback);
  std::uint64_t count_attribute(const Element& e, const char* key);
  void extent(const Element& e, const char* key, std::int64_t out[6]);
  VtkArray array(const Element& e, std::uint64_t expected_values, std::uint64_t expected_components);
  std::vector<std::int64_t> id_array(const Element& e, std::uint64_t expected_values);
  std::vector<double> points(const Element& piece, std::uint64_t count);
  void point_data(const Element& piece, std::uint64_t count, VtkData& out);

  // Array payloads.
  class Source;
  void read_block(Source& src, const Element& e, const std::string& name, VtkType type, std::uint64_t expected,
                  VtkArray& out);
  void ascii_values(const Element& e, const std::string& name, VtkType type, std::uint64_t expected, VtkArray& out);

  const unsigned char* p_;
  std::size_t n_;
  // A reference to the caller's string, valid for the time of the read.
  const std::string& path_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // Elements in the order of their start tags, so the root is the first. After parse() nothing is
  // added, and references and pointers to elements hold from then on.
  std::vector<Element> elements_;
  // Bounds of the appended block in the file: the first byte after the '_' and the '<' of its end
  // tag. An array's offset counts from appended_begin_.
  std::size_t appended_begin_ = 0, appended_end_ = 0;
  bool has_appended_ = false;
  bool appended_base64_ = false;
  bool big_endian_ = false;
  // Bytes of each count that stands before an array's data: 4 for UInt32, which is also taken when
  // the root does not say, or 8 for UInt64.
  int header_size_ = 4;
  bool compressed_ = false;
};

// Reads an element or attribute name. Bytes from 0x80 up are accepted as they come, so names in
// UTF-8 pass without being decoded.
std::string Reader::name() {
  const std::size_t start = pos_;
  while (pos_ < n_) {
    const unsigned char c = p_[pos_];
    if (std::isalnum(c) || c == '_' || c == '-' || c == ':' || c == '.' || c >= 0x80)
      ++pos_;
    else
      break;
  }
  // No name character at all: either the file ended here, or some other character stands where a
  // name must begin, and the message shows it.
  if (pos_ == start) {
    if (pos_ >= n_) refuse(kMsgVtkTruncated, {"XML"});
    bad_xml("'" + std::string(1, static_cast<char>(p_[pos_])) + "'");
  }
  return std::string(reinterpret_cast<const char*>(p_ + start), pos_ - start);
}

// Reads a quoted value and resolves its entities. The value ends at the same kind of quote it
// began with, so the other kind may stand inside it.
std::string Reader::attribute_value() {
  if (pos_ >= n_) refuse(kMsgVtkTruncated, {"XML"});
  const unsigned char quote = p_[pos_];
  if (quote != '"' && quote != '\'') bad_xml("=");
  ++pos_;
  std::string out;
  while (pos_ < n_ && p_[pos_] != quote) {
    // XML does not allow a bare '<' in a value. Refusing it here catches a forgotten closing quote
    // near its place, before the rest of the file is swallowed.
    if (p_[pos_] == '<') bad_xml("<");
    if (p_[pos_] == '&') {
      // Looks for the semicolon within 12 bytes of the '&', so a stray '&' does not start a search
      // through the whole file. For "&lt;" it is found at 3, the entity is the 2 characters before
      // it, and pos_ moves on by 4.
      const std::size_t semi = std::string_view(reinterpret_cast<const char*>(p_ + pos_), std::min<std::size_t>(n_ - pos_, 12)).find(';');
      if (semi == std::string_view::npos) bad_xml("&");
      const std::string ent(reinterpret_cast<const char*>(p_ + pos_ + 1), semi - 1);
      if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "amp") out += '&';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else if (ent.size() > 1 && ent[0] == '#') {
        char* end = nullptr;
        const long v = ent[1] == 'x' ? std::strtol(ent.c_str() + 2, &end, 16) : std::strtol(ent.c_str() + 1, &end, 10);
        // Only character numbers 1 to 127 are taken, since each becomes one byte of the result:
        // "&#65;" and "&#x41;" both give 'A'. Leftover characters or a missing number are refused
        // as well.
        if (!end || *end || v <= 0 || v > 0x7F) bad_xml("&" + ent + ";");
        out += static_cast<char>(v);
      } else {
        bad_xml("&" + ent + ";");
      }
      pos_ += semi + 1;
      continue;
    }
    out += static_cast<char>(p_[pos_]);
    advance();
  }
  if (pos_ >= n_) refuse(kMsgVtkTruncated, {"XML"});
  ++pos_;
  return out;
}

// Finds where the appended block begins and ends without reading it as XML, and leaves pos_ on its
// end tag so that parse() closes the element in the usual way. Newlines in the block are not
// counted as lines.
void Reader::start_appended(Element& e) {
  // The raw bytes run from the '_' to the last end tag of the block.
  const std::string* encoding = e.attribute("encoding");
  // A block without an encoding attribute is taken as raw.
  appended_base64_ = encoding && *encoding == "base64";
  if (encoding && *encoding != "raw" && *encoding != "base64")
    refuse(kMsgVtkBadAttribute, {std::to_string(e.line), "encoding", *encoding});
  skip_space();
  if (pos_ >= n_) refuse(kMsgVtkTruncated, {"AppendedData"});
  if (p_[pos_] != '_') bad_xml("AppendedData");
  // The '_' only marks the start and is no data: offset 0 is the byte after it.
  ++pos_;
  static constexpr std::string_view kEnd = "</AppendedData>";
  std::size_t end = std::string::npos;
  // Searches backwards from the end of the file, because raw bytes may happen to spell the end tag
  // and the first match could then lie inside the data. The first position tried is the last one
  // where the tag still fits, and the last one tried is pos_ itself.
  for (std::size_t i = n_ >= kEnd.size() ? n_ - kEnd.size() + 1 : 0; i-- > pos_;)
    if (std::memcmp(p_ + i, kEnd.data(), kEnd.size()) == 0) {
      end = i;
      break;
    }
  if (end == std::string::npos) refuse(kMsgVtkTruncated, {"AppendedData"});
  has_appended_ = true;
  appended_begin_ = pos_;
  appended_end_ = end;
  pos_ = end;
}

// Builds elements_ in one pass with a stack of the open elements, and so needs no recursion. Each
// turn of the loop takes the text up to the next '<' and then one piece of markup. When it
// returns, there is a root and every element is closed.
void Reader::parse() {
  // Steps over a UTF-8 byte order mark, which some editors put before the first '<'.
  if (n_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) pos_ = 3;
  skip_space();
  if (pos_ >= n_ || p_[pos_] != '<') refuse(kMsgVtkNotXml, {std::to_string(pos_)});
  std::vector<std::size_t> open;
  bool root_seen = false;
  while (true) {
    const std::size_t text_start = pos_;
    while (pos_ < n_ && p_[pos_] != '<') {
      // A zero byte cannot occur in XML text, so this is some binary file; the message gives the
      // byte's place.
      if (p_[pos_] == 0) refuse(kMsgVtkNotXml, {std::to_string(pos_)});
      advance();
    }
    if (!open.empty()) {
      Element& top = elements_[open.back()];
      // Records the end of the text once, at the first '<' after the start tag. The comparison
      // with text_begin keeps text that follows later markup from being taken for it.
      if (top.children.empty() && top.text_end == 0 && text_start == top.text_begin) top.text_end = pos_;
    } else {
      // Outside the root only white space may stand between the markup.
      for (std::size_t i = text_start; i < pos_; ++i)
        if (!std::isspace(p_[i])) refuse(kMsgVtkNotXml, {std::to_string(i)});
    }
    // The file has ended. Whether that is an error is decided after the loop, where an element
    // still open is named.
    if (pos_ >= n_) break;
    if (at("<?")) {
      skip_past("?>", "XML");
      continue;
    }
    if (at("<!--")) {
      skip_past("-->", "XML");
      continue;
    }
    // Must be tested before the general "<!" below, which would skip to the first '>' and lose the
    // section's text without a word.
    if (at("<![CDATA[")) bad_xml("CDATA");
    if (at("<!")) {
      skip_past(">", "XML");
      continue;
    }
    if (at("</")) {
      pos_ += 2;
      const std::string n = name();
      skip_space();
      if (pos_ >= n_) refuse(kMsgVtkTruncated, {n});
      if (p_[pos_] != '>') bad_xml(n);
      ++pos_;
      // End tags must close the innermost open element, which also refuses one that has no start
      // tag.
      if (open.empty() || elements_[open.back()].name != n) bad_xml("</" + n + ">");
      Element& top = elements_[open.back()];
      // Applies to AppendedData, whose text the loop above does not measure because start_appended
      // has already moved past text_begin. The end tag is the name and 3 more characters, so this
      // steps back to its '<'.
      if (top.children.empty() && top.text_end == 0) top.text_end = pos_ - 3 - n.size();
      open.pop_back();
      if (open.empty()) {
        // Only space and comments may follow the root.
        skip_space();
        while (at("<!--")) {
          skip_past("-->", "XML");
          skip_space();
        }
        if (pos_ < n_) refuse(kMsgVtkNotXml, {std::to_string(pos_)});
        break;
      }
      continue;
    }
    ++pos_;
    if (open.empty() && root_seen) bad_xml("<");
    if (open.size() >= static_cast<std::size_t>(kMaxDepth)) bad_xml("<");
    Element e;
    // Taken before the attributes are read, so messages give the line where the tag begins even
    // when it runs over several lines.
    e.line = line_;
    e.name = name();
    while (true) {
      skip_space();
      if (pos_ >= n_) refuse(kMsgVtkTruncated, {e.name});
      if (p_[pos_] == '>' || at("/>")) break;
      std::string key = name();
      skip_space();
      if (pos_ >= n_) refuse(kMsgVtkTruncated, {e.name});
      if (p_[pos_] != '=') bad_xml(key);
      ++pos_;
      skip_space();
      e.attributes.emplace_back(std::move(key), attribute_value());
    }
    // "/>" closes the element at once: it is stored but not put on the stack, and its text_end
    // stays 0.
    const bool empty = p_[pos_] == '/';
    pos_ += empty ? 2 : 1;
    e.text_begin = pos_;
    // The place the element is about to get. An index is kept because push_back may move the
    // elements, and a reference taken before it would dangle.
    const std::size_t index = elements_.size();
    if (!open.empty()) elements_[open.back()].children.push_back(index);
    root_seen = true;
    elements_.push_back(std::move(e));
    if (!empty) {
      open.push_back(index);
      // The block has to be stepped over now, before the loop goes looking for the next '<' in raw
      // bytes. The reference handed over stays good, as start_appended adds no element.
      if (elements_[index].name == "AppendedData") start_appended(elements_[index]);
    }
    // Nothing is open after a start tag only when the root itself was closed with "/>".
    if (open.empty()) {
      skip_space();
      if (pos_ < n_) refuse(kMsgVtkNotXml, {std::to_string(pos_)});
      break;
    }
  }
  if (!open.empty()) refuse(kMsgVtkTruncated, {elements_[open.back()].name});
  // Only declarations or comments were found. Refusing here lets read() take the first element
  // without a test.
  if (!root_seen) refuse(kMsgVtkTruncated, {"VTKFile"});
}

// Finds the first child with that name. When an optional one is absent it returns a shared empty
// element without attributes or children, so callers can ask it for both and simply find nothing.
const Element& Reader::child(const Element& parent, std::string_view name, bool required) {
  for (const std::size_t c : parent.children)
    if (elements_[c].name == name) return elements_[c];
  if (required) refuse(kMsgVtkTruncated, {std::string(name)});
  static const Element kNone;
  return kNone;
}

// Reads exactly `count` whole numbers separated by white space. A missing attribute gives `count`
// copies of the fallback unless it is required; one that is present must be right in full.
std::vector<std::int64_t> Reader::integers(const Element& e, const char* key, std::size_t count, bool required,
                                           std::int64_t fallback) {
  const std::string* v = e.attribute(key);
  if (!v) {
    if (required) refuse(kMsgVtkBadAttribute, {std::to_string(e.line), key, ""});
    return std::vector<std::int64_t>(count, fallback);
  }
  std::vector<std::int64_t> out;
  const char* s = v->c_str();
  while (true) {
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (!*s) break;
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so it is reset
    // before each number.
    errno = 0;
    const long long x = std::strtoll(s, &end, 10);
    // Refuses text without digits, a number beyond Int64, one value too many, and a number with
    // something stuck to it: in "1.5" the conversion stops at the '.', which is no white space.
    if (end == s || errno || out.size() >= count || (*end && !std::isspace(static_cast<unsigned char>(*end))))
      refuse(kMsgVtkBadAttribute, {std::to_string(e.line), key, *v});
    out.push_back(x);
    s = end;
  }
  // Catches too few values, such as five numbers for an extent.
  if (out.size() != count) refuse(kMsgVtkBadAttribute, {std::to_string(e.line), key, *v});
  return out;
}

// Works as integers() does, but for real numbers. `fallback` must point to `count` values, which
// are returned when the attribute is missing.
std::vector<double> Reader::reals(const Element& e, const char* key, std::size_t count, const double* fallback) {
  const std::string* v = e.attribute(key);
  if (!v) return std::vector<double>(fallback, fallback + count);
  std::vector<double> out;
  const char* s = v->c_str();
  while (true) {
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (!*s) break;
    char* end = nullptr;
    const double x = std::strtod(s, &end);
    // strtod also accepts "nan" and "inf", and turns a number that is too large into infinity, so
    // the result itself is tested.
    if (end == s || !std::isfinite(x) || out.size() >= count ||
        (*end && !std::isspace(static_cast<unsigned char>(*end))))
      refuse(kMsgVtkBadAttribute, {std::to_string(e.line), key, *v});
    out.push_back(x);
    s = end;
  }
  if (out.size() != count) refuse(kMsgVtkBadAttribute, {std::to_string(e.line), key, *v});
  return out;
}

// A missing attribute counts as 0. A polydata piece may thus leave out the counts of the cell
// kinds it does not have.
std::uint64_t Reader::count_attribute(const Element& e, const char* key) {
  const std::int64_t v = integers(e, key, 1, false, 0)[0];
  if (v < 0) refuse(kMsgVtkBadAttribute, {std::to_string(e.line), key, std::to_string(v)});
  return static_cast<std::uint64_t>(v);
}

// Reads low and high for x, y and z. Both ends are included, so "0 9 0 4 0 0" is 10 x 5 x 1 points
// and a low equal to its high is one layer.
void Reader::extent(const Element& e, const char* key, std::int64_t out[6]) {
  const std::vector<std::int64_t> v = integers(e, key, 6, true, 0);
  std::string text;
  for (int i = 0; i < 6; ++i) text += (i ? " " : "") + std::to_string(v[static_cast<std::size_t>(i)]);
  for (int a = 0; a < 3; ++a) {
    const std::int64_t lo = v[static_cast<std::size_t>(2 * a)], hi = v[static_cast<std::size_t>(2 * a + 1)];
    // Keeping both ends within Int32 means that high - low + 1 cannot overflow 64 bits on any
    // axis.
    if (lo < INT32_MIN || hi > INT32_MAX || hi < lo) refuse(kMsgVtkBadExtent, {std::to_string(e.line), text});
  }
  std::copy(v.begin(), v.end(), out);
}

// Where an array's bytes come from: raw bytes of the appended block, or
// base64 text (inline or appended) decoded a quantum of four characters
// at a time. Quanta that end in padding are taken as they come, so a
// header encoded apart from its data reads as VTK writes it.
class Reader::Source {
 public:
  // `file_offset` is where p stands in the file, and it turns a position in here into the one a
  // message gives.
  Source(const unsigned char* p, std::size_t size, bool base64, std::size_t file_offset)
      : p_(p), n_(size), base64_(base64), file_offset_(file_offset) {}

  // The most bytes that can still come.
  std::uint64_t available() const {
    // For base64 this is an upper bound and not the exact count: white space and padding are
    // counted as data, and a started quantum as 3 bytes. 10 characters left give 10 / 4 * 3 + 3 =
    // 9. Checks against it stop absurd sizes early; read() still finds out whether the bytes are
    // there.
    const std::uint64_t left = n_ - pos_;
    return (base64_ ? left / 4 * 3 + 3 : left) + pending_n_;
  }
  // Reads `size` bytes; false at the end. A character base64 does not
  // know sets bad_char (its offset in the file).
  bool read(unsigned char* out, std::size_t size) {
    // Raw bytes are handed over in full or not at all. In the base64 case the output may be partly
    // filled when false comes back.
    if (!base64_) {
      if (n_ - pos_ < size) return false;
      std::memcpy(out, p_ + pos_, size);
      pos_ += size;
      return true;
    }
    std::size_t done = 0;
    while (done < size) {
      // Uses up the decoded bytes before the next quantum is taken. A UInt32 count of 4 encoded by
      // itself is "BAAAAA==": 3 bytes come from the first quantum and 1 from the second, and the
      // data then starts on a fresh one. If count and data were encoded together, the bytes left
      // over stay here for the next read.
      if (pending_at_ < pending_n_) {
        const std::size_t k = std::min(size - done, pending_n_ - pending_at_);
        std::memcpy(out + done, pending_ + pending_at_, k);
        pending_at_ += k;
        done += k;
        continue;
      }
      // Whole runs of quanta straight into the output.
      if (!quantum()) return false;
    }
    return true;
  }
  // SIZE_MAX as long as no bad character was met. This is how a caller tells broken base64 from
  // data that merely ends too soon.
  std::size_t bad_char = SIZE_MAX;

 private:
  static int digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // Padding gets 64, just outside the digits 0 to 63, so that quantum() can recognise it and
    // later mask it to 0.
    if (c == '=') return 64;
    return -1;
  }
  // Decodes the next four characters into pending_. It is called when pending_ is used up, as it
  // overwrites what is there.
  bool quantum() {
    int d[4];
    int got = 0;
    while (got < 4) {
      while (pos_ < n_ && std::isspace(p_[pos_])) ++pos_;
      // An end in the middle of a quantum counts as missing data and not as a bad character, so
      // bad_char stays unset.
      if (pos_ >= n_) return false;
      d[got] = digit(p_[pos_]);
      // Padding may stand only in the third and fourth place, because one byte already needs two
      // characters.
      if (d[got] < 0 || (d[got] == 64 && got < 2)) {
        bad_char = file_offset_ + pos_;
        return false;
      }
      ++pos_;
      ++got;
    }
    // A digit after padding, as in "AB=C", is refused. pos_ has already moved past that digit,
    // hence the 1 taken off.
    if (d[2] == 64 && d[3] != 64) {
      bad_char = file_offset_ + pos_ - 1;
      return false;
    }
    // Four digits of 6 bits make 24 bits, which are three bytes. "AQID" has the digits 0, 16, 8,
    // 3, which give 0x010203 and so the bytes 1, 2, 3.
    const std::uint32_t v = (static_cast<std::uint32_t>(d[0]) << 18) | (static_cast<std::uint32_t>(d[1]) << 12) |
                            (static_cast<std::uint32_t>(d[2] & 63) << 6) | static_cast<std::uint32_t>(d[3] & 63);
    pending_[0] = static_cast<unsigned char>(v >> 16);
    pending_[1] = static_cast<unsigned char>(v >> 8);
    pending_[2] = static_cast<unsigned char>(v);
    // "xx==" holds one byte and "xxx=" two; the bytes beyond that come from masked padding and are
    // not given out.
    pending_n_ = d[2] == 64 ? 1 : d[3] == 64 ? 2 : 3;
    pending_at_ = 0;
    return true;
  }

  const unsigned char* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool base64_;
  std::size_t file_offset_;
  unsigned char pending_[3] = {0, 0, 0};
  std::size_t pending_n_ = 0, pending_at_ = 0;
};

// Turns the bytes of each value round in place. One-byte types have no byte order and are left
// alone.
void swap_values(unsigned char* p, std::size_t bytes, int size) {
  if (size == 1) return;
  for (std::size_t i = 0; i + static_cast<std::size_t>(size) <= bytes; i += static_cast<std::size_t>(size))
    std::reverse(p + i, p + i + size);
}

// Reads the data of one "binary" or "appended" array: the counts before it, then the bytes,
// unpacked if the file is compressed and turned to this machine's order at the end. Sizes are
// checked before the output grows. An `expected` of UINT64_MAX means that any number of values
// will do.
void Reader::read_block(Source& src, const Element& e, const std::string& name, VtkType type, std::uint64_t expected,
                        VtkArray& out) {
  const std::string line = std::to_string(e.line);
  const int size = VtkTypeSize(type);
  auto header = [&](std::uint64_t* v) {
    unsigned char b[8] = {0};
    if (!src.read(b, static_cast<std::size_t>(header_size_))) {
      if (src.bad_char != SIZE_MAX) refuse(kMsgVtkBadBase64, {name, line, std::to_string(src.bad_char)});
      refuse(kMsgVtkBeyondData, {name, line, std::to_string(header_size_), std::to_string(src.available())});
    }
    // After this the lowest byte comes first in either case. The loop below builds the number from
    // the highest byte down: 00 00 01 10 in a big-endian file becomes 10 01 00 00 and gives 272.
    if (big_endian_) std::reverse(b, b + header_size_);
    *v = 0;
    for (int i = header_size_; i-- > 0;) *v = (*v << 8) | b[i];
  };
  auto fill = [&](unsigned char* to, std::uint64_t bytes) {
    if (!src.read(to, static_cast<std::size_t>(bytes))) {
      // A bad character and an early end both make read() return false, so the more exact message
      // is tried first.
      if (src.bad_char != SIZE_MAX) refuse(kMsgVtkBadBase64, {name, line, std::to_string(src.bad_char)});
      refuse(kMsgVtkBeyondData, {name, line, std::to_string(bytes), std::to_string(src.available())});
    }
  };
  // Must run before the output is resized: it makes sure that the bytes form whole values, that
  // their number is the expected one, and that they fit the memory budget.
  auto check_total = [&](std::uint64_t bytes) {
    if (bytes % static_cast<std::uint64_t>(size) != 0 ||
        (expected != UINT64_MAX && bytes / static_cast<std::uint64_t>(size) != expected))
      refuse(kMsgVtkValueCount, {name, line, std::to_string(bytes / static_cast<std::uint64_t>(size)),
                                 std::to_string(expected)});
    if (bytes > quandor::sys::memory_budget()) refuse(kMsgVtkTooLarge, {quandor::sys::memory_budget_refusal(bytes)});
  };
  if (!compressed_) {
    std::uint64_t bytes = 0;
    header(&bytes);
    if (bytes > src.available())
      refuse(kMsgVtkBeyondData, {name, line, std::to_string(bytes), std::to_string(src.available())});
    check_total(bytes);
    out.bytes.resize(static_cast<std::size_t>(bytes));
    fill(out.bytes.data(), bytes);
  } else {
#ifdef QUANDOR_HAVE_ZLIB
    // A compressed array starts with the number of blocks, the unpacked size of a block, and the
    // unpacked size of the last one if that is smaller. Then follow the packed size of every block
    // and the blocks themselves.
    std::uint64_t blocks = 0, block_size = 0, last_size = 0;
    header(&blocks);
    header(&block_size);
    header(&last_size);
    if (blocks > src.available() / static_cast<std::uint64_t>(header_size_))
      refuse(kMsgVtkBeyondData, {name, line, std::to_string(blocks * header_size_), std::to_string(src.available())});
    // The number of blocks was just held against the bytes left, as each needs a size word of its
    // own, so this vector cannot outgrow the file.
    std::vector<std::uint64_t> sizes(static_cast<std::size_t>(blocks));
    std::uint64_t packed = 0;
    for (std::uint64_t& s : sizes) {
      header(&s);
      // Each size is also checked by itself, since one huge size could make the sum wrap round.
      if (s > src.available()) refuse(kMsgVtkBeyondData, {name, line, std::to_string(s), std::to_string(src.available())});
      packed += s;
    }
    if (packed > src.available())
      refuse(kMsgVtkBeyondData, {name, line, std::to_string(packed), std::to_string(src.available())});
    std::uint64_t total = 0;
    if (blocks > 0) {
      // A last size of 0 means that the last block is a full one. With 3 blocks of 32768 and a
      // last size of 1000 the total is 2 * 32768 + 1000 = 66536.
      const std::uint64_t last = last_size ? last_size : block_size;
      // The division tests beforehand whether the product below would overflow; the addition gets
      // its own test after it.
      if (last > block_size || (blocks - 1 > 0 && block_size > UINT64_MAX / (blocks - 1)))
        refuse(kMsgVtkBadCompressed, {name, line});
      total = (blocks - 1) * block_size;
      if (total > UINT64_MAX - last) refuse(kMsgVtkBadCompressed, {name, line});
      total += last;
    }
    // What the blocks can unpack to at most.
    if (total / kInflateRatio > packed + blocks * 16)
      refuse(kMsgVtkBeyondData, {name, line, std::to_string(total), std::to_string(packed * kInflateRatio)});
    // Here the total has passed the test against what deflate can reach, so a small file cannot
    // ask for an output out of all proportion to it.
    check_total(total);
    out.bytes.resize(static_cast<std::size_t>(total));
    std::vector<unsigned char> in;
    std::uint64_t at = 0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
      // For the last block this is what remains of the total, which is the last size worked out
      // above.
      const std::uint64_t want = b + 1 == blocks ? total - at : block_size;
      in.resize(static_cast<std::size_t>(sizes[static_cast<std::size_t>(b)]));
      fill(in.data(), in.size());
      uLongf made = static_cast<uLongf>(want);
      // zlib takes `made` as the room there is and sets it to the bytes it wrote. A block that
      // unpacks to fewer than declared is refused too, or a gap would remain in the output.
      if (uncompress(out.bytes.data() + at, &made, in.data(), static_cast<uLong>(in.size())) != Z_OK || made != want)
        refuse(kMsgVtkBadCompressed, {name, line});
      at += want;
    }
#else
    refuse(kMsgVtkCompressor, {"vtkZLibDataCompressor"});
#endif
  }
  // Comes last because the byte order belongs to the unpacked values; the counts were turned round
  // one by one in header().
  if (big_endian_) swap_values(out.bytes.data(), out.bytes.size(), size);
}

// Reads values written as text. n values need at least 2n - 1 characters, so a text of 5 such as
// "1 2 3" holds 3 at most, and an expected count above that is refused before any memory is
// reserved.
void Reader::ascii_values(const Element& e, const std::string& name, VtkType type, std::uint64_t expected,
                          VtkArray& out) {
  const std::string line = std::to_string(e.line);
  const char* s = reinterpret_cast<const char*>(p_ + e.text_begin);
  // An element closed with "/>" has a text_end of 0. Taking the larger of the two makes its text
  // empty instead of ending before it begins.
  const char* end = reinterpret_cast<const char*>(p_ + std::max(e.text_begin, e.text_end));
  const int size = VtkTypeSize(type);
  // Every value takes a character and a separator at least.
  const std::uint64_t most = (static_cast<std::uint64_t>(end - s) + 1) / 2;
  if (expected != UINT64_MAX && expected > most)
    refuse(kMsgVtkBeyondData, {name, line, std::to_string(expected * static_cast<std::uint64_t>(size)),
                               std::to_string(static_cast<std::uint64_t>(end - s))});
  // The expected count is already bounded by the length of the text, so the products here do not
  // overflow.
  if (expected != UINT64_MAX) {
    if (expected * static_cast<std::uint64_t>(size) > quandor::sys::memory_budget())
      refuse(kMsgVtkTooLarge, {quandor::sys::memory_budget_refusal(expected * static_cast<std::uint64_t>(size))});
    out.bytes.reserve(static_cast<std::size_t>(expected) * static_cast<std::size_t>(size));
  }
  std::uint64_t found = 0;
  // The C conversion functions need a terminated string, and the file's bytes have no terminator,
  // so each number is copied here first.
  char token[80];
  while (true) {
    while (s < end && std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (s >= end) break;
    std::size_t len = 0;
    while (s + len < end && !std::isspace(static_cast<unsigned char>(s[len]))) ++len;
    if (len >= sizeof token) refuse(kMsgVtkBadNumber, {name, line, std::string(s, 40) + "..."});
    std::memcpy(token, s, len);
    token[len] = '\0';
    s += len;
    // Surplus values are counted but not converted or stored, so the message below can say how
    // many the file has.
    if (expected != UINT64_MAX && found >= expected) {
      ++found;
      continue;
    }
    char* stop = nullptr;
    errno = 0;
    unsigned char bytes[8];
    const bool is_float = type == VtkType::kFloat32 || type == VtkType::kFloat64;
    if (is_float) {
      const double v = std::strtod(token, &stop);
      if (type == VtkType::kFloat32) {
        const float f = static_cast<float>(v);
        std::memcpy(bytes, &f, 4);
      } else {
        std::memcpy(bytes, &v, 8);
      }
    } else if (type == VtkType::kUInt64) {
      const unsigned long long v = token[0] == '-' ? 0 : std::strtoull(token, &stop, 10);
      // strtoull accepts "-1" and wraps it to the largest value. Leaving `stop` on the minus sign
      // makes the test below refuse it.
      if (token[0] == '-') stop = token;
      std::memcpy(bytes, &v, 8);
    } else {
      const long long v = std::strtoll(token, &stop, 10);
      // Both tables are indexed by the VtkType value and must follow the order of that enum. They
      // end at kInt64, as the UInt64 and float types are handled in the branches above.
      static const long long kLow[] = {INT8_MIN, 0, INT16_MIN, 0, INT32_MIN, 0, INT64_MIN};
      static const long long kHigh[] = {INT8_MAX, UINT8_MAX, INT16_MAX, UINT16_MAX, INT32_MAX, UINT32_MAX, INT64_MAX};
      const int t = static_cast<int>(type);
      if (v < kLow[t] || v > kHigh[t]) errno = ERANGE;
      const std::int64_t w = v;
      std::memcpy(bytes, &w, 8);  // the low bytes hold the value on a little-endian machine
    }
    // Refuses leftover characters, such as the ".5" of "1.5" in a whole-number array, and values
    // outside the type's range. For float types ERANGE is passed over, since strtod may also set
    // it for a number that is merely very small.
    if (!stop || *stop || (errno == ERANGE && !is_float)) refuse(kMsgVtkBadNumber, {name, line, token});
    out.bytes.insert(out.bytes.end(), bytes, bytes + size);
    ++found;
  }
  if (expected != UINT64_MAX && found != expected)
    refuse(kMsgVtkValueCount, {name, line, std::to_string(found), std::to_string(expected)});
}

// Decodes one DataArray of any format. With `expected_components` set, `expected_values` counts
// single values and the component number must match. With 0 it counts tuples, and the file chooses
// the number of components.
VtkArray Reader::array(const Element& e, std::uint64_t expected_values, std::uint64_t expected_components) {
  VtkArray out;
  const std::string line = std::to_string(e.line);
  if (const std::string* n = e.attribute("Name")) out.name = *n;
  const std::string* type_word = e.attribute("type");
  if (!type_word || !VtkTypeFromName(*type_word, &out.type))
    refuse(kMsgVtkUnknownType, {out.name, line, type_word ? *type_word : std::string()});
  const std::int64_t components = integers(e, "NumberOfComponents", 1, false, 1)[0];
  if (components < 1 || components > kMaxComponents)
    refuse(kMsgVtkBadAttribute, {line, "NumberOfComponents", std::to_string(components)});
  out.components = static_cast<int>(components);
  if (expected_components && static_cast<std::uint64_t>(components) != expected_components)
    refuse(kMsgVtkBadAttribute, {line, "NumberOfComponents", std::to_string(components)});
  // Point data: as many tuples as points.
  std::uint64_t expected = expected_values;
  if (expected != UINT64_MAX && !expected_components) {
    if (expected > UINT64_MAX / static_cast<std::uint64_t>(components))
      refuse(kMsgVtkTooLarge, {quandor::sys::memory_budget_refusal(UINT64_MAX)});
    // Tuples become values: 100 points with 3 components make 300.
    expected *= static_cast<std::uint64_t>(components);
  }
  // This attribute is optional, but when present it must agree with the count that is needed.
  if (e.attribute("NumberOfTuples")) {
    const std::uint64_t tuples = count_attribute(e, "NumberOfTuples");
    if (expected != UINT64_MAX && tuples != expected / static_cast<std::uint64_t>(components))
      refuse(kMsgVtkValueCount, {out.name, line, std::to_string(tuples), std::to_string(expected / static_cast<std::uint64_t>(components))});
  }
  const std::string* format = e.attribute("format");
  const std::string fmt = format ? *format : std::string("ascii");
  if (fmt == "ascii") {
    ascii_values(e, out.name, out.type, expected, out);
  } else if (fmt == "binary") {
    // The larger of the two, because an element closed with "/>" has no text_end.
    const std::size_t end = std::max(e.text_begin, e.text_end);
    Source src(p_ + e.text_begin, end - e.text_begin, true, e.text_begin);
    read_block(src, e, out.name, out.type, expected, out);
  } else if (fmt == "appended") {
    const std::int64_t offset = integers(e, "offset", 1, true, 0)[0];
    const std::uint64_t length = has_appended_ ? appended_end_ - appended_begin_ : 0;
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= length)
      refuse(kMsgVtkAppendedPastEnd, {out.name, line, std::to_string(offset), std::to_string(length)});
    // The source runs to the end of the whole block, not to the next array; the array's own count
    // says where it stops.
    const std::size_t at = appended_begin_ + static_cast<std::size_t>(offset);
    Source src(p_ + at, appended_end_ - at, appended_base64_, at);
    read_block(src, e, out.name, out.type, expected, out);
  } else {
    refuse(kMsgVtkBadAttribute, {line, "format", fmt});
  }
  return out;
}

// Reads indices of any number type as Int64. A value that is no whole number in range comes out as
// -1, which the callers' checks on offsets, types and point indices then refuse.
std::vector<std::int64_t> Reader::id_array(const Element& e, std::uint64_t expected_values) {
  const VtkArray a = array(e, expected_values, 1);
  std::vector<std::int64_t> out(static_cast<std::size_t>(a.values()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = VtkArrayInteger(a, i);
  return out;
}

std::vector<double> Reader::points(const Element& piece, std::uint64_t count) {
  // A missing Points element gives the empty one, which has no DataArray and so ends in the
  // refusal below.
  const Element& pts = child(piece, "Points", false);
  const Element* da = nullptr;
  for (const std::size_t c : pts.children)
    if (elements_[c].name == "DataArray") {
      da = &elements_[c];
      break;
    }
  // A piece without points makes no dataset.
  if (!da || count == 0) refuse(kMsgVtkNoPoints, {std::to_string(piece.line)});
  if (count > UINT64_MAX / 3) refuse(kMsgVtkTooLarge, {quandor::sys::memory_budget_refusal(UINT64_MAX)});
  // Three components are demanded, so the values come as x, y, z of each point; they are widened
  // to double whatever type the file uses.
  const VtkArray a = array(*da, 3 * count, 3);
  std::vector<double> out(static_cast<std::size_t>(3 * count));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = VtkArrayValue(a, i);
  return out;
}

// Reads the arrays given at the points, each with one tuple per point. The Scalars and Normals
// attributes name the active arrays, and the array with that name gets the role.
void Reader::point_data(const Element& piece, std::uint64_t count, VtkData& out) {
  const Element& pd = child(piece, "PointData", false);
  const std::string* scalars = pd.attribute("Scalars");
  const std::string* normals = pd.attribute("Normals");
  for (const std::size_t c : pd.children) {
    if (elements_[c].name != "DataArray") continue;  // string arrays ("Array") carry no field
    VtkArray a = array(elements_[c], count, 0);
    if (scalars && a.name == *scalars) a.role = "Scalars";
    if (normals && a.name == *normals) a.role = "Normals";
    out.point_data.push_back(std::move(a));
  }
}

// Goes from the general to the particular: the tree, the form, the encoding flags, the single
// piece, then its arrays. `out` is filled as it goes, so a refusal halfway leaves it partly filled
// for the caller to clear.
void Reader::read(VtkData& out) {
  if (n_ == 0) refuse(kMsgVtkEmpty, {});
  parse();
  const Element& root = elements_.front();
  if (root.name != "VTKFile") refuse(kMsgVtkUnknownForm, {root.name});
  const std::string* type = root.attribute("type");
  const std::string form = type ? *type : std::string();
  if (form == "ImageData") out.form = VtkForm::kImageData;
  else if (form == "StructuredGrid") out.form = VtkForm::kStructuredGrid;
  else if (form == "PolyData") out.form = VtkForm::kPolyData;
  else if (form == "UnstructuredGrid") out.form = VtkForm::kUnstructuredGrid;
  else refuse(kMsgVtkUnknownForm, {form});
  // The three attributes that follow decide how arrays are decoded, so they must be read before
  // the first of them.
  const std::string line = std::to_string(root.line);
  if (const std::string* order = root.attribute("byte_order")) {
    if (*order == "BigEndian") big_endian_ = true;
    else if (*order != "LittleEndian") refuse(kMsgVtkBadAttribute, {line, "byte_order", *order});
  }
  if (const std::string* header = root.attribute("header_type")) {
    if (*header == "UInt64") header_size_ = 8;
    else if (*header != "UInt32") refuse(kMsgVtkBadAttribute, {line, "header_type", *header});
  }
  if (const std::string* compressor = root.attribute("compressor")) {
    if (*compressor == "vtkZLibDataCompressor") compressed_ = true;
    else if (!compressor->empty()) refuse(kMsgVtkCompressor, {*compressor});
  }
  // The root's type word is also the name of the element that holds the content, as in ImageData
  // inside a file of type ImageData.
  const Element& body = child(root, form, true);
  std::size_t pieces = 0;
  const Element* piece = nullptr;
  for (const std::size_t c : body.children)
    if (elements_[c].name == "Piece") {
      ++pieces;
      if (!piece) piece = &elements_[c];
    }
  // Exactly one piece is accepted. Several are not joined, and none at all is refused as well.
  if (pieces != 1) refuse(kMsgVtkPieces, {std::to_string(pieces)});

  switch (out.form) {
    case VtkForm::kImageData: {
      static const double kZero[3] = {0, 0, 0}, kOne[3] = {1, 1, 1};
      static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      // The extent is that of the piece, not of the element around it. It has to be stored first,
      // because the point count asked for below follows from it.
      extent(*piece, "Extent", out.extent);
      const std::vector<double> origin = reals(body, "Origin", 3, kZero);
      const std::vector<double> spacing = reals(body, "Spacing", 3, kOne);
      const std::vector<double> direction = reals(body, "Direction", 9, kIdentity);
      std::copy(origin.begin(), origin.end(), out.origin);
      std::copy(spacing.begin(), spacing.end(), out.spacing);
      std::copy(direction.begin(), direction.end(), out.direction);
      point_data(*piece, out.point_count(), out);
      break;
    }
    case VtkForm::kStructuredGrid:
      extent(*piece, "Extent", out.extent);
      out.points = points(*piece, out.point_count());
      point_data(*piece, out.point_count(), out);
      break;
    case VtkForm::kPolyData: {
      const std::uint64_t count = count_attribute(*piece, "NumberOfPoints");
      out.points = points(*piece, count);
      point_data(*piece, count, out);
      // Vertices, lines and polygons, where the file has them.
      const std::pair<const char*, VtkCells*> kinds[] = {{"Verts", &out.verts}, {"Lines", &out.lines}, {"Polys", &out.polys}};
      // In the same order as `kinds`, since both are read with the same index.
      const char* counts[] = {"NumberOfVerts", "NumberOfLines", "NumberOfPolys"};
      for (int k = 0; k < 3; ++k) {
        const std::uint64_t cells = count_attribute(*piece, counts[k]);
        // The element is demanded only when the piece declares cells of this kind.
        const Element& el = child(*piece, kinds[k].first, cells > 0);
        if (cells == 0) continue;
        const Element* conn = nullptr;
        const Element* offs = nullptr;
        for (const std::size_t c : el.children) {
          const std::string* n = elements_[c].attribute("Name");
          if (n && *n == "connectivity") conn = &elements_[c];
          if (n && *n == "offsets") offs = &elements_[c];
        }
        if (!conn || !offs) refuse(kMsgVtkTruncated, {kinds[k].first});
        kinds[k].second->offsets = id_array(*offs, cells);
        std::int64_t last = 0;
        for (const std::int64_t o : kinds[k].second->offsets) {
          // Offsets may repeat but not fall, starting from 0, which also refuses a negative one.
          // The last one is the length of the connectivity: ends at 3 and 7 are a triangle and a
          // quadrilateral with 7 indices in all.
          if (o < last) refuse(kMsgVtkBadCell, {"", std::to_string(o), std::to_string(count)});
          last = o;
        }
        kinds[k].second->connectivity = id_array(*conn, static_cast<std::uint64_t>(last));
        // Code that follows these indices into the points can then rely on each lying between 0
        // and count - 1.
        for (const std::int64_t q : kinds[k].second->connectivity)
          if (q < 0 || static_cast<std::uint64_t>(q) >= count)
            refuse(kMsgVtkBadCell, {"", std::to_string(q), std::to_string(count)});
      }
      break;
    }
    case VtkForm::kUnstructuredGrid: {
      const std::uint64_t count = count_attribute(*piece, "NumberOfPoints");
      const std::uint64_t cells = count_attribute(*piece, "NumberOfCells");
      out.points = points(*piece, count);
      point_data(*piece, count, out);
      // A piece without cells is accepted here and gives a dataset of points alone.
      const Element& el = child(*piece, "Cells", cells > 0);
      if (cells > 0) {
        const Element* conn = nullptr;
        const Element* offs = nullptr;
        const Element* types = nullptr;
        for (const std::size_t c : el.children) {
          const std::string* n = elements_[c].attribute("Name");
          if (n && *n == "connectivity") conn = &elements_[c];
          if (n && *n == "offsets") offs = &elements_[c];
          if (n && *n == "types") types = &elements_[c];
        }
        if (!conn || !offs || !types) refuse(kMsgVtkTruncated, {"Cells"});
        const std::vector<std::int64_t> t = id_array(*types, cells);
        out.cell_types.resize(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
          // Compared as Int64, before the value is narrowed to a byte: 266 would otherwise turn
          // into 10 and pass for a tetrahedron.
          if (t[i] != kVtkTetrahedron) refuse(kMsgVtkCellType, {std::to_string(t[i]), std::to_string(i)});
          out.cell_types[i] = static_cast<std::uint8_t>(t[i]);
        }
        out.cells.offsets = id_array(*offs, cells);
        // Tetrahedra only: every cell ends four indices after the one before.
        for (std::size_t i = 0; i < out.cells.offsets.size(); ++i)
          if (out.cells.offsets[i] != 4 * static_cast<std::int64_t>(i + 1))
            refuse(kMsgVtkBadCell, {std::to_string(i), std::to_string(out.cells.offsets[i]), std::to_string(count)});
        // Four indices per cell, as the offsets have just confirmed. Two arrays of `cells` values
        // have been read by now, so the count is known to be backed by data.
        out.cells.connectivity = id_array(*conn, 4 * cells);
        for (std::size_t i = 0; i < out.cells.connectivity.size(); ++i) {
          const std::int64_t q = out.cells.connectivity[i];
          // Index i belongs to cell i / 4, so a bad index at place 9 is reported for cell 2.
          if (q < 0 || static_cast<std::uint64_t>(q) >= count)
            refuse(kMsgVtkBadCell, {std::to_string(i / 4), std::to_string(q), std::to_string(count)});
        }
      }
      break;
    }
  }
}

}  // namespace

// The entry where refusals end: whatever read() throws as a Refusal becomes the returned status.
// `out` is cleared before the read and again after a failure, since the reader fills it step by
// step.
VtkStatus VtkReadBytes(const unsigned char* data, std::size_t size, const std::string& path, VtkData& out) {
  out = VtkData{};
  try {
    Reader reader(data, size, path);
    reader.read(out);
  } catch (const Refusal& r) {
    out = VtkData{};
    return r.status;
  } catch (const std::bad_alloc&) {
    out = VtkData{};
    return VtkMakeStatus(kStatusNoMemory, {});
  }
  return VtkMakeStatus(kStatusSuccess, {path});
}

// Loads the whole file and passes it on. The bytes stay alive until the decoding is done, as the
// reader works on them in place.
VtkStatus VtkReadFile(const std::string& path, VtkData& out) {
  out = VtkData{};
  const std::int64_t size = quandor::sys::regular_file_size(path.c_str());
  if (size < 0) return VtkMakeStatus(kMsgExchangeNotOpened, {path});
  // Tested before the buffer is allocated, so a file beyond the budget gets a message of its own.
  if (static_cast<std::uint64_t>(size) > quandor::sys::memory_budget())
    return VtkMakeStatus(kMsgVtkTooLarge, {path, quandor::sys::memory_budget_refusal(static_cast<std::uint64_t>(size))});
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return VtkMakeStatus(kStatusNoMemory, {});
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return VtkMakeStatus(kMsgExchangeNotOpened, {path});
  // An empty vector may have a null data pointer, so nothing is read into it. The empty file goes
  // on to VtkReadBytes, which refuses it with the message for empty files.
  const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // Fewer bytes than the size promised, through a read error or a file that shrank meanwhile, are
  // refused and not parsed in part.
  if (got != bytes.size()) return VtkMakeStatus(kMsgExchangeNotOpened, {path});
  return VtkReadBytes(bytes.data(), bytes.size(), path, out);
}
