// rescomp: compiles bundle source files (*.qrs) into one binary bundle.
//   rescomp -o OUTPUT [-l LANGUAGE] SOURCE...
// LANGUAGE (e.g. 0x0409) overrides a `language` statement of the sources.
// The output is written through a temporary file and renamed into place, so
// a failed run leaves no half-written bundle behind.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/res/bundle.h"
#include "platform/res/source.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: rescomp -o OUTPUT [-l LANGUAGE] SOURCE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  long language = -1;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "-l" && i + 1 < argc) {
      char* end = nullptr;
      language = std::strtol(argv[++i], &end, 0);
      if (!end || *end || language < 1 || language > 0xFFFF) {
        std::fprintf(stderr, "rescomp: bad language id \"%s\"\n", argv[i]);
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      sources.push_back(a);
    }
  }
  if (output.empty() || sources.empty()) return usage();

  quandor::res::Bundle bundle;
  for (const std::string& s : sources) {
    std::string error;
    if (!quandor::res::parse_source_file(s, bundle, error)) {
      std::fprintf(stderr, "rescomp: %s\n", error.c_str());
      return 1;
    }
  }
  if (language >= 0) bundle.language_ = static_cast<uint16_t>(language);

  std::string error;
  if (!bundle.save_file(output, error)) {
    std::fprintf(stderr, "rescomp: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
