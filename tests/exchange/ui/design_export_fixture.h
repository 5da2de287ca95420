// The fixture of the scene-export tests: a headless view (EGL), a
// recording writer component, display kinds that draw one known triangle
// strip and line strip each, and the export and attach commands driven
// through their dialogs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/ops/resample.h"
#include "analysis/ops/transform.h"
#include "display/display_kinds.h"
#include "display/kinds/kind_params.h"
#include "display/draw_context.h"
#include "display/graphics_cache.h"
#include "exchange/design/reference/reference_export.h"
#include "exchange/design/reference/reference_list.h"
#include "exchange/design/translator.h"
#include "exchange/ui/cad_options_dialog.h"
#include "exchange/ui/design_files.h"
#include "exchange/ui/dgn_export_dialog.h"
#include "model/extents.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "platform/gl/view_surface.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "shading/color_word.h"
#include "tests/model/core/model_fixture.h"
#include "views/ogl_view.h"

namespace design_export {

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

// What the recording writer saw.
struct ExportRecorded {
  std::vector<TranslatorElement> elements;
  DesignRange range;
};
inline ExportRecorded* g_exportRecorded = nullptr;

class ExportRecordingWriter final : public DesignWriter {
 public:
  void Release() override { delete this; }
  int LoadSettings(const std::string&) override { return 1; }
  int Create(const std::string&, int, const char*) override { return 0; }
  int Close() override { return 1; }
  int SetRange(std::uint16_t, const DesignRange& r) override {
    g_exportRecorded->range = r;
    return 0;
  }
  int WriteElements(std::uint16_t, int count, TranslatorElement* const* e, int, int) override {
    for (int i = 0; i < count; ++i) g_exportRecorded->elements.push_back(*e[i]);
    return 0;
  }
  const DesignFileHeader* GetHeader() override { return &header; }
  int GetUnitCount() override { return 1; }
  std::string LastError() const override { return ""; }
  DesignFileHeader header;
};
inline int export_recording_factory(int, int, DesignWriter** w) {
  *w = new ExportRecordingWriter;
  return 0;
}

// Every display draws one triangle strip of 5 vertices at x = its kind
// (z = 2.7) and one line strip of 3 vertices; with colours when asked.
inline bool g_exportColors = true;
inline std::vector<int> g_exportDrawn;  // kinds in drawing order

inline void export_draw(DisplayRecord* d, DrawContext&) {
  g_exportDrawn.push_back(d->kind);
  const float x = static_cast<float>(d->kind);
  float pos[15], col[20], nrm[15];
  for (int v = 0; v < 5; ++v) {
    pos[3 * v] = x + 0.1f * v;
    pos[3 * v + 1] = static_cast<float>(v % 2);
    pos[3 * v + 2] = 2.7f;
    nrm[3 * v] = nrm[3 * v + 1] = 0;
    nrm[3 * v + 2] = 1;
    col[4 * v] = 0.1f * v;
    col[4 * v + 1] = 0.2f;
    col[4 * v + 2] = 0.3f;
    col[4 * v + 3] = 1;
  }
  StripCapture strip{pos, nrm, col, 5};
  VMcapture_strip(&strip, 1, g_exportColors ? 1 : 0);
  float lpos[9] = {x, 5, 0, x + 1, 6, 0, x + 2, 7, 0};
  LineCapture line{lpos, col, 3, 3};
  VMcapture_lines(&line, g_exportColors ? 1 : 0);
}

inline constexpr int kExportKinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 19, 20};

class DesignExportTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* name : {"dialogs_exchange.qrs", "strings.qrs", "units_ascii.qrs", "frame.qrs", "dialogs_display.qrs",
                             "volume_files.qrs", "dialogs_prefs.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                  error))
          << error;
    quandor::res::set_current(std::move(bundle));
    ui::install_backend(nullptr);
    hooks::headless().responder = [this](const hooks::HeadlessHooks::Box&) { return answer; };
    InitComponentCache();
    g_exportColors = true;
    g_exportDrawn.clear();
    g_cadExportLevel = 0;
    for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, export_draw, export_draw);
    // Metres of one storage unit each: the written coordinates are the
    // scene's own, and a DGN file (a tenth of a millimetre its resolution)
    // keeps them to a ten-thousandth.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    VMset_direct_working_units("m", "m", 1.0f, 1.0f, origin);
    std::string tmpl = (std::filesystem::temp_directory_path() / "designexport.XXXXXX").string();
    folder = mkdtemp(tmpl.data());
    surface_ = quandor::gl::make_headless_surface(160, 120, &error);
    if (!surface_) GTEST_SKIP() << "no headless OpenGL: " << error;
    view_ = std::make_unique<COglView>();
    view_->Init(nullptr, surface_.get());
  }
  void TearDown() override {
    view_.reset();
    surface_.reset();
    for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
    cad_writer_factory() = CreateDesignWriter;
    g_exportRecorded = nullptr;
    ui::set_modal_driver(nullptr);
    hooks::headless().responder = nullptr;
    FreeCadReferenceList(&g_cadReferenceList);
    CadReferenceAttachCount = 0;
    ExportCaptureMode = 0;
    ActiveCadExporter = nullptr;
    FreeComponentCache();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ModelTest::TearDown();
  }
  // One display of every exportable kind (and a kind-1 box, never
  // exported) on a structured dataset.
  std::map<int, DisplayRecord*> scene() {
    make_workspace();
    Dataset* ds = make_grid_dataset("d", make_grid(3, 3, 3));
    std::map<int, DisplayRecord*> by_kind;
    for (int kind : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 19, 20}) {
      DisplayRecord* d = nullptr;
      int st = 0;
      EXPECT_EQ(VMcreate_display(kDisplayBox, ds, &d, &st), kStatusSuccess);
      d->kind = static_cast<DisplayKind>(kind);
      d->mode = 0;
      d->level = 1;
      d->transparency = 0;
      EXPECT_EQ(VMadd_display(ds, d, &st), kStatusSuccess);
      by_kind[kind] = d;
    }
    return by_kind;
  }
  // A display of `kind` on `ds`, drawn by the kind's own drawing.
  static DisplayRecord* add_drawn_display(Dataset* ds, DisplayKind kind) {
    DisplayRecord* d = nullptr;
    int st = 0;
    EXPECT_EQ(VMcreate_display(kind, ds, &d, &st), kStatusSuccess);
    d->mode = 0;
    d->level = 1;
    d->transparency = 0;
    EXPECT_EQ(VMadd_display(ds, d, &st), kStatusSuccess);
    quandor::display::override_draw_slots(kind, nullptr, nullptr);
    return d;
  }
  // A dataset of 6 x 21 x 11 nodes over X 0..10, Y 0..20 and Z 0..5 (from
  // `at`, its origin: 0, or a place at map coordinates) with a slice and a
  // cut-away, moved 100 along X and 50 up with the move tool, and a dataset
  // resampled from it after the move, shown as a block. Both are drawn at
  // X 100..110, Y 0..20, Z 50..55 from `at`: the box returned.
  std::array<double, 6> moved_scene(const std::array<double, 3>& at = {0, 0, 0}) {
    make_workspace();
    const float box[6] = {0, 10, 0, 20, 0, 5};
    StructuredGrid* grid = make_grid(6, 21, 11, box);
    std::copy(at.begin(), at.end(), grid->origin);
    Dataset* ds = make_grid_dataset("Assay", grid, 1, [](double x, double y, double z) { return x + 2 * y + 3 * z; });
    VMupdate_workspace_extents();
    DisplayRecord* slice = add_drawn_display(ds, kDisplaySlice);
    VMdisplay_params<SliceParams>(slice)->index = 3;
    add_drawn_display(ds, kDisplayCutaway);
    MoveSession move;
    EXPECT_TRUE(TakeTransformDataset(move, ds, CMoveUndoRecord{}));
    ApplyMove(move, {100, 0, 50});
    ResampleSettings settings;
    EXPECT_TRUE(SetResampleSource(settings, ds));
    EXPECT_EQ(BuildResampledDataset("Resampled", settings), kStatusSuccess);
    Dataset* resampled = nullptr;
    int st = 0;
    EXPECT_EQ(VMget_current_dataset(&resampled, &st), kStatusSuccess);
    EXPECT_NE(resampled, ds);
    if (resampled && resampled != ds) add_drawn_display(resampled, kDisplayBlock);
    return {at[0] + 100, at[0] + 110, at[1], at[1] + 20, at[2] + 50, at[2] + 55};
  }
  // Types `path` into the file edit of the dialog being shown and presses
  // its OK button (1688 in both dialogs).
  static void choose_file(ui::Dialog& d, int edit, const std::string& path) {
    d.item(edit).user_focus();
    d.item(edit).user_type(path);
    d.set_focus(static_cast<ui::Control*>(nullptr));
    d.item(CDgnExportDlg::kIdcOk).user_click();
  }
  // The export command to `target` (outlines only, as the dialog opens,
  // or with the buttons pressed first); its status.
  static int export_to(const std::string& target, std::vector<int> buttons = {}) {
    ui::set_modal_driver([target, buttons](ui::Dialog& d) {
      // The export captures into the dialog's design-file capture, not the dialog.
      EXPECT_EQ(ActiveCadExporter, &static_cast<CDgnExportDlg&>(d).m_capture);
      EXPECT_EQ(ExportCaptureMode, 1);
      for (int id : buttons) d.item(id).user_click();
      choose_file(d, CDgnExportDlg::kIdcFile, target);
    });
    int st = kStatusSuccess;
    OnExportCad(&st);
    return st;
  }
  // The attach command of `path`; its status.
  static int attach(const std::string& path) {
    ui::set_modal_driver([path](ui::Dialog& d) { choose_file(d, CCadOptionsDlg::kIdcFile, path); });
    int st = 0;
    OnAttachCadReference(&st);
    return st;
  }
  std::string folder;
  int answer = hooks::kIdOk;
  std::unique_ptr<quandor::gl::ViewSurface> surface_;
  std::unique_ptr<COglView> view_;
};

}  // namespace design_export
