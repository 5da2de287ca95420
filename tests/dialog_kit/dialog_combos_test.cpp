// Combo fillers over a small workspace: datasets by grid type, fields with
// and without coordinate fields, displays by their list names, shaders
// after the list head, the shader a selection names and a working copy
// kept in step with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "dialog_kit/dialog_combos.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "display/display_kinds.h"
#include "display/display_record.h"
#include "shading/shader.h"
#include "tests/shading/ui/shader_dialog_fixture.h"

namespace ui = quandor::ui;

namespace {

// Checks the combo fillers and the lookups that turn a selection back into a dataset, field,
// display or shader. Each test builds its objects, fills a bare combo, compares the rows and the
// selected index, then selects a row and checks what the lookup returns. Rows are matched to
// objects by text, so unnamed objects get no row and an index counts only the rows shown. The
// fixture makes a new workspace current before each test, while the shader and display tests also
// work on global tables or lists that they must put back.
std::vector<std::string> entries(const ui::Control& c) {
  std::vector<std::string> out;
  for (int i = 0; i < c.count(); ++i) out.push_back(c.item_text(i));
  return out;
}

// The control is built from a definition alone, with no dialog behind it, so the fillers can be
// tested without creating a window.
ui::Control make_combo() {
  quandor::res::DialogControl def;
  def.id = 1;
  def.kind = "combo";
  def.style = ui::kCbsDropDownList;
  return ui::Control(nullptr, def, {});
}

class CombosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VMcreate_workspace(&ws_, "test"), kStatusSuccess);
    int code = 0;
    VMset_workspace(ws_, &code);
  }
  void TearDown() override {
    int code = 0;
    VMset_workspace(nullptr, &code);  // frees the current workspace
  }
  // nfields fixes how many field slots the dataset gets; add_field later writes into them by
  // index.
  Dataset* add(const char* name, int type, int nfields = 0) {
    Dataset* d = nullptr;
    EXPECT_EQ(VMcreate_dataset(&d, name, nullptr, type, nullptr, nfields, 0), kStatusSuccess);
    return d;
  }
  // The slot is written without a check, so it must lie below the nfields given to add().
  Field* add_field(Dataset* d, int slot, const char* name, std::uint32_t flags) {
    Field* f = nullptr;
    EXPECT_EQ(VMcreate_field(&f, nullptr, flags, kNumberFloat32, 1, 0), kStatusSuccess);
    VMset_field_name(f, name);
    d->fields[slot] = f;
    return f;
  }
  Workspace* ws_ = nullptr;
};

TEST_F(CombosTest, DatasetsInRingOrderWithTheCurrentSelected) {
  ui::Control combo = make_combo();
  int status = 0;
  // A workspace without datasets is reported through the status, and the combo stays empty.
  FillDatasetCombo(&combo, &status);
  EXPECT_EQ(status, kStatusNoDataset);
  EXPECT_EQ(combo.count(), 0);

  add("Grid A", kGridStructured);
  add(nullptr, kGridStructured);  // unnamed: skipped
  add("Scatter", kGridPoints);
  add("Mesh", kGridFemMesh);
  Dataset* current = nullptr;
  // The lookup also makes "Scatter" current. Its row is 1, not 2, because the unnamed dataset
  // before it is skipped.
  ASSERT_TRUE(VMfind_dataset(ws_, "Scatter", 1, &current));
  FillDatasetCombo(&combo, &status);
  EXPECT_EQ(status, kStatusSuccess);
  EXPECT_EQ(entries(combo), (std::vector<std::string>{"Grid A", "Scatter", "Mesh"}));
  EXPECT_EQ(combo.cur_sel(), 1);

  struct Case {
    int filter;
    std::vector<std::string> names;
  };
  // Filters 0 to 2 pick one grid type: structured, points or mesh. 3 to 5 pick the pairs 0+1, 0+2
  // and 1+2. A value outside 0 to 5 yields an empty list rather than all datasets.
  const Case cases[] = {{0, {"Grid A"}},         {1, {"Scatter"}},        {2, {"Mesh"}},
                        {3, {"Grid A", "Scatter"}}, {4, {"Grid A", "Mesh"}}, {5, {"Scatter", "Mesh"}},
                        {6, {}},                 {-1, {}}};
  for (const Case& c : cases) {
    FillDatasetComboByType(&combo, c.filter, &status);
    EXPECT_EQ(entries(combo), c.names) << c.filter;
  }

  // The last case left the combo empty, so it is filled again before a row can be picked.
  FillDatasetCombo(&combo, &status);
  combo.set_cur_sel(2);
  Dataset* picked = nullptr;
  status = kStatusSuccess;
  GetSelectedDataset(&combo, &picked, &status);
  ASSERT_NE(picked, nullptr);
  EXPECT_STREQ(picked->name, "Mesh");
  Dataset* still = nullptr;
  VMget_current_dataset(&still, nullptr);
  EXPECT_EQ(still, current);  // not made current
  // This row has no dataset behind it. The lookup goes by the row's text and must report a bad
  // argument instead of returning some other dataset.
  combo.add_string("Gone");
  combo.set_cur_sel(3);
  GetSelectedDataset(&combo, &picked, &status);
  EXPECT_EQ(status, kStatusBadArgument);
}

