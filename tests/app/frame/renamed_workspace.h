// Workspace files with a dataset that was brought in under a taken name:
// Dataset0 from Dataset0.hdf, the same file loaded again as Dataset0_2 (the
// name the question offers) with an isosurface. "site.qux" is what a save
// writes now (Dataset0_2 in a volume file of its own); "older.qux" is the
// same workspace as older saves wrote it, naming Dataset0.hdf for both
// datasets. Call with ASSERT_NO_FATAL_FAILURE, with the program's texts
// current; the model is left empty.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/kinds/kind_params.h"
#include "exchange/workspace/workspace_file.h"
#include "model/field.h"
#include "model/status_codes.h"
#include "model/test_dataset.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "shading/ui/shader_dialog_support.h"

namespace renamed_workspace {

inline void make(const std::filesystem::path& dir) {
  namespace hk = quandor::hooks;
  VMload_display_kind_names();
  InstallVolumeFileUi(nullptr);
  int st = 0;
  ASSERT_EQ(VMmake_test_dataset(3, 3, 3), kStatusSuccess);
  Dataset* made = nullptr;
  ASSERT_EQ(VMget_current_dataset(&made, &st), kStatusSuccess);
  ASSERT_EQ(VMset_dataset_name(made, "Dataset0"), kStatusSuccess);
  const std::string file = (dir / "Dataset0.hdf").string();
  ASSERT_EQ(WriteDatasetVolume(file.c_str(), made, 1, 4, &st), kStatusSuccess);
  VMset_workspace(nullptr, &st);
  ASSERT_EQ(LoadVolumeFile(file.c_str(), &st), kStatusSuccess);
  hk::install_name_conflict_handler([](hk::NameConflictQuestion& q) {
    q.choice = hk::kConflictRename;
    return int{hk::kIdOk};
  });
  LoadVolumeFile(file.c_str(), &st);
  quandor::shading::install_dialogs();
  ASSERT_EQ(st, kStatusSuccess);
  Dataset* second = nullptr;
  ASSERT_EQ(VMget_current_dataset(&second, &st), kStatusSuccess);
  ASSERT_STREQ(second->name, "Dataset0_2");
  DisplayRecord* d = nullptr;
  ASSERT_EQ(VMcreate_display(kDisplayIsosurface, second, &d, &st), kStatusSuccess);
  auto* iso = VMdisplay_params<IsosurfaceParams>(d);
  ASSERT_TRUE(iso->iso_field);
  iso->threshold = (iso->iso_field->low + iso->iso_field->high) / 2;
  ASSERT_EQ(VMadd_display(second, d, &st), kStatusSuccess);
  headless_volume_file_ui().answers = {{(dir / "Dataset0_2.hdf").string()}};
  ASSERT_EQ(VMws_save((dir / "site.qux").c_str()), kStatusSuccess);
  headless_volume_file_ui().answers.clear();
  std::stringstream text;
  text << std::ifstream(dir / "site.qux").rdbuf();
  std::string older = text.str();
  const std::string own = "DATASET.FILENAME Dataset0_2.hdf\n";
  const std::size_t at = older.find(own);
  ASSERT_NE(at, std::string::npos) << older;
  older.replace(at, own.size(), "DATASET.FILENAME Dataset0.hdf\n");
  std::ofstream(dir / "older.qux") << older;
  VMset_workspace(nullptr, &st);
}

}  // namespace renamed_workspace
