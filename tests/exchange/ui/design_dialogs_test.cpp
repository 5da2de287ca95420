// The design-file dialogs headless on the platform's control objects: the
// reference options dialog (207) and its remember rules as case tables,
// the attach command on files our writer makes (replace, add, a file that
// cannot be read), the export dialog (208), and the working units taken
// from a design file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exchange/design/reference/reference_export.h"
#include "exchange/design/reference/reference_list.h"
#include "exchange/design/translator.h"
#include "exchange/ui/cad_options_dialog.h"
#include "exchange/ui/design_files.h"
#include "exchange/ui/dgn_export_dialog.h"
#include "exchange/ui/working_units_dialog.h"
#include "model/extents.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

namespace {

// Runs the design-file dialogs on headless controls, with real design files written into a
// temporary folder. A test hands its clicks to drive(), then starts a dialog or the attach
// command, which calls them while the dialog is open. Message boxes are answered from the member
// answer and file dialogs from next_file, and both are read at the moment of the question, so a
// test can change them halfway. The reference list, attach count, working units and hook functions
// are global, so SetUp and TearDown both put them back.
class DesignDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* name : {"dialogs_exchange.qrs", "strings.qrs", "units_ascii.qrs", "frame.qrs", "dialogs_prefs.qrs",
                             "dialogs_display.qrs", "volume_files.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                  error))
          << error;
    quandor::res::set_current(std::move(bundle));
    ui::install_backend(nullptr);
    ui::headless_backend().file_responder = [this](const ui::FileDialogRequest& r) {
      requests.push_back(r);
      ui::FileDialogResult result;
      // An empty next_file plays the user who cancels the file dialog.
      result.accepted = !next_file.empty();
      if (result.accepted) result.paths.push_back(next_file);
      return result;
    };
    auto& h = hooks::headless();
    h.boxes.clear();
    h.status_history.clear();
    h.responder = [this](const hooks::HeadlessHooks::Box&) { return answer; };
    InitComponentCache();
    FreeCadReferenceList(&g_cadReferenceList);
    CadReferenceAttachCount = 0;
    // mkdtemp replaces the six X characters in place, so it needs a string it can write to and a
    // name that ends in them.
    std::string tmpl = (std::filesystem::temp_directory_path() / "designdlg.XXXXXX").string();
    folder = mkdtemp(tmpl.data());
    z_scale = 1.0f;
    g_cadExportLevel = 0;
    VMreset_working_units();
  }
  void TearDown() override {
    // The responders hold the fixture's this pointer and must be gone before it is destroyed.
    ui::set_modal_driver(nullptr);
    ui::headless_backend().file_responder = nullptr;
    hooks::headless().responder = nullptr;
    FreeComponentCache();
    FreeCadReferenceList(&g_cadReferenceList);
    CadReferenceAttachCount = 0;
    // Tests put their own functions into these two hooks; left in place, they would answer for the
    // next test.
    cad_levels_editor() = nullptr;
    working_units_file_readers().design_file_scale = nullptr;
    VMset_workspace(nullptr, nullptr);
    VMreset_working_units();
    std::error_code ignored;
    // The error code form does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::filesystem::remove_all(folder, ignored);
  }
  void drive(std::function<void(ui::Dialog&)> action) {
    ui::set_modal_driver([action](ui::Dialog& d) { action(d); });
  }
  // Dropping the focus is part of typing: the dialogs check a file name when its edit loses the
  // focus. The cast picks the overload of set_focus that takes a control.
  static void type(ui::Dialog& d, int id, const std::string& text) {
    d.item(id).user_focus();
    d.item(id).user_type(text);
    d.set_focus(static_cast<ui::Control*>(nullptr));
  }
  // The values follow kKindBoxes, where arcs come first and cones second; the expected lists in
  // the tests rely on that order.
  static std::vector<int> kinds_shown(ui::Dialog& d) {
    std::vector<int> v;
    for (int id : CCadOptionsDlg::kKindBoxes) v.push_back(d.IsDlgButtonChecked(id));
    return v;
  }
  // The boxes are switched together, so a mixture is a failure of its own and not just a false
  // result.
  static bool kinds_enabled(ui::Dialog& d) {
    bool all = true, none = true;
    for (int id : CCadOptionsDlg::kKindBoxes) {
      all = all && d.item(id).enabled();
      none = none && !d.item(id).enabled();
    }
    EXPECT_TRUE(all || none);
    return all;
  }
  // A DGN or DXF file with one square outline of side `side` at height z.
  std::string square(const std::string& name, float side, float x0 = 0, float z = 0) {
    const std::string path = folder + "/" + name;
    CCadFile file;
    EXPECT_EQ(file.Create(path, ""), kStatusSuccess) << path;
    // Five points for four corners: the last repeats the first and closes the outline. The colours
    // below are four numbers for each of the five points, hence 20.
    std::vector<float> pos = {x0, 0, z, x0 + side, 0, z, x0 + side, side, z, x0, side, z, x0, 0, z};
    std::vector<float> col(20, 1.0f);
    LineCapture lines{pos.data(), col.data(), 5, 5};
    EXPECT_EQ(file.WriteLineString(lines, 0), kStatusSuccess);
    EXPECT_EQ(file.Close(), kStatusSuccess);
    return path;
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> t;
    for (const auto& b : hooks::headless().boxes) t.push_back(b.text);
    return t;
  }
  std::string folder;
  std::string next_file;
  int answer = hooks::kIdOk;
  std::vector<ui::FileDialogRequest> requests;
};

