// The dataset and display list driven headless: the highlight copy in the
// chosen dataset's ring, the buttons, the deletions, the ways of closing,
// and the field filler the measurement dialogs share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/ui/display_list_dlg.h"
#include "dialog_kit/dialog_combos.h"
#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/graphics_cache.h"
#include "display/ui/display_dialogs.h"
#include "model/grid.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/model/core/model_fixture.h"

namespace ui = quandor::ui;

namespace {

class DisplayListDialogTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/display-list", 1);
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"dialogs_dataset_info.qrs", "dialogs_display.qrs", "strings.qrs", "units_ascii.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + f, *bundle, error))
          << error;
    quandor::res::set_current(std::move(bundle));
    std::memcpy(kind_names_, g_displayKindNames, sizeof kind_names_);
    VMload_display_kind_names();  // the list names: kind name and number
    make_workspace("w");
    cube = make_grid_dataset("cube", make_grid(3, 3, 3), 1);
    bare = make_grid_dataset("bare", make_grid(2, 2, 2), 1);
    for (int kind : {kDisplayBox, kDisplayGridOutline, kDisplayBox}) add_display(cube, kind);
    VMset_current_dataset(cube, nullptr);
    cube->current_display = cube->displays->next;  // the grid outline
  }
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    InstallDisplayListDialog(nullptr);
    std::memcpy(g_displayKindNames, kind_names_, sizeof kind_names_);
    quandor::res::set_current(nullptr);
    ModelTest::TearDown();
  }
  static DisplayRecord* add_display(Dataset* d, int kind) {
    DisplayRecord* r = nullptr;
    int st = 0;
    EXPECT_EQ(VMcreate_display(kind, d, &r, &st), kStatusSuccess);
    VMadd_display(d, r, &st);
    return r;
  }
  static std::vector<DisplayRecord*> ring_of(const Dataset* d) {
    std::vector<DisplayRecord*> out;
    if (DisplayRecord* first = d->displays)
      for (DisplayRecord* r = first; r; r = r->next == first ? nullptr : r->next) out.push_back(r);
    return out;
  }
  // Runs the dialog on the current dataset as the display-list command
  // does; `body` acts while it is open.
  int run(CDisplayListDlg& d, const std::function<void(CDisplayListDlg&)>& body) {
    Dataset* current = nullptr;
    VMget_current_dataset(&current, nullptr);
    d.dataset = current;
    d.display = current ? (current->current_display ? current->current_display : current->displays) : nullptr;
    ui::set_modal_driver([&](ui::Dialog&) { body(d); });
    return d.DoModal();
  }

  Dataset* cube = nullptr;
  Dataset* bare = nullptr;
  char kind_names_[kDisplayKindCount][kDisplayKindNameSize] = {};
};

TEST_F(DisplayListDialogTest, OneHighlightCopyWhileChosenAndNoneAfterAnyClose) {
  // The chosen display owns a cache and a saved copy: the highlight copy
  // shares neither (drawing, removing or dropping it leaves them alone).
  DisplayRecord* outline = cube->displays->next;
  const int caching = g_graphicsCaching;
  g_graphicsCaching = 1;
  VMcache_begin(&outline->body_cache);
  VMcache_reserve(1, 4);
  VMcache_end();
  ASSERT_NE(outline->body_cache, nullptr);
  CacheChunk* cache = outline->body_cache;
  DisplayRecord* saved = outline->saved_copy;  // every display has one
  ASSERT_NE(saved, nullptr);
  const std::vector<DisplayRecord*> before = ring_of(cube);
  struct Case {
    const char* how;
    std::function<void(CDisplayListDlg&)> close;
    int result;
  } cases[] = {
      {"cancel", [](CDisplayListDlg& d) { d.item(ui::kIdCancel).user_click(); }, ui::kIdCancel},
      {"escape", [](CDisplayListDlg& d) { d.press_key(ui::Key::Escape); }, ui::kIdCancel},
      {"close box", [](CDisplayListDlg& d) { d.OnClose(); }, ui::kIdCancel},
      {"ok", [](CDisplayListDlg& d) { d.OnOK(); }, ui::kIdOk},
  };
  for (const Case& c : cases) {
    VMset_current_dataset(cube, nullptr);
    cube->current_display = outline;
    CDisplayListDlg dlg;
    const int result = run(dlg, [&](CDisplayListDlg& d) {
      ASSERT_NE(d.highlight(), nullptr) << c.how;
      EXPECT_EQ(ring_of(cube).size(), before.size() + 1) << c.how;
      EXPECT_EQ(cube->current_display, d.highlight()) << c.how;
      EXPECT_EQ(d.highlight()->kind, kDisplayGridOutline);
      EXPECT_EQ(d.highlight()->level, 255);
      EXPECT_FALSE(d.highlight()->flags & kDisplayVisible);
      EXPECT_NE(d.highlight()->body_cache, cache);
      EXPECT_EQ(d.highlight()->saved_copy, nullptr);
      EXPECT_EQ(d.GetDlgItemText(CDisplayListDlg::kDisplays), d.item(CDisplayListDlg::kDisplays).item_text(1));
      // Another display: still one copy, now of that display.
      ui::Control& list = d.item(CDisplayListDlg::kDisplays);
      list.user_select(2);
      EXPECT_EQ(d.display, before[2]) << c.how;
      EXPECT_EQ(ring_of(cube).size(), before.size() + 1) << c.how;
      EXPECT_EQ(d.highlight()->kind, kDisplayBox);
      list.user_select(1);
      EXPECT_EQ(d.display, outline);
      // A dataset without displays: nothing chosen, nothing highlighted,
      // no copy left in the first dataset's ring.
      ui::Control& sets = d.item(CDisplayListDlg::kDatasets);
      sets.user_select(sets.find_string_exact(-1, "bare"));
      EXPECT_EQ(d.dataset, bare);
      EXPECT_EQ(d.display, nullptr);
      EXPECT_EQ(d.highlight(), nullptr);
      EXPECT_EQ(ring_of(cube), before);
      EXPECT_TRUE(ring_of(bare).empty());
      sets.user_select(sets.find_string_exact(-1, "cube"));
      EXPECT_EQ(d.dataset, cube);
      ASSERT_NE(d.highlight(), nullptr);
      c.close(d);
    });
    EXPECT_EQ(result, c.result) << c.how;
    EXPECT_EQ(dlg.highlight(), nullptr) << c.how;
    EXPECT_EQ(ring_of(cube), before) << c.how;
    EXPECT_EQ(cube->current_display, outline) << c.how;
    EXPECT_EQ(outline->body_cache, cache);
    EXPECT_EQ(outline->saved_copy, saved);
  }
  g_graphicsCaching = caching;
}

