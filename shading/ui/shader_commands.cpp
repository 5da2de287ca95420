/*
 * Runs the shader commands and writes their results back to the real shader list. The list starts
 * with a head node that does not count as a user shader, so most loops begin at the node after it.
 * Four commands share run_copy_command, which copies the list, runs the dialog on the copy and on
 * OK passes it to WriteBackShaderCopy. A dialog's Apply reaches the same write-back through
 * CommitAndRestart, then swaps in a fresh copy. OnShaderSetup has its own version of that flow,
 * and OnNewShader edits one loose shader that joins the list only at the end.
 */
#include "shading/ui/shader_commands.h"

#include <string>

#include "model/mbstring.h"
#include "model/redraw_suspend.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"
#include "shading/shader_list.h"
#include "shading/ui/shader_dialog_support.h"

namespace ui = quandor::ui;
using namespace quandor::shading;

namespace {

// Caption strings of the commands.
constexpr int kCaptionRange = 28164;
constexpr int kCaptionEdit = 28176;
constexpr int kCaptionColoring = 28242;
constexpr int kCaptionSetup = 28251;
constexpr int kCaptionLighting = 28252;

bool touched(const Shader* s) { return (s->flags & (kShaderEdited | kShaderChanged)) != 0; }

// `current` is a node of the working copy, which is freed soon after, so only its name is used to
// find the shader to activate. A null or unnamed `current` ends in SetActiveShader(nullptr).
void activate_by_name(const Shader* current) {
  Shader* found = nullptr;
  if (current && current->name) FindShaderByName(current->name, &found);
  SetActiveShader(found);
}

// A list that holds only its head counts as empty.
bool has_user_shader(const Shader* head) { return head && head->next; }

// Steps 1 to 6 of a working-copy command.
int run_copy_command(CShaderCopyDlg& dlg, ShaderCommandKind kind, int caption_id) {
  Shader* head = nullptr;
  GetShaderList(&head);
  if (!has_user_shader(head)) {
    ShaderMessageBox(kStatusNoUserShader, "", caption_id, quandor::hooks::kMbOk | quandor::hooks::kMbIconWarning);
    return kStatusNoUserShader;
  }
  Shader* copy = nullptr;
  if (CopyShaderList(head, &copy) != kStatusSuccess || !copy) return kStatusNoMemory;
  dlg.SetShaderLists(head, copy, CopyOfActiveShader(copy));
  VMsuspend_redraw();
  const int result = dlg.DoModal();
  VMresume_redraw();
  if (result == ui::kIdOk) {
    // Apply may have freed the first copy and put another in its place, so from DoModal on only
    // dlg.m_workingCopy is valid, not the local `copy`.
    WriteBackShaderCopy(kind, dlg.m_workingCopy, head, dlg.m_currentShader);
    quandor::views::redraw_all();
  }
  FreeShaderList(dlg.m_workingCopy);
  // The caller's dialog object outlives this function and must not keep pointers into the freed
  // copy.
  dlg.m_workingCopy = dlg.m_currentShader = nullptr;
  PurgeDeletedShaders(head);
  return kStatusSuccess;
}

}  // namespace

// Matches by name, because the active shader is not a node of the copy. Without an active shader
// or a matching name it returns the head, so callers that want a user shader must test for that.
Shader* CopyOfActiveShader(Shader* copy) {
  Shader* active = nullptr;
  GetActiveShader(&active);
  for (Shader* s = copy; s; s = s->next)
    if (active && active->name && s->name && MbsCompare(s->name, active->name) == 0) return s;
  return copy;
}

void WriteBackShaderCopy(ShaderCommandKind kind, Shader* copy, Shader* real_head, Shader* current) {
  if (!copy || !real_head) return;
  switch (kind) {
    case ShaderCommandKind::Lighting:
      CommitShaderList(copy, real_head);
      activate_by_name(current);
      break;
    case ShaderCommandKind::Coloring:
      for (Shader* s = copy->next; s; s = s->next)
        if (touched(s)) BuildShaderRamp(s);
      activate_by_name(current);
      CommitShaderList(copy, real_head);
      break;
    case ShaderCommandKind::Range:
      for (Shader* s = copy->next; s; s = s->next)
        if (touched(s)) {
          BuildShaderRamp(s);
          // Passing the same shader twice reports a change in place. Setup passes nullptr as the
          // second argument for a deleted shader and the renamed copy for a new name.
          BroadcastShaderChanged(s, s);
        }
      CommitShaderList(copy, real_head);
      activate_by_name(current);
      break;
    case ShaderCommandKind::Edit:
      for (Shader* s = copy->next; s; s = s->next)
        if (touched(s)) {
          // The editor keeps the level arrays at exactly the level count;
          // the ramp is built afresh.
          s->flags |= kShaderEdited;
          BuildShaderRamp(s);
          BroadcastShaderChanged(s, s);
        }
      activate_by_name(current);
      CommitShaderList(copy, real_head);
      break;
    // Both broadcasts hand out copy_of, a shader that the purge below may free, so they must come
    // before the commit and the purge. If "A" was renamed "B" in the copy, the call gets the
    // shader still named "A" and the copy named "B". Shaders without copy_of send nothing.
    case ShaderCommandKind::Setup: {
      for (Shader* s = copy->next; s; s = s->next)
        if (s->copy_of && (s->flags & kShaderDeleted)) BroadcastShaderChanged(s->copy_of, nullptr);
      for (Shader* s = copy->next; s; s = s->next)
        if (s->copy_of && !(s->flags & kShaderDeleted) && s->name && s->copy_of->name &&
            MbsCompare(s->name, s->copy_of->name) != 0)
          BroadcastShaderChanged(s->copy_of, s);
      CommitShaderList(copy, real_head);
      PurgeDeletedShaders(real_head);
      // `current` lies in the copy, so its flags can still be read after the real list was purged.
      // If it is null or deleted, the first remaining shader becomes active, or none when only the
      // head is left.
      if (current && !(current->flags & kShaderDeleted)) {
        activate_by_name(current);
      } else {
        Shader* first = real_head->next;
        while (first && (first->flags & kShaderDeleted)) first = first->next;
        SetActiveShader(first);
      }
      break;
    }
  }
}

