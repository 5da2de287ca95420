// The colour-table file dialogs (radio buttons 101 merge / 102 replace
// under Cancel, flags, help identifiers, the replace flag they return) and
// the load and save commands run through them, headless: the platform's
// file dialog answers through the headless backend's responder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/status_codes.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"
#include "shader_dialog_fixture.h"
#include "shading/color_table_file.h"
#include "shading/ui/color_table_dialogs.h"
#include "tests/support/program_texts.h"

namespace ui = quandor::ui;
namespace fs = std::filesystem;

namespace {

class ColorTableDialogs : public shader_test::ShaderDialogTest {
 protected:
  void SetUp() override {
    ShaderDialogTest::SetUp();
    headless().file_requests.clear();
    headless().file_responder = nullptr;
    dir_ = fs::temp_directory_path() / ("ctable_dialogs_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    headless().file_responder = nullptr;
    headless().file_requests.clear();
    InstallColorTableFileChooser(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    ShaderDialogTest::TearDown();
  }
  static ui::HeadlessBackend& headless() { return ui::headless_backend(); }
  // The file dialog accepts `path` with radio `choice` taken; a negative
  // choice keeps the dialog's own starting choice.
  static void answer(const std::string& path, int choice) {
    headless().file_responder = [path, choice](const ui::FileDialogRequest& request) {
      ui::FileDialogResult r;
      r.accepted = true;
      r.paths = {path};
      r.choice = choice < 0 ? request.choice : choice;
      return r;
    };
  }
  static std::vector<std::string> user_names() {
    std::vector<std::string> names;
    for (Shader* s = DefaultShader.next; s; s = s->next) names.emplace_back(s->name);
    return names;
  }
  fs::path dir_;
};

// Both dialogs: their kind, flags, help identifier, the two radio texts in
// group order (101 merge, 102 replace), the choice they start with, and the
// replace flag they hand back (or Cancel, which keeps it).
TEST_F(ColorTableDialogs, RadioButtonsAndFlags) {
  struct Case {
    bool save;
    int taken;  // the radio taken by the user; -1: Cancel
    int result;
    int replace_after;
  } const cases[] = {
      {false, 0, ui::kIdOk, 0}, {false, 1, ui::kIdOk, 1}, {false, -1, ui::kIdCancel, 0},
      {true, 0, ui::kIdOk, 0},  {true, 1, ui::kIdOk, 1},  {true, -1, ui::kIdCancel, 1},
  };
  const std::string ext = quandor::shading::LoadText(28604), filter = quandor::shading::LoadText(28605);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.save) + "/" + std::to_string(c.taken));
    headless().file_requests.clear();
    if (c.taken < 0)
      headless().file_responder = nullptr;
    else
      answer("/tmp/x.ctr", c.taken);
    CColorTableFileDlg open_dialog(ext, filter);
    CColorTableSaveDlg save_dialog(ext, filter);
    CColorTableFileDlg& dlg = c.save ? save_dialog : open_dialog;
    dlg.m_initialDir = "/data/tables";
    EXPECT_EQ(dlg.m_replace, c.save ? 1 : 0);
    EXPECT_EQ(dlg.help_id(), c.save ? 75568 : 75565);
    EXPECT_EQ(dlg.DoModal(), c.result);
    ASSERT_EQ(headless().file_requests.size(), 1u);
    const ui::FileDialogRequest& r = headless().file_requests[0];
    EXPECT_EQ(r.open, !c.save);
    EXPECT_EQ(r.flags, c.save ? 0xA814u : 0x1814u);
    EXPECT_EQ(r.default_extension, "ctr");
    EXPECT_EQ(r.filter, "Colour tables (*.ctr)|*.ctr|All files (*.*)|*.*||");
    EXPECT_EQ(r.initial_folder, "/data/tables");
    EXPECT_EQ(r.choices, (std::vector<std::string>{"&Merge", "&Replace"}));
    EXPECT_EQ(r.choice, c.save ? 1 : 0);
    EXPECT_EQ(dlg.m_replace, c.replace_after);
    EXPECT_EQ(dlg.GetPathName(), c.result == ui::kIdOk ? "/tmp/x.ctr" : "");
  }
}

