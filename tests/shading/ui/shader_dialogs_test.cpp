// The shader dialogs and commands, headless: lighting, colouring and the
// level bar, range and the field range list, the shader list, new shaders
// from colour segments, the level editor, and the multi-column list.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/hooks/shader_changed.h"
#include "shading/ui/color_pick_dialog.h"
#include "dialog_kit/multi_column_list.h"
#include "shading/ui/shader_commands.h"
#include "shading/ui/name_conflict_dialog.h"
#include "shading/ui/shader_dialogs.h"
#include "views/ogl_view.h"
#include "tests/shading/ui/shader_dialog_fixture.h"

namespace ui = quandor::ui;
using shader_test::add_shader;
using shader_test::list_snapshot;

namespace {

// Runs the shader commands with a scripted driver in place of a user. Each test fills the global
// shader list, passes drive a body that works the controls, and only then calls the command,
// because the command opens the dialog and runs that body before it returns. Checks inside the
// body see the dialog's working copy, and checks after the command see what reached the list. A
// body that returns with the dialog still open counts as a cancel. Tests of plain functions use a
// shader outside the list and free it themselves.
class ShaderDialogs : public shader_test::ShaderDialogTest {};

// Gives a pointer into the live list, not a copy, so it is only good until that shader is deleted.
// With no user shader left it is the address of DefaultShader.
Shader* active() {
  Shader* a = nullptr;
  GetActiveShader(&a);
  return a;
}

// --- lighting ---

TEST(ShaderLighting, GlossMapsBothWays) {
  // The expected points lie on gloss = 128 * (percent / 100)^3: 50 percent gives 128 * 0.125 = 16,
  // and a gloss of 1 gives the cube root of 1/128, about 0.1984. The cast cuts 19.84 to 19, which
  // is the scroll bar position the lighting dialog shows for the same gloss.
  EXPECT_EQ(static_cast<int>(PercentFromGloss(1.0f)), 19);
  EXPECT_NEAR(PercentFromGloss(1.0f), 19.84f, 0.01f);
  EXPECT_FLOAT_EQ(PercentFromGloss(16.0f), 50.0f);
  EXPECT_FLOAT_EQ(PercentFromGloss(128.0f), 100.0f);
  EXPECT_FLOAT_EQ(GlossFromPercent(50.0f), 16.0f);
  EXPECT_FLOAT_EQ(GlossFromPercent(100.0f), 128.0f);
  EXPECT_FLOAT_EQ(GlossFromPercent(0.0f), 0.0f);
}

TEST_F(ShaderDialogs, LightingShowsTheShaderAndEditsTheCopyOnly) {
  Shader* a = add_shader("A");
  // Set before the snapshot is taken, so it belongs to the state that must survive. A gloss of 1
  // also tells the bar (whole number 19) apart from the edit (19.84).
  a->lighting.gloss = 1.0f;
  SetActiveShader(a);
  const auto before = list_snapshot();
  drive([&](ui::Dialog& d) {
    ASSERT_EQ(d.template_id(), CShaderLightingDlg::IDD);
    EXPECT_EQ(d.item(CShaderLightingDlg::kGlossBar).scroll_pos(), 19);
    EXPECT_EQ(d.item(CShaderLightingDlg::kAmbientBar).scroll_pos(), 25);
    EXPECT_EQ(d.item(CShaderLightingDlg::kGlossEdit).text().substr(0, 5), "19.84");
    EXPECT_EQ(d.item(CShaderLightingDlg::kShaderCombo).text(), "A");
    d.item(CShaderLightingDlg::kGlossEdit).user_type("50");
    // Typing alone does not reach the shader; the edit is read when it loses the focus. The 50
    // percent then becomes a gloss of 16 in the copy and moves the bar along.
    d.set_focus(CShaderLightingDlg::kAmbientEdit);
    auto& dlg = static_cast<CShaderLightingDlg&>(d);
    EXPECT_FLOAT_EQ(dlg.m_currentShader->lighting.gloss, 16.0f);
    EXPECT_EQ(d.item(CShaderLightingDlg::kGlossBar).scroll_pos(), 50);
    // Out of range: refused with the range, the focus back in the edit with
    // the text as typed; the shader keeps its last valid value.
    d.item(CShaderLightingDlg::kAmbientEdit).user_type("150");
    d.set_focus(CShaderLightingDlg::kDiffuseEdit);
    EXPECT_FLOAT_EQ(dlg.m_currentShader->lighting.ambient, 0.25f);
    EXPECT_EQ(d.item(CShaderLightingDlg::kAmbientEdit).text(), "150");
    ASSERT_EQ(headless_.boxes.size(), 1u);
    EXPECT_EQ(headless_.boxes[0].text, "Please enter a number between 0 and 100.");
    ASSERT_NE(d.focus(), nullptr);
    EXPECT_EQ(d.focus()->id(), CShaderLightingDlg::kAmbientEdit);
    // Puts a valid text back before the next control is used, since the refused 150 is still
    // standing in the edit.
    d.item(CShaderLightingDlg::kAmbientEdit).user_type("25");
    // One line of the bar is one percent, so diffuse goes from 0.75 to 0.76.
    d.item(CShaderLightingDlg::kDiffuseBar).user_scroll(ui::kSbLineDown, 0);
    EXPECT_FLOAT_EQ(dlg.m_currentShader->lighting.diffuse, 0.76f);
    // Cancel (the driver returns with the dialog open).
  });
  EXPECT_EQ(OnShaderLighting(), 28433);
  // By now the copy held a gloss of 16 and a diffuse of 0.76, so an equal snapshot shows that
  // neither value was written to the listed shader.
  EXPECT_EQ(list_snapshot(), before);
}

// Two values separate what was committed from what was pending: 60 is set before Apply and 90
// after it. The cancel drops only the second, so the listed shader ends at 0.6.
TEST_F(ShaderDialogs, ApplyThenCancelKeepsWhatApplyCommitted) {
  Shader* a = add_shader("A");
  add_shader("B");
  SetActiveShader(a);
  drive([&](ui::Dialog& d) {
    d.item(CShaderLightingDlg::kAmbientBar).user_scroll(ui::kSbThumbPosition, 60);
    d.item(CShaderLightingDlg::kApply).user_click();
    EXPECT_EQ(d.item(ui::kIdCancel).text(), "Cancel");  // the lighting dialog keeps it
    auto& dlg = static_cast<CShaderLightingDlg&>(d);
    // After Apply the dialog must still be working on a copy that knows its original. If it went
    // on with the listed shader itself, the scroll to 90 below would change the list at once.
    EXPECT_NE(dlg.m_currentShader->copy_of, nullptr);
    d.item(CShaderLightingDlg::kAmbientBar).user_scroll(ui::kSbThumbPosition, 90);
  });
  const auto committed_ambient = [&] { return a->lighting.ambient; };
  EXPECT_EQ(OnShaderLighting(), 28433);
  EXPECT_FLOAT_EQ(committed_ambient(), 0.6f);
  EXPECT_EQ(active(), a);
}

// Apply with a value outside 0..100 in an edit: refused once with the range
// whether the edit lost the focus to the button first or not; nothing is
// committed, the text stays as typed and the shader box keeps naming the
// shader. Once corrected, Apply commits it. Leaving such a text for Cancel
// says nothing.
TEST_F(ShaderDialogs, LightingApplyRefusesAValueOutOfRange) {
  Shader* a = add_shader("A");
  add_shader("B");
  SetActiveShader(a);
  for (const bool leave_first : {true, false}) {
    SCOPED_TRACE(leave_first ? "the edit left first" : "Apply straight away");
    headless_.boxes.clear();
    // The first pass leaves 0.6 committed, so the start value is put back here; otherwise the
    // second pass could not tell a refused Apply from an accepted one.
    a->lighting.ambient = 0.25f;
    drive([&](ui::Dialog& d) {
      EXPECT_EQ(d.item(CShaderLightingDlg::kShaderCombo).text(), "A");
      d.item(CShaderLightingDlg::kAmbientEdit).user_type("99999");
      // On this path the refusal comes from the edit losing the focus, on the other from Apply
      // itself. Both must end with one box, so the click that follows a refused focus change must
      // not ask again.
      if (leave_first) d.set_focus(CShaderLightingDlg::kApply);
      d.item(CShaderLightingDlg::kApply).user_click();
      ASSERT_EQ(headless_.boxes.size(), 1u);
      EXPECT_EQ(headless_.boxes[0].text, "Please enter a number between 0 and 100.");
      EXPECT_TRUE(d.is_open());
      EXPECT_EQ(d.item(CShaderLightingDlg::kAmbientEdit).text(), "99999");
      EXPECT_EQ(d.focus() ? d.focus()->id() : 0, CShaderLightingDlg::kAmbientEdit);
      EXPECT_FLOAT_EQ(a->lighting.ambient, 0.25f);
      EXPECT_EQ(d.item(CShaderLightingDlg::kShaderCombo).text(), "A");
      d.item(CShaderLightingDlg::kAmbientEdit).user_type("60");
      d.set_focus(CShaderLightingDlg::kApply);
      d.item(CShaderLightingDlg::kApply).user_click();
      EXPECT_FLOAT_EQ(a->lighting.ambient, 0.6f);
      EXPECT_EQ(d.item(CShaderLightingDlg::kShaderCombo).text(), "A");
      EXPECT_EQ(d.item(CShaderLightingDlg::kAmbientEdit).text(), "60");
      headless_.boxes.clear();
      // The invalid text is left pending, and the focus goes to Cancel. The range check has to
      // look at where the focus is going, because a message here would stand in the way of someone
      // who only wants to leave.
      d.item(CShaderLightingDlg::kAmbientEdit).user_type("-1");
      d.set_focus(ui::kIdCancel);
      EXPECT_TRUE(headless_.boxes.empty());
      d.item(ui::kIdCancel).user_click();
    });
    EXPECT_EQ(OnShaderLighting(), 28433);
    // The cancel neither takes back the 0.6 that Apply committed nor lets the abandoned -1
    // through.
    EXPECT_FLOAT_EQ(a->lighting.ambient, 0.6f);
  }
}

TEST_F(ShaderDialogs, LightingOkCommitsAndRedraws) {
  Shader* a = add_shader("A");
  SetActiveShader(a);
  drive([&](ui::Dialog& d) {
    d.item(CShaderLightingDlg::kNormalsCheck).user_click();
    d.item(ui::kIdOk).user_click();
  });
  // An open view (not drawing) counts the renders it is asked for.
  COglView view;
  // The view has to exist before the command runs, since the render request is made while OK
  // commits.
  OnShaderLighting();
  EXPECT_TRUE(a->flags & kShaderNormals);
  EXPECT_GT(view.render_requests, 0);
}

// No shader is added and no driver is set, so only DefaultShader is in the list and each command
// must return its status after one box, without needing a dialog. OnNewShader is not among them,
// as it also works on an empty list.
TEST_F(ShaderDialogs, CommandsWithoutUserShaderSay28124) {
  for (auto command : {OnShaderLighting, OnShaderColoring, OnShaderRange, OnEditShaders, OnShaderSetup}) {
    headless_.boxes.clear();
    EXPECT_EQ(command(), kStatusNoUserShader);
    ASSERT_EQ(headless_.boxes.size(), 1u);
  }
}

// A refused rename shows a stop box whose texts come from the language
// bundle: shader form and dataset form each have their own text and caption.
TEST_F(ShaderDialogs, RefusedRenameShowsTheBundleTexts) {
  for (int dataset_form : {0, 1}) {
    SCOPED_TRACE(dataset_form);
    headless_.boxes.clear();
    // The prompt is held by reference and used again in the second pass, so old answers are
    // cleared before the new one is queued. The queued answer chooses a rename but gives "A", the
    // very name that is taken, which is what makes the rename fail and DoModal end as a cancel.
    auto& prompt = headless_name_conflict_prompt();
    prompt.answers.clear();
    prompt.answers.push_back({quandor::hooks::kIdOk, kConflictRename, "A"});
    CNameConflictDlg dlg(nullptr, dataset_form);
    dlg.m_existingName = "A";
    EXPECT_EQ(dlg.DoModal(), quandor::hooks::kIdCancel);
    ASSERT_EQ(headless_.boxes.size(), 1u);
    EXPECT_FALSE(headless_.boxes[0].text.empty());
    EXPECT_FALSE(headless_.boxes[0].caption.empty());
    EXPECT_NE(headless_.boxes[0].text.find("name"), std::string::npos) << headless_.boxes[0].text;
  }
}

// --- colouring and the level bar ---

TEST_F(ShaderDialogs, LevelBarCellsForElevenLevelsIn200Pixels) {
  Shader* s = add_shader("A", 11);
  const auto rects = ComputeLevelBar(200, 20, s, 1, 0, 0x02000000);
  // Below, 11 cells, above; each cell 198 / 13 pixels.
  ASSERT_EQ(rects.size(), 13u);
  // The bar keeps a border of one pixel on each side, so 200 leaves 198 for 13 cells of about
  // 15.23. Each left edge is computed from its index and then cut to a whole pixel, so rounding
  // errors do not add up: cell k = 10 starts at 15.23 + 152.31 = 167.54, thus 167.
  const double w = 198.0 / 13.0;
  EXPECT_EQ(rects[0].rect.left, 1);
  EXPECT_EQ(rects[0].rect.right, static_cast<int>(w));
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(rects[k + 1].rect.left, static_cast<int>(w + k * w)) << k;
    EXPECT_EQ(rects[k + 1].colour, PackColorWord(s->color[k])) << k;
    EXPECT_EQ(rects[k + 1].rect.top, 1);
    EXPECT_EQ(rects[k + 1].rect.bottom, 19);
  }
  EXPECT_EQ(rects.back().rect.right, 199);
  // Lines: one column per level, no below or above.
  const auto lines = ComputeLevelBar(200, 20, s, 0, 0, 0);
  ASSERT_EQ(lines.size(), 11u);
  for (const auto& r : lines) EXPECT_EQ(r.rect.width(), 1);
}

