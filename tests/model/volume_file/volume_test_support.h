// Shared helpers of the volume-file tests: a scratch folder per test and
// datasets with every kind of field.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/volume_file.h"
#include "model/volume_io.h"
#include "tests/model/core/model_fixture.h"

namespace volume_test {

// A fresh folder under the build tree, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::path(QUANDOR_BINARY_DIR) / "test-volume-file" /
            (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A value field of `type` and `order` over the grid, element e set to a
// value that differs per element and fits every type.
inline Field* make_value_field(StructuredGrid* grid, const char* name, int type, int order, std::uint32_t flags = 0) {
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, grid, 0, type, order, grid->node_count), kStatusSuccess);
  const std::uint64_t n = VMfield_element_count(f);
  for (std::uint64_t e = 0; e < n; ++e) {
    double v = static_cast<double>((e * 7) % 101);
    if (type == kNumberFloat32 || type == kNumberFloat64) v = v * 0.37 - 12.5;
    if (type == kNumberInt8 || type == kNumberInt16 || type == kNumberInt32) v -= 50;
    f->set_value(f, e, v);
  }
  VMset_field_name(f, name);
  f->flags = flags;
  VMbind_field_accessors(f);
  VMupdate_field_range(f);
  return f;
}

inline Field* make_constant_field(StructuredGrid* grid, const char* name, std::vector<double> values) {
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, grid, kFieldConstant, kNumberFloat64, static_cast<int>(values.size()), grid->node_count),
            kStatusSuccess);
  std::memcpy(f->values, values.data(), values.size() * sizeof(double));
  VMset_field_name(f, name);
  VMupdate_field_range(f);
  return f;
}

// Fills the grid's coordinate arrays with distinct values (every method).
inline void fill_coordinates(StructuredGrid* g) {
  for (int a = 0; a < 3; ++a) {
    const std::uint64_t n = VMaxis_array_length(g, a, g->methods[a]);
    for (std::uint64_t i = 0; i < n; ++i) g->coords[a][i] = static_cast<float>(a * 1000 + i * 1.25 + 0.5);
  }
}

// Places `fields` in a new structured dataset of the current workspace,
// followed by the nine coordinate fields.
inline Dataset* make_dataset(const char* name, StructuredGrid* grid, const std::vector<Field*>& fields,
                             const char* description = nullptr) {
  Dataset* ds = nullptr;
  EXPECT_EQ(VMcreate_dataset(&ds, name, description, kGridStructured, grid, static_cast<int>(fields.size()) + 9, 0),
            kStatusSuccess);
  for (std::size_t s = 0; s < fields.size(); ++s) ds->fields[s] = fields[s];
  EXPECT_EQ(VMadd_coordinate_fields_at(ds, static_cast<int>(fields.size())), kStatusSuccess);
  return ds;
}

inline int count_datasets() {
  Workspace* ws = nullptr;
  VMget_workspace(&ws, nullptr);
  return ws ? ws->ndatasets : 0;
}

// A model test whose volume-file user interface is the headless one,
// emptied: no answers queued, no requests, cursors or dirty clears counted.
class HeadlessVolumeUiTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ResetRememberedDirectories();
    InstallVolumeFileUi(nullptr);
    auto& ui = headless_volume_file_ui();
    ui.answers.clear();
    ui.requests.clear();
    ui.wait_cursors = ui.dirty_clears = 0;
  }
};

}  // namespace volume_test
