// The workspace: the global session record with its ring of datasets.
//
// One Workspace is current at a time (or none). It holds a circular,
// doubly linked ring of Datasets in creation order; a new dataset is appended
// at the tail and becomes current. Each dataset owns its field slots, its grid
// and its ring of display records. The main frame's dataset combo box mirrors
// the ring: every dataset name that is not null has one entry in it (the box
// is reached through platform/hooks/dataset_combo.h). The displays of a
// dataset and the user shaders are freed through model/release_hooks.h.
//
// Status results are the codes of model/status_codes.h; where an operation
// has both a result and an out code, both carry the same value.
// User-interface thread only; the state is plain globals without locks.
#pragma once

#include <cstdint>

struct Field;
struct Grid;
struct DisplayRecord;

inline constexpr int kWorkspaceNameSize = 256;
inline constexpr int kVolumeFileNameSize = 256;
inline constexpr const char* kDefaultWorkspaceName = "default.qux";

// Workspace::flags
inline constexpr int kWorkspaceRefit = 0x1;  // views must be refitted to the world box
// The name is the path of the file the workspace was loaded from or saved
// to. Without it the name is only a proposal (the default name, or the
// name of the dataset the workspace was made for).
inline constexpr int kWorkspaceNamedByFile = 0x2;
// Dataset::flags
inline constexpr int kDatasetCreated = 0x1;
inline constexpr int kDatasetDerived = 0x2;  // made by a dataset operation; only in memory

struct AnnotationSettings {
  std::uint8_t display_units;
  std::int8_t level;
  int valid;
  int axis_on[3];
  int significant_digits[3];
  float tick_delta[3];
  float text_scale;
  float color[3];
};

struct Dataset {
  char* name;          // own copy, may be null
  char* description;   // own copy, may be null
  std::uint16_t reserved[2];
  char volume_file[kVolumeFileNameSize];
  int type;            // equals grid->type (GridType)
  int flags;
  Field** fields;      // nfields slots, owned
  int nfields;
  DisplayRecord* displays;  // head of the display ring, owned
  Field* current_field;
  DisplayRecord* current_display;
  Grid* grid;          // owned
  Dataset* next;
  Dataset* prev;
};

struct Workspace {
  char name[kWorkspaceNameSize];
  int ndatasets;
  Dataset* datasets;   // ring head
  Dataset* current;
  double world_box[6];  // xmin, ymin, zmin, xmax, ymax, zmax (storage coordinates)
  AnnotationSettings* annotation;
  int flags;
};

// A new workspace (not made current) named `name` (cut to fit; null: the
// default name); kStatusSuccess or kStatusNoMemory.
int VMcreate_workspace(Workspace** out, const char* name);
// Frees the workspace's own datasets, its annotation record, every user
// shader and the record. Freeing the current workspace leaves none current.
void VMfree_workspace(Workspace* workspace);
// Makes `workspace` current (freeing another current one; null: none);
// always kStatusSuccess.
int VMset_workspace(Workspace* workspace, int* code);
// kStatusSuccess, or kStatusNoWorkspace (*out null).
int VMget_workspace(Workspace** out, int* code);
// A number that changes whenever another workspace, or none, becomes
// current (New, Open, freeing the current one): what is kept for one
// workspace outside it tells by this number that it belongs to another.
unsigned long VMworkspace_serial();
// kStatusSuccess, kStatusNoWorkspace, or kStatusNoDataset for an empty ring.
int VMget_current_dataset(Dataset** out, int* code);
// Makes the dataset current and selects its name in the combo box:
// kStatusSuccess; kStatusNoWorkspace (the combo box is emptied);
// kStatusBadArgument for a null dataset.
int VMset_current_dataset(Dataset* dataset, int* code);
// Appends a dataset to the current workspace's ring and makes it current:
// kStatusSuccess; kStatusNoWorkspace; kStatusBadArgument when the grid's
// type differs from `type` or the slot count is negative; kStatusNameExists
// (shown in a message box) when `check` is set and the name is taken;
// kStatusNoMemory. On failure nothing is made and the grid stays the
// caller's.
int VMcreate_dataset(Dataset** out, const char* name, const char* description, int type, Grid* grid,
                     int slot_count, int check);
// Unlinks and frees the dataset with its fields, grid and displays; null is
// ignored. Always kStatusSuccess.
int VMfree_dataset(Dataset* dataset);
// Resolves a clash of the name in `name` (a buffer of `name_size` bytes) with
// a dataset of the current workspace through the name-conflict question
// (quandor::hooks::ask_name_conflict), which offers a free name for a rename
// (the name with "_2", "_3", ... appended, free in any letter case): replace frees the existing dataset,
// rename writes the edited name into the buffer (cut to fit), cancel writes
// kStatusCancelled to *code. Without a clash nothing changes.
void VMresolve_dataset_name(char* name, int name_size, int* code);
// True when a dataset of `workspace` has `name` in any letter case
// ("dataset5" is taken by Dataset5): the test a new name for a dataset
// passes, as the frame's dataset box tells names apart.
bool VMdataset_name_taken_any_case(const Workspace* workspace, const char* name);
// Lookups by name: 1 when found, else 0 with *out null (no status code).
int VMfind_dataset(Workspace* workspace, const char* name, int make_current, Dataset** out);
int VMfind_field(Dataset* dataset, const char* name, int make_current, Field** out);
// 1 with the current (else the first) field, 0 when there is none.
int VMget_current_field(Dataset* dataset, Field** out);
// The annotation record of the current workspace: these return 0 whatever
// happens (no status code); without a workspace nothing changes.
int VMset_annotation_settings(const AnnotationSettings* settings);
int VMget_annotation_settings(AnnotationSettings** out);
int VMfree_annotation_settings();
// Sets the name of a dataset (own copy; null clears it); kStatusSuccess or
// kStatusNoMemory (the old name is kept).
int VMset_dataset_name(Dataset* dataset, const char* name);
