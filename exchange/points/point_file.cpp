// Scattered-point files: the reader, the scan of the import dialog and the
// HDF test (see point_file.h).
#include "exchange/points/point_file.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "exchange/points/number_text.h"
#include "model/status_codes.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"
#include "platform/sys/memory.h"

namespace fail = quandor::sys::fail;
using quandor::exchange::is_space;
using quandor::exchange::RoundsToFiniteFloat;
using quandor::exchange::ValueFitsFloat;

namespace {

// A number is read from one window of the buffer: a text longer than this
// without white space in it is not a number of a point file.
constexpr std::size_t kMaxToken = 4096;
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Reads a stream in large chunks and keeps a window of at least kMaxToken
// bytes ahead of the position (or all that is left of the file). The buffer
// is sized by the file when its size is known, so a small file costs a
// small buffer; it is never filled with anything but the file's bytes.
class ChunkReader {
 public:
  // `size_hint`: the file's size in bytes, or -1 when it is not known.
  explicit ChunkReader(std::FILE* f, std::int64_t size_hint = -1) : f_(f) {
    std::size_t chunk = kChunk;
    if (size_hint >= 0 && static_cast<std::uint64_t>(size_hint) < chunk) chunk = static_cast<std::size_t>(size_hint);
    // Room for a whole window beyond the chunk, and one byte more so that a
    // read of a file whose size changed still sees its end.
    size_ = chunk + kMaxToken + 1;
    buffer_.reset(new char[size_]);
  }

  bool failed() const { return failed_; }
  // Bytes available from the position on, after topping the window up.
  std::size_t window() {
    if (end_ - pos_ < kMaxToken && !eof_) refill();
    return end_ - pos_;
  }
  const char* data() const { return buffer_.get() + pos_; }
  const char* limit() const { return buffer_.get() + end_; }
  bool at_end() { return window() == 0; }
  bool eof() const { return eof_; }
  void advance_to(const char* p) { pos_ = static_cast<std::size_t>(p - buffer_.get()); }
  // Bytes of the file passed so far.
  std::uint64_t offset() const { return passed_ + pos_; }
  char peek() { return window() ? buffer_[pos_] : '\0'; }

  // Skips white space; false at the end of the file.
  bool skip_space() {
    for (;;) {
      if (window() == 0) return false;
      const char* p = data();
      const char* e = limit();
      while (p < e && is_space(*p)) ++p;
      advance_to(p);
      if (p < e) return true;
    }
  }

  // Skips white space other than a line feed; false at the end of the file.
  bool skip_blanks() {
    for (;;) {
      if (window() == 0) return false;
      const char* p = data();
      const char* e = limit();
      while (p < e && *p != '\n' && is_space(*p)) ++p;
      advance_to(p);
      if (p < e) return true;
    }
  }

  // Skips to just after the next line feed (or to the end).
  void skip_line() {
    for (;;) {
      if (window() == 0) return;
      const char* p = data();
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(limit() - p));
      if (nl) {
        advance_to(static_cast<const char*>(nl) + 1);
        return;
      }
      advance_to(limit());
    }
  }

 private:
  void refill() {
    passed_ += pos_;
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (!eof_ && end_ < size_) {
      const std::size_t want = size_ - end_;
      const std::size_t allowed = fail::io_allowed(fail::kRead, want);
      const std::size_t got = allowed ? std::fread(buffer_.get() + end_, 1, allowed, f_) : 0;
      fail::io_got(fail::kRead, allowed, got);
      end_ += got;
      if (got < want) {
        // Only a read cut short (an error, or input ending at the cut) fails;
        // fewer bytes than asked for is the end of the file.
        if ((allowed < want && got == allowed) || std::ferror(f_)) failed_ = true;
        eof_ = true;
      }
      if (end_ - pos_ >= kMaxToken) break;
    }
  }

  std::FILE* f_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t passed_ = 0;  // bytes moved out of the buffer before pos_
  bool eof_ = false;
  bool failed_ = false;
};

