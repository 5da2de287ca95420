// The design-file access layer: the only code that reads design files
// through the translator components (exchange/design/translator.h). It
// tells a file's kind from its name, reads every selected element of a
// design file for the reference geometry, and answers the working-units
// command with a design file's scale, unit names and origin.
//
// Statuses (reference_list.h): 28433 success; 28135 the file could not be
// read through its component (a refused open included); 28034 (the scale
// query only) the file is missing or unreadable or of no known kind.
// Every file is opened once, by the component that reads it. What went
// wrong is kept in LastDesignFileFailure() (the file's name and what
// failed) for the user-interface floor to show: a component that cannot
// be created is also reported on standard error (RCfatalerr), a file that
// cannot be opened with the system's error text on standard error. This
// layer shows no message box.
// Main user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/design/translator.h"

// The design-file kind of a path: the text after the last "." compared,
// without regard to case, with the extension strings 28491 (1), 28537 (2)
// and 28538 (3); -1 otherwise.
int GetDesignFileKind(const std::string& path);

// The settings file of a kind's components and the default seed of the
// DGN writer, in the program's folder. Without a settings file the
// components keep their built-in settings; one that is there must load.
std::string DesignSettingsPath(int kind);
std::string DesignSeedPath();
template <class Component>
bool LoadDesignSettings(Component* component, int kind);

// Reads every selected element of a DGN file. On true (status 28433) the
// caller owns `reader` with the elements: it converts them when `convert`
// is 1, then hands them back (FreeElements with the selector, the count
// and the array) and releases the reader. On false (status 28135) nothing
// is left to free. The release closes the file. `scale` is the file's unit count in metres when its
// master unit name is known, else the unit count itself (the attach
// brings the elements to storage through the working units instead:
// DesignStorageMap below).
bool ReadDgnFile(const std::string& path, const DesignReadOptions& options, std::uint16_t selector,
                 DesignReader** reader, int* count, TranslatorElement*** elements, int* convert, double* scale,
                 int* status);
// The same for an ASCII DXF file (kind 2): no options, scale 1.0.
bool ReadDxfFile(const std::string& path, std::uint16_t selector, DesignReader** reader, int* count,
                 TranslatorElement*** elements, int* convert, double* scale, int* status);
// The reader of the drawing-file kinds (2 and 3), with the arguments of
// ReadDgnFile (the options are not used): a DXF file is read by
// ReadDxfFile; a DWG file (kind 3) has no reader component, so it fails
// with 28135 and the failure says so (no_component).
bool ReadDwgFile(const std::string& path, const DesignReadOptions& options, std::uint16_t selector,
                 DesignReader** reader, int* count, TranslatorElement*** elements, int* convert, double* scale,
                 int* status);

// What the last ReadDgnFile, ReadDxfFile, ReadDwgFile or
// GetDesignFileScale found wrong: its status, whether the reader
// component of the file's kind could not be created (the user is then
// told with message 28531), and a message naming the file and what failed
// ("PATH: ..."). Status 0 and an empty message after a success.
struct DesignFileFailure {
  int status = 0;
  bool no_component = false;
  std::string message;
};
const DesignFileFailure& LastDesignFileFailure();

// Why the last read refused its file: the reader component's reason with
// the file's name ("PATH: ..."); empty after a read that succeeded, or when
// the file could not be opened at all or no component could be made (see
// LastDesignFileFailure for those).
const std::string& LastDesignFileRefusal();
// The scale, master and sub unit names (2 characters and a terminator;
// either may be null) and origin of a design file. DGN: the unit count and
// the header's names and global origin. Drawing files: $INSBASE as the
// origin and $INSUNITS through the unit table as the scale (metres per
// drawing unit), the unit names empty. A file its
// component refuses to read gives 28135, a file that cannot be opened or
// is of no known kind 28034, both with the defaults (scale 1.0, empty
// names, origin 0).
int GetDesignFileScale(const std::string& path, double* scale, char* master_unit, char* sub_unit, double origin[3]);

// ---- units ------------------------------------------------------------------------

// Design files hold coordinates in their own unit (a DGN file its master
// unit, a drawing its $INSUNITS unit), the scene in storage units. The two
// meet through the working units, per axis (x and y with the xy storage
// units, z with the z ones):
//   working = file x k          (k: one file unit in working units)
//   storage = (working - origin) x storage units
// so that storage = file x scale + shift. The export writes the inverse,
// so that what it writes attaches back where it was drawn.
struct DesignStorageMap {
  double scale[3] = {1.0, 1.0, 1.0};  // storage units per file unit
  double shift[3] = {0.0, 0.0, 0.0};  // the storage position of the file's 0
};

// One unit of the file in working units: the ratio of their lengths when
// the unit table knows both names (blanks around them ignored), else 1
// (the file is taken to hold working units).
double DesignUnitInWorkingUnits(const char* file_unit, const std::string& working_unit);
// The map of the current working units for a file unit of `k_xy` working
// units across and `k_z` up. False, with the identity in `map`, when the
// working units give no usable map (a count not above 0, a value that is
// not finite).
bool DesignToStorageMap(double k_xy, double k_z, DesignStorageMap* map);
// One master unit of a DGN file (by its header's name) in xy and in z
// working units, as DesignUnitInWorkingUnits gives them.
void DgnUnitInWorkingUnits(const DesignFileHeader* header, double* k_xy, double* k_z);

// ---- inline --------------------------------------------------------------------

bool DesignSettingsFileExists(int kind);

template <class Component>
bool LoadDesignSettings(Component* component, int kind) {
  return !DesignSettingsFileExists(kind) || component->LoadSettings(DesignSettingsPath(kind)) != 0;
}
