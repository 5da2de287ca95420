// The table of display kinds: one row per DisplayKind (index = kind), the
// only place that knows a kind. A row gives the string id of the kind's
// name, the grid types it may be created on, whether it only ever draws
// lines, whether and how the workspace file saves it, what its parameters
// need (display_params.h), its draw and outline functions, the boxes of
// the design-file export dialog that choose it, its property dialog and
// the command that makes a new display of it. The display code, the
// workspace file, the export dialog and the display dialogs ask the row;
// none of them tests a kind's number.
//
// A new display kind is one row here (display_kinds.cpp) and one file in
// display/kinds/ with its parameter functions, workspace values, draw and
// outline functions (declared in display/kinds/kinds.h; its parameter
// layout in display/kinds/kind_params.h); its property dialog in
// display/ui (one row of the dialog table in sub_dialogs.cpp, registered
// into the row's dialog slot at start-up); its name and texts in the
// language files. A null slot draws nothing.
#pragma once

#include <cstdint>

#include "display/display_params.h"
#include "display/display_record.h"
#include "display/draw_context.h"

// Draws a display's body, or its light line sketch (outline), with the
// drawing's context (DisplayDrawFunction, display/draw_context.h); the
// result is not used.

// The values of a display section of the workspace file that a kind saves
// and loads; the workspace file gives each its line tag.
enum DisplayItem : int {
  kItemColor,             // three floats
  kItemBlock,             // the index block, as fractions of the grid's axes
  kItemIsoField,          // field names
  kItemShadeField,
  kItemBlobField,
  kItemThreshold,         // reals
  kItemLow,
  kItemHigh,
  kItemParameter,         // an index as a fraction of its axis
  kItemAxis,              // integers
  kItemCx,                // indices as fractions of their axes
  kItemCy,
  kItemCz,
  kItemCorner,            // integer
  kItemPlanePitch,        // reals
  kItemPlaneYaw,
  kItemPlaneDistance,
  kItemPlane,             // four reals
  kItemEnvelopeValue,     // reals
  kItemEnvelopeTolerance,
  kItemEnvelopeFlag,      // integer
  kItemValueMin,          // reals
  kItemValueMax,
  kItemWeightMin,
  kItemWeightMax,
  kDisplayItemCount
};

// Where a kind's save writes its values, in the order the file takes them.
class DisplayItemWriter {
 public:
  virtual ~DisplayItemWriter() = default;
  virtual void put_floats(DisplayItem item, const float* values, int count) = 0;
  virtual void put_reals(DisplayItem item, const double* values, int count) = 0;
  void put_real(DisplayItem item, double value) { put_reals(item, &value, 1); }
  virtual void put_integer(DisplayItem item, long long value) = 0;
  virtual void put_field(DisplayItem item, const Field* field) = 0;
  virtual void put_block(const IndexBlock& block) = 0;
  // An index along block axis `axis` (0 i, 1 j, 2 k), as a fraction.
  virtual void put_fraction(DisplayItem item, std::uint32_t index, int axis) = 0;
};

// What a kind's load reads: the values of the section, zero where the
// section had none.
class DisplayItemReader {
 public:
  virtual ~DisplayItemReader() = default;
  virtual const float* get_floats(DisplayItem item) const = 0;    // kItemColor: 3
  virtual const double* get_reals(DisplayItem item) const = 0;    // kItemPlane: 4, others 1
  double get_real(DisplayItem item) const { return *get_reals(item); }
  virtual int get_integer(DisplayItem item) const = 0;
  // The named field of the dataset; null when the section names none. A
  // name the dataset lacks gives null and makes the whole load fail.
  virtual Field* get_field(DisplayItem item) const = 0;
  virtual IndexBlock get_block() const = 0;
  // The index a fraction stands for along block axis `axis`.
  virtual std::uint32_t get_index(DisplayItem item, int axis) const = 0;
  // The dataset's node count along block axis `axis` (1 for a grid that is
  // not structured).
  virtual unsigned node_count(int axis) const = 0;
};

// Writes a display's own values; puts the values read into a display.
using DisplaySaveFunction = void (*)(const DisplayRecord* display, DisplayItemWriter& out);
using DisplayLoadFunction = void (*)(DisplayRecord* display, const DisplayItemReader& in);

