// The workspace commands of the File menu: New (57600), Open (32771), Save
// (32774 and 57603) and Save As (32854) on the one current workspace, and
// the opening of a workspace named on the command line.
//
// Open checks that the chosen file is a workspace (its header) before the
// current workspace is given up, so a file that is no workspace changes
// nothing (message 28033). Save writes back to the workspace's own file;
// Save As asks for one. Failures to save are reported with the path and
// the system's reason (28074; a dataset's volume file that cannot be
// written: 28075), and the file that was there stays as it was; a file the
// user may not write (a protected, read-only file) is refused, not
// replaced. The legend the views show and the views themselves (their
// cameras, layers and windows' places) are kept in the workspace (copied
// into the engine's records before a save and from them after a load); a
// workspace that keeps no views opens with every view showing the whole
// scene.
//
// The commands report their outcome as a status code (model/status_codes.h,
// exchange/workspace/workspace_file.h); the document shows nothing more.
// User-interface thread only.
#pragma once

#include <string>

// File type of the workspace files in the remembered directories.
inline constexpr int kDirectoryWorkspaceFiles = 7;

// Open: the file dialog, then New (the user may save first, or cancel),
// then the load. kStatusSuccess also when the dialog is cancelled;
// kStatusWorkspaceNotOpened for a file that is no workspace (shown; nothing
// changed); New's status when it stops (Cancel, or a save that did not go
// through: nothing changed, nothing loaded); else the load's status.
int OnOpenWorkspace(int* status);
// Save: back to the workspace's own file, the one it was opened from or
// last saved to, whatever the current folder is now ("./default.qux" for
// one never loaded or saved, whatever name it was made with; Save As for
// one without a name); kStatusNothingToSave without datasets; a failure is
// shown with the path; kStatusSaveAsCancelled when a dataset's file dialog
// is cancelled (nothing written).
int OnSaveWorkspace(int* status);
// Save As: the save dialog, then the save; the workspace is named by the
// chosen file (its full path) once it is written, and keeps its name when
// the save is cancelled or fails. The dialog proposes the workspace file's
// own name, or for a workspace never loaded or saved the name it was made
// with, both ending in ".qux"; a name chosen without ".qux" gets it (a file
// of that name is replaced only after asking). kStatusSaveAsCancelled when
// a dialog or that question is cancelled, kStatusNothingToSave without
// datasets.
int OnSaveWorkspaceAs(int* status);
// New: asks whether to save the workspace (Yes, No, and Cancel when
// `ask_with_cancel` is set; Yes runs Save As), then frees the workspace,
// the user shaders and the legend and resets the z scale, the current
// layer and the derived-name counter. kStatusNewCancelled on Cancel
// (nothing changes); Save As's status when Yes did not save (its dialog
// cancelled, the file not written: nothing changes either; the status bar
// shows the ready text again); else kStatusSuccess.
int OnNewWorkspace(int ask_with_cancel, int* status);

// Loads the workspace file `path` as the current workspace without asking
// (the command line, a dropped file, Open after its dialog): the header is
// checked first (kStatusWorkspaceNotOpened, shown, nothing changed), the
// legend and the views kept are restored (the views fit the new scene when
// the workspace keeps none), and every view is drawn again.
int OpenWorkspaceFile(const std::string& path, int* status);
// The same without drawing: for a document whose views are not on screen
// yet (the file named on the command line); they take the views kept when
// they first show, or fit the current dataset.
int LoadWorkspaceFile(const std::string& path, int* status);

// Installs what the engines below ask of the user interface: the volume
// files' file dialogs and wait cursor (model/volume_io.h) and the
// working-units dialog's reader of workspace files. The application calls
// it once at start-up; calling it again changes nothing.
void InstallWorkspaceCommands();
