/*
 * Runs one setup dialog at a time and turns the click that closes it into a result word.
 * TemplateDialogRunner::run finds the template, shows a SetupDialog modally and reads its `word`
 * once the modal loop has ended. Everything else passes through the toolkit's symbol table: the
 * dialog fills its controls from symbols on opening and writes choices back to symbols on clicks.
 */
#include "platform/setup/template_runner.h"

#include "platform/ui/core/dialog.h"

namespace quandor::setup {

namespace {
class SetupDialog : public ui::Dialog {
 public:
  SetupDialog(int id, const res::DialogTemplate& t, std::string procedure)
      : ui::Dialog(id), procedure_(std::move(procedure)) {
    use_template(t);
  }
  bool OnInitDialog() override {
    const int id = template_id();
    if (ui::Control* c = GetDlgItem(40))
      c->set_text(procedure_ == "FDirDlgProc" ? GetSymbolValue("DirName") : GetSymbolValue("Text1In"));
    for (int i = 1; i <= 4; ++i)
      if (ui::Control* c = GetDlgItem(20 + i)) c->set_check(GetListItem("CheckItemsState", i) == "ON");
    const std::string def = GetSymbolValue("RadioDefault");
    // Only the first character counts: "2" gives 10 + 2, so button 12 of the group 11 to 13 is
    // checked.
    if (!def.empty() && GetDlgItem(11)) CheckRadioButton(11, 13, 10 + (def[0] - '0'));
    (void)id;
    return true;
  }
  bool OnCommand(int id, ui::Notify code) override {
    if (code != ui::Notify::Clicked) return false;
    if (id >= 11 && id <= 13) {
      SetSymbolValue("ButtonChecked", std::to_string(id - 10));
      return true;
    }
    if (id >= 21 && id <= 24) {
      // Id 22 is list item 2 and answers "CHK2". ReplaceListItem changes existing items only, so
      // the list must be filled before the dialog opens.
      ReplaceListItem("CheckItemsState", id - 20, IsDlgButtonChecked(id) ? "ON" : "OFF");
      finish("CHK" + std::to_string(id - 20));
      return true;
    }
    switch (id) {
      case 1: finish("CONTINUE"); return true;
      case 2: finish(procedure_ == "FQuitDlgProc" ? "EXIT" : "CANCEL"); return true;
      case 3: finish(procedure_ == "FCustInstDlgProc" ? "PATH" : "BROWSE"); return true;
      case 4: finish("BACK"); return true;
      case 5: finish("REACTIVATE"); return true;
      default: return false;
    }
  }
  void OnOK() override { finish("CONTINUE"); }
  void OnCancel() override { finish("CANCEL"); }
  // Stays "CANCEL" when the dialog ends without passing through finish.
  std::string word = "CANCEL";

 private:
  void finish(const std::string& w) {
    word = w;
    // The folder dialog's edit is read back: there is no other way to name
    // a folder that does not exist yet.
    if (procedure_ == "FDirDlgProc" && w == "CONTINUE")
      if (ui::Control* c = GetDlgItem(40)) SetSymbolValue("DirName", c->text());
    EndDialog(1);
  }
  std::string procedure_;
};
}  // namespace

std::string TemplateDialogRunner::run(int id, const std::string& procedure) {
  const res::DialogTemplate* t = bundle_ ? bundle_->dialog(id) : nullptr;
  if (!t) return "CONTINUE";
  shown.push_back(id);
  SetupDialog dialog(id, *t, procedure);
  if (dialog.DoModal() < 0) return "CANCEL";
  return dialog.word;
}

}  // namespace quandor::setup