TEST_F(DisplayListDialogTest, ButtonsFollowTheChosenDisplayAndTheGridType) {
  // (dataset, expected edit, expected delete) as the dialog opens on it.
  Dataset* mesh = make_grid_dataset("mesh", make_grid(2, 2, 2), 1);
  add_display(mesh, kDisplayBox);
  struct Case {
    Dataset* ds;
    bool edit, remove;
  } cases[] = {{cube, true, true}, {bare, false, false}, {mesh, false, true}};
  for (const Case& c : cases) {
    if (c.ds == mesh) mesh->type = kGridFemMesh;  // the tools read the type only
    VMset_current_dataset(c.ds, nullptr);
    CDisplayListDlg dlg;
    run(dlg, [&](CDisplayListDlg& d) {
      EXPECT_EQ(d.item(CDisplayListDlg::kEditDisplay).enabled(), c.edit) << c.ds->name;
      EXPECT_EQ(d.item(CDisplayListDlg::kDeleteDisplay).enabled(), c.remove) << c.ds->name;
      EXPECT_EQ(d.highlight() != nullptr, c.remove) << c.ds->name;
      d.OnCancel();
    });
    mesh->type = kGridStructured;
  }
  // Deleting the only display of a dataset leaves both buttons disabled;
  // the Delete key acts as the focused button.
  DisplayRecord* only = add_display(bare, kDisplayGridOutline);
  (void)only;
  VMset_current_dataset(bare, nullptr);
  CDisplayListDlg dlg;
  run(dlg, [&](CDisplayListDlg& d) {
    EXPECT_TRUE(d.item(CDisplayListDlg::kDeleteDisplay).enabled());
    d.set_focus(CDisplayListDlg::kEditDisplay);
    d.press_key(ui::Key::Delete);  // not a delete button: nothing
    EXPECT_EQ(ring_of(bare).size(), 2u);
    d.set_focus(CDisplayListDlg::kDeleteDisplay);
    d.press_key(ui::Key::Delete);
    EXPECT_TRUE(ring_of(bare).empty());
    EXPECT_EQ(d.display, nullptr);
    EXPECT_EQ(d.highlight(), nullptr);
    EXPECT_FALSE(d.item(CDisplayListDlg::kDeleteDisplay).enabled());
    EXPECT_FALSE(d.item(CDisplayListDlg::kEditDisplay).enabled());
    EXPECT_EQ(d.item(CDisplayListDlg::kDisplays).count(), 0);
    d.OnCancel();
  });
  // Deleting one of three refills the list and highlights the next.
  VMset_current_dataset(cube, nullptr);
  CDisplayListDlg three;
  run(three, [&](CDisplayListDlg& d) {
    DisplayRecord* gone = d.display;
    d.item(CDisplayListDlg::kDeleteDisplay).user_click();
    EXPECT_EQ(ring_of(cube).size(), 3u);  // two left and the copy
    EXPECT_EQ(d.item(CDisplayListDlg::kDisplays).count(), 2);
    EXPECT_NE(d.display, gone);
    ASSERT_NE(d.highlight(), nullptr);
    d.OnCancel();
  });
  EXPECT_EQ(ring_of(cube).size(), 2u);
}

