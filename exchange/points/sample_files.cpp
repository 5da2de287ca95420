// Sample files of other programs: CSV, GSLIB and LAS (see sample_files.h).
#include "exchange/points/sample_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string_view>

#include "exchange/points/number_text.h"
#include "model/status.h"
#include "model/sample_source.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"
#include "platform/sys/memory.h"

namespace fail = quandor::sys::fail;
using quandor::exchange::RoundsToFiniteFloat;
using quandor::exchange::scan_real;
using quandor::exchange::ValueFitsFloat;

namespace {

// Texts of the LAS location a well lacks (%3 of kStatusLasNoLocation).
constexpr int kTextLasNoXY = 28672;
constexpr int kTextLasNoReference = 28673;
constexpr int kTextLasNoXYReference = 28674;
// How much of a file the form is told from.
constexpr std::size_t kDetectBytes = 64 * 1024;
// What a message quotes of a field.
constexpr std::size_t kQuotedBytes = 40;

int refuse(std::string* message, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Returns the code it is given, so that a refusal is a single return statement. Without a message
// the text is dropped and the code alone tells the caller; no message box is shown from here.
int refuse(std::string* message, int code, const char* format, ...) {
  if (!message) return code;
  va_list args;
  va_start(args, format);
  *message = quandor::status::vformat_message(code, format, args);
  va_end(args);
  return code;
}

// Returns a view into the same text, so nothing is copied and the result lives no longer than its
// source. Blanks, tabs and carriage returns go; a line feed stays.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string quote_text(std::string_view s) { return CutName(std::string(s), kQuotedBytes); }

std::string upper(std::string_view s) {
  std::string u(s);
  // toupper is undefined for negative values, which a plain char may have for bytes from 0x80 on,
  // so each byte goes through unsigned char.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The whole number written in `s` (blanks around it allowed); false for
// anything else, also for an empty text.
bool whole_number(std::string_view s, double& v, bool decimal_comma = false) {
  // Here "whole" means that the entire text is one number, not that it is an integer: 1.5 is
  // accepted. The test is that the scan ends exactly at the end of the trimmed text.
  s = trim(s);
  if (s.empty()) return false;
  char buffer[128];
  // The comma is taken as the decimal sign just when the text has no dot: "3,25" is scanned as
  // "3.25", while "1.234,5" is scanned as written. A text of 128 bytes or more doesn't fit the
  // buffer and is scanned as written too.
  if (decimal_comma && s.size() < sizeof buffer && s.find(',') != std::string_view::npos &&
      s.find('.') == std::string_view::npos) {
    std::memcpy(buffer, s.data(), s.size());
    std::replace(buffer, buffer + s.size(), ',', '.');
    return scan_real(buffer, buffer + s.size(), v) == buffer + s.size();
  }
  return scan_real(s.data(), s.data() + s.size(), v) == s.data() + s.size();
}

// The whole file, for a reader: a regular file no larger than the memory
// budget. A UTF-8 byte-order mark is dropped.
int read_whole(const char* path, std::string& text) {
  text.clear();
  std::int64_t size = -1;
  std::FILE* f = path && *path ? quandor::sys::open_regular_file(path, &size) : nullptr;
  if (!f) return kStatusPointFileNotOpened;
  int code = kStatusSuccess;
  // The size is compared with the budget before anything is allocated, so a huge file costs no
  // memory. A size still below 0 means it could not be told, and counts as a file not opened.
  if (size < 0 || static_cast<std::uint64_t>(size) > quandor::sys::memory_budget()) {
    code = size < 0 ? int{kStatusPointFileNotOpened} : int{kStatusNoMemory};
  } else {
    try {
      // Lets a forced allocation failure take the same path as a real one.
      if (fail::alloc_fails()) throw std::bad_alloc();
      text.resize(static_cast<std::size_t>(size));
      // io_allowed can set a limit below the file's size. The test further down then treats the
      // short read as an error, while a short read without a limit and without a stream error is
      // accepted as a file that shrank.
      const std::size_t allowed = fail::io_allowed(fail::kRead, text.size());
      const std::size_t got = allowed ? std::fread(text.data(), 1, allowed, f) : 0;
      fail::io_got(fail::kRead, allowed, got);
      // A file that shrank since its size was taken is read as it is now.
      if (got < text.size() && (allowed < text.size() || std::ferror(f))) code = kStatusPointFileNotOpened;
      text.resize(got);
    } catch (const std::bad_alloc&) {
      code = kStatusNoMemory;
    }
  }
  std::fclose(f);
  if (code != kStatusSuccess) {
    // A text read in part is dropped, so a caller never parses half a file.
    text.clear();
    return code;
  }
  // Left in place, the three bytes would become part of the first column name, or hide the first
  // character that DetectSampleForm and the parsers test.
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.erase(0, 3);
  return kStatusSuccess;
}

// The first byte that no text holds (a control character other than the
// white-space ones, or DEL): its line (from 1) and value; 0 when all is text.
std::int64_t not_text_line(std::string_view text, unsigned* byte) {
  std::int64_t line = 1;
  for (unsigned char c : text) {
    if (c == '\n') {
      ++line;
      continue;
    }
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\v' && c != '\f') || c == 0x7f) {
      *byte = c;
      return line;
    }
  }
  return 0;
}

// Lines count from 1, so a line of 0 is free to mean that the text has no such byte. The message
// names the line and the byte's value.
int refuse_binary(std::string_view text, const char* path, std::string* message) {
  unsigned byte = 0;
  const std::int64_t line = not_text_line(text, &byte);
  if (line == 0) return kStatusSuccess;
  return refuse(message, kStatusSampleNotText, "%s%lld%u", path, static_cast<long long>(line), byte);
}

// Splits text into lines (without their line ends), numbered from 1.
class Lines {
 public:
  // Holds a view, so the text must outlive the object and stay unchanged. A copy carries the
  // position and the line count with it, which open_table uses to hand the remaining lines to
  // GslibRows.
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    // A line feed at the very end opens no further line: "a\nb\n" gives two lines. An empty line
    // in the middle is given as an empty view and counted.
    if (pos_ >= text_.size()) return false;
    const std::size_t nl = text_.find('\n', pos_);
    const std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    ++number_;
    return true;
  }
  // The number of the line last given by next, so 0 before the first call. After the last line it
  // is the number of lines in the text.
  std::int64_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::int64_t number_ = 0;
};

// White-space separated words of a line.
void split_words(std::string_view line, std::vector<std::string_view>& words) {
  // The words are views into the line and hold no copies. The vector is emptied first, so callers
  // can use one vector again for line after line.
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && quandor::exchange::is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !quandor::exchange::is_space(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
}

// ---- CSV -------------------------------------------------------------------

// The separator of a CSV file: of comma, semicolon and tab the one its first
// record holds most of outside quotes (a comma on a tie).
char csv_separator(std::string_view text) {
  std::size_t counts[3] = {0, 0, 0};
  bool in_quotes = false;
  for (char c : text) {
    // A doubled quote inside a quoted field turns the flag off and on again, so it needs no case
    // of its own. Separators and line feeds between quotes are skipped, and the count ends at the
    // first line feed outside them.
    if (c == '"') in_quotes = !in_quotes;
    if (in_quotes) continue;
    if (c == '\n') break;
    if (c == ',') ++counts[0];
    if (c == ';') ++counts[1];
    if (c == '\t') ++counts[2];
  }
  // A tie between semicolon and tab goes to the semicolon. For "x;y;1,5" the counts are 2
  // semicolons and 1 comma, so the semicolon is chosen; with no separator at all the comma is.
  if (counts[1] > counts[0] && counts[1] >= counts[2]) return ';';
  if (counts[2] > counts[0] && counts[2] > counts[1]) return '\t';
  return ',';
}

// Reads RFC 4180 records: fields between separators, a field in double
// quotes may hold separators, line ends and doubled quotes. Text after a
// closing quote joins the field (as Python's csv module reads it). Rows of
// empty fields only (blank lines) are passed over.
class CsvRecords {
 public:
  // Keeps pointers into the text, which must outlive the reader and not be changed while rows are
  // read.
  CsvRecords(std::string_view text, char separator) : p_(text.data()), end_(text.data() + text.size()), sep_(separator) {}
  // 1 a record, 0 the end, -1 a quoted field that the file ends in
  // (open_line: where it began).
  int next(std::vector<std::string>& fields, std::int64_t& record_line, std::int64_t& open_line) {
    for (;;) {
      // The end is reported only where a record would start, so a last record without a line feed
      // is still returned.
      if (p_ >= end_) return 0;
      // Taken at the start of the record, because a quoted field with line feeds moves line_ on
      // before the record is complete.
      record_line = line_;
      std::size_t n = 0;
      bool any = false;
      for (;;) {
        // The strings of the row before are filled again, which saves allocations. The resize
        // after the loop cuts off what a longer row left behind.
        if (n == fields.size()) fields.emplace_back();
        std::string& f = fields[n++];
        f.clear();
        // Blanks before an opening quote belong to no field.
        const char* q = p_;
        while (q < end_ && (*q == ' ' || (*q == '\t' && sep_ != '\t'))) ++q;
        // The blanks passed over are dropped just when a quote follows. Otherwise p_ has not moved
        // and they stay part of the field. A tab that is the separator is not passed over, as it
        // ends an empty field.
        if (q < end_ && *q == '"') {
          p_ = q + 1;
          const std::int64_t started = line_;
          for (;;) {
            if (p_ >= end_) {
              open_line = started;
              return -1;
            }
            const char c = *p_++;
            if (c == '"') {
              // Two quotes in a row stand for one and the field goes on: "a ""b""" in quotes gives
              // a "b". A single quote closes the field.
              if (p_ < end_ && *p_ == '"') {
                f.push_back('"');
                ++p_;
                continue;
              }
              break;
            }
            // Line feeds inside quotes belong to the field but still count, so that later messages
            // name the right line of the file.
            if (c == '\n') ++line_;
            f.push_back(c);
          }
        }
        // Runs for plain fields and also after a closing quote, so "ab"c gives abc.
        const char* start = p_;
        while (p_ < end_ && *p_ != sep_ && *p_ != '\n') ++p_;
        f.append(start, static_cast<std::size_t>(p_ - start));
        // Done only in the last field of a record, where the carriage return belongs to the line
        // end. Before a separator it is kept.
        if ((p_ >= end_ || *p_ == '\n') && !f.empty() && f.back() == '\r') f.pop_back();
        if (!trim(f).empty()) any = true;
        if (p_ < end_ && *p_ == sep_) {
          // Going round again after a separator makes a field even when nothing follows: "1,2,"
          // gives three fields, the last one empty.
          ++p_;
          continue;
        }
        if (p_ < end_) {
          ++p_;
          ++line_;
        }
        break;
      }
      fields.resize(n);
      // A row without content starts the outer loop again, which takes a new record_line, so the
      // line reported is that of the row returned.
      if (any) return 1;
    }
  }

 private:
  const char* p_;
  const char* end_;
  char sep_;
  std::int64_t line_ = 1;
};

// ---- tables: CSV and GSLIB ---------------------------------------------------

// A table's rows, one at a time, with their line numbers.
class TableRows {
 public:
  // open_table hands the rows out as a pointer to this base class, so deleting them needs a
  // virtual destructor.
  virtual ~TableRows() = default;
  // 1 a row, 0 the end; negative: refused (the text in *message).
  virtual int next(std::vector<std::string>& fields, std::int64_t& line, std::string* message) = 0;
};

// What open_table learns before the first data row. Only GSLIB fills the title; the separator is
// set for CSV and stays a blank for GSLIB. There is one name per column, and rows are later
// checked against that number.
struct TableHead {
  std::vector<std::string> names;
  std::string title;
  char separator = ' ';
  // A first CSV row of numbers only is data: it is given back first.
  bool first_row_is_data = false;
  // Opening the table has already taken this row from the records, which cannot go back, so it is
  // kept here for the caller to use before the first call of next.
  std::vector<std::string> first_row;
  std::int64_t first_row_line = 0;
};

class CsvRows : public TableRows {
 public:
  // Keeps the path as a pointer for its message, so the caller's string must last as long as the
  // rows.
  CsvRows(std::string_view text, char sep, const char* path) : records_(text, sep), path_(path) {}
  int next(std::vector<std::string>& fields, std::int64_t& line, std::string* message) override {
    std::int64_t open = 0;
    const int r = records_.next(fields, line, open);
    if (r < 0) {
      refuse(message, kStatusSampleOpenQuote, "%s%lld", path_, static_cast<long long>(open));
      return -1;
    }
    return r;
  }

 private:
  CsvRecords records_;
  const char* path_;
};

class GslibRows : public TableRows {
 public:
  // Takes the lines at the place they have reached, just after the names, so line numbers still
  // count from the top of the file.
  GslibRows(Lines lines) : lines_(lines) {}
  int next(std::vector<std::string>& fields, std::int64_t& line, std::string*) override {
    std::string_view text;
    while (lines_.next(text)) {
      split_words(text, words_);
      // Blank lines are passed over before the line number is taken, so line is that of the row
      // returned.
      if (words_.empty()) continue;
      line = lines_.number();
      fields.resize(words_.size());
      for (std::size_t i = 0; i < words_.size(); ++i) fields[i].assign(words_[i]);
      return 1;
    }
    return 0;
  }

 private:
  Lines lines_;
  std::vector<std::string_view> words_;
};

// Reads a table file into `text` and opens it: its head (names) and its
// rows, which read from `text`.
int open_table(const char* path, SampleForm form, std::string& text, TableHead& head,
               std::unique_ptr<TableRows>& rows, std::string* message) {
  // The rows made here hold pointers or views into text. The caller must keep text unchanged for
  // as long as it uses the rows.
  head = TableHead();
  if (int code = read_whole(path, text); code != kStatusSuccess) return code;
  if (int code = refuse_binary(text, path, message); code != kStatusSuccess) return code;
  // The order of the lines is fixed: a title, the count n, n lines with one name each, then the
  // rows. An empty file is refused for its missing title line.
  if (form == SampleForm::kGslib) {
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line)) return refuse(message, kStatusSampleNoHeader, "%s", path);
    head.title.assign(trim(line));
    std::string_view count_line;
    if (!lines.next(count_line)) return refuse(message, kStatusGslibBadCount, "%s%s", path, "");
    std::vector<std::string_view> words;
    split_words(count_line, words);
    long long n = 0;
    // Just the first word of the line is the count, and the scan must use it up to its end.
    // Further words are ignored, so "3 10 20" means three columns.
    const char* end = words.empty() ? nullptr : words[0].data() + words[0].size();
    if (words.empty() || quandor::exchange::scan_int(words[0].data(), end, n) != end || n < 1)
      return refuse(message, kStatusGslibBadCount, "%s%s", path, quote_text(trim(count_line)).c_str());
    // Every name takes a line: a count beyond the lines left is a file cut short.
    for (long long i = 0; i < n; ++i) {
      // On failure lines.number() is the number of lines the file has, which the message sets
      // against the names promised. The loop ends with the text, however large n is.
      if (!lines.next(line))
        return refuse(message, kStatusGslibNamesCut, "%s%lld%lld", path, n, static_cast<long long>(lines.number()));
      std::string name(trim(line));
      // An empty name line still takes its place among the columns: the fourth becomes "column 4".
      if (name.empty()) name = "column " + std::to_string(i + 1);
      head.names.push_back(CutName(name, 100));
    }
    rows = std::make_unique<GslibRows>(lines);
    return kStatusSuccess;
  }
  head.separator = csv_separator(text);
  // The first record is read through the same object that is handed out below, so the rows go on
  // with the second record.
  auto csv = std::make_unique<CsvRows>(text, head.separator, path);
  std::vector<std::string> fields;
  std::int64_t line = 0;
  const int r = csv->next(fields, line, message);
  if (r < 0) return kStatusSampleOpenQuote;
  if (r == 0) return refuse(message, kStatusSampleNoHeader, "%s", path);
  // A first row of numbers only is data, its columns unnamed.
  bool numbers = true;
  for (const std::string& f : fields) {
    double v = 0;
    // An empty field is no number, so a first row with a gap counts as a header. The decimal comma
    // is tried with a semicolon separator only, the same rule read_table uses for the rows.
    numbers = numbers && whole_number(f, v, head.separator == ';');
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // For a row of numbers the name is left empty on purpose, so that the next line makes it
    // "column 1", "column 2" and so on.
    std::string name(numbers ? std::string_view() : trim(fields[i]));
    if (name.empty()) name = "column " + std::to_string(i + 1);
    head.names.push_back(CutName(name, 100));
  }
  if (numbers) {
    head.first_row_is_data = true;
    head.first_row = fields;
    head.first_row_line = line;
  }
  rows = std::move(csv);
  return kStatusSuccess;
}

