// Helpers of the survey-file tests: scratch files, the scanner over a text,
// and whole files read back through the reader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

inline AdfDataRecord copy_record(const AdfDataRecord& r) {
  AdfDataRecord c = r;
  c.user_fields = AdfAttributeList{};
  ADFcopy_attributes(&c.user_fields, &r.user_fields);
  return c;
}

}  // namespace survey_test
