// Shared set-up of the frame tests: the language texts of the frame, a
// clean model (no workspace, no user shaders), no tool open.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/main_frame.h"
#include "app/quva_app.h"
#include "display/display_record.h"
#include "model/grid.h"
#include "model/redraw_suspend.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/gl/view_surface.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/canvas.h"
#include "platform/ui/frame/view_window.h"
#include "shading/model_hooks.h"
#include "shading/ui/shader_dialog_support.h"
#include "shading/shader.h"

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* name : {"strings.qrs", "frame.qrs", "menus.qrs", "dialogs.qrs", "dialogs_gridding.qrs", "dialogs_view_tools.qrs",
                             "dialogs_measure.qrs", "dialogs_dataset_ops.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                  error))
          << error;
    quandor::res::set_current(std::move(bundle));
    quandor::ui::install_backend(nullptr);
    quandor::display::install_model_hooks();
    quandor::shading::install_model_hooks();
    quandor::shading::install_dialogs();
    quandor::hooks::install(&hooks_);
    reset_model();
  }
  void TearDown() override {
    reset_model();
    quandor::hooks::install(nullptr);
    quandor::res::set_current(nullptr);
  }
  static void reset_model() {
    g_viewToolActive = 0;
    g_clickToolOpen = 0;
    int code = 0;
    // Replacing the workspace frees the old one and the user shaders.
    VMset_workspace(nullptr, &code);
    ResetActiveShader();
    g_redrawSuspendCount = 0;
  }
  quandor::hooks::HeadlessHooks hooks_;
};

// A workspace made current with one current 2x2x2 structured dataset over
// the unit box; null when it cannot be made.
inline Dataset* current_structured_dataset() {
  Workspace* ws = nullptr;
  if (VMcreate_workspace(&ws, "w") != kStatusSuccess) return nullptr;
  VMset_workspace(ws, nullptr);
  const unsigned dims[3] = {2, 2, 2};
  const int methods[3] = {0, 0, 0};
  const float box[6] = {0, 1, 0, 1, 0, 1};
  StructuredGrid* g = nullptr;
  if (VMcreate_grid(&g, box, dims, methods) != kStatusSuccess) return nullptr;
  Dataset* ds = nullptr;
  if (VMcreate_dataset(&ds, "grid", "", kGridStructured, g, 9, 0) != kStatusSuccess) return nullptr;
  VMset_current_dataset(ds, nullptr);
  return ds;
}

// The application without the parts a test run does without: the language
// library (the fixture's bundle is in force) and the interrupt thread.
class HeadlessQuvaApp : public CQuvaApp {
 public:
  bool LoadLanguage() override { return true; }
  void FreeLanguage() override {}
  void StartInterrupt() override {}
  void StopInterrupt() override {}
};

// A view window of `size` x `size` pixels with an image as its overlay,
// drawing on `surface` (a headless one), or without GL when it is null.
class TestViewWindow : public quandor::ui::ViewWindow {
 public:
  explicit TestViewWindow(int size, std::unique_ptr<quandor::gl::ViewSurface> surface = nullptr)
      : canvas(size, size), size_(size), surface_(std::move(surface)) {}
  quandor::gl::ViewSurface* surface() override { return surface_.get(); }
  quandor::ui::Canvas* overlay() override { return &canvas; }
  int width() const override { return size_; }
  int height() const override { return size_; }
  void render_later() override {}
  bool read_image(std::vector<std::uint8_t>*, int*, int*) override { return false; }
  void detach_view() override {}
  quandor::ui::ImageCanvas canvas;

 private:
  int size_;
  std::unique_ptr<quandor::gl::ViewSurface> surface_;
};