bool names_one_of(const std::string& name, std::initializer_list<const char*> words) {
  // Only the name is put in upper case, so the words passed in must be in upper case already.
  const std::string u = upper(trim(name));
  for (const char* w : words)
    if (u == w) return true;
  return false;
}

std::string file_stem(const char* path) { return std::filesystem::path(path).stem().string(); }

std::string extension_of(const char* path) {
  // The extension comes with its dot, as ".CSV", which is how DetectSampleForm compares it.
  return upper(std::filesystem::path(path).extension().string());
}

// Keeps the box of the samples.
void widen_box(PointColumns& p, const double xyz[3]) {
  // Must be called before p.count is raised: at a count of 0 the first sample sets both ends of
  // each axis, and the zeros the box starts with would otherwise count as a sample.
  for (int a = 0; a < 3; ++a) {
    if (p.count == 0 || xyz[a] < p.box[2 * a]) p.box[2 * a] = xyz[a];
    if (p.count == 0 || xyz[a] > p.box[2 * a + 1]) p.box[2 * a + 1] = xyz[a];
  }
}

// A coordinate has a place (finite) that a point dataset keeps (a float).
bool coordinate_fits(double v) { return std::isfinite(v) && RoundsToFiniteFloat(v); }

// Opens the table, checks the chosen columns against its head, then goes through the rows once. A
// row is either added to the points in full, left out in full, or ends the reading with a refusal.
int read_table(const char* path, SampleForm form, const SampleChoice& choice, SampleSet& out, std::string* message) {
  out = SampleSet();
  std::string text;
  int code = kStatusSuccess;
  TableHead head;
  // Declared after text, so it is destroyed first and never outlives what it reads from.
  std::unique_ptr<TableRows> rows;
  if ((code = open_table(path, form, text, head, rows, message)) != kStatusSuccess) return code;
  const int columns = static_cast<int>(head.names.size());
  // The least a table needs is x, y, z and one value.
  if (columns < 4) return refuse(message, kStatusSampleTooFewColumns, "%s%d", path, columns);
  // The order matters below: entries 0 to 2 are the coordinates and entry i from 3 on is value
  // column i - 3. Column numbers count from 0 here and from 1 in messages and in source_columns.
  std::vector<int> wanted = {choice.x, choice.y, choice.z};
  wanted.insert(wanted.end(), choice.values.begin(), choice.values.end());
  for (int c : wanted)
    if (c < 0 || c >= columns) return refuse(message, kStatusSampleBadColumn, "%s%d", path, c + 1);
  if (choice.values.empty()) return refuse(message, kStatusSampleTooFewColumns, "%s%d", path, columns);
  const bool decimal_comma = form == SampleForm::kCsv && head.separator == ';';
  // A missing value applies to GSLIB alone. For CSV the choice is ignored and an empty field is
  // what marks a gap.
  const bool use_missing = form == SampleForm::kGslib && choice.use_missing;
  out.column_count = columns;
  for (int c : choice.values) {
    out.names.push_back(head.names[static_cast<std::size_t>(c)]);
    out.source_columns.push_back(c + 1);
  }
  PointColumns& p = out.points;
  p.values.resize(choice.values.size());
  std::vector<double> row_values(wanted.size());
  std::vector<std::string> fields;
  std::int64_t line = 0;
  bool first = head.first_row_is_data;
  for (;;) {
    if (first) {
      fields = head.first_row;
      line = head.first_row_line;
      first = false;
    } else {
      const int r = rows->next(fields, line, message);
      if (r < 0) return kStatusSampleOpenQuote;
      if (r == 0) break;
    }
    // Checked before any field is picked, because the chosen columns are used as indexes into the
    // row.
    if (static_cast<int>(fields.size()) != columns)
      return refuse(message, kStatusSampleFieldCount, "%s%lld%zu%d", path, static_cast<long long>(line), fields.size(),
                    columns);
    bool missing = false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const std::string& f = fields[static_cast<std::size_t>(wanted[i])];
      const std::string_view t = trim(f);
      // The loop goes on after a gap, so a later chosen field that is no number still refuses the
      // file.
      if (t.empty()) {
        missing = true;
        continue;
      }
      double v = 0;
      const int column = wanted[i] + 1;
      const char* name = head.names[static_cast<std::size_t>(wanted[i])].c_str();
      if (!whole_number(t, v, decimal_comma))
        return refuse(message, kStatusSampleBadNumber, "%s%lld%d%s%s", path, static_cast<long long>(line), column, name,
                      quote_text(t).c_str());
      // Compared as numbers, so a missing value of -999 also matches "-999.0". It comes before the
      // range test: a marker too large for a float leaves the row out and does not refuse the
      // file.
      if (use_missing && v == choice.missing) {
        missing = true;
        continue;
      }
      // The view is not terminated, and ValueFitsFloat is given the text as a C string, so a copy
      // is made.
      const std::string written(t);
      // The first three entries are coordinates and must be finite, since a sample needs a place.
      // Values are judged together with the text they were written as.
      if (i < 3 ? !coordinate_fits(v) : !ValueFitsFloat(v, written.c_str()))
        return refuse(message, kStatusSampleBadValue, "%s%lld%d%s%s", path, static_cast<long long>(line), column, name,
                      quote_text(t).c_str());
      row_values[i] = v;
    }
    // One gap among the chosen columns drops the whole row, which keeps the coordinates and each
    // value column at the same length. Gaps in other columns don't matter.
    if (missing) {
      ++out.left_out;
      continue;
    }
    widen_box(p, row_values.data());
    p.xyz.insert(p.xyz.end(), row_values.begin(), row_values.begin() + 3);
    for (std::size_t i = 3; i < wanted.size(); ++i) p.values[i - 3].push_back(row_values[i]);
    ++p.count;
  }
  // Tells a table whose rows were all left out, with their number, from one that has no rows.
  if (p.count == 0) {
    if (out.left_out > 0)
      return refuse(message, kStatusSampleAllMissing, "%s%lld", path, static_cast<long long>(out.left_out));
    return refuse(message, kStatusSampleNone, "%s", path);
  }
  // What reading the file again needs: the columns by number and by the
  // names the file gives them now.
  SampleSource& source = out.source;
  source.form = static_cast<int>(form);
  source.paths = {path};
  // Keeps the number from 0 with the name, which ReadSampleSource compares when it reads the file
  // again.
  const auto column = [&head](int c) { return SampleSourceColumn{c, head.names[static_cast<std::size_t>(c)]}; };
  source.x = column(choice.x), source.y = column(choice.y), source.z = column(choice.z);
  for (int c : choice.values) source.values.push_back(column(c));
  source.use_missing = use_missing;
  source.missing = use_missing ? choice.missing : 0.0;
  return kStatusSuccess;
}