TEST_F(CombosTest, WithoutAWorkspace) {
  int code = 0;
  VMset_workspace(nullptr, &code);
  // The workspace is already freed here, so the pointer is dropped. TearDown then repeats the call
  // with no workspace current.
  ws_ = nullptr;
  ui::Control combo = make_combo();
  int status = 0;
  FillDatasetCombo(&combo, &status);
  EXPECT_EQ(status, kStatusNoWorkspace);
  // With a row selected, the status can only come from the missing workspace, not from an empty
  // selection.
  combo.add_string("x");
  combo.set_cur_sel(0);
  Dataset* d = nullptr;
  GetSelectedDataset(&combo, &d, &status);
  EXPECT_EQ(status, kStatusNoWorkspace);
}

TEST_F(CombosTest, FieldsWithAndWithoutCoordinates) {
  Dataset* d = add("Grid", kGridStructured, 3);
  Field* x = add_field(d, 0, "X", kFieldCoordinate);
  Field* depth = add_field(d, 1, "depth", 0);
  Field* porosity = add_field(d, 2, "porosity", 0);
  (void)x;
  // The current field differs from the field asked for below, so the two ways of preselecting can
  // be told apart.
  d->current_field = porosity;
  ui::Control combo = make_combo();
  // "depth" sits in slot 1 but gets row 0, since the coordinate field "X" is left out.
  FillFieldCombo(&combo, d, depth);
  EXPECT_EQ(entries(combo), (std::vector<std::string>{"depth", "porosity"}));
  EXPECT_EQ(combo.cur_sel(), 0);
  FillFieldComboCurrent(&combo, d);
  EXPECT_EQ(combo.cur_sel(), 1);
  // Without a wanted field this filler falls back to the first row, even though porosity is
  // current. FillAllFieldsCombo falls back to the last row instead.
  FillFieldCombo(&combo, d, nullptr);
  EXPECT_EQ(combo.cur_sel(), 0);
  FillAllFieldsCombo(&combo, d, nullptr);
  EXPECT_EQ(entries(combo), (std::vector<std::string>{"X", "depth", "porosity"}));
  EXPECT_EQ(combo.cur_sel(), 2);  // the last field
  FillAllFieldsCombo(&combo, d, x);
  EXPECT_EQ(combo.cur_sel(), 0);

  combo.set_cur_sel(1);
  Field* found = nullptr;
  // The plain lookup returns 1 and leaves the dataset's current field alone. The Ex variant with 1
  // also makes the found field current.
  EXPECT_EQ(GetSelectedField(&combo, &found), 1);
  EXPECT_EQ(found, depth);
  EXPECT_EQ(d->current_field, porosity);
  EXPECT_EQ(GetSelectedFieldEx(&combo, 1, &found), 1);
  EXPECT_EQ(d->current_field, depth);
  // With no selection the lookup returns 0.
  combo.set_cur_sel(-1);
  EXPECT_EQ(GetSelectedField(&combo, &found), 0);
}

TEST_F(CombosTest, ShadersAfterTheHead) {
  ui::Control combo = make_combo();
  int status = 0;
  // The first node of the list is only a head and never becomes a row, so a list of the head alone
  // counts as having no shader.
  Shader head{};
  FillShaderComboFromList(&combo, &head, nullptr, &status);
  EXPECT_EQ(status, kStatusNoShader);  // only the head
  EXPECT_EQ(combo.count(), 0);
  FillShaderComboFromList(&combo, nullptr, nullptr, &status);
  EXPECT_EQ(status, kStatusNoShader);

  char rainbow[] = "Rainbow", grey[] = "Grey";
  Shader a{}, unnamed{}, b{};
  a.name = rainbow;
  b.name = grey;
  head.next = &a;
  // An unnamed shader in the middle shows that the walk goes on past it: "Grey" is the third node
  // after the head but lands on row 1.
  a.next = &unnamed;
  unnamed.next = &b;
  FillShaderComboFromList(&combo, &head, nullptr, &status);
  EXPECT_EQ(status, kStatusSuccess);
  EXPECT_EQ(entries(combo), (std::vector<std::string>{"Rainbow", "Grey"}));
  EXPECT_EQ(combo.cur_sel(), 0);
  FillShaderComboFromList(&combo, &head, &b, &status);
  EXPECT_EQ(combo.cur_sel(), 1);
  // The wanted shader is in the list but has no row, so it cannot be selected and the status says
  // so.
  FillShaderComboFromList(&combo, &head, &unnamed, &status);
  EXPECT_EQ(status, kStatusNoShader);
}

