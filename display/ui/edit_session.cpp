/*
 * Carries one display record through an edit, from menu command to outcome. The record is edited
 * live inside its dataset: a new display is added before the dialog opens, and an existing one is
 * first copied to a backup. Commit keeps the result; Cancel removes the new display or copies the
 * backup over the edited one. The command functions at the end call Init, then Begin with
 * CreateDisplay or BeginCurrent, then RunDialog and End. Shader edits go to a working copy that
 * reaches the shared shader only on commit.
 */
#include "display/ui/edit_session.h"

#include <cstring>

#include "dialog_kit/dialog_combos.h"
#include "display/graphics_cache.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "shading/shader.h"
#include "shading/shader_list.h"
#include "views/views.h"

namespace {

constexpr int kStatusSameDataset = 28434;
constexpr int kStatusDeleting = 28187;

// Held by plain pointer, so the runner must outlive the sessions that use it. While it is null,
// RunDialog takes the cancel path.
DisplayDialogRunner* g_dialogRunner = nullptr;

// The displays form a ring, so the head's prev is the tail; a lone display is its own tail. Null
// without a dataset or displays.
DisplayRecord* newest(const Dataset* ds) { return (ds && ds->displays) ? ds->displays->prev : nullptr; }

}  // namespace

void InstallDisplayDialogRunner(DisplayDialogRunner* runner) { g_dialogRunner = runner; }

void DisplayEditSession::draw() {
  if (display) quandor::views::draw_in_all_views(display);
}

// Clears the pointers after the release, so a later call cannot free the same drawings twice.
void DisplayEditSession::free_backup_caches() {
  VMcache_free(backup.body_cache);
  VMcache_free(backup.outline_cache);
  backup.body_cache = backup.outline_cache = nullptr;
}

void DisplayEditSession::drop_working_shader() {
  if (working_shader) FreeShader(working_shader);
  working_shader = nullptr;
  shader_edit_started = 0;
  shader_changed = 0;
}

// Remembers the dataset that was current before the command, because ChangeDataset may switch it
// and Cancel has to go back.
int DisplayEditSession::Init() {
  status = kStatusSuccess;
  starting_dataset = nullptr;
  int code = kStatusSuccess;
  VMget_current_dataset(&starting_dataset, &code);
  status = code;
  return status;
}

int DisplayEditSession::Begin(int editing_existing, int display_kind) {
  status = kStatusSuccess;
  kind = display_kind;
  editing = editing_existing;
  Dataset* ds = nullptr;
  int code = kStatusSuccess;
  if (VMget_current_dataset(&ds, &code) != kStatusSuccess || !ds) return status = (code == kStatusSuccess ? kStatusNoDataset : code);
  dataset = ds;
  // A dataset without a current field gets its last one: with nfields 3 that is fields[2].
  if (!ds->current_field && ds->nfields > 0) ds->current_field = ds->fields[ds->nfields - 1];
  // Must be taken before CreateDisplay adds a record, since End compares the ring's tail with it.
  previous_tail = newest(ds);
  shader_edit_started = 0;
  shader_at_snapshot = nullptr;
  return status;
}

// Success with a null display means the dataset has none, so callers must test both.
int DisplayEditSession::BeginCurrent() {
  status = kStatusSuccess;
  backup.body_cache = backup.outline_cache = nullptr;
  Dataset* ds = nullptr;
  int code = kStatusSuccess;
  if (VMget_current_dataset(&ds, &code) != kStatusSuccess || !ds) return status = (code == kStatusSuccess ? kStatusNoDataset : code);
  dataset = ds;
  display = ds->current_display ? ds->current_display : ds->displays;
  if (!display) return status;  // nothing to edit
  if (Begin(1, display->kind) != kStatusSuccess) return status;
  return Snapshot();
}

int DisplayEditSession::CreateDisplay() {
  status = kStatusSuccess;
  DisplayRecord* d = nullptr;
  if (VMcreate_display(kind, dataset, &d, &status) != kStatusSuccess) return status;
  VMadd_display(dataset, d, &status);
  d->flags |= kDisplayHighlighted | kDisplayChanged;
  d->flags &= ~std::uint32_t(kDisplayHighlightDrawn | kDisplayVisible);
  d->level = static_cast<std::uint8_t>(g_currentLayer);
  display = d;
  return status = kStatusSuccess;
}

