// The workspace: the global session record with its ring of datasets.
//
// One Workspace is current at a time (or none). It holds a circular,
// doubly linked ring of Datasets in creation order; a new dataset is appended
// at the tail and becomes current. Each dataset owns its field slots, its grid
// and its ring of display records. The main frame's dataset combo box mirrors
// the ring: every dataset name that is not null has one entry in it.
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
  float world_box[6];  // xmin, ymin, zmin, xmax, ymax, zmax
  AnnotationSettings* annotation;
  int flags;
};

int VMcreate_workspace(Workspace** out, const char* name);
// Frees the workspace's own datasets, its annotation record, every user
// shader and the record. Freeing the current workspace leaves none current.
void VMfree_workspace(Workspace* workspace);
int VMset_workspace(Workspace* workspace, int* code);
int VMget_workspace(Workspace** out, int* code);
int VMget_current_dataset(Dataset** out, int* code);
int VMset_current_dataset(Dataset* dataset, int* code);
int VMcreate_dataset(Dataset** out, const char* name, const char* description, int type, Grid* grid,
                     int slot_count, int check);
int VMfree_dataset(Dataset* dataset);
// Resolves a clash of the name in `name` (a buffer of `name_size` bytes) with
// a dataset of the current workspace through the name-conflict dialog:
// replace frees the existing dataset, rename writes the edited name into the
// buffer (cut to fit), cancel writes 28031 to *code. Without a clash nothing
// changes.
void VMresolve_dataset_name(char* name, int name_size, int* code);
int VMfind_dataset(Workspace* workspace, const char* name, int make_current, Dataset** out);
int VMfind_field(Dataset* dataset, const char* name, int make_current, Field** out);
int VMget_current_field(Dataset* dataset, Field** out);
int VMset_annotation_settings(const AnnotationSettings* settings);
int VMget_annotation_settings(AnnotationSettings** out);
int VMfree_annotation_settings();
// Sets the name of a dataset (own copy; null clears it); 28433 or 28094.
int VMset_dataset_name(Dataset* dataset, const char* name);
