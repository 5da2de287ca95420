// The VTK file commands of the File menu: Export VTK File (32940) writes
// the current dataset, Import VTK File (32941) reads one as a new dataset,
// Export Displays as VTK (32942) writes what the active view draws as
// polydata, one file per display (.vtp) or one multiblock (.vtm). The work
// is exchange/vtk/'s; these ask for the file and show what came of it.
// Main user-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "exchange/vtk/vtk_file.h"

class COglView;

inline constexpr int kCommandExportVtk = 32940;
inline constexpr int kCommandImportVtk = 32941;
inline constexpr int kCommandExportDisplaysVtk = 32942;

// Each returns kStatusSuccess, kStatusCancelled when no file was chosen,
// or the code of the refusal it showed in a message box.
int OnExportVtkFile();
int OnImportVtkFile();
int OnExportDisplaysVtk();

// The displays `view` shows drawn into polydata, one a display, with
// their names ("<dataset> <kind> <n>"); the command's work without its
// dialog (tests).
void CaptureViewDisplays(COglView* view, std::vector<VtkData>* displays, std::vector<std::string>* names);