TEST_F(ShaderDialogs, LevelBarSkipsLevelsThatDoNotFit) {
  Shader* s = add_shader("A", 40);
  // A cell needs at least 4 pixels, so 98 / 4 gives room for 24 cells, where 40 levels plus below
  // and above would need 42. Two of the 24 go to below and above, which leaves 22 for levels.
  const auto rects = ComputeLevelBar(100, 20, s, 1, 0, 0);  // W 98, q 24 < 42
  ASSERT_EQ(rects.size(), 2u + 22u);
  // The levels shown are spread over the whole range and not just cut off at the end. With a step
  // of about 1.818, cell 1 shows level 1, cell 2 level 3 and cell 21 level 38.
  const double step = 40.0 / 22.0;
  for (int k = 0; k < 22; ++k) {
    EXPECT_EQ(rects[k + 1].rect.width(), 4);
    EXPECT_EQ(rects[k + 1].colour, PackColorWord(s->color[static_cast<int>(std::floor(k * step))])) << k;
  }
}

TEST_F(ShaderDialogs, LevelBarNarrowControlsAreSafe) {
  Shader* s = add_shader("A", 5);
  // Runs through negative and zero widths and through choices on both sides of the valid ones.
  // Whatever comes back must lie inside the control and be at least one pixel wide, so the
  // painting code need not check for empty or reversed rectangles.
  for (int width = -3; width <= 16; ++width)
    for (int choice = -1; choice <= 3; ++choice) {
      const auto rects = ComputeLevelBar(width, 20, s, choice, 1, 0x02ffffff);
      for (const auto& r : rects) {
        EXPECT_GE(r.rect.left, 0);
        EXPECT_LE(r.rect.right, std::max(width, 0));
        EXPECT_LT(r.rect.left, r.rect.right);
      }
      if (width < 14) {
        EXPECT_TRUE(rects.empty()) << width;  // q < 3: no level cell fits
      }
    }
  // 14 is the smallest width that draws: 12 pixels inside the border hold three cells of 4, which
  // are below, one level and above. At 13 only two cells fit and nothing is returned.
  EXPECT_FALSE(ComputeLevelBar(14, 20, s, 1, 0, 0).empty());
}