// ---- LAS ---------------------------------------------------------------------

struct LasItem {
  std::string mnemonic;  // upper case
  std::string unit;
  std::string data;
  std::string description;
};

// The data member is a view into the file's text, so the text must outlive this struct. The items
// hold copies.
struct LasFile {
  double version = 2.0;
  bool wrapped = false;
  std::vector<LasItem> well, parameters;
  std::vector<LasItem> curves;  // as written
  bool has_data = false;
  std::int64_t data_line = 0;   // the line of ~A
  std::string_view data;        // what follows the ~A line
};

// "MNEM.UNIT  DATA : DESCRIPTION": the mnemonic up to the first dot, the
// unit from it to the first blank, the data up to the last colon.
bool las_item(std::string_view line, LasItem& item) {
  // "STRT.M 1670.0 : START DEPTH" gives the mnemonic STRT, the unit M, the data 1670.0 and the
  // description START DEPTH. A line without a dot, or with nothing before it, is no item.
  const std::size_t dot = line.find('.');
  if (dot == std::string_view::npos) return false;
  item.mnemonic = upper(trim(line.substr(0, dot)));
  if (item.mnemonic.empty()) return false;
  std::string_view rest = line.substr(dot + 1);
  std::size_t unit_end = 0;
  while (unit_end < rest.size() && rest[unit_end] != ' ' && rest[unit_end] != '\t') ++unit_end;
  // A colon right after the unit ends the data at once.
  const std::size_t colon = rest.rfind(':');
  // Without this "WELL.:NAME" would give the unit ":NAME". The unit is ended at the colon instead,
  // so the unit and data are empty and the description is NAME.
  if (colon != std::string_view::npos && colon < unit_end) unit_end = colon;
  item.unit.assign(rest.substr(0, unit_end));
  rest.remove_prefix(unit_end);
  // The last colon divides, so the data may hold colons: "TIME. 10:30 : LOGGED" keeps 10:30 as
  // data. Without a colon the rest is data and the description is empty.
  const std::size_t last = rest.rfind(':');
  item.data.assign(trim(last == std::string_view::npos ? rest : rest.substr(0, last)));
  item.description.assign(last == std::string_view::npos ? std::string_view() : trim(rest.substr(last + 1)));
  return true;
}

