// What each display kind's parameters need of the display code, as one
// table of functions per parameter layout (display_record.h holds the
// layouts): the defaults of a new display, the re-validation after the
// grid, a field, the grid transform or the z scale changed, where the
// colour field and the index block are, what a template copy must drop,
// whether a display may serve as a template, and what the parameters own.
// The kind table (display_kinds.cpp) gives every kind its set, which its
// file in display/kinds/ defines; a null slot means: nothing to do (all zero, never changed, none).
#pragma once

#include "display/display_record.h"

// What a new display's defaults are made of.
struct DisplayDefaults {
  Dataset* dataset;
  Field* field;         // the dataset's current field, else its first; may be null
  double low, high;     // the field's range (0, 0 without a field)
  IndexBlock block;     // the whole structured grid (zero otherwise)
  float z_scale;        // the vertical exaggeration in force
};

// What a re-validation compares against.
struct DisplayRevalidation {
  const Dataset* dataset;
  const StructuredGrid* grid;  // null unless the grid is structured
  unsigned dims[3];            // the grid's dimensions in block order (ni, nj, nk)
  bool moved;                  // the grid's transform changed
  float z_scale;
};

struct DisplayParamOps {
  // Fills a new display's zeroed parameters.
  void (*defaults)(DisplayRecord* display, const DisplayDefaults& from);
  // Clamps the parameters to the grid and recomputes what depends on the
  // z scale; true when the display must be drawn again.
  bool (*revalidate)(DisplayRecord* display, const DisplayRevalidation& context);
  // The colour (shade) field's slot and the index block; null for none.
  Field** (*shade_field)(DisplayRecord* display);
  IndexBlock* (*block)(DisplayRecord* display);
  // A copy of a template's parameters drops what the template owns.
  void (*own_copy)(DisplayRecord* display);
  // Whether the display may be the template of a new display of its kind.
  bool (*may_template)(const DisplayRecord* display);
  // Frees what the parameters own (the display itself is freed after).
  void (*release)(DisplayRecord* display);
};

// The sets of the kinds: display/kinds/kinds.h.