// The size of an open file, or -1 for the standard input or when unknown.
std::int64_t file_size(std::FILE* f) {
  if (f == stdin) return -1;
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  return size;
}

// Grows the arrays of the reader: doubling, but never beyond what the file
// can hold or the memory budget allows.
struct Storage {
  std::vector<double>* xyz;
  std::vector<std::vector<double>>* columns;
  std::uint64_t most_records;  // what the file can hold
  std::uint64_t per_record_bytes;
  std::uint64_t expected = 0;  // records the file is likely to hold, 0 when not known

  bool make_room(std::uint64_t records) {
    if (records <= xyz->capacity() / 3) return true;
    if (records > most_records) return false;
    std::uint64_t want = std::max<std::uint64_t>(1024, 2 * (xyz->capacity() / 3));
    // Once the first records tell the likely count, room for it at once:
    // the arrays are not copied over and over while they grow.
    want = std::max(want, expected);
    want = std::min(want, most_records);
    want = std::max(want, records);
    const std::uint64_t budget = quandor::sys::memory_budget();
    if (want > budget / per_record_bytes) want = budget / per_record_bytes;
    if (want < records) return false;
    try {
      if (fail::alloc_fails()) throw std::bad_alloc();
      xyz->reserve(want * 3);
      quandor::sys::advise_large_pages(xyz->data(), xyz->capacity() * sizeof(double));
      for (auto& c : *columns) {
        if (fail::alloc_fails()) throw std::bad_alloc();
        c.reserve(want);
        quandor::sys::advise_large_pages(c.data(), c.capacity() * sizeof(double));
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
};

bool header_or_comment(char c) { return c == '#' || c == '*'; }

}  // namespace

std::string CutName(const std::string& name, std::size_t bytes) {
  if (name.size() <= bytes) return name;
  std::size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

int OpenPointFile(const char* path, std::FILE** file) {
  if (!file) return 1;
  *file = nullptr;
  if (!path || !*path) {
    *file = stdin;
    return 0;
  }
  if (fail::io_fails(fail::kRead)) return 1;
  *file = quandor::sys::open_regular_file(path);
  return *file ? 0 : 1;
}

void ClosePointFile(std::FILE* file) {
  if (file && file != stdin) std::fclose(file);
}

namespace {

// A coordinate must also be a finite number: a point at infinity (or NaN)
// has no place, and would make the dataset's box and every view fitted to
// it infinite.
bool point_coordinate_fits(double v) { return std::isfinite(v) && RoundsToFiniteFloat(v); }

int read_columns(const char* path, const std::vector<int>& columns, int value_columns, PointColumns& out,
                 const PointStorageUnits& units) {
  if (columns.empty() || value_columns < 1) return kStatusBadArgument;
  for (int c : columns)
    if (c < 1 || c > value_columns) return kStatusBadArgument;
  // The distinct columns in file order, and where each requested one goes.
  std::vector<int> distinct(columns);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

  std::FILE* f = nullptr;
  if (OpenPointFile(path, &f) != 0) return kStatusPointFileNotOpened;
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f) ClosePointFile(f);
    }
  } closer{f};
  const std::int64_t size = file_size(f);
  const std::uint64_t numbers = 3 + static_cast<std::uint64_t>(value_columns);
  // Every number takes a character and a separator (the last may end the file).
  const std::uint64_t most = size >= 0 ? static_cast<std::uint64_t>(size) / (2 * numbers) + 1 : UINT64_MAX / 64;

  std::vector<double> xyz;
  std::vector<std::vector<double>> cols;
  int code = kStatusSuccess;
  cols.resize(distinct.size());
  Storage storage{&xyz, &cols, most, 8 * (3 + distinct.size())};
  std::vector<double> pending(distinct.size());
  ChunkReader in(f, size);
  double box[6] = {0, 0, 0, 0, 0, 0};
  std::uint64_t n = 0;
  // Each data line is one record of exactly x, y, z and the N values: a
  // line with fewer or more numbers (a cut last line too) is refused with
  // its number, so that no value is ever taken from a neighbouring record.
  std::int64_t line = 0;
  for (;;) {
    if (in.at_end()) break;
    ++line;
    if (!in.skip_blanks()) break;
    const char first = in.peek();
    if (first == '\n') {
      in.advance_to(in.data() + 1);
      continue;
    }
    if (header_or_comment(first)) {
      in.skip_line();
      continue;
    }
    double p[3] = {0, 0, 0};
    std::size_t next = 0;  // index into distinct
    std::uint64_t found = 0;
    // Takes the number written from `text` to `stop`; false (the number
    // kept for the message) when the dataset could not keep it as a float.
    auto take = [&](double v, const char* text, const char* stop) {
      bool fits = true;
      if (found < 3) {
        p[found] = v;
        fits = point_coordinate_fits(v * units.scale[found] + units.shift[found]);
      } else if (found < numbers && next < distinct.size() &&
                 static_cast<std::uint64_t>(distinct[next]) == found - 2) {
        pending[next++] = v;
        fits = ValueFitsFloat(v, text);
      }
      ++found;
      if (!fits) {
        const std::size_t length = static_cast<std::size_t>(stop - text);
        out.number.assign(text, std::min(length, kPointNumberTextBytes));
      }
      return fits;
    };
    // Keeps the word from `text` on (to white space or `limit`) that is no
    // number, for the message.
    auto keep_word = [&](const char* text, const char* limit) {
      const char* end = text;
      while (end < limit && !is_space(*end) && static_cast<std::size_t>(end - text) < kPointNumberTextBytes) ++end;
      out.number.assign(text, static_cast<std::size_t>(end - text));
    };
    // A line whose end is in the window is read straight from it: its
    // numbers end at its line feed at the latest, so the window's further
    // bytes never change how one is read.
    const char* line_start = in.data();
    const char* line_end = static_cast<const char*>(
        std::memchr(line_start, '\n', static_cast<std::size_t>(in.limit() - line_start)));
    if (line_end) {
      const char* q = line_start;
      for (;;) {
        while (q < line_end && is_space(*q)) ++q;
        if (q == line_end) break;
        double v = 0;
        // The line feed is part of the text read: a number must end at
        // white space, and the line feed is some.
        const char* stop = quandor::exchange::scan_real(q, line_end + 1, v);
        if (!stop || !is_space(*stop)) {
          code = kStatusPointFileBadNumber;
          keep_word(q, line_end);
          break;
        }
        const bool fits = take(v, q, stop);
        q = stop;
        if (!fits) {
          code = kStatusPointFileBadValue;
          break;
        }
      }
      in.advance_to(code == kStatusSuccess ? line_end + 1 : q);
    }
    for (; !line_end;) {
      if (!in.skip_blanks() || in.peek() == '\n') break;
      const std::size_t window = in.window();
      const char* start = in.data();
      double v = 0;
      const char* stop = quandor::exchange::scan_real(start, start + window, v);
      // A number that runs to the window's edge with more file after it is
      // longer than any number of a point file; a number must end at white
      // space or at the end of the file.
      if (!stop || (stop == start + window && !in.eof() && window >= kMaxToken) ||
          (stop < start + window && !is_space(*stop))) {
        code = kStatusPointFileBadNumber;
        keep_word(start, start + window);
        break;
      }
      if (!take(v, start, stop)) {
        code = kStatusPointFileBadValue;
        break;
      }
      in.advance_to(stop);
    }
    if (!line_end && in.peek() == '\n') in.advance_to(in.data() + 1);
    if (code == kStatusSuccess && found != numbers) code = kStatusPointFileBadLine;
    if (code != kStatusSuccess) {
      out.line = line;
      out.line_numbers = static_cast<std::int64_t>(found);
      break;
    }
    if (n == 1024 && size > 0) {
      // Records so far against the bytes they took: the likely count, with
      // a little to spare (growth doubles from there if the rest is denser).
      const double per_record = double(in.offset()) / double(n);
      storage.expected = static_cast<std::uint64_t>(double(size) / per_record * 1.05) + 1024;
    }
    if (!storage.make_room(n + 1)) {
      code = kStatusNoMemory;
      break;
    }
    xyz.insert(xyz.end(), p, p + 3);
    for (std::size_t c = 0; c < distinct.size(); ++c) cols[c].push_back(pending[c]);
    for (int a = 0; a < 3; ++a) {
      if (n == 0 || p[a] < box[2 * a]) box[2 * a] = p[a];
      if (n == 0 || p[a] > box[2 * a + 1]) box[2 * a + 1] = p[a];
    }
    ++n;
  }
  if (code == kStatusSuccess && in.failed()) code = kStatusPointFileNotOpened;
  ClosePointFile(f);
  f = nullptr;
  if (code != kStatusSuccess) return code;
  try {
    out.values.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::size_t d =
          static_cast<std::size_t>(std::lower_bound(distinct.begin(), distinct.end(), columns[i]) - distinct.begin());
      // The last request of a column takes its array; earlier ones a copy.
      bool later = false;
      for (std::size_t j = i + 1; j < columns.size(); ++j) later |= columns[j] == columns[i];
      if (later) {
        if (fail::alloc_fails()) throw std::bad_alloc();
        out.values[i] = cols[d];
      } else {
        out.values[i] = std::move(cols[d]);
      }
    }
  } catch (const std::bad_alloc&) {
    out = PointColumns();
    return kStatusNoMemory;
  }
  out.xyz = std::move(xyz);
  out.count = static_cast<std::int64_t>(n);
  std::copy(box, box + 6, out.box);
  return kStatusSuccess;
}

}  // namespace

