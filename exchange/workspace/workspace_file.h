// Workspace files (".qux"): the user's whole working state as text.
//
// A workspace file holds the preferences that belong to a session, every
// user shader, every dataset by reference (the volume file or point file it
// lives in), every display of every dataset with its parameters, the axis
// annotation, the legend and the working units. It holds no model data:
// loading reads the datasets' files again.
//
// Layout. Lines end in a line feed (a carriage return before it is
// accepted). The first line is "QUVA_WORKSPACE", the second the format
// version (written 2; version 1 has no shader labels). Then sections, each
// opened by its keyword alone on a line and closed by "END" alone on a line:
//
//   USER.PREF      PREF.CACHE, PREF.CASCADE (written 0), PREF.ZSCALE
//   SHADER         one per user shader (name, flags, lighting, levels with
//                  colours and labels, below, above and blend colours)
//   DATASET        SRCPT lines (point datasets only), DATASET.SAMPLES
//                  lines (only for a point dataset read from a CSV, GSLIB
//                  or LAS file: how to read it again), DATASET.NAME (only
//                  for a volume file of several objects: the object that
//                  is this dataset, alone loaded), FILENAME, ACTIVE_GC
//   DISPLAY        one per display of the dataset read last before it
//   ANNOTATION     only when the workspace has annotation settings: colour,
//                  text scale, level, display units, then ANNO.AXIS n with
//                  its ANNO.AXIS.DELTA and ANNO.AXIS.SIGDIG for each axis n
//                  that is on; when an axis is off, one ANNO.AXIS.DELTA and
//                  one ANNO.AXIS.SIGDIG line with the values of all three
//                  axes come first (older files lack them: an axis they do
//                  not name keeps the default digits and a tenth of the
//                  world box as its spacing)
//   LEGEND         only when a legend was defined (title, label, shader)
//   WORKINGUNITS   the units' file, or their names, scales and origin
//   VIEWS          the views kept: VIEW.ID n for each, in the order they
//                  were opened, and VIEW.ACTIVE n, the one that was active
//   VIEW           one per view: VIEW.ID n; where its window lies
//                  (VIEW.X, VIEW.Y, VIEW.WIDTH, VIEW.HEIGHT: the frame's
//                  client area, pixels; only for a view with a window;
//                  VIEW.STAT 1 for a window shown maximised, 2
//                  minimised, no line for one shown as placed; a place
//                  off the frame's client area is brought onto it);
//                  VIEW.LEVEL (the four words of its layers); VIEW.VS (its
//                  standard view, 1 to 8, or 9 turned); VIEW.MAP.PROJ (0
//                  parallel, 1 perspective); VIEW.FLAGS (1: the reference
//                  point is the user's); VIEW.MBC (the model box it was
//                  fitted to); VIEW.CAMERA (azimuth, declination, distance,
//                  field angle, fitted field angle, distance factor;
//                  degrees); VIEW.VRP, VIEW.VPN, VIEW.VUP (the reference
//                  point, view-plane normal, up vector); VIEW.MAP.PLANELIM
//                  (the parallel view volume: left, right, bottom, top);
//                  VIEW.MAP.FRONTPLANE, VIEW.MAP.BACKPLANE (near and far);
//                  VIEW.ZSCALE (the exaggeration it was drawn with);
//                  VIEW.LIGHT.DIRECTION (its light)
//
// Files without views (written before views were kept) open with the
// views fitted to the scene. Readers that do not know the view sections
// pass over their lines (their tags were in the table already). A view
// section that cannot be read (a number missing or out of range, the
// normal or up vector not those of the angles, VIEW.CAMERA or VIEW.VRP
// missing, the ids of VIEWS and VIEW disagreeing) keeps no view: the
// datasets and displays load, the views are fitted and a message names the
// line.
//
// Every line inside a section is a tag, one blank and the tag's values.
// Numbers are written in the C locale as the shortest text that reads back
// exactly (123.4567 stays 123.4567), whatever LC_NUMERIC says. Names (shader
// and unit names, labels, field names, file names) take the rest of their
// line; a label follows its colour after one blank. A field name of a
// dataset in a volume file that is longer than the 16 bytes the file keeps
// (a workspace written before the save gave the fields the file's names)
// finds the field under the name the file keeps. Grid indices are kept
// as fractions of their axis (index / (nodes - 1); 0 on an axis of one
// node), so a display survives a change of its grid's resolution.
// File names are written relative to the workspace file's folder when the
// file lies in or below it, else as full paths, whatever the current folder
// is; relative names are read relative to the workspace file's folder.
//
// Tetrahedral meshes are not kept: a save that would leave such datasets
// out names them with their displays first (OK saves the rest, Cancel
// saves nothing). Every dataset kept lives in a file under its own name:
// saving first asks for a volume file for every dataset that has none or
// whose volume file holds another name (Cancel cancels the whole save),
// writes the volume files of these datasets and of those not yet saved,
// then writes the workspace beside its target, renaming it over the target
// only when it is complete: a failed or cancelled save leaves the previous
// file as it was. No line names an empty file.
//
// Reading accepts the sections in any order (DISPLAY sections belong to
// the DATASET before them) and bounds everything a file can ask for: every
// line, name and count is limited by what the file holds. A dataset whose
// file fails to load (missing, empty, cut, a word among a point file's
// values or a number beyond a float, more value columns than its point
// file can hold, no file named, a sample file or well file gone or a
// table column renamed) is left out with its displays, and one
// message box names its file and says why, with the line where there is
// one (with a window, on the standard error stream too); the rest of the
// file still loads.
//
// User-interface thread only (the model is global).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/view_record.h"