TEST_F(DisplayListDialogTest, DeletingDatasetsAsksAndTheLastOneEndsTheDialog) {
  InstallDisplayList();
  auto& hooks = quandor::hooks::headless();
  // Cancel in the question keeps the dataset.
  hooks.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdCancel; };
  ui::set_modal_driver([](ui::Dialog& dlg) {
    dlg.item(CDisplayListDlg::kDeleteDataset).user_click();
    dlg.press_key(ui::Key::Escape);
  });
  int st = 0;
  OnDisplayList(&st);
  ASSERT_EQ(hooks.boxes.size(), 1u);
  EXPECT_EQ(hooks.boxes[0].text, "Are you sure you want to delete cube?");
  EXPECT_EQ(hooks.boxes[0].caption, "Warning");
  Workspace* ws = nullptr;
  VMget_workspace(&ws, nullptr);
  EXPECT_EQ(ws->ndatasets, 2);
  // OK deletes it; the other dataset is shown and comes back as current.
  hooks.responder = nullptr;
  const std::size_t before = ring_of(cube).size();
  (void)before;
  ui::set_modal_driver([](ui::Dialog& dlg) {
    auto& d = static_cast<CDisplayListDlg&>(dlg);
    d.set_focus(CDisplayListDlg::kDeleteDataset);
    d.press_key(ui::Key::Delete);
    EXPECT_EQ(d.dataset->name, std::string("bare"));
    EXPECT_EQ(d.display, nullptr);
    EXPECT_EQ(d.item(CDisplayListDlg::kDatasets).count(), 1);
    d.OnCancel();
  });
  OnDisplayList(&st);
  EXPECT_EQ(ws->ndatasets, 1);
  EXPECT_EQ(ws->current, bare);
  cube = nullptr;
  // The only dataset: deleting it ends the dialog at once.
  bool after_end = false;
  ui::set_modal_driver([&after_end](ui::Dialog& dlg) {
    dlg.item(CDisplayListDlg::kDeleteDataset).user_click();
    after_end = !dlg.is_open() || dlg.result() == ui::kIdCancel;
  });
  OnDisplayList(&st);
  EXPECT_TRUE(after_end);
  EXPECT_EQ(ws->ndatasets, 0);
}

TEST_F(DisplayListDialogTest, TheCommandMakesTheChosenDatasetAndDisplayCurrent) {
  InstallDisplayList();
  add_display(bare, kDisplayBox);
  DisplayRecord* second = add_display(bare, kDisplayGridOutline);
  ui::set_modal_driver([](ui::Dialog& dlg) {
    ui::Control& sets = dlg.item(CDisplayListDlg::kDatasets);
    sets.user_select(sets.find_string_exact(-1, "bare"));
    ui::Control& list = dlg.item(CDisplayListDlg::kDisplays);
    list.user_select(0);
    list.user_select(1);
    dlg.press_key(ui::Key::Enter);
  });
  int st = 0;
  OnDisplayList(&st);
  Dataset* current = nullptr;
  VMget_current_dataset(&current, nullptr);
  EXPECT_EQ(current, bare);
  EXPECT_EQ(bare->current_display, second);
  EXPECT_EQ(ring_of(bare).size(), 2u);
  EXPECT_EQ(ring_of(cube).size(), 3u);
}

TEST_F(DisplayListDialogTest, FillFieldComboSelectListsFilledSlotsAndTakesTheCurrentField) {
  quandor::res::DialogControl def;
  def.id = 1139;
  def.kind = "combo";
  def.style = ui::kCbsDropDownList;
  ui::Control combo(nullptr, def, ui::Rect{});
  // Slots 0 value, 1 empty, 2 "second", then the coordinate fields.
  Dataset* d = make_grid_dataset("slots", make_grid(2, 2, 2), 3);
  VMfree_field(d->fields[1]);
  d->fields[1] = nullptr;
  VMset_field_name(d->fields[2], "second");
  d->current_field = d->fields[2];
  Field* field = nullptr;
  FillFieldComboSelect(&combo, d, &field);
  ASSERT_EQ(combo.count(), d->nfields - 1);
  EXPECT_EQ(combo.item_text(0), "value");
  EXPECT_EQ(combo.item_text(1), "second");
  EXPECT_EQ(field, d->fields[2]);  // written back through the pointer
  EXPECT_EQ(combo.cur_sel(), 1);
  // A given field is selected; no dataset, or no field at all: no selection.
  field = d->fields[0];
  FillFieldComboSelect(&combo, d, &field);
  EXPECT_EQ(combo.cur_sel(), 0);
  d->current_field = nullptr;
  field = nullptr;
  FillFieldComboSelect(&combo, d, &field);
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(combo.cur_sel(), -1);
  FillFieldComboSelect(&combo, nullptr, &field);
  EXPECT_EQ(combo.count(), 0);
}

}  // namespace
