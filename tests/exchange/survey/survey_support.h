// Helpers of the survey-file tests: scratch files, the scanner over a text,
// and whole files read back through the reader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/survey/survey_reader.h"
#include "exchange/survey/survey_scanner.h"
#include "exchange/survey/survey_writer.h"

namespace survey_test {

// A scratch folder removed with the object.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "survey.XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~Scratch() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string p = path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  std::string folder_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One token as the tests compare it.
struct Token {
  int kind = kAdfTokEnd;
  std::string text;
  double number = 0;
  double dms[3] = {0, 0, 0};
  int keyword = -1;
  std::size_t run = 0;
  int line = 0, column = 0;
};

// The tokens of `text` in `mode` up to the end token (at most 200), on a
// stream over the text; `fixed` sets the fixed-block flag first.
inline std::vector<Token> scan(const std::string& text, int mode, bool fixed = false) {
  static std::string storage;
  storage = text;
  std::FILE* f = fmemopen(storage.empty() ? nullptr : storage.data(), storage.size(), "r");
  if (storage.empty()) f = std::tmpfile();
  ADFrestart(f);
  ADFset_fixed_block(fixed ? 1 : 0);
  std::vector<Token> tokens;
  for (int i = 0; i < 200; ++i) {
    ADFset_mode(mode);
    Token t;
    t.kind = ADFlex();
    const AdfTokenValue& v = ADFtoken();
    if (v.text) t.text.assign(v.text, v.length);
    t.number = v.number;
    for (int k = 0; k < 3; ++k) t.dms[k] = v.dms[k];
    t.keyword = v.keyword;
    t.run = v.run;
    t.line = ADFerror_line();
    t.column = ADFerror_column();
    tokens.push_back(t);
    if (t.kind == kAdfTokEnd) break;
  }
  ADFrestart(nullptr);
  ADFset_fixed_block(0);
  std::fclose(f);
  return tokens;
}

inline std::vector<int> kinds(const std::vector<Token>& tokens) {
  std::vector<int> k;
  for (const Token& t : tokens) k.push_back(t.kind);
  return k;
}

// Header records and data records of a whole file, as the tests check them.
struct Block {
  AdfRecord header{};
  std::vector<AdfDataRecord> records;  // copies; user fields copied too
  int end_status = 0;
};

// A copy with its own user fields, allocated past the failure-injection
// hooks (the copies are the test's, not the reader's).
inline AdfDataRecord copy_record(const AdfDataRecord& r) {
  AdfDataRecord c = r;
  c.user_fields = AdfAttributeList{};
  if (r.user_fields.count > 0) {
    const std::size_t bytes = sizeof(AdfAttribute) * static_cast<std::size_t>(r.user_fields.count);
    c.user_fields.entries = static_cast<AdfAttribute*>(std::malloc(bytes));
    std::memcpy(c.user_fields.entries, r.user_fields.entries, bytes);
    c.user_fields.count = c.user_fields.capacity = r.user_fields.count;
  }
  return c;
}

}  // namespace survey_test

namespace survey_test {

// Everything a reader gives for one file: the header records in order (data
// blocks with their records), and the status that ended the reading.
struct FileRead {
  std::vector<AdfRecord> headers;
  std::vector<std::vector<AdfDataRecord>> blocks;  // one per header; empty for a non-block
  std::vector<AdfDataRecord> block_headers;        // the header values of each block
  int status = 0;                                  // kAdfEndOfFile when all was read
  int data_status = 0;                             // the failing data status, if any
  std::string error;
  FileRead() = default;
  FileRead(const FileRead&) = delete;
  FileRead& operator=(const FileRead&) = delete;
  FileRead(FileRead&& o) noexcept { *this = std::move(o); }
  FileRead& operator=(FileRead&& o) noexcept {
    headers = std::move(o.headers);
    blocks = std::move(o.blocks);
    block_headers = std::move(o.block_headers);
    status = o.status;
    data_status = o.data_status;
    error = std::move(o.error);
    return *this;
  }
  ~FileRead() {
    for (auto& b : blocks)
      for (auto& r : b) ADFfree_data_record(&r);
    for (auto& r : block_headers) ADFfree_data_record(&r);
  }
  const std::vector<AdfDataRecord>& records(int kind) const {
    static const std::vector<AdfDataRecord> none;
    for (std::size_t i = 0; i < headers.size(); ++i)
      if (headers[i].kind == kind) return blocks[i];
    return none;
  }
  std::vector<int> kinds() const {
    std::vector<int> k;
    for (const AdfRecord& h : headers) k.push_back(h.kind);
    return k;
  }
};

inline FileRead read_all(const std::string& path, std::vector<int> filter = {}) {
  FileRead out;
  out.status = ADFopen_read(path.c_str(), static_cast<int>(filter.size()), filter.data());
  if (out.status != kAdfSuccess) return out;
  for (int guard = 0; guard < 100000; ++guard) {
    AdfRecord record{};
    const long long before = ADFread_progress();
    const int st = ADFnext_header(&record);
    if (st != kAdfSuccess) {
      out.status = st;
      out.error = ADFerror_text();
      (void)before;
      break;
    }
    out.headers.push_back(record);
    out.blocks.emplace_back();
    AdfDataRecord block_header{};
    if (ADFis_data_kind(record.kind) && record.data) block_header = copy_record(*record.data);
    out.block_headers.push_back(block_header);
    if (!ADFis_data_kind(record.kind)) continue;
    for (;;) {
      AdfRecord data = record;
      const int ds = ADFnext_data(&data);
      if (ds == kAdfEndOfBlock) break;
      if (ds != kAdfSuccess) {
        out.data_status = ds;
        out.error = ADFerror_text();
        break;
      }
      out.blocks.back().push_back(copy_record(*data.data));
    }
    if (out.data_status) {
      out.status = out.data_status;
      break;
    }
  }
  ADFclose_read();
  return out;
}

// Text with entries placed at 1-based columns.
inline std::string columns(std::initializer_list<std::pair<int, std::string>> entries) {
  std::string line;
  for (const auto& [column, text] : entries) {
    if (line.size() < static_cast<std::size_t>(column - 1)) line.resize(column - 1, ' ');
    line.replace(column - 1, text.size(), text);
  }
  return line + "\n";
}

inline double dms(double d, double m, double s) { return (d + m / 60 + s / 3600) * 0.017453292519943295; }

}  // namespace survey_test