int ReadPointColumns(const char* path, const std::vector<int>& columns, int value_columns, PointColumns& out,
                     const PointStorageUnits& units) {
  try {
    out = PointColumns();
    return read_columns(path, columns, value_columns, out, units);
  } catch (const std::bad_alloc&) {
    out = PointColumns();
    return kStatusNoMemory;
  }
}

int ReadPointFile(const PointReadRequest& request, double** x, double** y, double** z, double** values, int* count,
                  double box[6]) {
  if (x) *x = nullptr;
  if (y) *y = nullptr;
  if (z) *z = nullptr;
  if (values) *values = nullptr;
  if (count) *count = 0;
  if (!x || !y || !z || !values || !count) return kStatusBadArgument;
  PointColumns columns;
  int code = ReadPointColumns(request.path, {request.column}, request.value_columns, columns);
  if (code != kStatusSuccess) return code;
  if (columns.count > INT32_MAX) return kStatusNoMemory;
  const std::size_t n = static_cast<std::size_t>(columns.count);
  const std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(double);
  double* arrays[4];
  for (auto& a : arrays) a = static_cast<double*>(fail::malloc(bytes));
  if (!arrays[0] || !arrays[1] || !arrays[2] || !arrays[3]) {
    for (auto* a : arrays) std::free(a);
    return kStatusNoMemory;
  }
  for (std::size_t i = 0; i < n; ++i) {
    arrays[0][i] = columns.xyz[3 * i];
    arrays[1][i] = columns.xyz[3 * i + 1];
    arrays[2][i] = columns.xyz[3 * i + 2];
    arrays[3][i] = columns.values[0][i];
  }
  *x = arrays[0];
  *y = arrays[1];
  *z = arrays[2];
  *values = arrays[3];
  *count = static_cast<int>(n);
  if (box) std::copy(columns.box, columns.box + 6, box);
  return kStatusSuccess;
}

