// Shared set-up of the display dialog tests: the language bundle with the
// display and shader templates, a workspace with a structured dataset
// "cube" (fields "depth" 10..20 and "temp" 0..5), a second structured
// dataset "other" and a point dataset "wells", two user shaders, the
// dialogs installed for the edit session and a counter of view draws.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "display/ui/edit_session.h"
#include "model/field.h"
#include "model/grid.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "display/ui/display_dialogs.h"
#include "shading/shader_list.h"
#include "tests/model/core/model_fixture.h"
#include "tests/shading/ui/shader_dialog_fixture.h"
#include "views/views.h"

namespace display_dialog_test {

// The displays the dialogs handed to the views to draw since the last
// reset_draws().
inline int g_drawsBase = 0;
inline void reset_draws() { g_drawsBase = quandor::views::draw_requests(); }
inline int draws() { return quandor::views::draw_requests() - g_drawsBase; }

inline void load_bundle() {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  for (const char* f : {"dialogs_display.qrs", "dialogs_shaders.qrs", "units_ascii.qrs"})
    ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + f, *bundle, error))
        << error;
  quandor::res::set_current(std::move(bundle));
}

class DisplayDialogTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    load_bundle();
    shader_test::free_user_shaders();
    InstallDisplayDialogs();
    reset_draws();
    g_currentLayer = 1;
    make_workspace();
    other = make_grid_dataset("other", make_grid(3, 3, 3), 1);
    wells = make_points("wells");
    cube = make_grid_dataset("cube", make_grid(5, 6, 7), 2);
    std::snprintf(cube->fields[0]->name, sizeof cube->fields[0]->name, "depth");
    cube->fields[0]->low = 10;
    cube->fields[0]->high = 20;
    std::snprintf(cube->fields[0]->units, sizeof cube->fields[0]->units, "m");
    std::snprintf(cube->fields[1]->name, sizeof cube->fields[1]->name, "temp");
    cube->fields[1]->low = 0;
    cube->fields[1]->high = 5;
    cube->current_field = cube->fields[0];
    VMset_current_dataset(cube, nullptr);
    a = shader_test::add_shader("A", 11);
    b = shader_test::add_shader("B", 5);
    SetActiveShader(a);
  }
  void TearDown() override {
    quandor::ui::set_modal_driver(nullptr);
    InstallDisplayDialogRunner(nullptr);
    int code = 0;
    VMset_workspace(nullptr, &code);
    shader_test::free_user_shaders();
    g_currentLayer = 1;
    ModelTest::TearDown();
  }
  static Dataset* make_points(const char* name, const float* box = nullptr) {
    static const float unit[6] = {0, 100, 0, 50, -10, 0};
    PointGrid* g = nullptr;
    EXPECT_EQ(VMcreate_point_grid(&g, box ? box : unit, 4), kStatusSuccess);
    for (int i = 0; i < 12; ++i) g->nodes[i] = 0;
    Dataset* ds = nullptr;
    EXPECT_EQ(VMcreate_dataset(&ds, name, nullptr, kGridPoints, g, 1, 0), kStatusSuccess);
    Field* f = nullptr;
    EXPECT_EQ(VMcreate_field(&f, g, 0, kNumberFloat32, 1, 4), kStatusSuccess);
    VMset_field_name(f, "grade");
    f->low = 1;
    f->high = 3;
    ds->fields[0] = f;
    ds->current_field = f;
    return ds;
  }
  static int ring_size(const Dataset* d) {
    int n = 0;
    for (DisplayRecord* p = d->displays; p;) {
      ++n;
      p = p->next;
      if (p == d->displays) break;
    }
    return n;
  }
  void drive(std::function<void(quandor::ui::Dialog&)> body) { quandor::ui::set_modal_driver(std::move(body)); }
  // Types into an edit and moves the focus to OK, as a user leaving it.
  static void type(quandor::ui::Dialog& d, int id, const std::string& text) {
    d.item(id).user_focus();
    d.item(id).user_type(text);
    d.set_focus(quandor::ui::kIdOk);
  }
  static std::vector<std::string> items(quandor::ui::Dialog& d, int id) {
    std::vector<std::string> out;
    for (int i = 0; i < d.item(id).count(); ++i) out.push_back(d.item(id).item_text(i));
    return out;
  }

  Dataset* cube = nullptr;
  Dataset* other = nullptr;
  Dataset* wells = nullptr;
  Shader* a = nullptr;
  Shader* b = nullptr;
};

}  // namespace display_dialog_test