// Goes through the header line by line, sorting items by the section they stand in, and stops at
// ~A. The records are not read here: las.data marks where they begin and las_records walks them.
int parse_las(const char* path, std::string_view text, LasFile& las, std::string* message) {
  if (int code = refuse_binary(text, path, message); code != kStatusSuccess) return code;
  Lines lines(text);
  std::string_view line;
  char section = 0;
  bool version_seen = false;
  std::size_t offset = 0;
  while (lines.next(line)) {
    offset += line.size();
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    if (t.front() == '~') {
      // A section is known by the letter after the tilde, in either case, so "~Curve" and "~c" are
      // the same. A tilde alone gives a blank, which matches no section.
      section = static_cast<char>(std::toupper(static_cast<unsigned char>(t.size() > 1 ? t[1] : ' ')));
      // The version section must come before any other, so this refuses a first section of another
      // kind. The test further down refuses an item before any section.
      if (!version_seen && section != 'V') return refuse(message, kStatusLasNoVersion, "%s", path);
      version_seen = true;
      if (section == 'A') {
        las.has_data = true;
        las.data_line = lines.number();
        // The data: what follows this line.
        const char* after = line.data() + line.size();
        // The line was given without its line end, so the scan passes a carriage return and the
        // line feed. When ~A is the last line, after stays at the end and the data is empty.
        const char* end = text.data() + text.size();
        while (after < end && *after != '\n') ++after;
        if (after < end) ++after;
        las.data = std::string_view(after, static_cast<std::size_t>(end - after));
        return kStatusSuccess;
      }
      continue;
    }
    if (!version_seen) return refuse(message, kStatusLasNoVersion, "%s", path);
    // Skipped before las_item is tried, because free text need not have a dot and would be refused
    // as a bad line.
    if (section == 'O') continue;  // other information: free text
    LasItem item;
    if (!las_item(t, item)) return refuse(message, kStatusLasBadLine, "%s%lld", path, static_cast<long long>(lines.number()));
    switch (section) {
      case 'V':
        if (item.mnemonic == "VERS") {
          double v = 0;
          // Accepts versions from 1 up to but not including 3, so 1.2 and 2.0 pass and 3.0 is
          // refused.
          if (!whole_number(item.data, v) || v >= 3.0 || v < 1.0)
            return refuse(message, kStatusLasVersion, "%s%s", path, quote_text(item.data).c_str());
          las.version = v;
        } else if (item.mnemonic == "WRAP") {
          las.wrapped = upper(item.data) == "YES";
        }
        break;
      case 'W':
        las.well.push_back(std::move(item));
        break;
      case 'C':
        las.curves.push_back(std::move(item));
        break;
      case 'P':
        las.parameters.push_back(std::move(item));
        break;
      default:
        break;  // sections of other programs
    }
  }
  // Reached only when the text ends without a ~A section.
  return refuse(message, kStatusLasNoData, "%s", path);
}