int IsHdfFile(const char* path) {
  std::FILE* f = quandor::sys::open_regular_file(path);
  if (!f) return 0;
  unsigned char head[5];
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return got == sizeof head && head[0] == 0x0e && head[1] == 0x03 && head[2] == 0x13 && head[3] == 0x01 ? 1 : 0;
}

namespace {

void scan_file(std::FILE* f, PointFileScan& scan) {
  ChunkReader in(f, file_size(f));
  bool line_start = true;  // nothing but white space since the line began
  std::int64_t line_words = 0;
  std::int64_t line = 1;
  bool in_word = false;
  bool header_seen = false;
  for (;;) {
    const std::size_t window = in.window();
    if (window == 0) break;
    const char* p = in.data();
    const char* e = p + window;
    while (p < e) {
      const char c = *p;
      if (line_start && header_or_comment(c)) {
        in.advance_to(p);
        if (c == '*' && !header_seen) {
          header_seen = true;
          // The header's words, up to the end of its line.
          in.advance_to(p + 1);
          std::string word;
          int words = 0;
          bool done = false;
          while (!done) {
            const std::size_t w = in.window();
            if (w == 0) break;
            const char* q = in.data();
            const char* qe = q + w;
            for (; q < qe; ++q) {
              const bool end_of_word = is_space(*q);
              if (!end_of_word) {
                if (word.size() < 100) word.push_back(*q);
                continue;
              }
              if (!word.empty()) {
                ++words;
                if (words > 3 && scan.header_names.size() < kMaxHeaderNames) scan.header_names.push_back(CutName(word, 100));
                word.clear();
              }
              if (*q == '\n') {
                ++q;
                done = true;
                break;
              }
            }
            in.advance_to(q);
          }
          if (!word.empty()) {
            ++words;
            if (words > 3 && scan.header_names.size() < kMaxHeaderNames) scan.header_names.push_back(CutName(word, 100));
          }
          scan.header_words = words;
        } else {
          in.skip_line();
        }
        ++line;
        break;  // the window changed: look again
      }
      if (c == '\n') {
        ++line;
        if (in_word) ++line_words;
        if (line_words > 0) {
          if (scan.data_lines == 0) scan.first_line_words = line_words;
          ++scan.data_lines;
          scan.words += line_words;
        }
        line_words = 0;
        in_word = false;
        line_start = true;
      } else if (is_space(c)) {
        if (in_word) ++line_words;
        in_word = false;
      } else {
        // The first word of the first data line, for telling a point file
        // from other files.
        if (scan.data_lines == 0 && line_words == 0) {
          if (scan.first_data_line == 0) scan.first_data_line = line;
          if (scan.first_word.size() < kPointNumberTextBytes) scan.first_word.push_back(c);
        }
        in_word = true;
        line_start = false;
      }
      ++p;
    }
    if (p == e) in.advance_to(p);
  }
  // A last line without a line feed counts too.
  if (in_word) ++line_words;
  if (line_words > 0) {
    if (scan.data_lines == 0) scan.first_line_words = line_words;
    ++scan.data_lines;
    scan.words += line_words;
  }
}

}  // namespace