// The commands with the dialogs' chooser installed: save writes the file
// chosen in the save dialog, a save onto it asks the existing-file
// question, and load reads it back (merge: the file's shaders join the
// list's; replace: the file's shaders only).
TEST_F(ColorTableDialogs, CommandsRunTheDialogs) {
  ColorTableDialogChooser chooser;
  InstallColorTableFileChooser(&chooser);
  const std::string path = (dir_ / "t.ctr").string();
  shader_test::add_shader("A", 4);

  // Save, replace (the save dialog's own choice): the file holds A.
  answer(path, -1);
  EXPECT_EQ(OnSaveColorTable(), kStatusSuccess);
  ASSERT_EQ(headless().file_requests.size(), 1u);
  EXPECT_FALSE(headless().file_requests[0].open);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 6u + 1 + 36 * 4 + 136);

  // Saving again onto the file asks first; No opens a new dialog, which
  // starts with replace again; the second Cancel ends the command.
  int dialogs = 0;
  std::vector<int> starting_choices;
  headless().file_responder = [&](const ui::FileDialogRequest& r) {
    starting_choices.push_back(r.choice);
    ui::FileDialogResult result;
    result.accepted = ++dialogs == 1;
    if (result.accepted) result.paths = {path};
    result.choice = 0;
    return result;
  };
  headless_.boxes.clear();
  headless_.responder = [](const quandor::hooks::HeadlessHooks::Box&) { return quandor::hooks::kIdNo; };
  EXPECT_EQ(OnSaveColorTable(), kStatusCancelled);
  headless_.responder = nullptr;
  EXPECT_EQ(starting_choices, (std::vector<int>{1, 1}));
  ASSERT_EQ(headless_.boxes.size(), 1u);
  EXPECT_EQ(headless_.boxes[0].caption, "Save Colour Table");
  EXPECT_EQ(headless_.boxes[0].text, "The file " + path + " exists. Merge the shaders of the list into it?");

  // Load with merge (the open dialog's own choice): the list's shader now
  // named B stays, the file's A joins after it.
  std::free(DefaultShader.next->name);
  DefaultShader.next->name = strdup("B");
  headless().file_requests.clear();
  answer(path, -1);
  EXPECT_EQ(OnLoadColorTable(), kStatusSuccess);
  ASSERT_EQ(headless().file_requests.size(), 1u);
  EXPECT_TRUE(headless().file_requests[0].open);
  EXPECT_EQ(headless().file_requests[0].choice, 0);
  EXPECT_EQ(user_names(), (std::vector<std::string>{"B", "A"}));

  // Load with replace: the list is the file's A alone.
  answer(path, 1);
  EXPECT_EQ(OnLoadColorTable(), kStatusSuccess);
  EXPECT_EQ(user_names(), (std::vector<std::string>{"A"}));
}

// The next colour-table dialog starts in the folder of the file saved or
// loaded last (the path's folder, not the file itself, which the file
// dialog cannot start in).
TEST_F(ColorTableDialogs, TheNextDialogStartsInTheFolderOfTheLastFile) {
  ColorTableDialogChooser chooser;
  InstallColorTableFileChooser(&chooser);
  shader_test::add_shader("A", 4);
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  struct Step {
    bool save;
    fs::path file;
  } const steps[] = {{true, dir_ / "saved.ctr"}, {false, other / "loaded.ctr"}, {true, dir_ / "again.ctr"}};
  // The file loaded is one the program wrote.
  answer((other / "loaded.ctr").string(), -1);
  ASSERT_EQ(OnSaveColorTable(), kStatusSuccess);
  fs::path last = other;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.file.string());
    headless().file_requests.clear();
    answer(s.file.string(), -1);
    EXPECT_EQ(s.save ? OnSaveColorTable() : OnLoadColorTable(), kStatusSuccess);
    ASSERT_EQ(headless().file_requests.size(), 1u);
    EXPECT_EQ(headless().file_requests[0].initial_folder, last.string());
    last = s.file.parent_path();
  }
}

}  // namespace

namespace {

// A file Load Colour Table refuses is named in the message, with what is
// wrong with it: never the text its status shares with other readers (a
// snapshot format out of range), and the list stays as it was.
TEST_F(ColorTableDialogs, ARefusedFileIsNamedWithWhatIsWrong) {
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());  // every text, as the program runs
  ColorTableDialogChooser chooser;
  InstallColorTableFileChooser(&chooser);
  shader_test::add_shader("A", 4);
  auto write = [&](const char* name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  struct Case {
    std::string path;
    int status;
    const char* says;
  } const cases[] = {
      // The start of a PNG picture under a colour table's name.
      {std::string(QUANDOR_SOURCE_DIR) + "/tests/shading/ui/data/png_named_ctr.ctr", 28054, "is not a colour table"},
      {write("v3.ctr", std::string("CTBL\x03\x00", 6)), 28057, "of a version this program does not read"},
      {write("header.ctr", std::string("CTBL\x02\x00", 6)), 28032, "ends before its first shader is complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    headless_.boxes.clear();
    headless_.status_history.clear();
    answer(c.path, 1);
    EXPECT_EQ(OnLoadColorTable(), c.status);
    ASSERT_EQ(headless_.boxes.size(), 1u);
    const std::string& text = headless_.boxes[0].text;
    EXPECT_NE(text.find(c.path), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(text.find("snapshot"), std::string::npos) << text;
    ASSERT_FALSE(headless_.status_history.empty());
    EXPECT_EQ(headless_.status_history.back(), text);  // the status bar first, as the box
    EXPECT_EQ(user_names(), (std::vector<std::string>{"A"}));
  }
}

}  // namespace
