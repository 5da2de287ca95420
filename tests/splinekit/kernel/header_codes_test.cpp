// The public headers name their return codes: no bare numbers after "rc" or
// "code" in a comment, and every upper-case BS name a header mentions is
// defined by one of the headers.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The words of a line (letters, digits, underscores) with their positions.
std::vector<std::pair<std::string, size_t>> words(const std::string &line) {
  std::vector<std::pair<std::string, size_t>> out;
  for (size_t i = 0; i < line.size();) {
    if (!word_char(line[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < line.size() && word_char(line[j])) ++j;
    out.emplace_back(line.substr(i, j - i), i);
    i = j;
  }
  return out;
}

// "rc", "code" or "codes" followed by a number (optionally signed or in
// parentheses).
bool bare_number_after(const std::string &line) {
  for (const auto &[w, at] : words(line)) {
    if (w != "rc" && w != "code" && w != "codes") continue;
    size_t i = at + w.size();
    if (i >= line.size() || line[i] != ' ') continue;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] == '(') ++i;
    if (i < line.size() && line[i] == '-') ++i;
    if (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) return true;
  }
  return false;
}

// Upper-case names of the library: BS followed by at least three capitals,
// digits or underscores.
bool library_constant(const std::string &w) {
  if (w.size() < 5 || w.compare(0, 2, "BS") != 0 || !std::isupper(static_cast<unsigned char>(w[2]))) return false;
  for (char c : w)
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  return true;
}

TEST(PublicHeaders, ReturnCodesAreNamed) {
  const std::filesystem::path dir(SPLINEKIT_INCLUDE_DIR);
  std::map<std::string, std::string> headers;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".h") headers[entry.path().filename().string()] = read_file(entry.path());
  ASSERT_FALSE(headers.empty());

  std::set<std::string> defined;
  for (const auto &[name, text] : headers) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      const auto w = words(line);
      if (line.rfind("#define", 0) == 0 && w.size() >= 2) defined.insert(w[1].first);
    }
  }
  EXPECT_TRUE(defined.count("BSNOSOLUTION"));

  for (const auto &[name, text] : headers) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      if (line.rfind("#define", 0) == 0) continue;
      EXPECT_FALSE(bare_number_after(line)) << name << ":" << number << ": " << line;
      for (const auto &[w, at] : words(line))
        if (library_constant(w)) {
          EXPECT_TRUE(defined.count(w)) << name << ":" << number << ": " << w << " is not defined";
        }
    }
  }
}

}  // namespace