struct Dataset;

// Status codes of workspace files (message ids of the language library).
enum WorkspaceStatus : int {
  kStatusFolderNotFolder = 28005,       // a folder of the path is not a folder
  kStatusDisplayKindRefused = 28006,    // a display kind cannot be saved or read (%1 = the kind)
  kStatusWorkspaceNoDataset = 28014,    // no dataset could be loaded, or a dataset names no loadable file
  kStatusWorkspaceNotOpened = 28033,    // the workspace file cannot be opened or is no workspace
  kStatusWorkspaceFileAccess = 28072,   // a file the workspace names cannot be read (%1 = its path)
  kStatusWorkspaceNotWritten = 28074,   // the workspace cannot be written (%1 = its path), a file there is kept
  kStatusWorkspaceNotMade = 28116,      // the same where no file was: none was made (%1 = its path)
  kStatusWorkspaceVolumeNotWritten = 28075,  // a dataset cannot be saved (%1 name, %2 path, %3 why)
  kStatusWorkspaceDatasetLeftOut = 28088,    // a dataset was left out of a load (%1 its file, %2 why)
  kStatusWorkspaceDatasetWithoutFile = 28089,  // a dataset has no file to be kept in (%1 its name)
  kStatusWorkspaceFileEmpty = 28091,         // why: the file is empty
  kStatusWorkspaceFileUnnamed = 28092,       // a dataset of the workspace names no file
  kStatusWorkspaceFileFromCurrentFolder = 28115,  // a relative name not beside the workspace, read from
                                                  // the current folder (%1 the name, %2 the file read)
  kStatusWorkspaceFileNoKind = 28093,        // why: neither a volume file nor a described point file
  kTextWorkspaceObjectMissing = 28798,       // why: the volume file holds no dataset of the name the
                                             // workspace gives (%1 the name)
  kStatusWorkspacePointColumns = 28090,      // why: more value columns than the point file can hold
                                             // (%1 the line, %2 the count, %3 the file's bytes, %4 the most)
  kStatusWorkspacePointColumnOutside = 28086,  // why: a column read is not among the count's
                                               // (%1 its line, %2 the column, %3 the count's line, %4 the count)
  kStatusWorkspacePointNoColumns = 28087,      // why: a count below 1 (%1 the line, %2 the count as written)
  kStatusWorkspacePointColumnsMissing = 28096, // why: a column read without a count (%1 its line, %2 the column)
  kStatusWorkspacePointCountLine = 28097,      // why, after a point file's line that disagrees with the count:
                                               // where the count comes from (%1 its line, %2 the count)
  kStatusFileExamineFailed = 28103,     // the file cannot be examined
  kStatusDisplayFieldMissing = 28113,   // a display names a field the dataset lacks
  kStatusFileMissing = 28114,           // the file does not exist
  kStatusFileAccessDenied = 28119,      // access to the file is denied
  kStatusFileNotReadable = 28120,       // the file cannot be read (or is not a regular file)
  kStatusFileNotWritable = 28123,       // the file cannot be written
  kStatusNothingToSave = 28161,         // no workspace, or one without datasets
  kStatusSaveAsCancelled = 28357,       // the Save As dialog was cancelled
  kStatusNewCancelled = 28435,          // New was cancelled
  kStatusWorkspaceMeshesLeftOut = 28761,  // a save does not keep these datasets (%1 the list); OK or Cancel
  kTextLeftOutDataset = 28764,            // one entry of that list: a dataset (%1 its name)
  kTextLeftOutDatasetDisplay = 28763,     // a dataset with one display (%1 its name)
  kTextLeftOutDatasetDisplays = 28762,    // a dataset with several displays (%1 its name, %2 how many)
  kTextVolumeFileForDataset = 28799,      // title of the file dialog asking a dataset's volume file (%1 its name)
  kStatusWorkspaceVolumeTaken = 28765,    // a volume file chosen is another dataset's (%1 the file,
                                          // %2 that dataset, %3 the dataset being saved)
  kStatusWorkspaceViewsDamaged = 28650,   // the views kept cannot be read (%1 the file, %2 the line,
                                          // %3 the tag); the views are fitted to the scene
};