// The check boxes of the design-file export dialog that choose a kind's
// displays: written as outlines (shapes) and as filled shapes. A kind may
// go with another kind's boxes (`with`); 0: no box.
struct DisplayExportBoxes {
  int shape;
  int filled;
  int with;  // the kind whose boxes choose this one's displays; its own kind normally
};

// Runs a kind's property dialog on an edit session (display/ui installs
// them); returns 1 for OK.
class DisplayEditSession;
using DisplayDialogFunction = int (*)(DisplayEditSession& session);

struct DisplayKindRow {
  DisplayKind kind;
  const char* label;    // what the kind shows, for developers (not a user text)
  int name_id;          // string id of its name in the language library; 0: none
  unsigned grid_types;  // bit (1 << GridType) per grid type it may be created on
  bool lines_only;      // draws lines only: never takes draw mode 0
  bool saved;           // the workspace file writes displays of this kind
  const DisplayParamOps* params;  // its parameters' defaults, re-validation, fields; null: none
  DisplayDrawFunction draw;
  DisplayDrawFunction outline;
  DisplaySaveFunction save;  // null: nothing of its own to save
  DisplayLoadFunction load;  // null: a loaded display keeps its defaults
  DisplayExportBoxes export_boxes;
  int dialog;   // template id of its property dialog; 0: none
  int command;  // id of the command that makes a new display of it; 0: none
};

inline constexpr int kDisplayKindCount = 21;  // kinds 0..20
inline constexpr int kDisplayKindNameSize = 16;

// The table, indexed by kind.
extern const DisplayKindRow kDisplayKindTable[kDisplayKindCount];

// The same rows under the name of the draw table: its draw and outline
// slots are the draw and outline functions of every kind.
extern const DisplayKindRow (&DisplayDrawTable)[kDisplayKindCount];

// The row of `kind`, or null outside 0..20.
const DisplayKindRow* VMdisplay_kind_row(int kind);

// The property dialog of each kind, installed by the display dialogs at
// start-up (display may not name them). Set: ignored for a kind without a
// dialog template; get: null when none is installed.
void VMset_display_kind_dialog(int kind, DisplayDialogFunction run);
DisplayDialogFunction VMdisplay_kind_dialog(int kind);
// 1 when `kind` may be created on a grid of `grid_type`, else 0 (also for
// a kind or grid type out of range).
int VMdisplay_kind_allows_grid(int kind, int grid_type);
// The message that refuses a kind on a grid of `grid_type` (0..4); 0 for
// another type.
int VMdisplay_kind_refusal(int grid_type);

// The slot of a display's colour (shade) field and its index block, as its
// kind's parameters keep them; null for a kind without one (or no display).
Field** VMdisplay_shade_field(DisplayRecord* display);
IndexBlock* VMdisplay_block(DisplayRecord* display);

// 1 when the display's faces are wound, and lit by normals taken, by the
// node positions alone (block, cut-away block, slice, range slice): on a
// grid whose nodes run left-handed they face the way they do on a
// right-handed one, so the grid's handedness does not turn their front
// side round.
int VMdisplay_is_wound_in_space(const DisplayRecord* display);

// 1 when the display is a block, cut-away block, value band or envelope
// one node thick on an axis, which draws only its single face on that
// axis: one side of it faces away from the normals it is drawn with.
int VMdisplay_is_single_face(DisplayRecord* display);

// The kinds' names as the language library gives them: slot 0 empty, a
// longer text cut to 15 bytes (at a character boundary) and terminated.
extern char g_displayKindNames[kDisplayKindCount][kDisplayKindNameSize];
// Fills g_displayKindNames from the name ids of the table (once at start-up,
// after the language library is loaded).
void VMload_display_kind_names();

// Draws a display through its cache: replays the cache when it is marked
// valid, otherwise records `draw` (null: the kind's draw or outline slot,
// as quandor::display::draw chooses it), with a context begun for it,
// into the body cache (outline 0) or the outline cache (outline 1) and
// marks it valid only when the recording is complete: the cache exists
// afterwards and the abort flag is not set. Returns 1 when it replayed.
int VMdraw_display_cached(DisplayRecord* display, int outline, DisplayDrawFunction draw = nullptr);