// The number an item of ~Well or then ~Parameter gives (LAS 1.2 writes some
// in the description).
bool las_number(const LasFile& las, const char* mnemonic, double& v) {
  // All of ~Well is tried before ~Parameter, and in each item the data before the description. An
  // item with the right mnemonic but no number is passed over, so a later one can still answer.
  for (const auto* items : {&las.well, &las.parameters})
    for (const LasItem& item : *items)
      if (item.mnemonic == mnemonic && (whole_number(item.data, v) || whole_number(item.description, v))) return true;
  return false;
}

// Uses the first WELL item that has data or, failing that, a description. Otherwise the file's
// name without its extension serves, so a well is named even when its header says nothing.
std::string las_well_name(const LasFile& las, const char* path) {
  for (const LasItem& item : las.well)
    if (item.mnemonic == "WELL") {
      const std::string& name = item.data.empty() ? item.description : item.data;
      if (!name.empty()) return name;
    }
  return file_stem(path);
}

// Gives the position among the curves, which is also the position in each record, or -1. open_las
// refuses a file without one, so after it the result can be used as an index.
int las_depth_curve(const LasFile& las) {
  for (std::size_t i = 0; i < las.curves.size(); ++i)
    if (las.curves[i].mnemonic == "DEPT" || las.curves[i].mnemonic == "DEPTH") return static_cast<int>(i);
  return -1;
}

void scan_las_well(const LasFile& las, const char* path, LasWellScan& scan) {
  scan.path = path;
  scan.well = las_well_name(las, path);
  const int depth = las_depth_curve(las);
  for (std::size_t i = 0; i < las.curves.size(); ++i)
    if (static_cast<int>(i) != depth) scan.curves.push_back(las.curves[i].mnemonic);
  double x = 0, y = 0;
  // The coordinates are taken as a pair. A file with XCOORD but no YCOORD falls through to X and
  // Y, which overwrite what the first try left in x.
  scan.has_xy = (las_number(las, "XCOORD", x) && las_number(las, "YCOORD", y)) ||
                (las_number(las, "X", x) && las_number(las, "Y", y));
  if (scan.has_xy) scan.x = x, scan.y = y;
  // The order is the order of preference: the search stops at the first mnemonic that gives a
  // number, and that mnemonic is kept with it.
  for (const char* m : {"EKB", "KB", "EDF", "EGL", "ELEV"}) {
    double r = 0;
    if (las_number(las, m, r)) {
      scan.has_reference = true;
      scan.reference = r;
      scan.reference_mnemonic = m;
      break;
    }
  }
}

// Walks the records of ~A: `take` gets each one's numbers, the line it
// starts on and the numbers as written. kStatusSuccess or the refusal.
template <class Take>
int las_records(const char* path, const LasFile& las, Take take, std::string* message) {
  // Needs at least one curve, which open_las ensures by asking for a depth curve. Each word is
  // added to the record being filled, and a record is handed to take as soon as it holds n
  // numbers.
  const std::size_t n = las.curves.size();
  std::vector<double> record;
  std::vector<std::string_view> texts;  // the record's numbers as written
  record.reserve(n);
  texts.reserve(n);
  std::vector<std::string_view> words;
  Lines lines(las.data);
  std::string_view line;
  std::int64_t record_line = 0;
  while (lines.next(line)) {
    const std::int64_t number = las.data_line + lines.number();
    split_words(line, words);
    if (words.empty() || words[0].front() == '#') continue;
    // Without wrapping a line is exactly one record. With wrapping a record may run over several
    // lines, so the count of a single line says nothing.
    if (!las.wrapped && words.size() != n)
      return refuse(message, kStatusLasWrongCount, "%s%lld%zu%zu", path, static_cast<long long>(number), words.size(), n);
    for (std::string_view w : words) {
      // Set at the first number of a record, so a wrapped record is reported by the line it starts
      // on. A word that is no number is reported by its own line instead.
      if (record.empty()) record_line = number;
      const std::size_t column = record.size();
      double v = 0;
      if (!whole_number(w, v))
        return refuse(message, kStatusSampleBadNumber, "%s%lld%zu%s%s", path, static_cast<long long>(number),
                      column + 1, las.curves[column].mnemonic.c_str(), quote_text(w).c_str());
      record.push_back(v);
      texts.push_back(w);
      if (record.size() == n) {
        // A refusal by take ends the walk and is passed on as it is.
        if (int code = take(record, record_line, texts); code != kStatusSuccess) return code;
        // Emptied as soon as it is full, so column stays below n and is a valid index into the
        // curves.
        record.clear();
        texts.clear();
      }
    }
  }
  // Only wrapped data gets here with numbers left over, as an unwrapped line always completes its
  // record.
  if (!record.empty()) return refuse(message, kStatusLasWrapCut, "%s%zu%zu", path, record.size(), n);
  return kStatusSuccess;
}

// The text belongs to the caller because las keeps a view into it, so both must live together
// until the records have been walked.
int open_las(const char* path, std::string& text, LasFile& las, std::string* message) {
  int code = read_whole(path, text);
  if (code != kStatusSuccess) return code;
  if ((code = parse_las(path, text, las, message)) != kStatusSuccess) return code;
  if (las_depth_curve(las) < 0) return refuse(message, kStatusLasNoDepth, "%s", path);
  return kStatusSuccess;
}