TEST_F(ShaderDialogs, LevelBarWhiteStaysWhite) {
  Shader* s = add_shader("A", 3);
  // The component lies just above 1, as float arithmetic can leave it. Packing has to limit it to
  // 0xff, or the excess would spill out of its byte and white would turn into another colour.
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) s->color[i][c] = 1.0000001f;
  for (int choice : {1, 2, 3})
    for (const auto& r : ComputeLevelBar(100, 10, s, choice, 1, 0x02ffffff))
      if (r.rect.left > 20 && r.rect.right < 80) {
        EXPECT_EQ(r.colour, 0x02ffffff) << choice;
      }
  // Shader-driven level colours show the button face.
  s->color[1][0] = -10.5f;
  const auto rects = ComputeLevelBar(100, 10, s, 1, 0, 0);
  EXPECT_LT(rects[2].colour, 0);
}

// Mode 1 is shown as mode 6 in the copy as soon as the dialog opens. That switch must not set
// kShaderChanged, since the user has changed nothing, yet OK still stores mode 6 in the listed
// shader.
TEST_F(ShaderDialogs, ColoringOpensModeOneAsLinesWithoutMarkingIt) {
  Shader* a = add_shader("A", 11, 1);
  SetActiveShader(a);
  drive([&](ui::Dialog& d) {
    auto& dlg = static_cast<CShaderColoringDlg&>(d);
    EXPECT_EQ(dlg.m_choice, 0);
    EXPECT_EQ(d.item(CShaderColoringDlg::kLines).check(), 1);
    EXPECT_EQ(ShaderMode(dlg.m_currentShader), 6);
    EXPECT_FALSE(dlg.m_currentShader->flags & kShaderChanged);
    EXPECT_FALSE(d.item(CShaderColoringDlg::kBlendSwatch).enabled());
    EXPECT_FALSE(d.item(CShaderColoringDlg::kPreview).picture().empty());
    d.item(ui::kIdOk).user_click();
  });
  int told = 0;
  const int token = quandor::hooks::add_shader_changed_observer([&](const Shader*, const Shader*) { ++told; });
  OnShaderColoring();
  quandor::hooks::remove_shader_changed_observer(token);
  EXPECT_EQ(ShaderMode(a), 6);
  EXPECT_FALSE(a->flags & kShaderChanged);
}

TEST_F(ShaderDialogs, ColoringBlendStartsInModeFourAndApplyRelabelsCancel) {
  Shader* a = add_shader("A", 11, 5);
  SetActiveShader(a);
  drive([&](ui::Dialog& d) {
    auto& dlg = static_cast<CShaderColoringDlg&>(d);
    EXPECT_EQ(dlg.m_choice, 2);
    d.item(CShaderColoringDlg::kLevelToBlend).enable(true);
    // Mode 5 opens as choice 2. Choosing Blend starts in mode 4 with variant 0, and the separate
    // click on kLevelToBlend then takes the copy to mode 3 and sets kShaderValues.
    d.item(CShaderColoringDlg::kBlend).user_click();
    EXPECT_EQ(ShaderMode(dlg.m_currentShader), 4);
    EXPECT_EQ(dlg.m_variant, 0);
    EXPECT_TRUE(d.item(CShaderColoringDlg::kBlendSwatch).enabled());
    d.item(CShaderColoringDlg::kLevelToBlend).user_click();
    EXPECT_EQ(ShaderMode(dlg.m_currentShader), 3);
    EXPECT_TRUE(dlg.m_currentShader->flags & kShaderValues);
    d.item(CShaderColoringDlg::kApply).user_click();
    // What Apply has stored stays stored, so the button no longer offers to cancel it. The
    // lighting dialog differs here and keeps "Cancel".
    EXPECT_EQ(d.item(ui::kIdCancel).text(), "Close");
  });
  OnShaderColoring();
  // The body never presses OK, so mode 3 can only have come from Apply.
  EXPECT_EQ(ShaderMode(a), 3);
  EXPECT_FALSE(a->flags & kShaderEdited);  // ramp rebuilt
}

