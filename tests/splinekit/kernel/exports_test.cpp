// The shared library exports exactly the names of the export lists: every
// listed routine and data object, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> listed_names() {
  std::set<std::string> names;
  std::ifstream in(SPLINEKIT_EXPORTS_FILE);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) names.insert(line);
  return names;
}

std::set<std::string> exported_names() {
  std::set<std::string> names;
  // The option -D reads the dynamic symbol table and --defined-only leaves out the symbols the
  // library imports. The quotes keep a path with spaces in one piece.
  const std::string command = std::string("nm -D --defined-only '") + SPLINEKIT_LIBRARY + "'";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    if (type == "A") continue;  // the version node itself
    // A versioned symbol is printed as name@@version. Cutting at the first '@' leaves the plain
    // name that the list holds.
    const auto at = name.find('@');
    names.insert(at == std::string::npos ? name : name.substr(0, at));
  }
  pclose(pipe);
  return names;
}

TEST(SplinekitExports, SymbolSetEqualsExportLists) {
  const std::set<std::string> listed = listed_names();
  const std::set<std::string> exported = exported_names();
  // An empty list would let the first loop pass without checking anything. If nm cannot be
  // started, the exported set is empty and that loop reports each listed name.
  ASSERT_FALSE(listed.empty());
  for (const std::string &name : listed) EXPECT_TRUE(exported.count(name)) << "not exported: " << name;
  for (const std::string &name : exported) EXPECT_TRUE(listed.count(name)) << "exported but not listed: " << name;
}

}  // namespace