double las_null(const LasFile& las) {
  // Stands when ~Well has no NULL item.
  double v = -999.25;
  for (const LasItem& item : las.well)
    if (item.mnemonic == "NULL") whole_number(item.data, v);
  return v;
}

}  // namespace

// ---- public --------------------------------------------------------------------

SampleForm DetectSampleForm(const char* path) {
  // A known extension decides at once and the file is not opened. Otherwise the first 64 KB are
  // looked at, for LAS, then GSLIB, then CSV. Point text is the answer when nothing else fits,
  // also for a file that cannot be opened, so the point reader reports that.
  if (!path || !*path) return SampleForm::kPointText;
  const std::string ext = extension_of(path);
  if (ext == ".CSV" || ext == ".TSV") return SampleForm::kCsv;
  if (ext == ".GSLIB" || ext == ".GSL") return SampleForm::kGslib;
  if (ext == ".LAS") return SampleForm::kLas;
  std::FILE* f = quandor::sys::open_regular_file(path);
  if (!f) return SampleForm::kPointText;
  std::string head(kDetectBytes, '\0');
  // Cut to what was read, so that a short file doesn't end in zero bytes.
  head.resize(std::fread(head.data(), 1, head.size(), f));
  std::fclose(f);
  if (head.size() >= 3 && std::memcmp(head.data(), "\xEF\xBB\xBF", 3) == 0) head.erase(0, 3);
  Lines lines(head);
  std::string_view first, second;
  // LAS: the version section first.
  while (lines.next(first) && trim(first).empty()) {
  }
  // Empty when the file has no line with content, which the test for point text below relies on.
  const std::string_view t = trim(first);
  if (t.size() >= 2 && t[0] == '~' && (t[1] == 'V' || t[1] == 'v')) return SampleForm::kLas;
  if (t.empty() || t.front() == '#' || t.front() == '*') return SampleForm::kPointText;
  // GSLIB: a title that is no row of numbers, then a count alone (or with
  // further integers, as grid files write) on line 2.
  std::vector<std::string_view> words;
  split_words(first, words);
  bool numbers = !words.empty();
  for (std::string_view w : words) {
    double v = 0;
    numbers = numbers && whole_number(w, v);
  }
  if (lines.number() == 1 && !numbers && lines.next(second)) {
    split_words(second, words);
    // One to four integers, each 1 or more. Any other word on the line rules GSLIB out.
    bool counts = !words.empty() && words.size() <= 4;
    for (std::string_view w : words) {
      long long n = 0;
      counts = counts && quandor::exchange::scan_int(w.data(), w.data() + w.size(), n) == w.data() + w.size() && n >= 1;
    }
    // The names take the next n lines; the first row then holds n words.
    if (counts) {
      long long n = 0;
      quandor::exchange::scan_int(words[0].data(), words[0].data() + words[0].size(), n);
      // Names, not numbers: a table of numbers under a line of names is no
      // GSLIB file.
      std::string_view row;
      bool more = true, named = false;
      // Stops at the end of the text that was read, so a large n costs no more than those lines.
      for (long long i = 0; i < n && (more = lines.next(row)); ++i) {
        double v = 0;
        split_words(row, words);
        for (std::string_view w : words) named = named || !whole_number(w, v);
      }
      // Passes over blank lines between the names and the first row, as GslibRows does when it
      // reads them.
      while (more && (more = lines.next(row)) && trim(row).empty()) {
      }
      if (more) split_words(row, words);
      // A title, "2", "gold", "copper" and then "1.5 0.3" is GSLIB: a name is no number and the
      // row has two words. When the text ends before a row, the names alone decide.
      if (named && (!more || static_cast<long long>(words.size()) == n)) return SampleForm::kGslib;
    }
  }
  // CSV: a first line with a separator that is no row of white-space
  // separated numbers.
  if (!numbers && (t.find(',') != std::string_view::npos || t.find(';') != std::string_view::npos ||
                   t.find('\t') != std::string_view::npos || t.front() == '"'))
    return SampleForm::kCsv;
  // A first line such as "1 2 3" is plain point text. "1,2,3" never gets here: it is a single word
  // that is no number, so the test above has already made it CSV.
  if (numbers && t.find('\t') == std::string_view::npos) return SampleForm::kPointText;
  if (t.find(',') != std::string_view::npos || t.find(';') != std::string_view::npos) return SampleForm::kCsv;
  return SampleForm::kPointText;
}

void GuessSampleAxes(const std::vector<std::string>& names, int* x, int* y, int* z) {
  *x = *y = *z = -1;
  auto find = [&names](std::initializer_list<const char*> words) {
    // The words are tried in order over all columns, so an earlier word wins over an earlier
    // column: with "EAST" and "X" in that order, the column X is chosen for x.
    for (const char* w : words)
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names_one_of(names[i], {w})) return static_cast<int>(i);
    return -1;
  };
  *x = find({"X", "EASTING", "EAST", "E", "XCOORD", "X_COORD", "XCOOR", "EASTINGS", "LON", "LONGITUDE"});
  *y = find({"Y", "NORTHING", "NORTH", "N", "YCOORD", "Y_COORD", "YCOOR", "NORTHINGS", "LAT", "LATITUDE"});
  *z = find({"Z", "ELEVATION", "ELEV", "ELEV.", "HEIGHT", "ALTITUDE", "ZCOORD", "Z_COORD", "RL", "TVDSS"});
  if (*x == *y || *x == *z) *x = -1;
  if (*y == *z) *y = -1;
}

int ScanSampleTable(const char* path, SampleForm form, SampleTableScan& scan, std::string* message) {
  // Goes through the whole table, so an open quote anywhere is found and the row count is exact,
  // but keeps just the first rows. Neither the number of fields in a row nor its numbers are
  // checked here; ReadSampleTable does that.
  scan = SampleTableScan();
  scan.form = form;
  try {
    std::string text;
    int code = kStatusSuccess;
    TableHead head;
    std::unique_ptr<TableRows> rows;
    if ((code = open_table(path, form, text, head, rows, message)) != kStatusSuccess) return code;
    scan.separator = head.separator;
    scan.title = head.title;
    scan.names = head.names;
    std::vector<std::string> fields;
    std::int64_t line = 0;
    if (head.first_row_is_data) {
      // The row was taken while opening the table, so it is shown and counted before the loop.
      scan.first_rows.push_back(head.first_row);
      ++scan.rows;
    }
    for (;;) {
      const int r = rows->next(fields, line, message);
      if (r < 0) return kStatusSampleOpenQuote;
      if (r == 0) break;
      if (scan.first_rows.size() < kSampleFirstRows) {
        // Long fields are cut in the row buffer itself, which the next call of next fills again,
        // so the file's text is not changed.
        for (std::string& f : fields) f = CutName(f, 100);
        scan.first_rows.push_back(fields);
      }
      ++scan.rows;
    }
    GuessSampleAxes(scan.names, &scan.x, &scan.y, &scan.z);
    return kStatusSuccess;
  } catch (const std::bad_alloc&) {
    // A scan filled in part is dropped, so the caller sees either the whole result or an empty
    // one.
    scan = SampleTableScan();
    return kStatusNoMemory;
  }
}