bool PointFileScan::starts_with_number() const {
  if (first_word.empty()) return true;
  const char* end = first_word.data() + first_word.size();
  double v = 0;
  return quandor::exchange::scan_real(first_word.data(), end, v) == end;
}

bool PointFileScan::first_word_is_text() const {
  // Printable UTF-8: no control characters, every sequence well formed (a
  // sequence cut by the end of the kept bytes counts as text).
  const auto* p = reinterpret_cast<const unsigned char*>(first_word.data());
  const auto* end = p + first_word.size();
  while (p < end) {
    const unsigned c = *p++;
    if (c < 0x20 || c == 0x7f) return false;
    if (c < 0x80) continue;
    int more = 0;
    if (c >= 0xc2 && c <= 0xdf)
      more = 1;
    else if (c >= 0xe0 && c <= 0xef)
      more = 2;
    else if (c >= 0xf0 && c <= 0xf4)
      more = 3;
    else
      return false;
    for (int k = 0; k < more && p < end; ++k)
      if ((*p++ & 0xc0) != 0x80) return false;
  }
  return true;
}

int ScanPointFile(const char* path, PointFileScan& scan) {
  scan = PointFileScan();
  std::FILE* f = nullptr;
  if (OpenPointFile(path, &f) != 0) return 1;
  int result = 0;
  try {
    scan_file(f, scan);
  } catch (const std::bad_alloc&) {
    scan = PointFileScan();
    result = 1;
  }
  ClosePointFile(f);
  return result;
}