int DisplayEditSession::Snapshot() {
  status = kStatusSuccess;
  if (!display) return status;
  VMcopy_display(&backup, display);
  // The backup keeps the recorded drawings until the edit ends.
  display->flags &= ~std::uint32_t(kDisplayBodyCacheValid | kDisplayOutlineCacheValid);
  // The drawings now belong to the backup alone. If the live record kept the pointers, Cancel
  // would free them and then copy them back from the backup.
  display->body_cache = display->outline_cache = nullptr;
  display->flags |= kDisplayChanged | kDisplayHighlighted;
  display->flags &= ~std::uint32_t(kDisplayVisible);
  level_at_snapshot = display->level;
  shader_at_snapshot = display->shader;
  return status;
}

int DisplayEditSession::Commit() {
  status = kStatusSuccess;
  if (!display) return status;
  // Goes first because it may replace display->shader, which the code below passes on as the
  // active shader.
  if (shader_edit_started) {
    CommitShader();
    drop_working_shader();
  }
  display->flags &= ~std::uint32_t(kDisplayVisible | kDisplayHighlighted);
  display->flags |= kDisplayChanged;
  draw();
  if (!editing) {
    g_currentLayer = display->level;
    SetActiveShader(display->shader);
    display->flags |= kDisplayVisible;
  } else {
    display->flags &= ~std::uint32_t(kDisplayBodyCacheValid);
    display->flags |= kDisplayVisible;
    // An edit moves the current layer only when it changed the level: with layer 2 current, a
    // display kept on level 5 leaves 2, while one moved from 5 to 7 sets 7. The shader follows the
    // same rule; a new display passes on both regardless.
    if (display->level != level_at_snapshot) g_currentLayer = display->level;
    if (display->shader != shader_at_snapshot) SetActiveShader(display->shader);
  }
  display->flags |= kDisplayChanged;
  draw();
  return status;
}

// Commits and leaves the session ready for more. For a new display the committed record stays and
// another is created for the dialog to work on; for an edit a new backup is taken, so a later
// Cancel returns to the applied state.
int DisplayEditSession::Apply() {
  if (Commit() != kStatusSuccess) return status;
  if (!editing) {
    if (CreateDisplay() != kStatusSuccess) return status;
  } else {
    // Has to precede Snapshot, which overwrites the backup and would lose the pointers to its
    // drawings.
    free_backup_caches();
    Snapshot();
  }
  int code = kStatusSuccess;
  VMget_current_dataset(&starting_dataset, &code);
  draw();
  return status = kStatusSuccess;
}

int DisplayEditSession::Cancel() {
  status = kStatusSuccess;
  drop_working_shader();
  if (!display) return status;
  display->flags &= ~std::uint32_t(kDisplayVisible | kDisplayHighlighted);
  display->flags |= kDisplayChanged;
  draw();
  if (!editing) {
    VMremove_display(display);
    VMfree_display(display);
    display = nullptr;
    int code = kStatusSuccess;
    if (starting_dataset) VMset_current_dataset(starting_dataset, &code);
    return status;
  }
  // Restore the parameters and the pre-edit caches; the ring links, the
  // dataset and the saved copy stay as they are now (the ring may have
  // changed during the edit).
  VMcache_free(display->body_cache);
  // The live record's own drawings go before the copy below overwrites their pointers.
  VMcache_free(display->outline_cache);
  DisplayRecord* next = display->next;
  DisplayRecord* prev = display->prev;
  Dataset* owner = display->dataset;
  DisplayRecord* saved = display->saved_copy;
  const std::int32_t saved_valid = display->saved_copy_valid;
  VMcopy_display(display, &backup);
  display->next = next;
  display->prev = prev;
  display->dataset = owner;
  display->saved_copy = saved;
  display->saved_copy_valid = saved_valid;
  // The drawings are the display's again; left here, End would free them too.
  backup.body_cache = backup.outline_cache = nullptr;
  display->flags &= ~std::uint32_t(kDisplayHighlighted | kDisplayBodyCacheValid | kDisplayOutlineCacheValid);
  display->flags |= kDisplayChanged | kDisplayVisible;
  draw();
  return status;
}

int DisplayEditSession::End() {
  status = kStatusSuccess;
  drop_working_shader();
  if (editing) {
    free_backup_caches();
  } else if (dataset) {
    // A changed tail means a new display survived. If the tail was A, Apply kept B and Cancel then
    // removed C, the tail is B and B becomes current.
    DisplayRecord* tail = newest(dataset);
    if (tail && tail != previous_tail) dataset->current_display = tail;
  }
  return status;
}

int DisplayEditSession::ChangeDataset(Dataset* new_dataset) {
  if (!new_dataset) return status = kStatusNoDataset;
  Dataset* current = nullptr;
  int code = kStatusSuccess;
  VMget_current_dataset(&current, &code);
  if (new_dataset == current) return status = kStatusSameDataset;
  // Comes before the switch because cancelling a new display makes the starting dataset current
  // again. The session then goes on with a new display of the same kind, even if it began as an
  // edit.
  Cancel();
  VMset_current_dataset(new_dataset, &code);
  if (Begin(0, kind) != kStatusSuccess) return status;
  return CreateDisplay();
}