// --- range and the field range list ---

TEST_F(ShaderDialogs, FieldRangeListMeasuresAndListsFields) {
  shader_test::make_workspace();
  Dataset* ds = nullptr;
  VMget_current_dataset(&ds, nullptr);
  Shader* a = add_shader("A");
  SetActiveShader(a);
  drive([&](ui::Dialog& d) {
    // This object only wraps a control of the open dialog, so it has to be made inside the driver
    // body, while that dialog exists.
    MultiColumnList list(&d, CShaderRangeDlg::kFieldList);
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.GetCell(0, 0), "depth");
    EXPECT_EQ(list.GetCell(1, 1), "0");  // equal low and high listed as 0..1
    EXPECT_EQ(list.GetCell(1, 2), "1");
    EXPECT_EQ(list.GetCell(2, 1), "0");  // 0..0 measured first
    EXPECT_EQ(list.GetCell(2, 2), "7");
    EXPECT_EQ(list.SelectedRow(), 0);    // the current field
    auto& dlg = static_cast<CShaderRangeDlg&>(d);
    EXPECT_FLOAT_EQ(dlg.m_newMinimum, 10.0f);
    EXPECT_FLOAT_EQ(dlg.m_newMaximum, 20.0f);
    // Selecting a row reads the field itself and not the cells of the list: "flat" is listed as 0
    // to 1, but the edits get its real 5 and 5.
    d.item(CShaderRangeDlg::kFieldList).user_select(1);
    EXPECT_FLOAT_EQ(dlg.m_newMinimum, 5.0f);  // its own low and high
    EXPECT_FLOAT_EQ(dlg.m_newMaximum, 5.0f);
    // Equal values: the maximum grows by one when the edit loses the focus.
    d.set_focus(CShaderRangeDlg::kNewMaximum);
    // Moving the focus off the maximum is what triggers the correction, so the order of these two
    // focus changes matters. An empty range 5..5 becomes 5..6.
    d.set_focus(CShaderRangeDlg::kNewMinimum);
    EXPECT_FLOAT_EQ(dlg.m_newMaximum, 6.0f);
    EXPECT_EQ(d.item(CShaderRangeDlg::kNewMaximum).text(), "6");
  });
  OnShaderRange();
  float lo = -1, hi = -1;
  // An unknown name returns false and leaves the outputs alone. They start at -1 so that a stray
  // write would show.
  EXPECT_FALSE(FieldRangeByName(ds, "none", &lo, &hi));
  EXPECT_EQ(lo, -1.0f);
}

// Each pass builds a fresh shader with levels 0..1, works the dialog and checks the result.
// Stretching maps the old range linearly onto the new one, so level 0.3 becomes 10 + 0.3 * 10 =
// 13, while cutting keeps the level values and drops those outside.
TEST_F(ShaderDialogs, RangeStretchAndCut) {
  shader_test::make_workspace();
  const struct {
    int method;
    int keep;
    std::vector<float> levels;
  } cases[] = {
      {0, 1, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {0, 0, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {1, 1, {10, 20}},  // no level of 0..1 lies inside 10..20: the two ends
  };
  for (const auto& c : cases) {
    shader_test::free_user_shaders();
    Shader* a = add_shader("A");
    RescaleShaderLevels(a, 0.0f, 1.0f, 1);
    SetActiveShader(a);
    drive([&](ui::Dialog& d) {
      d.item(CShaderRangeDlg::kNewMinimum).user_type("10");
      d.item(CShaderRangeDlg::kNewMaximum).user_type("20");
      // Stretch and keeping the labels are the dialog's starting choices, so only the opposite
      // cases need a click. A click on kKeepLabels when keep is 1 would turn it off.
      if (c.method == 1) d.item(CShaderRangeDlg::kCut).user_click();
      if (!c.keep) d.item(CShaderRangeDlg::kKeepLabels).user_click();
      d.item(CShaderRangeDlg::kSet).user_click();
      EXPECT_EQ(d.item(CShaderRangeDlg::kFirstLevel).text(), "10");
      EXPECT_EQ(d.item(CShaderRangeDlg::kLastLevel).text(), "20");
      d.item(ui::kIdOk).user_click();
    });
    int told = 0;
    const int token = quandor::hooks::add_shader_changed_observer([&](const Shader*, const Shader*) { ++told; });
    OnShaderRange();
    quandor::hooks::remove_shader_changed_observer(token);
    // Set and OK both ran, but observers hear of the shader once, because Set changes only the
    // copy.
    EXPECT_EQ(told, 1);
    EXPECT_STREQ(a->label[0], c.keep ? "L0" : "");
    ASSERT_EQ(a->nlevels, static_cast<int>(c.levels.size())) << c.method;
    for (int i = 0; i < a->nlevels; ++i) EXPECT_NEAR(a->level[i], c.levels[i], 1e-4) << c.method << " " << i;
  }
  // Cut to a range inside the levels keeps the inner levels and adds ends.
  shader_test::free_user_shaders();
  Shader* a = add_shader("A");
  SetActiveShader(a);
  drive([&](ui::Dialog& d) {
    d.item(CShaderRangeDlg::kNewMinimum).user_type("0.25");
    d.item(CShaderRangeDlg::kNewMaximum).user_type("0.75");
    d.item(CShaderRangeDlg::kCut).user_click();
    d.item(CShaderRangeDlg::kKeepLabels).user_click();
    d.item(CShaderRangeDlg::kSet).user_click();
    d.item(ui::kIdOk).user_click();
  });
  OnShaderRange();
  // Of the levels 0, 0.1 .. 1 the five from 0.3 to 0.7 lie inside 0.25..0.75. The two new ends
  // make seven, so index 1 is 0.3 and index 6 is 0.75.
  ASSERT_EQ(a->nlevels, 7);
  EXPECT_FLOAT_EQ(a->level[0], 0.25f);
  EXPECT_FLOAT_EQ(a->level[1], 0.3f);
  EXPECT_FLOAT_EQ(a->level[6], 0.75f);
  EXPECT_STREQ(a->label[1], "");  // labels not kept
}

TEST_F(ShaderDialogs, RangeWithoutWorkspaceDisablesTheDatasetControls) {
  Shader* a = add_shader("A");
  SetActiveShader(a);
  drive([&](ui::Dialog& d) {
    EXPECT_FALSE(d.item(CShaderRangeDlg::kDatasetCombo).enabled());
    EXPECT_FALSE(d.item(CShaderRangeDlg::kFieldList).enabled());
    // Without a workspace there is no field to take a range from. Both edits then start at 0
    // rather than at the shader's own 0..1.
    EXPECT_EQ(d.item(CShaderRangeDlg::kNewMinimum).text(), "0");
    EXPECT_EQ(d.item(CShaderRangeDlg::kNewMaximum).text(), "0");
  });
  OnShaderRange();
}

// --- shader list ---

TEST_F(ShaderDialogs, ShaderListCopiesRenamesAndDeletes) {
  Shader* a = add_shader("A");
  Shader* b = add_shader("B");
  SetActiveShader(a);
  std::vector<std::pair<std::string, std::string>> told;
  // A notice carries the old and the new shader. The new one may be null, recorded here as
  // "(none)", so an observer must test it before use.
  const int token = quandor::hooks::add_shader_changed_observer([&](const Shader* o, const Shader* n) {
    told.emplace_back(o && o->name ? o->name : "", n && n->name ? n->name : "(none)");
  });
  drive([&](ui::Dialog& d) {
    ui::Control& list = d.item(CShaderListDlg::kList);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.cur_sel(), 0);
    d.item(CShaderListDlg::kCopy).user_click();
    // The selection stays on A after a copy, which is why the second click makes "Copy 1 of A" and
    // not a copy of the copy.
    d.item(CShaderListDlg::kCopy).user_click();
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.item_text(2), "Copy 0 of A");
    EXPECT_EQ(list.item_text(3), "Copy 1 of A");
    // Renaming to a taken name silently restores the old one.
    d.item(CShaderListDlg::kName).user_type("B");
    d.set_focus(CShaderListDlg::kCopy);
    EXPECT_EQ(d.item(CShaderListDlg::kName).text(), "A");
    // Select B and delete it; then A takes B's name (deleted names are free).
    list.user_select(1);
    d.item(CShaderListDlg::kDelete).user_click();
    EXPECT_EQ(list.count(), 3);
    list.user_select(0);
    d.item(CShaderListDlg::kName).user_type("B");
    d.set_focus(CShaderListDlg::kCopy);
    EXPECT_EQ(list.item_text(0), "B");
    d.item(ui::kIdOk).user_click();
  });
  OnShaderSetup();
  quandor::hooks::remove_shader_changed_observer(token);
  // The deleted B went away; A was renamed.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], (std::pair<std::string, std::string>("B", "(none)")));
  EXPECT_EQ(told[1], (std::pair<std::string, std::string>("A", "B")));
  EXPECT_STREQ(DefaultShader.next->name, "B");
  // The same object is still first, now named "B". A rename is written into the existing shader,
  // so pointers to it, such as the active shader, stay valid.
  EXPECT_EQ(DefaultShader.next, a);
  ASSERT_NE(a->next, nullptr);
  EXPECT_STREQ(a->next->name, "Copy 0 of A");
  EXPECT_EQ(active(), a);
  (void)b;
}

