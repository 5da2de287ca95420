// Loading datasets from volume files and saving them there, the four document
// commands around it (open, save, save as, delete) and the table of
// remembered directories that the file dialogs start in.
//
// Loading turns each object of a volume file (model/volume_file.h) into a
// structured-grid dataset of the current workspace: grid box, dimensions,
// index methods, matrix and coordinate arrays from the geometry vdatas, one
// value field per attribute, then the nine coordinate fields. Every count in
// the file is checked against the grid that its dimensions and index methods
// describe (and against the file's size) before anything is allocated, and
// an object is read completely before its dataset enters the workspace, so a
// broken object never leaves a partial dataset behind; datasets of earlier,
// intact objects of the same file stay loaded.
//
// Saving writes the dataset into a temporary file beside the target and
// renames it over the target only when everything was written, so a failed
// save leaves the previous file untouched.
//
// File dialogs and the wait cursor are reached through VolumeFileUi, which
// the application implements; tests answer through the headless one.
//
// Status codes are the model's 16-bit message identifiers: those of
// model/status_codes.h (kStatusSuccess) and the volume-file ones below.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct Dataset;
struct Field;
struct VflFile;

// Status codes of this module.
enum VolumeIoStatus : int {
  kStatusVolumeSelectFailed = 28012,   // object selection, attribute count or object names failed
  kStatusVolumeNoObjects = 28109,      // the file holds no objects; the write flag is 0
  kStatusVolumeOpenFailed = 28130,     // the volume file failed to open or to be created
  kStatusVolumeFieldFailed = 28140,    // writing a field failed
  kStatusVolumeObjectFailed = 28142,   // creating the object failed
  kStatusVolumeGeometryFailed = 28143, // writing the grid geometry failed
  kStatusVolumeBadMode = 28157,        // mode is neither 2 nor 4
  kStatusVolumeDeleting = 28186,       // status text shown by the delete command
  kStatusVolumeAttributeFailed = 28451,  // reading an attribute failed or is inconsistent
  kStatusVolumeGeometryReadFailed = 28453, // reading the geometry failed or is inconsistent
  kStatusVolumeNotStructured = 28456,  // the dataset is not a structured grid
  kStatusVolumeNotBacked = 28711,      // the file declares more grid or values than it holds
  kStatusVolumeNameNotHeld = 28797,    // the file holds no object of the name asked for
  kStatusVolumeFileOfAnother = 28776,  // the file is another loaded dataset's (%1 the file, %2 that
                                       // dataset, %3 the dataset being saved); nothing was written
  kStatusVolumeFieldNamesClash = 28777, // two fields would be kept under one name (%1 and %2 the
                                       // fields, %3 the name, %4 the dataset); nothing was written
  kTextVolumeFilesExt = 28540,         // default extension of volume files
  kTextVolumeFilesName = 28541,        // name of volume files in the filter
};

// What a file may make the loader allocate is justified by what it holds.
// Values and stored coordinate arrays are read from the file: one load reads
// at most the file's size of them, even when objects share a vdata. An
// evenly spaced axis is stored as the box and its node count, and the
// loader computes its coordinates into an array of that length: objects
// that store per-node values back them (the arrays are no longer than the
// values), while objects that store no per-node values (no attribute, or
// only constant ones) and no coordinate arrays back none, and may make one
// load compute at most this many coordinates in all. Beyond either the load
// stops with kStatusVolumeNotBacked.
inline constexpr std::uint64_t kMaxUnbackedCoordinates = std::uint64_t{1} << 20;

inline constexpr int kRememberedDirectoryTypes = 17;
inline constexpr int kDirectoryVolumeFiles = 1;
inline constexpr int kDirectoryAsciiFiles = 8;
inline constexpr int kHelpSaveDatasetAs = 75567;
inline constexpr int kHelpOpenVolumeFile = 75564;

// A file dialog request (flags as the window system numbers them).
struct VolumeFileDialogRequest {
  bool open = true;
  bool multiple = false;
  std::string title;  // empty: the window system's own
  std::string initial_folder;
  std::string file_name;  // proposed name (save dialogs)
  std::string default_extension;
  std::string filter;  // "Name (*.ext)|*.ext||"
  unsigned flags = 0;
  int help_context = 0;
};