int ScanLasFile(const char* path, LasWellScan& scan, std::string* message) {
  scan = LasWellScan();
  try {
    std::string text;
    LasFile las;
    int code = open_las(path, text, las, message);
    if (code != kStatusSuccess) return code;
    scan_las_well(las, path, scan);
    // Walks the records just to count them, which also checks that each is complete and holds
    // numbers. Values beyond the range of a float are not looked for here.
    return las_records(
        path, las,
        [&scan](const std::vector<double>&, std::int64_t, const std::vector<std::string_view>&) {
          ++scan.rows;
          return int{kStatusSuccess};
        },
        message);
  } catch (const std::bad_alloc&) {
    scan = LasWellScan();
    return kStatusNoMemory;
  }
}

int ReadSampleTable(const char* path, SampleForm form, const SampleChoice& choice, SampleSet& out,
                    std::string* message) {
  if (message) message->clear();
  try {
    const int code = read_table(path, form, choice, out, message);
    // Samples read before the refusal are dropped, so a caller never gets part of a table.
    if (code != kStatusSuccess) out = SampleSet();
    return code;
  } catch (const std::bad_alloc&) {
    out = SampleSet();
    return kStatusNoMemory;
  }
}

namespace {

// Reads the files one after another into one set. The first well settles which curves are read and
// each later one is matched to them by mnemonic. A refusal in any file refuses them all.
int read_wells(const std::vector<std::string>& paths, const SampleChoice& choice, SampleSet& out, std::string* message) {
  out = SampleSet();
  if (paths.empty()) return kStatusBadArgument;
  // A copy, as an empty choice is filled from the first well below.
  std::vector<std::string> curves = choice.curves;
  PointColumns& p = out.points;
  for (std::size_t w = 0; w < paths.size(); ++w) {
    const char* path = paths[w].c_str();
    std::string text;
    LasFile las;
    int code = open_las(path, text, las, message);
    if (code != kStatusSuccess) return code;
    LasWellScan well;
    scan_las_well(las, path, well);
    // Every curve of the first well when none is named.
    if (w == 0 && curves.empty()) curves = well.curves;
    if (w == 0) {
      if (curves.empty()) return refuse(message, kStatusSampleTooFewColumns, "%s%d", path, static_cast<int>(las.curves.size()));
      for (std::size_t c = 0; c < curves.size(); ++c) {
        out.names.push_back(curves[c]);
        // The place in the list of chosen curves, from 1, and not the column in a file, since the
        // same curve may stand elsewhere in each well.
        out.source_columns.push_back(static_cast<int>(c) + 1);
      }
      out.column_count = static_cast<int>(curves.size());
      p.values.resize(curves.size());
    }
    for (const SampleChoice::WellPlace& place : choice.places) {
      if (place.path != paths[w]) continue;
      // What the user gave goes before what the file says. A value that is not finite counts as
      // not given: x and y are taken together, the reference on its own.
      if (std::isfinite(place.x) && std::isfinite(place.y)) well.has_xy = true, well.x = place.x, well.y = place.y;
      if (std::isfinite(place.reference)) well.has_reference = true, well.reference = place.reference;
    }
    if (!well.has_xy || !well.has_reference) {
      std::string what;
      LoadMessageString(!well.has_xy && !well.has_reference ? kTextLasNoXYReference
                        : !well.has_xy                       ? kTextLasNoXY
                                                             : kTextLasNoReference,
                        what);
      return refuse(message, kStatusLasNoLocation, "%s%s%s", path, well.well.c_str(), what.c_str());
    }
    // Locations from the header have not been checked until now. The x and y go into the samples
    // as they are, so they must fit a float.
    if (!coordinate_fits(well.x) || !coordinate_fits(well.y) || !coordinate_fits(well.reference))
      return refuse(message, kStatusLasNoLocation, "%s%s%s", path, well.well.c_str(), "");
    // Where each chosen curve is in this well (-1: it has none).
    std::vector<int> at(curves.size(), -1);
    // The first curve of that mnemonic is used, and the case of the chosen name doesn't matter.
    for (std::size_t c = 0; c < curves.size(); ++c)
      for (std::size_t i = 0; i < las.curves.size(); ++i)
        if (las.curves[i].mnemonic == upper(curves[c])) {
          at[c] = static_cast<int>(i);
          break;
        }
    const int depth = las_depth_curve(las);
    const double null = las_null(las);
    // Counts from 0 and is stored with each sample of this well. The well is listed even when none
    // of its records is kept.
    const int index = static_cast<int>(out.wells.size());
    out.wells.push_back(well.well);
    std::vector<double> values(curves.size());
    code = las_records(
        path, las,
        [&](const std::vector<double>& record, std::int64_t line, const std::vector<std::string_view>& texts) {
          const double d = record[static_cast<std::size_t>(depth)];
          // A record without a depth has no place, so it is left out like one without a value.
          bool missing = d == null;
          for (std::size_t c = 0; c < curves.size() && !missing; ++c) {
            // A well that lacks one of the chosen curves adds no samples: each of its records is
            // left out and counted.
            if (at[c] < 0 || record[static_cast<std::size_t>(at[c])] == null) {
              missing = true;
              break;
            }
            values[c] = record[static_cast<std::size_t>(at[c])];
            // Logs write numbers only: one beyond a float (or a double) is refused.
            if (!coordinate_fits(values[c]))
              return refuse(message, kStatusSampleBadValue, "%s%lld%d%s%s", path, static_cast<long long>(line),
                            at[c] + 1, las.curves[static_cast<std::size_t>(at[c])].mnemonic.c_str(),
                            quote_text(texts[static_cast<std::size_t>(at[c])]).c_str());
          }
          if (missing) {
            ++out.left_out;
            // Written as int because the other returns of this lambda give the int of refuse, and
            // a lambda's deduced return type must be the same in each.
            return int{kStatusSuccess};
          }
          // Depth is measured downwards from the reference: a reference of 120 and a depth of
          // 150.5 give z = -30.5. The x and y are the same for the whole well.
          const double xyz[3] = {well.x, well.y, well.reference - d};
          // This also covers the depth itself, which the loop over the curves need not have looked
          // at.
          if (!coordinate_fits(xyz[2]))
            return refuse(message, kStatusSampleBadValue, "%s%lld%d%s%s", path, static_cast<long long>(line), depth + 1,
                          las.curves[static_cast<std::size_t>(depth)].mnemonic.c_str(),
                          quote_text(texts[static_cast<std::size_t>(depth)]).c_str());
          widen_box(p, xyz);
          p.xyz.insert(p.xyz.end(), xyz, xyz + 3);
          for (std::size_t c = 0; c < curves.size(); ++c) p.values[c].push_back(values[c]);
          // One entry per sample kept, in step with the points, so ImportSampleSet can turn it
          // into a field.
          out.well_of.push_back(index);
          ++p.count;
          return int{kStatusSuccess};
        },
        message);
    if (code != kStatusSuccess) return code;
  }
  if (p.count == 0) {
    if (out.left_out > 0)
      return refuse(message, kStatusSampleAllMissing, "%s%lld", paths[0].c_str(), static_cast<long long>(out.left_out));
    return refuse(message, kStatusSampleNone, "%s", paths[0].c_str());
  }
  // What reading the wells again needs: the files, the curves read and the
  // locations the user gave for these files.
  SampleSource& source = out.source;
  source.form = static_cast<int>(SampleForm::kLas);
  source.paths = paths;
  // The curves actually read, also when the choice was empty, so that reading again asks for the
  // same ones even if the first file has gained a curve.
  source.curves = curves;
  for (const SampleChoice::WellPlace& place : choice.places)
    if (std::find(paths.begin(), paths.end(), place.path) != paths.end())
      source.places.push_back({place.path, place.x, place.y, place.reference});
  return kStatusSuccess;
}

}  // namespace