// ---- the options dialog -------------------------------------------------------------

TEST_F(DesignDialogsTest, TheOptionsDialogOpensOnDefaultOptions) {
  CadReferenceList* list = nullptr;
  ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
  // Remembered: no cones, no arcs, no fill, levels 1 and 2.
  CadFileEntry& saved = list->edit.option_records[0];
  saved.flags[kCadCones] = saved.flags[kCadArcs] = saved.flags[kCadFill] = 0;
  // Each bit is a level, counted from 1: the value 3 sets bits 0 and 1, which the dialog shows as
  // "1,2 ".
  saved.level_mask[0] = 3;
  saved.level_mask[1] = saved.level_mask[2] = saved.level_mask[3] = 0;
  // Set to add on purpose, to show that the dialog opens on Replace regardless.
  list->edit.add_mode = 1;
  drive([&](ui::Dialog& d) {
    EXPECT_EQ(d.IsDlgButtonChecked(CCadOptionsDlg::kIdcDefaultOptions), 1);
    EXPECT_EQ(d.IsDlgButtonChecked(CCadOptionsDlg::kIdcSavedOptions), 0);
    // In default mode the boxes all show as checked and cannot be changed, whatever is remembered.
    EXPECT_EQ(kinds_shown(d), std::vector<int>(7, 1));
    EXPECT_FALSE(kinds_enabled(d));
    EXPECT_FALSE(d.item(CCadOptionsDlg::kIdcLevels).enabled());
    EXPECT_EQ(d.GetDlgItemText(CCadOptionsDlg::kIdcLevelText), "");
    EXPECT_EQ(d.IsDlgButtonChecked(CCadOptionsDlg::kIdcFill), 0);  // the remembered fill choice
    EXPECT_TRUE(d.item(CCadOptionsDlg::kIdcFill).enabled());
    EXPECT_EQ(d.IsDlgButtonChecked(CCadOptionsDlg::kIdcReplace), 1);  // always the first button
    // Saved options show what was remembered.
    d.item(CCadOptionsDlg::kIdcSavedOptions).user_click();
    // Now the remembered choice shows through: arcs and cones off, the other five on.
    EXPECT_EQ(kinds_shown(d), (std::vector<int>{0, 0, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(kinds_enabled(d));
    EXPECT_TRUE(d.item(CCadOptionsDlg::kIdcLevels).enabled());
    EXPECT_EQ(d.GetDlgItemText(CCadOptionsDlg::kIdcLevelText), "1,2 ");
    // Enter does not close the dialog.
    d.press_key(ui::Key::Enter);
    EXPECT_TRUE(d.is_open());
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(RunCadOptionsDialog(list), kStatusDesignCancelled);
  FreeCadReferenceList(&list);
}

TEST_F(DesignDialogsTest, TheRememberRulesOfTheOptionsDialog) {
  // Each step: the button clicked (or a box toggled) and the seven boxes
  // then shown; at the end, what option record 0 remembers.
  struct Step {
    const char* what;
    int click;
    std::vector<int> shown;
  };
  struct Case {
    const char* what;
    // Clicking Default stores the boxes as they stand at that moment. In the first case cones off
    // is stored and comes back with Saved. In the second case the first Default click stores arcs
    // off, but the second one stores the full set that default mode shows, so the change is lost.
    std::vector<Step> steps;
    std::vector<int> remembered;
  } cases[] = {
      {"saved, change, default, saved shows the change",
       {{"saved", CCadOptionsDlg::kIdcSavedOptions, {1, 1, 1, 1, 1, 1, 1}},
        {"cones off", CCadOptionsDlg::kIdcCones, {1, 0, 1, 1, 1, 1, 1}},
        {"default", CCadOptionsDlg::kIdcDefaultOptions, {1, 1, 1, 1, 1, 1, 1}},
        {"saved again", CCadOptionsDlg::kIdcSavedOptions, {1, 0, 1, 1, 1, 1, 1}}},
       {1, 0, 1, 1, 1, 1, 1, 1}},
      {"default clicked in default mode keeps every kind",
       {{"saved", CCadOptionsDlg::kIdcSavedOptions, {1, 1, 1, 1, 1, 1, 1}},
        {"arcs off", CCadOptionsDlg::kIdcArcs, {0, 1, 1, 1, 1, 1, 1}},
        {"default", CCadOptionsDlg::kIdcDefaultOptions, {1, 1, 1, 1, 1, 1, 1}},
        {"default again", CCadOptionsDlg::kIdcDefaultOptions, {1, 1, 1, 1, 1, 1, 1}},
        {"saved", CCadOptionsDlg::kIdcSavedOptions, {1, 1, 1, 1, 1, 1, 1}}},
       {1, 1, 1, 1, 1, 1, 1, 1}},
      {"fill is kept across modes",
       {{"fill off", CCadOptionsDlg::kIdcFill, {1, 1, 1, 1, 1, 1, 1}},
        {"saved", CCadOptionsDlg::kIdcSavedOptions, {1, 1, 1, 1, 1, 1, 1}},
        {"default", CCadOptionsDlg::kIdcDefaultOptions, {1, 1, 1, 1, 1, 1, 1}}},
       {1, 1, 1, 1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    CadReferenceList* list = nullptr;
    // A fresh list for each case, so nothing remembered by the previous one is carried over.
    ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
    drive([&](ui::Dialog& d) {
      for (const Step& s : c.steps) {
        d.item(s.click).user_click();
        EXPECT_EQ(kinds_shown(d), s.shown) << c.what << ": " << s.what;
      }
      d.item(ui::kIdCancel).user_click();
    });
    // The dialog is always cancelled here, so what is checked below was stored by the clicks and
    // not by OK.
    RunCadOptionsDialog(list);
    const CadFileEntry& saved = list->edit.option_records[0];
    // Eight flags: the seven kinds in the order of the boxes, then fill, which has a box of its
    // own.
    EXPECT_EQ(std::vector<int>(saved.flags, saved.flags + 8), c.remembered) << c.what;
    FreeCadReferenceList(&list);
  }
}

TEST_F(DesignDialogsTest, OkUsesTheChangedBoxesButTheNextAttachOffersTheRememberedOnes) {
  const std::string file = square("a.dgn", 1);
  CadReferenceList* list = nullptr;
  ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
  drive([&](ui::Dialog& d) {
    // Refused with a message, and the dialog stays open.
    d.item(CCadOptionsDlg::kIdcOk).user_click();  // no file yet
    EXPECT_TRUE(d.is_open());
    type(d, CCadOptionsDlg::kIdcFile, folder + "/missing.dgn");
    // The name of a file that does not exist is removed from the edit, so a later OK cannot use
    // it.
    EXPECT_EQ(d.GetDlgItemText(CCadOptionsDlg::kIdcFile), "");
    type(d, CCadOptionsDlg::kIdcFile, file);
    d.item(CCadOptionsDlg::kIdcSavedOptions).user_click();
    // Changed in saved mode and taken over by OK without a click on Default. The file entry gets
    // cones off, while the remembered record keeps them on.
    d.item(CCadOptionsDlg::kIdcCones).user_click();  // cones off, arcs stay on
    d.item(CCadOptionsDlg::kIdcAdd).user_click();
    d.item(CCadOptionsDlg::kIdcOk).user_click();
  });
  ASSERT_EQ(RunCadOptionsDialog(list), kStatusSuccess);
  const std::vector<std::string> texts = box_texts();
  // One message for the missing name and one for the missing file; the rest of the run must be
  // silent.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("name of the design file"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("does not exist"), std::string::npos) << texts[1];
  const CadFileEntry& entry = list->files[0];
  EXPECT_EQ(entry.path, file);
  EXPECT_EQ(entry.flags[kCadCones], 0);
  EXPECT_EQ(entry.flags[kCadArcs], 1);
  EXPECT_EQ(list->edit.add_mode, 1);
  EXPECT_EQ(list->edit.option_records[0].flags[kCadCones], 1);  // not remembered
  // The browse button: cancel clears the name, a chosen file is taken.
  ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
  drive([&](ui::Dialog& d) {
    // The previous attach chose Add, yet the dialog starts on Replace again.
    EXPECT_EQ(d.IsDlgButtonChecked(CCadOptionsDlg::kIdcReplace), 1);
    type(d, CCadOptionsDlg::kIdcFile, file);
    // Makes the next browse a cancelled one, which empties even a name that was typed before.
    next_file.clear();
    d.item(CCadOptionsDlg::kIdcBrowse).user_click();
    EXPECT_EQ(d.GetDlgItemText(CCadOptionsDlg::kIdcFile), "");
    next_file = file;
    d.item(CCadOptionsDlg::kIdcBrowse).user_click();
    EXPECT_EQ(d.GetDlgItemText(CCadOptionsDlg::kIdcFile), file);
    d.item(CCadOptionsDlg::kIdcOk).user_click();
  });
  ASSERT_EQ(RunCadOptionsDialog(list), kStatusSuccess);
  EXPECT_EQ(list->files[1].path, file);
  EXPECT_EQ(list->edit.add_mode, 0);
  ASSERT_FALSE(requests.empty());
  // Drawing files are offered next to design files, while dgn stays the extension added by
  // default.
  EXPECT_EQ(requests.back().filter, "Design files (*.dgn)|*.dgn|Drawing files (*.dxf;*.dwg)|*.dxf;*.dwg||");
  EXPECT_EQ(requests.back().default_extension, "dgn");
  FreeCadReferenceList(&list);
}

TEST_F(DesignDialogsTest, TheLevelsButtonEditsTheMaskOfTheSavedOptions) {
  // Stands in for the levels dialog and writes the mask directly. The four words of 16 bits cover
  // 64 levels, and 0x0010 is bit 4 of the first word, which is level 5.
  cad_levels_editor() = [](std::uint16_t mask[4], ui::Window*) {
    mask[0] = 0x0010;  // level 5 alone
    mask[1] = mask[2] = mask[3] = 0;
  };
  const std::string file = square("levels.dgn", 1);
  CadReferenceList* list = nullptr;
  ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
  drive([&](ui::Dialog& d) {
    type(d, CCadOptionsDlg::kIdcFile, file);
    // The levels button is only enabled with the saved options, so this click has to come first.
    d.item(CCadOptionsDlg::kIdcSavedOptions).user_click();
    d.item(CCadOptionsDlg::kIdcLevels).user_click();
    EXPECT_EQ(d.GetDlgItemText(CCadOptionsDlg::kIdcLevelText), "5 ");
    d.item(CCadOptionsDlg::kIdcOk).user_click();
  });
  ASSERT_EQ(RunCadOptionsDialog(list), kStatusSuccess);
  EXPECT_EQ(list->files[0].level_mask[0], 0x0010);
  EXPECT_EQ(list->files[0].level_mask[1], 0);
  FreeCadReferenceList(&list);
}

// ---- the attach command --------------------------------------------------------------

TEST_F(DesignDialogsTest, AttachReplacesAddsAndKeepsWhatWasThereWhenAFileCannotBeRead) {
  // Metres of one storage unit each: the DGN files (a tenth of a
  // millimetre their resolution) hold the scene's own coordinates.
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  ASSERT_EQ(VMset_direct_working_units("m", "m", 1.0f, 1.0f, origin), kStatusSuccess);
  // The squares span 0 to 2, 10 to 13 and -5 to -4 in x. The ranges expected below are the union
  // of those attached: a and b give 0 to 13, and c moves the low end to -5.
  const std::string a = square("a.dgn", 2), b = square("b.dxf", 3, 10), c = square("c.dgn", 1, -5);
  const std::string bad = folder + "/bad.dgn";
  std::ofstream(bad) << "not a design file";
  // Each attach: the file, add (1) or replace (0); then the paths attached
  // and the extents' x range.
  struct Case {
    std::string file;
    int add;
    int status;
    std::vector<std::string> paths;
    float xmin, xmax;
  } cases[] = {
      {a, 0, kStatusSuccess, {a}, 0, 2},
      {b, 1, kStatusSuccess, {a, b}, 0, 13},
      {c, 1, kStatusSuccess, {a, b, c}, -5, 13},
      {bad, 1, kStatusSuccess, {a, b, c}, -5, 13},  // add mode: the others stay
      {bad, 0, kStatusSuccess, {a, b, c}, -5, 13},  // replace mode: they stay too until a file loads
      {b, 0, kStatusSuccess, {b}, 10, 13},
  };
  int count = 0;
  for (const Case& k : cases) {
    // Only Add is ever clicked, because the dialog opens on Replace each time.
    drive([&](ui::Dialog& d) {
      type(d, CCadOptionsDlg::kIdcFile, k.file);
      if (k.add) d.item(CCadOptionsDlg::kIdcAdd).user_click();
      d.item(CCadOptionsDlg::kIdcOk).user_click();
    });
    int st = 0;
    // Attaches to the global list, so each case builds on what the earlier ones left there.
    OnAttachCadReference(&st);
    // The unreadable file also ends in success: the command itself has run, and the user learns of
    // the failure from a message.
    EXPECT_EQ(st, k.status) << k.file;
    ASSERT_NE(g_cadReferenceList, nullptr);
    std::vector<std::string> paths;
    for (int i = 0; i < g_cadReferenceList->file_count; ++i) paths.push_back(g_cadReferenceList->files[i].path);
    EXPECT_EQ(paths, k.paths) << k.file;
    float box[6];
    ASSERT_EQ(GetCadReferenceExtents(box), 1) << k.file;
    // The entries 0 and 3 of the box are the low and the high end of x.
    EXPECT_NEAR(box[0], k.xmin, 1e-3) << k.file;
    EXPECT_NEAR(box[3], k.xmax, 1e-3) << k.file;
    // The attach count only goes up for a file that was loaded.
    if (k.file != bad) ++count;
    EXPECT_EQ(CadReferenceAttachCount, count);
    for (int i = 0; i < g_cadReferenceList->file_count; ++i)
      EXPECT_EQ(g_cadReferenceList->groups[i].element_count, 1) << k.file << " " << i;
  }
  // Cancel: the new slot goes, the rest stays.
  drive([&](ui::Dialog& d) { d.item(ui::kIdCancel).user_click(); });
  int st = 0;
  OnAttachCadReference(&st);
  EXPECT_EQ(st, kStatusDesignCancelled);
  // Only b is left from the last replace, and the cancelled slot must not be counted.
  EXPECT_EQ(g_cadReferenceList->file_count, 1);
  EXPECT_EQ(hooks::headless().status_history.back(), "Design file command finished.");
}

TEST_F(DesignDialogsTest, AFileItsReaderRefusesIsShownWithItsNameAndTheReason) {
  const std::string png = folder + "/picture.dxf", text = folder + "/notes.dxf", dgn = folder + "/damaged.dgn";
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(text) << "a shopping list\nmilk\n";
  std::ofstream(dgn, std::ios::binary) << std::string(40, '\x01');
  for (const std::string& file : {png, text, dgn}) {
    hooks::headless().boxes.clear();
    drive([&](ui::Dialog& d) {
      type(d, CCadOptionsDlg::kIdcFile, file);
      d.item(CCadOptionsDlg::kIdcOk).user_click();
    });
    int st = 0;
    OnAttachCadReference(&st);
    // The list exists but is empty: the slot added for the refused file has been taken away again.
    EXPECT_EQ(g_cadReferenceList->file_count, 0) << file;  // nothing attached
    const std::vector<std::string> texts = box_texts();
    ASSERT_EQ(texts.size(), 1u) << file;
    // Searching backwards from position 0 can only match at the start, so this checks how the
    // message begins.
    EXPECT_EQ(texts[0].rfind("The design file could not be read.", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find(file), std::string::npos) << texts[0];
    // The reader's reason follows the name.
    EXPECT_GT(texts[0].size(), texts[0].find(file) + file.size() + 4) << texts[0];
    EXPECT_EQ(hooks::headless().status_history.back(), "Design file command finished.");
  }
}

TEST_F(DesignDialogsTest, ADwgDrawingIsRefusedWithTheMessageToConvertIt) {
  const std::string dwg = folder + "/plan.dwg";
  std::ofstream(dwg, std::ios::binary) << "AC1015 binary drawing";
  hooks::headless().boxes.clear();
  drive([&](ui::Dialog& d) {
    type(d, CCadOptionsDlg::kIdcFile, dwg);
    d.item(CCadOptionsDlg::kIdcOk).user_click();
  });
  int st = 0;
  OnAttachCadReference(&st);
  // Refused without attaching anything. The single message has to mention DXF, the format the
  // drawing can be converted to.
  EXPECT_EQ(g_cadReferenceList->file_count, 0);
  const auto& boxes = hooks::headless().boxes;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("DXF"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[0].caption, "Attach Design File");
}

// ---- working units from a design file ---------------------------------------------------

TEST_F(DesignDialogsTest, WorkingUnitsComeFromADesignFileOrStayAsTheyWere) {
  // Installs the function that reads the scale from a design file; TearDown takes it out again.
  InstallDesignFileReaders();
  const std::string bad = folder + "/bad.dxf";
  std::ofstream(bad) << "not a drawing";
  const std::string dxf = folder + "/mm.dxf";
  // In a DXF header $INSUNITS 4 means millimetres, so one storage unit becomes 0.001 metres.
  std::ofstream(dxf) << "0\nSECTION\n2\nHEADER\n9\n$INSBASE\n10\n5\n20\n6\n30\n7\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n"
                        "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  WorkingUnits& u = VMworking_units();
  // An arbitrary value that no file here would give, so any change by the refused file would show.
  u.xy_storage_units = 42.0f;
  CWorkingUnitsDlg dialog;
  dialog.m_mode = 0;
  dialog.m_unitsFile = bad;
  // Called directly with a filled dialog object; the dialog itself is never shown.
  ApplyWorkingUnits(dialog);
  EXPECT_EQ(u.xy_storage_units, 42.0f);  // refused: unchanged
  dialog.m_unitsFile = dxf;
  ApplyWorkingUnits(dialog);
  EXPECT_FLOAT_EQ(u.xy_storage_units, 0.001f);
}

// ---- the export dialog -------------------------------------------------------------------

TEST_F(DesignDialogsTest, TheExportDialogOpensWithEveryOutlineOnAndNoFill) {
  CDgnExportDlg dlg;
  drive([&](ui::Dialog& d) {
    auto& e = static_cast<CDgnExportDlg&>(d);
    for (int kind : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 19}) {
      EXPECT_EQ(d.IsDlgButtonChecked(CDgnExportDlg::ShapeBox(kind)), 1) << kind;
      // Not every kind has a filled box. FilledBox gives 0 for one without, and the check is
      // skipped.
      if (CDgnExportDlg::FilledBox(kind)) {
        EXPECT_EQ(d.IsDlgButtonChecked(CDgnExportDlg::FilledBox(kind)), 0) << kind;
      }
    }
    EXPECT_EQ(d.GetDlgItemText(CDgnExportDlg::kIdcLayerText), "1-64");
    EXPECT_FALSE(d.item(CDgnExportDlg::kIdcLayers).enabled());
    EXPECT_FALSE(d.item(CDgnExportDlg::kIdcViewList).enabled());
    // Choosing layers is what enables the button that edits them.
    d.item(CDgnExportDlg::kIdcChosenLayers).user_click();
    EXPECT_TRUE(d.item(CDgnExportDlg::kIdcLayers).enabled());
    d.item(CDgnExportDlg::kIdcAllFilledOn).user_click();
    d.item(CDgnExportDlg::kIdcAllShapesOff).user_click();
    int shape = 0, filled = 0;
    // Outlines are off and fill is on, and the kind still counts as exported. Kind 6 below has no
    // fill to fall back on, so with its outline off it drops out.
    EXPECT_EQ(GetExportKindFlags(&e, 2, &shape, &filled), 1);
    EXPECT_EQ(shape, 0);
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(GetExportKindFlags(&e, 6, &shape, &filled), 0);  // blocks have no filled flag
    // Back to outlines only, so that the next checks depend on box 1026 and not on the buttons.
    d.item(CDgnExportDlg::kIdcAllShapesOn).user_click();
    d.item(CDgnExportDlg::kIdcAllFilledOff).user_click();
    // 1026 controls sub-blocks and source points.
    d.item(1026).user_click();
    // GetExportKindFlags reads the members, so a box clicked directly has no effect on it until
    // the data is taken over.
    d.UpdateData(true);  // the members follow the boxes when the dialog takes them
    EXPECT_EQ(GetExportKindFlags(&e, 10, &shape, &filled), 0);
    EXPECT_EQ(GetExportKindFlags(&e, 20, &shape, &filled), 0);
    d.item(1026).user_click();
    d.UpdateData(true);
    EXPECT_EQ(GetExportKindFlags(&e, 20, &shape, &filled), 1);
    // These kinds have no place in the export, so they are refused even with every outline on.
    for (int never : {1, 12, 14, 15, 16, 17, 18}) EXPECT_EQ(GetExportKindFlags(&e, never, &shape, &filled), 0);
    // OK without a file stays open.
    d.item(CDgnExportDlg::kIdcOk).user_click();
    EXPECT_TRUE(d.is_open());
    // Enter neither closes the dialog nor asks for the file: the one message counted below comes
    // from the click on OK.
    d.press_key(ui::Key::Enter);
    EXPECT_TRUE(d.is_open());
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
  const std::vector<std::string> texts = box_texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("name of the design file"), std::string::npos);
}

TEST_F(DesignDialogsTest, ChosenLayersAreKeptOnlyWithTheirBoxChecked) {
  cad_levels_editor() = [](std::uint16_t mask[4], ui::Window*) {
    // Bits 1 and 2 of the first word, counted from 1 as layers 2 and 3.
    mask[0] = 0x0006;  // layers 2 and 3
    mask[1] = mask[2] = mask[3] = 0;
  };
  const std::string file = folder + "/layers.dgn";
  for (int checked : {1, 0}) {
    CDgnExportDlg dlg;
    drive([&](ui::Dialog& d) {
      d.item(CDgnExportDlg::kIdcChosenLayers).user_click();
      d.item(CDgnExportDlg::kIdcLayers).user_click();
      EXPECT_EQ(d.GetDlgItemText(CDgnExportDlg::kIdcLayerText), "2,3 ");
      // A second click clears the box again. The mask edited before is then dropped, and all 64
      // layers are exported.
      if (!checked) d.item(CDgnExportDlg::kIdcChosenLayers).user_click();
      type(d, CDgnExportDlg::kIdcFile, file);
      d.item(CDgnExportDlg::kIdcOk).user_click();
    });
    ASSERT_EQ(dlg.DoModal(), ui::kIdOk);
    EXPECT_EQ(dlg.m_layerMask[0], checked ? 0x0006 : 0xFFFF);
    // The last word is checked too, since a mask reset only in its first word would pass the line
    // above.
    EXPECT_EQ(dlg.m_layerMask[3], checked ? 0 : 0xFFFF);
  }
}

TEST_F(DesignDialogsTest, AnExistingOutputFileIsExtendedReplacedOrChosenAgain) {
  const std::string existing = square("there.dgn", 1);
  const std::string fresh = folder + "/new.dxf";
  struct Case {
    std::string file;
    int answer;
    std::string write, target;
  } cases[] = {
      {fresh, hooks::kIdYes, fresh, ""},               // a new file: no question
      {existing, hooks::kIdYes, existing, existing},   // extended
      {existing, hooks::kIdNo, existing, ""},          // replaced in place
      {existing, hooks::kIdCancel, "", ""},            // choose again
  };
  for (const Case& c : cases) {
    CDgnExportDlg dlg;
    // Has to be set before the dialog runs, because the question comes as soon as the edit loses
    // the focus.
    answer = c.answer;
    hooks::headless().boxes.clear();
    drive([&](ui::Dialog& d) {
      type(d, CDgnExportDlg::kIdcFile, c.file);
      // Cancelling shows that both paths are settled on leaving the edit, with no need for OK.
      d.item(ui::kIdCancel).user_click();
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.m_pathToWrite, c.write) << c.file << " " << c.answer;
    EXPECT_EQ(dlg.m_targetPath, c.target) << c.file << " " << c.answer;
    // Only a file that is already there raises the question, and only once.
    EXPECT_EQ(hooks::headless().boxes.size(), c.file == existing ? 1u : 0u);
  }
  // Yes and then No for the same name leaves no target.
  CDgnExportDlg dlg;
  drive([&](ui::Dialog& d) {
    answer = hooks::kIdYes;
    type(d, CDgnExportDlg::kIdcFile, existing);
    answer = hooks::kIdNo;
    // Entering and leaving the edit without typing asks about the same name again. The No must
    // clear the target that the Yes had set.
    d.item(CDgnExportDlg::kIdcFile).user_focus();
    d.set_focus(static_cast<ui::Control*>(nullptr));
    // With 1091 unchecked every view is exported, whatever the list shows.
    d.item(CDgnExportDlg::kIdcOk).user_click();
  });
  ASSERT_EQ(dlg.DoModal(), ui::kIdOk);
  EXPECT_EQ(dlg.m_targetPath, "");
  EXPECT_EQ(dlg.m_pathToWrite, existing);
  // An index of -1 stands for all views.
  EXPECT_EQ(dlg.m_viewIndex, -1);
}

}  // namespace