class VolumeFileUi {
 public:
  virtual ~VolumeFileUi() = default;
  // Runs the dialog; true on OK with one full path per chosen file.
  virtual bool run_file_dialog(const VolumeFileDialogRequest& request, std::vector<std::string>& paths) = 0;
  virtual void begin_wait_cursor() {}
  virtual void end_wait_cursor() {}
  // Forgets what every view has drawn (before a dataset is freed).
  virtual void clear_view_dirty_flags() {}
};

// Answers file dialogs from a queue (an empty queue cancels) and records
// every request.
class HeadlessVolumeFileUi : public VolumeFileUi {
 public:
  bool run_file_dialog(const VolumeFileDialogRequest& request, std::vector<std::string>& paths) override;
  void begin_wait_cursor() override { ++wait_cursors; }
  void clear_view_dirty_flags() override { ++dirty_clears; }
  std::deque<std::vector<std::string>> answers;  // an empty entry cancels
  std::vector<VolumeFileDialogRequest> requests;
  int wait_cursors = 0;
  int dirty_clears = 0;
};

VolumeFileUi& volume_file_ui();
// Installs an implementation (not owned); null returns to the headless one.
void InstallVolumeFileUi(VolumeFileUi* ui);
HeadlessVolumeFileUi& headless_volume_file_ui();

// Loads every object of the file as a new dataset of the current workspace
// (creating and installing one when there is none); the last loaded dataset
// becomes current. Returns and writes the status: kStatusSuccess;
// kStatusVolumeOpenFailed (no path, not a readable regular file, not a
// volume file); kStatusVolumeNoObjects; kStatusVolumeSelectFailed; for an
// object, kStatusVolumeAttributeFailed, kStatusVolumeGeometryReadFailed,
// kStatusVolumeNotBacked (more than the file holds, above),
// kStatusNoMemory, kStatusBeyondReach (a damaged placement: the grid
// stands farther from the storage origin than a dataset's place reaches, as
// the imports refuse such places; *why, when given, receives the text that
// says where), kStatusCancelled (the name question was cancelled) or
// the dataset creation's code. Objects loaded before a failing one stay.
// *why is empty where the code's own message says why.
int LoadVolumeFile(const char* path, int* status, std::string* why = nullptr);
// Loads only the first object of the file that holds the name `name` (as
// VolumeFileHoldsName compares it), as LoadVolumeFile loads each object;
// kStatusVolumeNameNotHeld when the file holds no object of that name
// (nothing is loaded).
int LoadVolumeFileObject(const char* path, const char* name, int* status, std::string* why = nullptr);
// Checks the objects `refs` of an open volume file of `file_size` bytes,
// in this order, as LoadVolumeFile checks each object before it allocates
// anything for it: the grid its dimensions and index methods describe, its
// attributes against that grid, the memory budget, and what the file's
// bytes back (counted over the objects as one load counts them). Only the
// object's type is not checked: the loader refuses objects that are not
// volumes before these checks, while other readers convert them. Reads
// descriptions only, never values. Returns kStatusSuccess, or the code the
// load stops with at the first object it refuses: kStatusVolumeSelectFailed,
// kStatusVolumeAttributeFailed, kStatusVolumeGeometryReadFailed,
// kStatusBadArgument (a zero dimension or an unknown index method),
// kStatusNoMemory (a grid too large, or beyond the memory budget),
// kStatusVolumeNotBacked or kStatusBeyondReach (with its text in *why);
// kStatusVolumeOpenFailed without a file.
int CheckVolumeObjects(VflFile* file, const std::uint16_t* refs, int count, std::int64_t file_size,
                       std::string* why = nullptr);