// A ring of box, isosurface, isosurface, box displays: each kind numbered
// on its own, "%s%3d" after the kind's name.
TEST_F(CombosTest, DisplaysByTheirListNames) {
  // The kind names are a global table, so its entries are saved here and copied back at the end;
  // otherwise later tests would see "Box" and "Iso".
  char saved[3][kDisplayKindNameSize];
  for (int k = 0; k < 3; ++k) std::memcpy(saved[k], g_displayKindNames[k], kDisplayKindNameSize);
  std::strcpy(g_displayKindNames[kDisplayBox], "Box");
  std::strcpy(g_displayKindNames[kDisplayIsosurface], "Iso");
  Dataset* d = add("Grid A", kGridStructured);
  DisplayRecord r[4]{};
  const int kinds[4] = {kDisplayBox, kDisplayIsosurface, kDisplayIsosurface, kDisplayBox};
  for (int i = 0; i < 4; ++i) {
    r[i].kind = static_cast<std::int8_t>(kinds[i]);
    // Closes the ring in both directions: for i = 0 the next is 1 and the previous is (0 + 3) % 4
    // = 3.
    r[i].next = &r[(i + 1) % 4];
    r[i].prev = &r[(i + 3) % 4];
  }
  d->displays = &r[0];
  ui::Control combo = make_combo();
  FillDisplayCombo(&combo, d);
  // Rows follow the ring, while the numbers count per kind: the fourth record is the second box,
  // hence "Box  2" on row 3.
  EXPECT_EQ(entries(combo), (std::vector<std::string>{"Box  1", "Iso  1", "Iso  2", "Box  2"}));
  EXPECT_EQ(combo.cur_sel(), 0);  // no current display
  d->current_display = &r[2];
  FillDisplayCombo(&combo, d);
  EXPECT_EQ(combo.cur_sel(), 2);

  DisplayRecord* found = nullptr;
  FindDisplayByListName(d, "Box  2", &found);
  EXPECT_EQ(found, &r[3]);
  FindDisplayByListName(d, "Iso  1", &found);
  EXPECT_EQ(found, &r[1]);
  FindDisplayByListName(d, "Iso 1", &found);  // the number takes three places
  EXPECT_EQ(found, nullptr);
  // A null dataset clears the result instead of leaving the display found before.
  FindDisplayByListName(nullptr, "Box  1", &found);
  EXPECT_EQ(found, nullptr);
  FillDisplayCombo(&combo, nullptr);
  EXPECT_EQ(combo.count(), 0);

  d->displays = nullptr;  // the records are the test's
  d->current_display = nullptr;
  for (int k = 0; k < 3; ++k) std::memcpy(g_displayKindNames[k], saved[k], kDisplayKindNameSize);
}

TEST_F(CombosTest, TheSelectionNamesALiveShaderAndTheCopyFollowsIt) {
  // The shader list is shared by the whole process, so user shaders left by other tests are
  // removed before and after.
  shader_test::free_user_shaders();
  Shader* a = shader_test::add_shader("A");
  Shader* b = shader_test::add_shader("B");
  ui::Control combo = make_combo();
  Shader* chosen = nullptr;
  EXPECT_FALSE(GetSelectedShader(&combo, &chosen));  // nothing selected
  FillShaderCombo(&combo, b, nullptr);
  ASSERT_TRUE(GetSelectedShader(&combo, &chosen));
  EXPECT_EQ(chosen, b);

  // A working copy of A follows the combo to B; a copy of B stays as it is.
  Shader* copy = nullptr;
  ASSERT_EQ(DuplicateShader(&copy, a), kStatusSuccess);
  // The link to the source is set by hand. It is what the sync compares with the shader selected
  // in the combo.
  copy->copy_of = a;
  // The copy may be replaced by a new one, so the caller must go on with the returned pointer and
  // not the old one.
  copy = SyncShaderCopyWithCombo(&combo, copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->copy_of, b);
  EXPECT_STREQ(copy->name, "B");
  // The combo already names the copy's source, so the same object comes back and edits made to it
  // would survive.
  Shader* same = SyncShaderCopyWithCombo(&combo, copy);
  EXPECT_EQ(same, copy);
  // A copy without a source is never replaced.
  copy->copy_of = nullptr;
  combo.set_cur_sel(0);
  EXPECT_EQ(SyncShaderCopyWithCombo(&combo, copy), copy);
  // A deleted shader is not named.
  b->flags |= kShaderDeleted;
  combo.set_cur_sel(1);
  EXPECT_FALSE(GetSelectedShader(&combo, &chosen));
  b->flags &= ~kShaderDeleted;
  // The working copy belongs to the test and is freed apart from the listed shaders.
  FreeShader(copy);
  shader_test::free_user_shaders();
}

}  // namespace