TEST_F(ShaderDialogs, DeletingEveryShaderLeavesTheDefaultActive) {
  Shader* a = add_shader("A");
  add_shader("B");
  SetActiveShader(a);
  drive([&](ui::Dialog& d) {
    // After the first delete the selection moves on to B by itself, so the second click needs no
    // selection. Once the list is empty, every control that needs a shader must be off.
    d.item(CShaderListDlg::kDelete).user_click();
    d.item(CShaderListDlg::kDelete).user_click();
    for (int id : {CShaderListDlg::kList, CShaderListDlg::kCopy, CShaderListDlg::kDelete, CShaderListDlg::kName})
      EXPECT_FALSE(d.item(id).enabled()) << id;
    d.item(ui::kIdOk).user_click();
  });
  OnShaderSetup();
  EXPECT_EQ(DefaultShader.next, nullptr);
  EXPECT_EQ(active(), &DefaultShader);
}

TEST_F(ShaderDialogs, CancelLeavesTheListUntouchedInEveryCommand) {
  Shader* a = add_shader("A");
  add_shader("B", 5, 3);
  SetActiveShader(a);
  const auto before = list_snapshot();
  // Each dialog is changed through its controls, then cancelled.
  drive([&](ui::Dialog& d) {
    // One body serves all five commands and picks its change by template. Each case has to alter
    // its dialog before the cancel, or the equal snapshot after the command would prove nothing.
    switch (d.template_id()) {
      case CShaderLightingDlg::IDD:
        d.item(CShaderLightingDlg::kGlossBar).user_scroll(ui::kSbPageDown, 0);
        break;
      case CShaderColoringDlg::IDD:
        d.item(CShaderColoringDlg::kBands).user_click();
        break;
      case CShaderRangeDlg::IDD:
        d.item(CShaderRangeDlg::kNewMaximum).user_type("7");
        d.item(CShaderRangeDlg::kSet).user_click();
        break;
      case CShaderEditDlg::IDD:
        d.item(CShaderEditDlg::kDelete).user_click();
        break;
      case CShaderListDlg::IDD:
        d.item(CShaderListDlg::kDelete).user_click();
        break;
      default:
        break;
    }
    d.item(ui::kIdCancel).user_click();
  });
  for (auto command : {OnShaderLighting, OnShaderColoring, OnShaderRange, OnEditShaders, OnShaderSetup}) {
    EXPECT_EQ(command(), 28433);
    EXPECT_EQ(list_snapshot(), before);
  }
}

// --- new shader and colour segments ---

TEST(ShaderSegments, DefaultSegmentGivesElevenLevels) {
  std::vector<ShaderSegment> segs;
  ASSERT_TRUE(AppendShaderSegment(segs));
  Shader* s = nullptr;
  ASSERT_EQ(DuplicateShader(&s, nullptr), 28433);
  ASSERT_EQ(BuildShaderFromSegments("N", 0x02000000, 0x02ffffff, segs, s), 28433);
  ASSERT_EQ(s->nlevels, 11);
  // Ten steps from 0 to 1 need eleven levels, one more than the segment's count, because both ends
  // are levels.
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(s->level[i], i * 0.1f, 1e-6) << i;
  EXPECT_NEAR(s->color[0][2], 0.765f, 0.001f);
  EXPECT_NEAR(s->color[10][1], 0.765f, 0.001f);
  EXPECT_NEAR(s->color[10][2], 0.0f, 1e-6);
  EXPECT_EQ(ShaderMode(s), 2);
  EXPECT_TRUE(s->flags & kShaderValues);
  EXPECT_STREQ(s->name, "N");
  EXPECT_NEAR(s->above_color[0], 1.0f, 1e-6);
  s->flags |= kShaderEdited;
  // The ramp is built again only after the shader is marked as edited. The value 2 lies above the
  // last level, 1, and so reads the extra last entry, which holds the above colour, white.
  BuildShaderRamp(s);  // the ramp holds n + 1 entries
  float rgb[3];
  ShaderColorOfValue(s, 2.0f, rgb);
  EXPECT_NEAR(rgb[0], 1.0f, 1e-6);
  FreeShader(s);
}