// The tag table: 122 entries, "END" last.
inline constexpr int kWorkspaceTagCount = 122;
extern const char WorkspaceTagTable[kWorkspaceTagCount][32];
// Index of `token` in the table (exact, case-sensitive), kWorkspaceTagCount
// when it is none.
int VMws_tag_index(const char* token);

// The line of a DATASET section, before its FILENAME, that names which
// object of a volume file of several objects the dataset is (its name, the
// rest of the line). It is no entry of the tag table: readers dispatch on
// the table and skip lines they do not know, so files that have it still
// read everywhere (every object of the file loading, as without it).
inline constexpr const char* kDatasetObjectTag = "DATASET.NAME";

// The lines of a DATASET section, after its FILENAME, that keep the
// variogram model of a field: DATASET.VARIOGRAM.FIELD with the field's name
// (the rest of the line), then DATASET.VARIOGRAM with the model's one line
// of text as it was given. Like DATASET.NAME they are no entries of the tag
// table, so that readers that do not know them skip them; a file without
// them opens with no model kept.
inline constexpr const char* kVariogramFieldTag = "DATASET.VARIOGRAM.FIELD";
inline constexpr const char* kVariogramModelTag = "DATASET.VARIOGRAM";
// The lines of a DATASET section, before its FILENAME, that say how a point
// dataset was read from a sample file of another program, so that it is
// read again the same way (its FILENAME is the table, or the first well):
//   DATASET.SAMPLES.FORM     CSV, GSLIB or LAS
//   DATASET.SAMPLES.X, .Y, .Z  tables: the coordinate column's number (from
//                            1) and, after one blank, its name in the file
//   DATASET.SAMPLES.VALUE    tables: a value column likewise, in field order
//   DATASET.SAMPLES.MISSING  GSLIB: the missing-value code (none: no code)
//   DATASET.SAMPLES.CURVE    LAS: a value curve's mnemonic, in field order
//   DATASET.SAMPLES.WELL     LAS: a well file, in the order read
//   DATASET.SAMPLES.PLACE    LAS, after its WELL line: the X, Y and
//                            reference elevation the user gave for that
//                            well ("none" where the file's own is taken)
// The field names are those of the SRCPT lines (their COL is the table's
// column, from 1, or the curve's place, from 1; 0 for the Well field).
// Like DATASET.NAME they are no entries of the tag table: readers that do
// not know them skip them (and refuse the file as a point file, as
// before); files without them read as before. A table whose columns read
// now hold other names is refused, naming the column.
inline constexpr const char* kSamplesFormTag = "DATASET.SAMPLES.FORM";
inline constexpr const char* kSamplesXTag = "DATASET.SAMPLES.X";
inline constexpr const char* kSamplesYTag = "DATASET.SAMPLES.Y";
inline constexpr const char* kSamplesZTag = "DATASET.SAMPLES.Z";
inline constexpr const char* kSamplesValueTag = "DATASET.SAMPLES.VALUE";
inline constexpr const char* kSamplesMissingTag = "DATASET.SAMPLES.MISSING";
inline constexpr const char* kSamplesCurveTag = "DATASET.SAMPLES.CURVE";
inline constexpr const char* kSamplesWellTag = "DATASET.SAMPLES.WELL";
inline constexpr const char* kSamplesPlaceTag = "DATASET.SAMPLES.PLACE";

inline constexpr int kWorkspaceVersion = 2;
inline constexpr const char* kWorkspaceMagic = "QUVA_WORKSPACE";

// ---- writing ------------------------------------------------------------------

// Writes the current workspace to `path`. kStatusSuccess;
// kStatusNothingToSave (no workspace or no dataset; no file made);
// kStatusWorkspaceVolumeNotWritten when a dataset not yet saved could not be
// written to its volume file (shown in a message box with its name, path
// and reason; two of its fields the file would keep under one name are
// found before any volume file is written), a dataset has no file and cannot get one (shown with its
// name, kStatusWorkspaceDatasetWithoutFile) or the file chosen for it is
// another dataset's (kStatusWorkspaceVolumeTaken); kStatusSaveAsCancelled
// when the user cancels the question about the tetrahedral meshes left out
// or the file dialog of a dataset that needs a file;
// kStatusWorkspaceNotWritten when the file cannot be made, written or
// renamed into place, or when a file there is one the user may not write
// (a protected file is never replaced), asked before anything is written;
// kStatusNoMemory. On every failure the file at `path`
// is as it was and no temporary file is left. Displays of kinds that cannot
// be saved are left out one by one (message kStatusDisplayKindRefused). On
// success the user is offered the colour-table save when there are user
// shaders.
int VMws_save(const char* path);
// The same; with kStatusWorkspaceNotWritten `system_error` (when given)
// receives why, as an errno value (EIO when the cause is not known).
int VMws_save(const char* path, int* system_error);

