// The scattered-point reader, the import dialog's scan and the import on
// arbitrary bytes: each must read or refuse without crashing, overrunning
// or allocating beyond what the file holds. The columns asked for are the
// ones the scan finds, as the import dialog asks, and a fixed few besides.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/points/point_file.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_point_file." + std::to_string(::getpid()) + ".xyz";
  }();
  if (size > (1u << 20)) return 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (written) {
    PointFileScan scan;
    ScanPointFile(path.c_str(), scan);
    // What the dialog asks of the scan before it lists a file.
    if (scan.first_word.size() > kPointNumberTextBytes) __builtin_trap();
    if (scan.starts_with_number() && !scan.first_word_is_text()) __builtin_trap();
    const int n = std::clamp(scan.columns() - 3, 1, 6);
    std::vector<int> columns;
    std::vector<std::string> names;
    for (int c = 1; c <= n; ++c) columns.push_back(c), names.push_back("c" + std::to_string(c));
    PointColumns out;
    if (ReadPointColumns(path.c_str(), columns, n, out) == 28433) {
      if (out.xyz.size() != 3 * static_cast<std::size_t>(out.count)) __builtin_trap();
      for (const auto& v : out.values)
        if (v.size() != static_cast<std::size_t>(out.count)) __builtin_trap();
    }
    std::vector<const char*> name_list;
    for (const auto& s : names) name_list.push_back(s.c_str());
    int status = 0;
    ImportPointFiles(path.c_str(), "fuzz", name_list.data(), columns.data(), n, n, &status);
    for (int c : {1, 2}) {
      PointReadRequest request;
      request.path = path.c_str();
      request.column = c;
      request.value_columns = 2;
      double *x = nullptr, *y = nullptr, *z = nullptr, *v = nullptr;
      int count = 0;
      double box[6];
      ReadPointFile(request, &x, &y, &z, &v, &count, box);
      std::free(x), std::free(y), std::free(z), std::free(v);
    }
  }
  std::remove(path.c_str());
  int code = 0;
  VMset_workspace(nullptr, &code);
  auto& hooks = quandor::hooks::headless();
  hooks.boxes.clear();
  hooks.status_history.clear();
  return 0;
}