// --- the working-copy dialogs' common part ---

CShaderCopyDlg::CShaderCopyDlg(int template_id, ui::Window* parent) : ui::Dialog(template_id, parent) {}

void CShaderCopyDlg::SetShaderLists(Shader* real_head, Shader* working_copy, Shader* current) {
  m_realHead = real_head;
  m_workingCopy = working_copy;
  m_currentShader = current;
}

Shader* CShaderCopyDlg::ShaderNamed(const std::string& name, bool skip_deleted) const {
  return FindShaderAfterHead(m_workingCopy, name, skip_deleted);
}

void CShaderCopyDlg::CommitAndRestart(ShaderCommandKind kind) {
  if (!m_workingCopy || !m_realHead) return;
  // Has to run before the copy is freed, since it reads both the copy and m_currentShader, a node
  // in it.
  WriteBackShaderCopy(kind, m_workingCopy, m_realHead, m_currentShader);
  quandor::views::redraw_all();
  m_workingCopy = FreeShaderList(m_workingCopy);
  m_currentShader = nullptr;
  PurgeDeletedShaders(m_realHead);
  Shader* copy = nullptr;
  if (CopyShaderList(m_realHead, &copy) == kStatusSuccess && copy) {
    m_workingCopy = copy;
    // The write-back has just activated the dialog's current shader by name, so the active
    // shader's namesake keeps the user's selection across an Apply.
    m_currentShader = CopyOfActiveShader(copy);
  }
}

// --- the commands ---

int OnShaderLighting() {
  CShaderLightingDlg dlg;
  return run_copy_command(dlg, ShaderCommandKind::Lighting, kCaptionLighting);
}

int OnShaderColoring() {
  CShaderColoringDlg dlg;
  return run_copy_command(dlg, ShaderCommandKind::Coloring, kCaptionColoring);
}

int OnShaderRange() {
  CShaderRangeDlg dlg;
  return run_copy_command(dlg, ShaderCommandKind::Range, kCaptionRange);
}

int OnEditShaders() {
  CShaderEditDlg dlg;
  return run_copy_command(dlg, ShaderCommandKind::Edit, kCaptionEdit);
}

// After the dialog this uses its own `copy` pointer, so it relies on the dialog keeping the same
// head node. Purging is part of the Setup write-back, so a cancel purges nothing.
int OnShaderSetup() {
  Shader* head = nullptr;
  GetShaderList(&head);
  if (!has_user_shader(head)) {
    ShaderMessageBox(kStatusNoUserShader, "", kCaptionSetup, quandor::hooks::kMbOk | quandor::hooks::kMbIconWarning);
    return kStatusNoUserShader;
  }
  Shader* copy = nullptr;
  if (CopyShaderList(head, &copy) != kStatusSuccess || !copy) return kStatusNoMemory;
  CShaderListDlg dlg;
  dlg.m_workingCopy = copy;
  dlg.m_currentShader = CopyOfActiveShader(copy);
  if (dlg.m_currentShader == copy) dlg.m_currentShader = nullptr;  // the head is not listed
  VMsuspend_redraw();
  const int result = dlg.DoModal();
  VMresume_redraw();
  if (result == ui::kIdOk) {
    WriteBackShaderCopy(ShaderCommandKind::Setup, copy, head, dlg.m_currentShader);
    quandor::views::redraw_all();
  }
  FreeShaderList(copy);
  return kStatusSuccess;
}

int OnNewShader() {
  Shader* head = nullptr;
  GetShaderList(&head);
  Shader* shader = nullptr;
  if (DuplicateShader(&shader, nullptr) != kStatusSuccess) return kStatusNoMemory;
  CNewShaderDlg dlg(shader, head);
  VMsuspend_redraw();
  const int result = dlg.DoModal();
  VMresume_redraw();
  // Apply may have handed the first shader to the list and made a new one.
  shader = dlg.m_shader;
  // BuildShader runs only after OK. On a cancel or a failed build the shader was never linked, so
  // it is freed here.
  if (result == ui::kIdOk && shader && dlg.BuildShader() == kStatusSuccess) {
    // The walk starts at the head, so in an empty list the new shader lands right behind it.
    Shader* last = head;
    while (last->next) last = last->next;
    shader->prev = last;
    shader->next = nullptr;
    last->next = shader;
    SetActiveShader(shader);
  } else {
    FreeShader(shader);
  }
  // The shader now belongs to the list or is gone, so the dialog must not hold it when it is
  // destroyed.
  dlg.m_shader = nullptr;
  dlg.FreeShaderSegments();
  return kStatusSuccess;
}