// The name a workspace file in `folder` keeps for `file`: relative to the
// folder when the file lies in or below it, else the full path (relative
// names given are taken in the current folder). Empty for an empty name.
std::string VMws_file_name_for(const char* file, const char* folder);

// The section writers append their text to `out` and return kStatusSuccess.
// VMws_write_dataset writes nothing and returns
// kStatusWorkspaceVolumeNotWritten for a dataset without a file name.
int VMws_write_userprefs(std::string& out);
int VMws_write_shaders(std::string& out);
int VMws_write_dataset(std::string& out, Dataset* dataset);
int VMws_write_displays(std::string& out, Dataset* dataset);
int VMws_write_annotation(std::string& out);
int VMws_write_legend(std::string& out);
int VMws_write_workingunits(std::string& out);

// ---- reading ------------------------------------------------------------------

// kStatusSuccess when the file opens as a workspace: its first token is
// "QUVA_WORKSPACE" and its second a version from 1 to kWorkspaceVersion;
// else kStatusWorkspaceNotOpened. Nothing changes.
int VMws_check_header(const char* path);

// Makes a new current workspace from the file, named by the file's full
// path (kWorkspaceNamedByFile): kStatusSuccess, or the
// status of the last dataset tried (kStatusWorkspaceFileAccess,
// kStatusWorkspaceNoDataset, a loader's status); kStatusWorkspaceNoDataset
// when no dataset loaded (the new, empty workspace stays current);
// kStatusWorkspaceNotOpened when the file cannot be opened or is no
// workspace (nothing changes then).
int VMws_load(const char* path);

class WorkspaceInput;  // the open file being read (workspace_reader.cpp)

// Section readers: each reads from just after its keyword up to and
// including "END" (or the end of the file). VMws_read_shaders and
// VMws_read_displays return 1 when the section was abandoned;
// VMws_read_dataset and VMws_read_workingunits return 1 when a file they
// name failed (its status in *status).
int VMws_read_userprefs(WorkspaceInput& in);
int VMws_read_shaders(WorkspaceInput& in, int version);
int VMws_read_dataset(WorkspaceInput& in, int* active_gc, int* status);
int VMws_read_displays(WorkspaceInput& in);
int VMws_read_annotation(WorkspaceInput& in);
int VMws_read_legend(WorkspaceInput& in);
int VMws_read_workingunits(WorkspaceInput& in, int* status);
// After a DATASET section whose file failed: skips the rest of that section
// and the DISPLAY sections that belong to it; 1 when the file ended first.
int VMws_skip_to_dataset(WorkspaceInput& in);

// Reads only the WORKINGUNITS section of a workspace file and applies it:
// kStatusSuccess, or kStatusWorkspaceNotOpened when the file cannot be
// opened or is no workspace.
int VMws_load_workingunits(const char* path);

// Checks a file before it is opened: flags 4 = it must be readable, 2 = it
// must be writable (a file that does not exist yet then passes). 0 when it
// passes; else kStatusFileMissing, kStatusFileAccessDenied,
// kStatusFolderNotFolder, kStatusFileExamineFailed, kStatusFileNotReadable
// (also for anything that is not a regular file: a pipe or device would hang
// the reader), kStatusFileNotWritable.
int CheckFileAccess(const char* path, int flags);

// ---- the views --------------------------------------------------------------------

// The views a workspace keeps. The views live above this floor: the
// commands copy them into VMws_views() before a save and from it after a
// load. VMws_load fills it from the file.
struct WorkspaceViews {
  // The views in the order kept (ids from 1).
  std::vector<ViewRecord> views;
  // The file held view sections that cannot be read: the line of the
  // first fault (no view is kept then); 0 when there was none.
  std::int64_t damaged_line = 0;
};
WorkspaceViews& VMws_views();
// Writes the VIEWS and VIEW sections of VMws_views() (nothing when it
// holds no view, or a view that could not be read back).
int VMws_write_views(std::string& out);
// The VIEWS and VIEW section readers (VMws_load gathers what they read
// and fills VMws_views() at the end of the file).
int VMws_read_views(WorkspaceInput& in);
int VMws_read_view(WorkspaceInput& in);

// ---- the legend ------------------------------------------------------------------

// The legend a workspace keeps: the legend settings' text, layout and
// shader. The views' legend lives above this floor; the commands copy it
// into VMws_legend() before a save and from it after a load.
struct WorkspaceLegend {
  bool present = false;
  std::string title;
  std::string bottom_label;
  int vertical = 0;
  int precision = 2;
  std::string shader_name;
};
WorkspaceLegend& VMws_legend();