int ReadLasWells(const std::vector<std::string>& paths, const SampleChoice& choice, SampleSet& out,
                 std::string* message) {
  if (message) message->clear();
  try {
    const int code = read_wells(paths, choice, out, message);
    if (code != kStatusSuccess) out = SampleSet();
    return code;
  } catch (const std::bad_alloc&) {
    out = SampleSet();
    return kStatusNoMemory;
  }
}

// Changes the set it is given: the wells become a value field and BuildPointDataset uses up the
// coordinates, so a set can be imported once.
int ImportSampleSet(SampleSet& set, const char* path, const char* dataset_name, std::string* message) {
  if (message) message->clear();
  Dataset* made = nullptr;
  int code = kStatusNoMemory;
  try {
    PointDatasetRequest request;
    request.path = path;
    request.dataset_name = dataset_name;
    request.value_columns = std::max(1, set.column_count);
    if (!set.wells.empty()) {
      // The well of each sample as a number, the names in the field's
      // description ("1 A-1", one a line).
      std::vector<double> numbers(set.well_of.size());
      // Wells count from 0 in the set and from 1 in the field, matching the numbers written in the
      // description.
      for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = set.well_of[i] + 1;
      std::string description;
      for (std::size_t w = 0; w < set.wells.size(); ++w)
        description += std::to_string(w + 1) + " " + set.wells[w] + (w + 1 < set.wells.size() ? "\n" : "");
      // Values, names and source columns each get the new entry at the front, so they stay in
      // step. The single description then belongs to field 0, and the other fields have none.
      set.points.values.insert(set.points.values.begin(), std::move(numbers));
      set.names.insert(set.names.begin(), "Well");
      set.source_columns.insert(set.source_columns.begin(), 0);
      request.descriptions.push_back(description);
      set.wells.clear();
    }
    request.names = set.names;
    request.source_columns = set.source_columns;
    code = BuildPointDataset(request, set.points, message, &made);
    // The dataset (current now) keeps how it was read, so that a workspace
    // brings it back. Without memory for that the import still stands: the
    // workspace then keeps it as a point file, as before.
    Dataset* ds = nullptr;
    int current = 0;
    // A form of 0 means that the set carries no record of how it was read.
    if (code == kStatusSuccess && set.source.form != 0 && VMget_current_dataset(&ds, &current) == kStatusSuccess) {
      try {
        VMset_sample_source(ds, set.source);
      } catch (const std::bad_alloc&) {
      }
    }
  } catch (const std::bad_alloc&) {
    code = kStatusNoMemory;
  }
  // Frees a dataset that was begun, whether building it failed with a code or by running out of
  // memory.
  if (code != kStatusSuccess && made) VMfree_dataset(made);
  return code;
}

std::string SampleLeftOutText(const char* dataset_name, std::int64_t imported, std::int64_t left_out) {
  return quandor::status::format_message(kStatusSampleLeftOut, "%s%lld%lld", dataset_name ? dataset_name : "",
                                         static_cast<long long>(imported), static_cast<long long>(left_out));
}

namespace {

// A column name as it is compared: on one line (a workspace line keeps it
// so) and cut to a length any line holds.
std::string one_line(std::string name) {
  // A quoted CSV header may hold line breaks. Both names of a comparison go through here, so a
  // name that was stored on one line still equals the one in the file.
  std::replace(name.begin(), name.end(), '\n', ' ');
  std::replace(name.begin(), name.end(), '\r', ' ');
  return CutName(name, 255);
}

}  // namespace

int ReadSampleSource(const SampleSource& source, SampleSet& out, std::string* message) {
  if (message) message->clear();
  out = SampleSet();
  // The number comes from stored data, so it may match no form; the test below lets three forms
  // through.
  const auto form = static_cast<SampleForm>(source.form);
  if (source.paths.empty() || (form != SampleForm::kCsv && form != SampleForm::kGslib && form != SampleForm::kLas))
    return kStatusBadArgument;
  SampleChoice choice;
  if (form == SampleForm::kLas) {
    choice.curves = source.curves;
    for (const SampleSource::Place& place : source.places)
      choice.places.push_back({place.path, place.x, place.y, place.reference});
    // Curves are looked up by mnemonic and not by position, so the check of column names below is
    // not needed for wells.
    return ReadLasWells(source.paths, choice, out, message);
  }
  choice.x = source.x.number, choice.y = source.y.number, choice.z = source.z.number;
  for (const SampleSourceColumn& c : source.values) choice.values.push_back(c.number);
  choice.use_missing = source.use_missing;
  choice.missing = source.missing;
  const char* path = source.paths[0].c_str();
  int code = ReadSampleTable(path, form, choice, out, message);
  if (code != kStatusSuccess) return code;
  // The columns must be those read before: a column renamed, or another
  // column where it was, is refused by its number and both names.
  std::vector<const SampleSourceColumn*> kept = {&source.x, &source.y, &source.z};
  std::vector<const SampleSourceColumn*> now = {&out.source.x, &out.source.y, &out.source.z};
  for (std::size_t i = 0; i < source.values.size() && i < out.source.values.size(); ++i) {
    kept.push_back(&source.values[i]);
    now.push_back(&out.source.values[i]);
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (one_line(now[i]->name) == one_line(kept[i]->name)) continue;
    // The message is made before out is emptied, because the entries of now point into out.source.
    code = refuse(message, kStatusSampleColumnRenamed, "%s%d%s%s", path, kept[i]->number + 1,
                  one_line(now[i]->name).c_str(), one_line(kept[i]->name).c_str());
    out = SampleSet();
    return code;
  }
  return kStatusSuccess;
}
