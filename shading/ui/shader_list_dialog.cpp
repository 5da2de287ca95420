/*
 * Drives a dialog that lists the shaders of a working copy and lets the user select, duplicate,
 * rename and delete them. The working copy is a linked list whose head is not a listed shader, so
 * walks start after it. Copy, delete and rename change the linked list first and then call
 * RefreshShaderList, which rebuilds the rows, settles m_currentShader and m_name and enables the
 * controls. UpdateData(false) then shows the name.
 */
#include <cstdlib>
#include <cstring>

#include "model/mbstring.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/ui/core/data_exchange.h"
#include "shading/ui/shader_dialog_support.h"
#include "shading/ui/shader_dialogs.h"

namespace ui = quandor::ui;
using namespace quandor::shading;

namespace {

constexpr int kCopyNamePrefix = 28309;

// The shader owns its name as a malloc block, released here with free. The new block is allocated
// before the old one goes, so a failed allocation returns false with the old name intact. The
// extra byte carries the terminating zero.
bool replace_name(Shader* s, const std::string& name) {
  char* copy = static_cast<char*>(std::malloc(name.size() + 1));
  if (!copy) return false;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  std::free(s->name);
  s->name = copy;
  return true;
}

}  // namespace

CShaderListDlg::CShaderListDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kList, ui::Notify::SelChange, [this] { OnSelect(); });
  on(kCopy, ui::Notify::Clicked, [this] { OnCopy(); });
  on(kDelete, ui::Notify::Clicked, [this] { OnDelete(); });
  on(kName, ui::Notify::KillFocus, [this] { OnNameKillFocus(); });
}

void CShaderListDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kName, m_name);
  ui::validate_max_chars(dx, m_name, 256);
}

void CShaderListDlg::RefreshShaderList() {
  ui::Control* list = GetDlgItem(kList);
  if (list) list->reset_content();
  // A deleted shader can't stay current; clearing it here lets the loop pick the first one that is
  // not deleted.
  if (m_currentShader && (m_currentShader->flags & kShaderDeleted)) m_currentShader = nullptr;
  int added = 0;
  for (Shader* s = m_workingCopy ? m_workingCopy->next : nullptr; s; s = s->next) {
    if (s->flags & kShaderDeleted) continue;
    if (!m_currentShader) m_currentShader = s;
    if (s == m_currentShader) m_name = s->name ? s->name : "";
    if (list) list->add_string(s->name ? s->name : "");
    ++added;
  }
  const bool any = added > 0;
  for (int id : {kList, kCopy, kDelete, kName}) EnableDlgItem(id, any);
  if (any) {
    if (list) {
      // The row is looked up by its text in the control rather than counted in the loop above; if
      // no row matches, row 0 is selected.
      int row = -1;
      for (int i = 0; i < list->count(); ++i)
        if (list->item_text(i) == m_name) {
          row = i;
          break;
        }
      list->set_cur_sel(row >= 0 ? row : 0);
    }
  } else {
    m_currentShader = nullptr;
    m_name.clear();
  }
}

bool CShaderListDlg::OnInitDialog() {
  RefreshShaderList();
  RestoreWindowPlacement(this, IDD);
  ui::Dialog::OnInitDialog();
  return true;
}

void CShaderListDlg::OnSelect() {
  UpdateData(true);
  ui::Control* list = GetDlgItem(kList);
  if (!list || list->cur_sel() < 0) return;
  m_name = list->item_text(list->cur_sel());
  m_currentShader = FindShaderAfterHead(m_workingCopy, m_name, true);
  UpdateData(false);
}

void CShaderListDlg::OnCopy() {
  if (!m_currentShader || !m_workingCopy) return;
  Shader* dup = nullptr;
  if (DuplicateShader(&dup, m_currentShader) != kStatusSuccess) return;
  dup->copy_of = nullptr;
  const std::string prefix = quandor::status::format_message(kCopyNamePrefix, "%d", m_copyCounter);
  const std::string name = prefix + " " + (m_currentShader->name ? m_currentShader->name : "");
  // The duplicate is not linked in yet, so on failure it can be freed without touching the list.
  if (!replace_name(dup, name)) {
    FreeShader(dup);
    return;
  }
  // Starting at the head means last is never null, even when no shader follows it. The counter
  // goes up only once the copy is linked, so a failed attempt uses up no number. The source shader
  // stays current.
  Shader* last = m_workingCopy;
  while (last->next) last = last->next;
  last->next = dup;
  dup->prev = last;
  ++m_copyCounter;
  RefreshShaderList();
  UpdateData(false);
}

// Deleting only sets a flag: the shader stays linked in the working copy, and RefreshShaderList
// leaves it out and moves on to the first remaining one.
void CShaderListDlg::OnDelete() {
  UpdateData(true);
  if (m_currentShader) m_currentShader->flags |= kShaderDeleted;
  RefreshShaderList();
  UpdateData(false);
}

void CShaderListDlg::OnNameKillFocus() {
  UpdateData(true);
  if (!m_currentShader) return;
  // This points into the shader's own name, which replace_name frees on success. It may therefore
  // be read only on the paths where no rename took place, as the branches below do.
  const char* current = m_currentShader->name ? m_currentShader->name : "";
  if (m_name.empty()) {
    m_name = current;
  } else if (MbsCompare(m_name.c_str(), current) != 0) {
    if (!FindShaderAfterHead(m_workingCopy, m_name, true) && replace_name(m_currentShader, m_name))
      RefreshShaderList();
    else
      m_name = current;  // taken: the old name comes back without a message
  }
  UpdateData(false);
}

void CShaderListDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnOK();
}

void CShaderListDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  ui::Dialog::OnCancel();
}
