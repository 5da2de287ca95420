// The display edit session: one interactive edit of a display through its
// property dialog, on the stack of the command that runs it. A new display
// is shown as a highlight image while it is edited and becomes a normal
// display on OK; Cancel takes it away. An existing display is backed up
// when editing begins and restored on Cancel.
#pragma once

#include <cstdint>

#include "display/display_record.h"

struct Shader;
class DisplayEditSession;

// Runs the property dialog of a display kind on a session, modally; the
// display-dialog layer installs its runner. Returns 1 for OK, anything else
// for Cancel or Close.
class DisplayDialogRunner {
 public:
  virtual ~DisplayDialogRunner() = default;
  virtual int run(DisplayEditSession& session, int template_id) = 0;
};
void InstallDisplayDialogRunner(DisplayDialogRunner* runner);
// The dialog template of a kind's property dialog; 0 for kinds without one
// (the dialog slot of the kind table's row, display/display_kinds.h).
int DisplayDialogTemplate(int kind);

class DisplayEditSession {
 public:
  int status = 28433;
  Dataset* dataset = nullptr;
  DisplayRecord* display = nullptr;
  DisplayRecord* previous_tail = nullptr;
  DisplayRecord backup{};
  Shader* working_shader = nullptr;
  Shader* shader_at_snapshot = nullptr;
  std::int32_t level_at_snapshot = 0;
  std::int32_t shader_edit_started = 0;
  std::int32_t shader_changed = 0;
  std::int32_t kind = 0;
  std::int32_t dialog_result = 2;
  std::int32_t editing = 0;
  Dataset* starting_dataset = nullptr;

  int Init();
  int Begin(int editing_existing, int display_kind);
  int BeginCurrent();
  int CreateDisplay();
  int Snapshot();
  int Commit();
  int Apply();
  int Cancel();
  int End();
  int ChangeDataset(Dataset* new_dataset);
  // `button_enabled` (optional) receives whether the shader button is usable.
  int BeginShaderEdit(int* button_enabled = nullptr);
  int EditShader();
  int SelectShader(Shader* shader);
  int CommitShader();
  int RunDialog();

 private:
  void draw();
  void free_backup_caches();
  void drop_working_shader();
};

// Document commands.
int VMnew_display(int kind);
int VMedit_current_display();
int VMdelete_current_display();
