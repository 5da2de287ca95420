#include "shading/ui/name_conflict_dialog.h"

#include <cctype>

#include "model/status.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/dialog.h"

namespace {

constexpr int kIdOk = quandor::hooks::kIdOk;
constexpr int kIdCancel = quandor::hooks::kIdCancel;
// Texts of the refused-rename box: dataset form, then shader form.
constexpr int kTextDatasetNameTaken = 28583;
constexpr int kCaptionDatasetConflict = 28584;
constexpr int kTextShaderNameTaken = 28585;
constexpr int kCaptionShaderConflict = 28586;
// A dataset that took the offered name without a question (%1 the name
// taken, %2 the name it took).
constexpr int kTextDatasetRenamedUnasked = 28760;
// A prompt that keeps giving refused names is stopped after this many tries.
constexpr int kMaxAsks = 100;

NameConflictPrompt* g_prompt = nullptr;

// Template 175 and its controls.
class NameConflictWindow : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 175;
  enum : int { kReplace = 1002, kRename = 1003, kSkip = 1004, kSkipAll = 1005, kReplaceAll = 1006,
               kNewName = 1007, kExistingName = 1008 };
  explicit NameConflictWindow(CNameConflictDlg& dlg) : quandor::ui::Dialog(IDD), dlg_(dlg) {}

  bool OnInitDialog() override {
    SetDlgItemText(kExistingName, dlg_.m_existingName);
    SetDlgItemText(kNewName, dlg_.m_newName.empty() ? dlg_.m_existingName : dlg_.m_newName);
    // Skip all and replace all belong to the shader form.
    for (int id : {int(kSkipAll), int(kReplaceAll)})
      if (quandor::ui::Control* c = GetDlgItem(id)) c->show(dlg_.m_datasetForm == 0);
    const int choice = dlg_.m_choice >= kConflictReplace && dlg_.m_choice <= kConflictReplaceAll ? dlg_.m_choice
                                                                                                   : kConflictRename;
    CheckRadioButton(kReplace, kReplaceAll, kReplace + choice);
    return quandor::ui::Dialog::OnInitDialog();
  }

  void OnOK() override {
    for (int i = kConflictReplace; i <= kConflictReplaceAll; ++i)
      if (IsDlgButtonChecked(kReplace + i)) dlg_.m_choice = i;
    if (dlg_.m_choice == kConflictRename) {
      dlg_.m_newName = GetDlgItemText(kNewName);
      // A name that cannot be taken is refused here, and the question
      // stays open with what the user typed.
      if (!dlg_.ValidateNewName()) {
        dlg_.RefuseNewName();
        return;
      }
    }
    quandor::ui::Dialog::OnOK();
  }

 private:
  CNameConflictDlg& dlg_;
};

}  // namespace

int DialogNameConflictPrompt::ask(CNameConflictDlg& dlg) {
  NameConflictWindow window(dlg);
  return window.DoModal() == kIdOk ? kIdOk : kIdCancel;
}

int HeadlessNameConflictPrompt::ask(CNameConflictDlg& dlg) {
  ++asked;
  last_existing_name = dlg.m_existingName;
  last_offered_name = dlg.m_newName;
  if (answers.empty()) {
    dlg.m_choice = kConflictSkip;
    return kIdCancel;
  }
  const Answer a = answers.front();
  answers.pop_front();
  dlg.m_choice = a.choice;
  if (a.choice == kConflictRename) dlg.m_newName = a.new_name;
  return a.result;
}

int UnattendedNameConflictPrompt::ask(CNameConflictDlg& dlg) {
  if (!dlg.m_datasetForm || !dlg.ValidateNewName()) {
    dlg.m_choice = kConflictSkip;
    return kIdCancel;
  }
  dlg.m_choice = kConflictRename;
  ShowMessage(kTextDatasetRenamedUnasked, kShowMessageBox, 0, "%s%s", dlg.m_existingName.c_str(),
              dlg.m_newName.c_str());
  return kIdOk;
}

HeadlessNameConflictPrompt& headless_name_conflict_prompt() {
  static HeadlessNameConflictPrompt prompt;
  return prompt;
}

NameConflictPrompt& name_conflict_prompt() { return g_prompt ? *g_prompt : headless_name_conflict_prompt(); }

void InstallNameConflictPrompt(NameConflictPrompt* prompt) { g_prompt = prompt; }

CNameConflictDlg::CNameConflictDlg(void* /*parent*/, int dataset_form) : m_datasetForm(dataset_form) {}

bool CNameConflictDlg::ValidateNewName() {
  while (!m_newName.empty() && std::isspace(static_cast<unsigned char>(m_newName.back()))) m_newName.pop_back();
  if (m_newName.empty() || m_newName == m_existingName) return false;
  if (m_datasetForm) {
    // A dataset's name is taken in any letter case, as everywhere else a
    // dataset is named.
    Workspace* ws = nullptr;
    int code = 0;
    if (VMget_workspace(&ws, &code) == kStatusSuccess && VMdataset_name_taken_any_case(ws, m_newName.c_str()))
      return false;
  }
  return true;
}

void CNameConflictDlg::RefuseNewName() {
  std::string text, caption;
  LoadMessageString(m_datasetForm ? kTextDatasetNameTaken : kTextShaderNameTaken, text);
  LoadMessageString(m_datasetForm ? kCaptionDatasetConflict : kCaptionShaderConflict, caption);
  quandor::hooks::ui().message_box(text, caption, quandor::hooks::kMbOk | quandor::hooks::kMbIconError);
}

int CNameConflictDlg::DoModal() {
  for (int tries = 0; tries < kMaxAsks; ++tries) {
    const int result = name_conflict_prompt().ask(*this);
    if (result != kIdOk) break;
    // Skip all and replace all exist only in the shader form.
    if (m_datasetForm && (m_choice == kConflictSkipAll || m_choice == kConflictReplaceAll)) break;
    if (m_choice < kConflictReplace || m_choice > kConflictReplaceAll) break;
    if (m_choice != kConflictRename || ValidateNewName()) return kIdOk;
    RefuseNewName();
  }
  m_choice = kConflictSkip;
  return kIdCancel;
}