TEST(ShaderSegments, MeetingSegmentsShareALevel) {
  std::vector<ShaderSegment> segs;
  AppendShaderSegment(segs);
  AppendShaderSegment(segs);
  // A new segment starts where the last one ends and has the same length, here 1 to 2.
  EXPECT_FLOAT_EQ(segs[1].start, 1.0f);
  EXPECT_FLOAT_EQ(segs[1].end, 2.0f);
  segs[1].start_color = 0x02ff0000;  // blue at the shared level
  Shader* s = nullptr;
  DuplicateShader(&s, nullptr);
  ASSERT_EQ(BuildShaderFromSegments("N", 0, 0, segs, s), 28433);
  // Two segments of ten steps give 10 + 10 + 1 levels, since the level at 1.0 is stored once.
  // Where their colours differ at that index, 10, the later segment wins; 0x02ff0000 is blue
  // because red sits in the low byte.
  ASSERT_EQ(s->nlevels, 21);
  EXPECT_NEAR(s->level[10], 1.0f, 1e-6);
  EXPECT_NEAR(s->level[20], 2.0f, 1e-5);
  EXPECT_NEAR(s->color[10][2], 1.0f, 1e-6);  // the second segment's start colour
  FreeShader(s);
}

TEST(ShaderSegments, WhiteEndColourStaysWhite) {
  std::vector<ShaderSegment> segs{{3, 0x02000000, 0x02ffffff, 0.0f, 1.0f}};
  Shader* s = nullptr;
  DuplicateShader(&s, nullptr);
  ASSERT_EQ(BuildShaderFromSegments("N", 0, 0, segs, s), 28433);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(s->color[3][c], 1.0f, 1e-6);
  std::vector<ShaderSegment> none;
  // No segments, or a segment with no steps, is refused before the target shader is touched, so it
  // still has the four levels of the build before.
  EXPECT_NE(BuildShaderFromSegments("N", 0, 0, none, s), 28433);
  std::vector<ShaderSegment> zero{{0, 0, 0, 0.0f, 1.0f}};
  EXPECT_NE(BuildShaderFromSegments("N", 0, 0, zero, s), 28433);
  EXPECT_EQ(s->nlevels, 4);
  FreeShader(s);
}

