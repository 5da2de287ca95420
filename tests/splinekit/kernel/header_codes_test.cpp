// The public headers name their return codes: no bare numbers after "rc" or
// "code" in a comment, and every upper-case BS name a header mentions is
// defined by one of the headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PublicHeaders, ReturnCodesAreNamed) {
  const std::filesystem::path dir(SPLINEKIT_INCLUDE_DIR);
  std::map<std::string, std::string> headers;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".h") headers[entry.path().filename().string()] = read_file(entry.path());
  ASSERT_FALSE(headers.empty());

  std::set<std::string> defined;
  const std::regex define(R"(#define\s+(BS[A-Z0-9_]+))");
  for (const auto &[name, text] : headers)
    for (std::sregex_iterator it(text.begin(), text.end(), define), end; it != end; ++it)
      defined.insert((*it)[1]);

  const std::regex bare(R"(\b(rc|code|codes)\s+\(?-?[0-9]+\b)");
  const std::regex upper(R"(\bBS[A-Z][A-Z0-9_]{2,}\b)");
  for (const auto &[name, text] : headers) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      if (line.rfind("#define", 0) == 0) continue;
      EXPECT_FALSE(std::regex_search(line, bare)) << name << ":" << number << ": " << line;
      for (std::sregex_iterator it(line.begin(), line.end(), upper), end; it != end; ++it)
        EXPECT_TRUE(defined.count(it->str())) << name << ":" << number << ": " << it->str() << " is not defined";
    }
  }
}

}  // namespace