// Whether the volume file at `path` holds an object under the name that a
// dataset called `name` is written with (cut to an object name's length):
// 1 it does, 0 it does not, -1 when it cannot be read as a volume file.
// Nothing is loaded.
int VolumeFileHoldsName(const char* path, const char* name);
// How many objects the volume file at `path` holds; -1 when it cannot be
// read as a volume file. Nothing is loaded.
int VolumeFileObjectCount(const char* path);
// The file name proposed for a dataset that needs a volume file: the part
// of its name after the last blank, then "." and the volume-file extension.
std::string ProposedVolumeFileName(const Dataset* ds);
// The name ProposedVolumeFileName gives, made free in `folder` (the folder a
// file dialog starts in: empty for the current one, else the nearest folder
// that exists on the way up): while a file of that name is there, or a
// loaded dataset lives in it, or it is what another loaded dataset's name
// proposes, "_2", "_3", ... goes before the extension. So a proposal is
// never a file the save would then refuse or write over.
std::string FreeVolumeFileName(const Dataset* ds, const std::string& folder);
// Whether two volume-file names name the same file: the same file on disk,
// or, for a file not there yet, the same full name.
bool SameVolumeFile(const char* a, const char* b);
// Another dataset of the current workspace than `self` whose volume file
// `path` is (SameVolumeFile); null when there is none.
const Dataset* VolumeFileResident(const char* path, const Dataset* self);
// Refuses `path` as the volume file of `ds` when another dataset of the
// current workspace lives in it: shows `message` in a message box (%1 the
// file, %2 that dataset's name, %3 the name of `ds`) and returns that
// dataset. Null, and nothing shown, when no other dataset lives there.
const Dataset* RefuseVolumeFileOfAnother(const Dataset* ds, const char* path, int message);
// Whether writing `ds` over its own volume file loses nothing the file
// holds: the file is not there (any more), or it holds one object, under
// the dataset's name. False for a dataset without a volume file.
bool VolumeFileTakesDataset(const Dataset* ds);
// A volume file keeps a field's name only to its first 16 bytes
// (VFLattribute_name). The name a volume file keeps for a field called
// `name`: the name itself when it fits.
std::string VolumeFieldName(const char* name);
// The text of kStatusVolumeFieldNamesClash for the first two fields of `ds`
// that its volume file would keep under one name although their names
// differ (at least one of them cut); empty when there are none.
std::string VolumeFieldNamesClash(const Dataset* ds);
// The field of `ds` a file or workspace names `name`: the field of that
// name; else, for a structured dataset kept in a volume file, the field whose name is
// what the volume file keeps of `name` (so names saved whole before the
// file cut them still find their field). Null when there is none, and for
// a name longer than a field's (19 bytes).
Field* VolumeFieldNamed(Dataset* ds, const char* name);
// Writes one structured-grid dataset as one object into a new file.
// Returns kStatusSuccess on success, 1 on failure, 0 when write_flag is 0.
// *status: kStatusSuccess; kStatusVolumeNoObjects (write_flag 0);
// kStatusVolumeBadMode; kStatusVolumeOpenFailed (no path or dataset, the
// file cannot be made or renamed into place); kStatusVolumeNotStructured;
// kStatusVolumeFieldNamesClash (VolumeFieldNamesClash, nothing shown);
// kStatusVolumeObjectFailed, kStatusVolumeGeometryFailed,
// kStatusVolumeFieldFailed. A failed write leaves the target as it was.
// Once the file is in place, the fields whose names it cut take the names
// it keeps, so what names them afterwards (a workspace) names what the file
// holds; a failed write renames nothing.
int WriteDatasetVolume(const char* path, Dataset* dataset, int write_flag, int mode, int* status);
// Saves the current dataset; without a path to its own volume-file name.
// A given path gets the extension ".hdf" (the string is changed); a bare
// file name goes into the remembered volume-file directory, while none is
// remembered into the current folder (as a file dialog started without a
// folder shows it), and that folder is remembered. A file another
// dataset of the workspace lives in is refused (RefuseVolumeFileOfAnother,
// kStatusVolumeFileOfAnother shown) and not touched. Returns and writes
// kStatusSuccess; kStatusNoWorkspace or kStatusNoDataset;
// kStatusVolumeNotStructured; kStatusVolumeFileOfAnother; or the status of
// WriteDatasetVolume. Fields the file would keep under one name are refused
// before anything is written (kStatusVolumeFieldNamesClash, shown in a
// message box).
int SaveDatasetVolume(int* status, std::string* path);
// The commands that ask for volume files and the delete command are
// exchange/ui's (exchange/ui/volume_file_commands.h).

void StoreRememberedDirectory(const char* directory, int type);
void RememberDirectory(const char* path, int type);
void GetRememberedDirectory(std::string& directory, int type);
// Empties the table as at start (tests).
void ResetRememberedDirectories();