TEST(ShaderSegments, FitKeepsSegmentsAscending) {
  const struct {
    int index;
    float start, end;
    float want_start, want_end;
  } cases[] = {
      {1, 0.5f, 2.0f, 1.0f, 2.0f},   // start below the previous end: refused
      {1, 1.0f, 2.0f, 1.0f, 2.0f},   // exactly the previous end: accepted
      {1, 1.5f, 2.0f, 1.5f, 2.0f},
      {1, 1.0f, 3.5f, 1.0f, 2.0f},   // end above the next start: refused
      {0, -1.0f, 1.0f, -1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    std::vector<ShaderSegment> segs;
    for (int i = 0; i < 3; ++i) AppendShaderSegment(segs);
    // The values from before the edit are passed along because the check undoes an edit as a
    // whole. The segments are 0..1, 1..2 and 2..3, so giving the middle one an end of 3.5 passes
    // the next start, 2, and both of its values go back to 1..2.
    const float ps = segs[c.index].start, pe = segs[c.index].end;
    segs[c.index].start = c.start;
    segs[c.index].end = c.end;
    FitShaderSegment(segs, c.index, ps, pe);
    EXPECT_FLOAT_EQ(segs[c.index].start, c.want_start) << c.start << " " << c.end;
    EXPECT_FLOAT_EQ(segs[c.index].end, c.want_end) << c.start << " " << c.end;
  }
  std::vector<ShaderSegment> one;
  AppendShaderSegment(one);
  // With a single segment there is no neighbour to collide with, so the start of 5 stays even
  // though the end is 1.
  one[0].start = 5;
  FitShaderSegment(one, 0, 0, 1);
  EXPECT_FLOAT_EQ(one[0].start, 5.0f);
}

TEST_F(ShaderDialogs, UniqueNamesSkipTakenOnes) {
  EXPECT_EQ(MakeUniqueShaderName(nullptr), "Shader0");
  EXPECT_EQ(MakeUniqueShaderName(&DefaultShader), "Shader0");
  add_shader("Shader0");
  add_shader("Shader1");
  EXPECT_EQ(MakeUniqueShaderName(&DefaultShader), "Shader2");
}

TEST_F(ShaderDialogs, NewShaderOkAppendsTheActiveShader) {
  add_shader("Shader0");
  drive([&](ui::Dialog& d) {
    EXPECT_EQ(d.item(CNewShaderDlg::kName).text(), "Shader1");
    EXPECT_EQ(d.item(CNewShaderDlg::kCount).text(), "10");
    EXPECT_FALSE(d.item(CNewShaderDlg::kPrevious).enabled());
    // Going past the last segment adds one, which starts at the old end. Its ten steps join the
    // first ten at a shared level and give the 21 levels checked below.
    d.item(CNewShaderDlg::kNext).user_click();
    EXPECT_EQ(d.item(CNewShaderDlg::kStart).text(), "1");
    EXPECT_EQ(d.item(CNewShaderDlg::kEnd).text(), "2");
    // An end below the start puts the old value back.
    d.item(CNewShaderDlg::kEnd).user_type("0.5");
    d.set_focus(CNewShaderDlg::kCount);
    EXPECT_EQ(d.item(CNewShaderDlg::kEnd).text(), "2");
    // A count of 0 is refused.
    d.item(CNewShaderDlg::kCount).user_type("0");
    d.set_focus(CNewShaderDlg::kStep);
    EXPECT_EQ(d.item(CNewShaderDlg::kCount).text(), "10");
    d.item(ui::kIdOk).user_click();
  });
  EXPECT_EQ(OnNewShader(), 28433);
  Shader* s = active();
  ASSERT_NE(s, &DefaultShader);
  EXPECT_STREQ(s->name, "Shader1");
  EXPECT_EQ(s->nlevels, 21);
  // The flag is clear because the ramp was already built when the shader was added.
  EXPECT_FALSE(s->flags & kShaderEdited);
  EXPECT_EQ(DefaultShader.next->next, s);
}

TEST_F(ShaderDialogs, NewShaderNameCheckedOnOkAndOnApply) {
  add_shader("Taken");
  drive([&](ui::Dialog& d) {
    d.item(CNewShaderDlg::kName).user_type("Taken");
    d.item(CNewShaderDlg::kApply).user_click();
    EXPECT_EQ(headless_.boxes.size(), 1u);
    d.item(ui::kIdOk).user_click();
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(headless_.boxes.size(), 2u);
    EXPECT_NE(headless_.boxes.back().text.find("Taken"), std::string::npos);
    // A free name: Apply adds it and starts over with the next free name.
    d.item(CNewShaderDlg::kName).user_type("Fresh");
    d.item(CNewShaderDlg::kApply).user_click();
    // The proposal is "Shader0" because neither "Taken" nor "Fresh" uses that pattern.
    EXPECT_EQ(d.item(CNewShaderDlg::kName).text(), "Shader0");
    EXPECT_EQ(d.item(ui::kIdCancel).text(), "Close");
  });
  EXPECT_EQ(OnNewShader(), 28433);
  int taken = 0, count = 0;
  for (Shader* s = DefaultShader.next; s; s = s->next, ++count) taken += std::string(s->name) == "Taken";
  EXPECT_EQ(taken, 1);
  // Only "Taken" and "Fresh" are in the list. The second form, with its proposed "Shader0", was
  // left open and so dropped, and "Fresh" stays active.
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(active()->name, "Fresh");
}

// A segment value that no float holds is refused with the float range, as
// the level editor refuses it, and the edit shows the segment again; a step
// whose end would lie beyond the float range is refused like a negative one.
// A segment whose span is wider than the float range still gets finite
// steps and levels.
TEST_F(ShaderDialogs, NewShaderSegmentValuesStayInTheFloatRange) {
  const std::string range = "Please enter a number between -3.40282e+38 and 3.40282e+38.";
  struct Case {
    int edit;
    const char* text;
    const char* said;  // "" when refused without a message
  } cases[] = {
      {CNewShaderDlg::kEnd, "1e308", range.c_str()},   {CNewShaderDlg::kEnd, "1e999", range.c_str()},
      {CNewShaderDlg::kStart, "-1e39", range.c_str()}, {CNewShaderDlg::kStep, "1e308", range.c_str()},
      {CNewShaderDlg::kStep, "1e38", ""},
  };
  drive([&](ui::Dialog& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      headless_.boxes.clear();
      d.item(c.edit).user_type(c.text);
      d.set_focus(CNewShaderDlg::kCount);
      std::vector<std::string> said;
      for (const auto& b : headless_.boxes) said.push_back(b.text);
      EXPECT_EQ(said, *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
      EXPECT_EQ(d.item(CNewShaderDlg::kStart).text(), "0");
      EXPECT_EQ(d.item(CNewShaderDlg::kEnd).text(), "1");
      EXPECT_EQ(d.item(CNewShaderDlg::kStep).text(), "0.1");
    }
    // -3e38 to 3e38 in 10 steps of 6e37.
    d.item(CNewShaderDlg::kStart).user_type("-3e38");
    d.set_focus(CNewShaderDlg::kEnd);
    d.item(CNewShaderDlg::kEnd).user_type("3e38");
    d.set_focus(CNewShaderDlg::kCount);
    EXPECT_EQ(d.item(CNewShaderDlg::kEnd).text(), "3e+38");
    EXPECT_EQ(d.item(CNewShaderDlg::kStep).text(), "6e+37");
    // One step over that span would not fit a float: the count stays.
    d.item(CNewShaderDlg::kCount).user_type("1");
    d.set_focus(CNewShaderDlg::kStep);
    EXPECT_EQ(d.item(CNewShaderDlg::kCount).text(), "10");
    d.item(ui::kIdOk).user_click();
    EXPECT_EQ(d.result(), ui::kIdOk);
  });
  EXPECT_EQ(OnNewShader(), 28433);
  Shader* s = active();
  ASSERT_EQ(s->nlevels, 11);
  // Neighbouring floats near 3e38 are about 2e31 apart, so the tolerance of 1e32 is only some five
  // float steps.
  for (int i = 0; i < s->nlevels; ++i) EXPECT_NEAR(s->level[i], -3e38 + i * 6e37, 1e32) << i;
}

TEST_F(ShaderDialogs, NewShaderTakesTheFieldRange) {
  shader_test::make_workspace();
  drive([&](ui::Dialog& d) {
    EXPECT_EQ(d.item(CNewShaderDlg::kStart).text(), "10");
    EXPECT_EQ(d.item(CNewShaderDlg::kEnd).text(), "20");
    EXPECT_EQ(d.item(CNewShaderDlg::kStep).text(), "1");
    // The range of "zero" has not been measured when the workspace is made, so the 7 shows that
    // the dialog measures the values before it offers them.
    d.item(CNewShaderDlg::kFieldList).user_select(2);
    EXPECT_EQ(d.item(CNewShaderDlg::kStart).text(), "0");
    EXPECT_EQ(d.item(CNewShaderDlg::kEnd).text(), "7");
    d.item(ui::kIdOk).user_click();
  });
  OnNewShader();
  EXPECT_NEAR(active()->level[active()->nlevels - 1], 7.0f, 1e-5);
}

// --- level editor ---

TEST(ShaderLevels, AddReplacesWithinTolerance) {
  Shader* s = nullptr;
  DuplicateShader(&s, nullptr);
  ResizeShaderLevels(s, 2);
  s->level[0] = 0;
  s->level[1] = 1;
  const float red[3] = {1, 0, 0};
  // The return value is the index where the level now stands. Levels stay sorted, so 0.5 goes
  // between 0 and 1 and pushes the old last level to index 2.
  EXPECT_EQ(AddShaderLevel(s, 0.5f, "half", red), 1);
  ASSERT_EQ(s->nlevels, 3);
  EXPECT_FLOAT_EQ(s->level[2], 1.0f);
  EXPECT_EQ(AddShaderLevel(s, 0.5f - 5e-8f, "again", red), 1);  // replaces
  EXPECT_EQ(s->nlevels, 3);
  EXPECT_STREQ(s->label[1], "again");
  EXPECT_EQ(AddShaderLevel(s, 0.5001f, "up", red), 2);  // a little above: new
  EXPECT_EQ(s->nlevels, 4);
  EXPECT_EQ(AddShaderLevel(s, 5.0f, "a label that is far too long", red), 4);
  // The 28 characters are cut to 19.
  EXPECT_EQ(std::string(s->label[4]).size(), 19u);
  // Deleting the last entry returns the index of the new last one, ready to be selected. The final
  // level cannot be deleted: the call returns -1 and the count stays 1.
  EXPECT_EQ(DeleteShaderLevel(s, 4), 3);
  while (s->nlevels > 1) DeleteShaderLevel(s, 0);
  EXPECT_EQ(DeleteShaderLevel(s, 0), -1);
  EXPECT_EQ(s->nlevels, 1);
  FreeShader(s);
}

TEST_F(ShaderDialogs, LevelEditorAddsDeletesAndRemembersTheMode) {
  Shader* a = add_shader("A", 2, 1);  // object colour from the start
  SetActiveShader(a);
  drive([&](ui::Dialog& d) {
    auto& dlg = static_cast<CShaderEditDlg&>(d);
    EXPECT_EQ(dlg.m_shading, 0);
    EXPECT_FALSE(d.item(CShaderEditDlg::kAdd).enabled());
    EXPECT_TRUE(d.item(CShaderEditDlg::kObjectSwatch).enabled());
    d.item(CShaderEditDlg::kByValue).user_click();
    EXPECT_EQ(ShaderMode(dlg.m_currentShader), 2);
    EXPECT_TRUE(d.item(CShaderEditDlg::kAdd).enabled());
    d.item(CShaderEditDlg::kValue).user_type("0.5");
    d.item(CShaderEditDlg::kAdd).user_click();
    // After an add the edit proposes a next value, 10 above the one just added.
    EXPECT_EQ(d.item(CShaderEditDlg::kValue).text(), "10.5");
    ASSERT_EQ(d.item(CShaderEditDlg::kValues).count(), 3);
    EXPECT_EQ(d.item(CShaderEditDlg::kValues).item_text(1), "0.5");
    EXPECT_EQ(d.item(CShaderEditDlg::kValues).cur_sel(), 1);
    EXPECT_TRUE(d.item(CShaderEditDlg::kColors).item_fill(1).has_value());
    // Two of the three levels go, and the button turns off at one, in step with DeleteShaderLevel,
    // which refuses the last.
    for (int i = 0; i < 2; ++i) d.item(CShaderEditDlg::kDelete).user_click();
    EXPECT_EQ(dlg.m_currentShader->nlevels, 1);
    EXPECT_FALSE(d.item(CShaderEditDlg::kDelete).enabled());
    d.item(CShaderEditDlg::kBelowLabel).user_type("under");
    // The label is read when its edit loses the focus, so this step must come before OK.
    d.set_focus(CShaderEditDlg::kAboveLabel);
    d.item(ui::kIdOk).user_click();
  });
  OnEditShaders();
  EXPECT_EQ(a->nlevels, 1);
  EXPECT_EQ(ShaderMode(a), 2);
  EXPECT_STREQ(a->below_label, "under");
  EXPECT_FALSE(a->flags & kShaderEdited);
}

TEST_F(ShaderDialogs, EditShaderCopyRunsTheSingleShaderForm) {
  Shader* a = add_shader("A", 3, 2);
  const std::string before = shader_test::snapshot(a);
  drive([&](ui::Dialog& d) {
    EXPECT_FALSE(d.item(CShaderEditDlg::kShaderCombo).enabled());
    EXPECT_FALSE(d.item(CShaderEditDlg::kApply).visible());
    d.item(CShaderEditDlg::kDelete).user_click();
  });
  // Starts at neither 0 nor 1, so the call has to write it. The status is 28433 for a cancel as
  // well as for OK, and only this flag tells a caller whether the shader was changed.
  int changed = -1;
  EXPECT_EQ(EditShaderCopy(a, &changed), 28433);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(shader_test::snapshot(a), before);
  drive([&](ui::Dialog& d) {
    d.item(CShaderEditDlg::kDelete).user_click();
    d.item(ui::kIdOk).user_click();
  });
  EXPECT_EQ(EditShaderCopy(a, &changed), 28433);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(a->nlevels, 2);
}

// --- multi-column list ---

TEST_F(ShaderDialogs, MultiColumnListContract) {
  // A plain dialog on the range template is used, so no dialog class fills the list and the row
  // numbers below start from 0.
  ui::Dialog d(CShaderRangeDlg::IDD);
  drive([&](ui::Dialog& dlg) {
    MultiColumnList list(&dlg, CShaderRangeDlg::kFieldList);
    ASSERT_TRUE(list.valid());
    EXPECT_EQ(list.SelectedRow(), -1);
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
    // Cells are joined with tabs, as the raw "d\t5" below shows. A tab inside a cell has to become
    // a space, or "b" would land in column 1.
    EXPECT_EQ(list.AppendRow(MultiColumnList::JoinCells({"a\tb", "1", "2"})), 0);
    EXPECT_EQ(list.AppendRow(MultiColumnList::JoinCells({"c", "3"})), 1);
    EXPECT_EQ(list.GetCell(0, 0), "a b");  // a tab in a cell never shifts columns
    EXPECT_EQ(list.GetCell(0, 2), "2");
    EXPECT_EQ(list.GetCell(1, 2), "");
    EXPECT_EQ(list.SetCell(1, 2, "4"), 0);
    EXPECT_EQ(list.GetCell(1, 2), "4");
    EXPECT_EQ(list.SelectRow(1), 1);
    // Replacing a row keeps it selected, so a caller can refresh the current row without selecting
    // it again.
    EXPECT_EQ(list.ReplaceRow(1, "d\t5"), 1);
    EXPECT_EQ(list.SelectedRow(), 1);
    EXPECT_EQ(list.FindRow(0, "d"), 1);
    EXPECT_EQ(list.FindRow(0, "zz"), -1);
    // A row that does not exist gives -1, or an empty text when read, and the list is left as it
    // is.
    EXPECT_EQ(list.DeleteRow(7), -1);
    EXPECT_EQ(list.GetCell(9, 0), "");
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.SelectedRow(), -1);
  });
  d.DoModal();
}

}  // namespace

namespace {

// Freeing the workspace frees the user shaders; with the active shader not
// the first one, choosing the next active shader must not walk into
// shaders already freed (the sanitizer build checks it).
TEST_F(ShaderDialogs, FreeingTheWorkspaceFreesShadersWhateverIsActive) {
  shader_test::make_workspace();
  add_shader("A");
  Shader* b = add_shader("B");
  add_shader("C");
  // B is in the middle, so when it goes there is a neighbour on each side that could be picked
  // next, and both are being freed too. The pointer b must not be used after the workspace is
  // dropped.
  SetActiveShader(b);
  VMset_workspace(nullptr, nullptr);
  EXPECT_EQ(DefaultShader.next, nullptr);
  EXPECT_EQ(active(), &DefaultShader);
}

}  // namespace