int DisplayEditSession::BeginShaderEdit(int* button_enabled) {
  status = kStatusSuccess;
  if (button_enabled) *button_enabled = DefaultShader.next != nullptr;
  if (!display) return status;
  if (display->shader == &DefaultShader && DefaultShader.next) {
    display->shader = DefaultShader.next;
    display->flags |= kDisplayChanged;
  }
  Shader* copy = nullptr;
  // Duplicated before the old copy is freed, so running out of memory leaves that copy in place.
  if (DuplicateShader(&copy, display->shader) != kStatusSuccess) return status = kStatusNoMemory;
  if (working_shader) FreeShader(working_shader);
  working_shader = copy;
  working_shader->copy_of = display->shader;
  shader_edit_started = 1;
  shader_changed = 0;
  return status;
}

int DisplayEditSession::EditShader() {
  if (!working_shader) return shader_changed;
  int changed = 0;
  EditShaderCopy(working_shader, &changed);
  // Only ever set here, so a later call without changes does not hide an earlier one.
  if (changed) shader_changed = 1;
  return shader_changed;
}

// Changes only the working copy; display->shader keeps the old shader until CommitShader.
int DisplayEditSession::SelectShader(Shader* shader) {
  status = kStatusSuccess;
  if (!working_shader || !working_shader->copy_of || !shader || shader == working_shader->copy_of) return status;
  // The copy follows the chosen shader (the old copy stays when memory runs out).
  if (RetargetShaderCopy(&working_shader, shader) != kStatusSuccess) return status = kStatusNoMemory;
  if (display) display->flags |= kDisplayChanged;
  return status;
}

int DisplayEditSession::CommitShader() {
  status = kStatusSuccess;
  if (!working_shader || !display) return status;
  Shader* source = working_shader->copy_of;
  // Choosing another shader is enough to commit: with the display on A and the copy made from B, B
  // is assigned even if unedited. Edits are written into the source itself, so other displays
  // pointing at it share them.
  if (!source || (source == display->shader && !shader_changed)) return status;
  CopyShader(working_shader, source);
  // The working copy's link names this very shader; carried over, it would make the source a copy
  // of itself.
  source->copy_of = nullptr;
  display->shader = source;
  ResizeShaderLevels(source, source->nlevels);
  source->flags |= kShaderEdited | kShaderChanged;
  BuildShaderRamp(source);
  VMreplace_shader(source, source);
  return status;
}

int DisplayEditSession::RunDialog() {
  status = kStatusSuccess;
  if (!display) return status;
  // A new source-point display is never a crossplot selection.
  if (auto* p = VMdisplay_params<SourcePointParams>(display); p && !editing) p->crossplot = 0;
  const int templ = DisplayDialogTemplate(kind);
  // 1 is the only result that commits. A kind without a template, or no installed runner, gives 2,
  // so a new display is removed again.
  dialog_result = (templ && g_dialogRunner) ? g_dialogRunner->run(*this, templ) : 2;
  if (dialog_result == 1) {
    if (display) display->flags |= kDisplayChanged;
    return Commit();
  }
  return Cancel();
}

int VMnew_display(int kind) {
  DisplayEditSession s;
  if (s.Init() != kStatusSuccess) return s.status;
  if (s.Begin(0, kind) != kStatusSuccess) return s.status;
  if (s.CreateDisplay() != kStatusSuccess) return s.status;
  quandor::views::draw_in_all_views(s.display);
  s.RunDialog();
  s.End();
  return s.status;
}

int VMedit_current_display() {
  DisplayEditSession s;
  if (s.Init() != kStatusSuccess) return s.status;
  if (s.BeginCurrent() != kStatusSuccess || !s.display) return s.status;
  s.RunDialog();
  s.End();
  return s.status;
}

int VMdelete_current_display() {
  ShowMessage(kStatusDeleting, 0, 0, nullptr);
  Dataset* ds = nullptr;
  int code = kStatusSuccess;
  if (VMget_current_dataset(&ds, &code) == kStatusSuccess && ds) {
    if (DisplayRecord* d = ds->current_display ? ds->current_display : ds->displays) {
      d->flags |= kDisplayChanged;
      d->flags &= ~std::uint32_t(kDisplayVisible);
      // Unlinked before it is freed, so the redraw below does not meet it in the ring.
      VMremove_display(d);
      VMfree_display(d);
    }
  }
  quandor::views::redraw_all();
  // Deleted or not, the deleting is over: its text gives way to Ready.
  ShowReadyStatus();
  return code;
}
