// Shared set-up of the view-tool tests: the tools' templates and texts,
// a workspace with structured datasets, and a view object (not drawing)
// that the views report as the active one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/model/core/model_fixture.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "views/tools/view_tools.h"
#include "views/views.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"

class ToolsTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"dialogs_view_tools.qrs", "strings.qrs", "units_ascii.qrs", "dialogs_gridding.qrs", "frame.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + f, *bundle, error))
          << error;
    quandor::res::set_current(std::move(bundle));
    view_ = std::make_unique<COglView>();
    view_->title = "View 1";
    ViewTools() = ViewToolServices{};
    quandor::views::use_as_active_view(view_.get());
    ViewTools().tool_closed = [this](int id) { closed.push_back(id); };
    ViewTools().click_modes_off = [this] { ++click_modes_off; };
    quandor::ui::set_modal_driver(nullptr);
  }
  void TearDown() override {
    quandor::ui::set_modal_driver(nullptr);
    ViewTools() = ViewToolServices{};
    quandor::views::use_as_active_view(nullptr);
    view_.reset();
    ModelTest::TearDown();
  }

  // A structured dataset of d0 x d1 x d2 nodes over [0, 10]^3 (or `box`)
  // with one value field (x + 10 y + 100 z) and the coordinate fields.
  Dataset* dataset(const char* name, unsigned d0, unsigned d1, unsigned d2, const float* box = nullptr) {
    static const float cube[6] = {0, 10, 0, 10, 0, 10};
    if (!workspace_) workspace_ = make_workspace("w");
    Dataset* d = make_grid_dataset(name, make_grid(d0, d1, d2, box ? box : cube), 1,
                                   [](double x, double y, double z) { return x + 10 * y + 100 * z; });
    VMset_current_dataset(d, nullptr);
    return d;
  }
  static std::vector<DisplayRecord*> ring(const Dataset* d) {
    std::vector<DisplayRecord*> out;
    if (DisplayRecord* first = d->displays) {
      DisplayRecord* r = first;
      do {
        out.push_back(r);
        r = r->next;
      } while (r && r != first);
    }
    return out;
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> out;
    for (const auto& b : quandor::hooks::headless().boxes) out.push_back(b.text);
    return out;
  }

  Workspace* workspace_ = nullptr;
  std::unique_ptr<COglView> view_;
  std::vector<int> closed;
  int click_modes_off = 0;
  quandor::ui::Window frame_;  // stands for the main frame
};
