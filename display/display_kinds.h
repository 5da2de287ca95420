// The table of display kinds: one row per DisplayKind (index = kind), with
// the string id of the kind's name, the grid types it may be created on,
// whether it only ever draws lines, whether the workspace file saves it,
// what its parameters need (display_params.h), and its draw and outline
// functions. The display code asks the row; it never tests a kind's number.
//
// A new display kind is one row here; its parameter layout goes in
// display_record.h with its functions in display_params.cpp, its draw and
// outline functions in display/draw_table.cpp (declared in draw_table.h),
// its property dialog in display/ui (one row of the dialog table in
// sub_dialogs.cpp). A null slot draws nothing.
#pragma once

#include "display/display_params.h"
#include "display/display_record.h"

// Draws a display's body, or its light line sketch (outline). The display
// record is the only argument; the result is not used.
using DisplayDrawFunction = void (*)(DisplayRecord* display);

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
};

inline constexpr int kDisplayKindCount = 21;  // kinds 0..20
inline constexpr int kDisplayKindNameSize = 16;

// The table, indexed by kind.
extern const DisplayKindRow kDisplayKindTable[kDisplayKindCount];

// The row of `kind`, or null outside 0..20.
const DisplayKindRow* VMdisplay_kind_row(int kind);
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

// The kinds' names as the language library gives them: slot 0 empty, a
// longer text cut to 15 bytes (at a character boundary) and terminated.
extern char g_displayKindNames[kDisplayKindCount][kDisplayKindNameSize];
// Fills g_displayKindNames from the name ids of the table (once at start-up,
// after the language library is loaded).
void VMload_display_kind_names();

// Draws a display through its cache: replays the cache when it is marked
// valid, otherwise records `draw` (null: the kind's draw or outline slot)
// into the body cache (outline 0) or the outline cache (outline 1) and
// marks it valid only when the recording is complete: the cache exists
// afterwards and the abort flag is not set. Returns 1 when it replayed.
int VMdraw_display_cached(DisplayRecord* display, int outline, DisplayDrawFunction draw = nullptr);
