// The design-file commands of the views: attach a DGN or DXF file as
// reference geometry (32781) and export the scene to a design file
// (32788), with the walk over the displays that the export and its size
// estimate share.
// Main user-interface thread only.
#pragma once

#include <functional>

class COglView;
class CDgnExportDlg;
struct Dataset;
struct DisplayRecord;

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

// The walk both scene exports share (the design file's above, VTK's in
// vtk_commands.cpp): the displays of `view` (with `shown_only`, only those
// the view shows: visible, on a layer it shows) that `select` takes (never
// a highlighted one), each drawn directly (never from or
// into a graphics cache) with ExportCaptureMode as the caller set it,
// opaque ones before transparent ones; `place` is told each dataset before
// its displays are drawn and null after the last. Stops when the abort flag
// is raised. Returns the sum of what DrawDisplay returned.
int DrawDisplaysForExport(COglView* view, bool shown_only, const std::function<bool(DisplayRecord*)>& select,
                          const std::function<void(const Dataset*)>& place);

// Registers the attached files (the global reference list) with the views
// as the reference geometry they draw and fit; the attach command does so
// after every successful attach.
void ShowCadReferencesInViews();

// Gives the working-units command its reader of design files.
void InstallDesignFileReaders();
