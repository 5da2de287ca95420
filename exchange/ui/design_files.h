// The design-file commands of the views: attach a DGN or DXF file as
// reference geometry (32781) and export the scene to a design file
// (32788), with the walk over the displays that the export and its size
// estimate share.
// Main user-interface thread only.
#pragma once

class COglView;
class CDgnExportDlg;

// The attach command: a new file slot, the options dialog (207), the file
// loaded and converted, the extents computed and every view fitted to them.
// In replace mode the files attached before are dropped only once the new
// one has loaded. `status` receives the slot's or the dialog's status.
void OnAttachCadReference(int* status);

// The export command: the export dialog (208), then every chosen view's
// displays drawn into the exporter and written. `status` is 28034 after
// cancel and 28060 when the file could not be started or written (after a
// message saying why; the target is then untouched); else unchanged.
void OnExportCad(int* status);

// Draws the displays of `view` that the exporter selects (its layer mask
// and kind flags; displays under edit never), opaque ones before
// transparent ones, with ExportCaptureMode as the caller set it. Returns
// the sum of what DrawDisplay returned.
int ExportDisplays(COglView* view, CDgnExportDlg* exporter);

// Registers the attached files (the global reference list) with the views
// as the reference geometry they draw and fit; the attach command does so
// after every successful attach.
void ShowCadReferencesInViews();

// Gives the working-units command its reader of design files.
void InstallDesignFileReaders();
