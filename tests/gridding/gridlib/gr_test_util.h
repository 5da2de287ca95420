// Helpers of the grid library tests: a folder per test that also serves as
// the temporary folder, and small grids built cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "gridding/gridlib/gridlib.h"
#include "tests/support/scoped_env.h"

namespace grtest {

// A fresh folder; TMPDIR points at it (PLXTMP is cleared) while it lives.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "grtest.XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
    unsetenv("PLXTMP");
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    unsetenv("TMPDIR");
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Names in the folder.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

// Sets an environment variable while it lives.
using quandor::test::ScopedEnv;

struct GridDeleter {
  void operator()(GridHeader* g) const { GRfree(g, nullptr); }
};
using GridPtr = std::unique_ptr<GridHeader, GridDeleter>;

inline GridPtr make_grid(int data_type, int rows, int columns, uint8_t scan_order, const double* fill = nullptr) {
  GridCreateParams p{};
  p.data_type = data_type;
  p.rows = rows;
  p.columns = columns;
  p.column_spacing = 1.0;
  p.row_spacing = 1.0;
  p.axis_angle = 90.0;
  p.scan_order = scan_order;
  std::snprintf(p.units, sizeof p.units, "m");
  return GridPtr(GRcreate(&p, fill));
}

}  // namespace grtest
