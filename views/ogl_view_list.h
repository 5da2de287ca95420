// The table of every open view (COglView), with the operations that bring
// all views up to date after a change: incremental drawing of one display,
// re-rendering of the views that show an affected layer, or of all views.
// It also hands out the views' serial numbers.
//
// Entries are kept sorted by the address of the view object and found by
// bisection. The table grows in steps of 5 from 10 entries (a std::vector:
// a failed growth leaves the table as it was, and the view then works
// without a serial number of its own, id 0).
#pragma once

#include <cstdint>
#include <vector>

class COglView;
struct DisplayRecord;

struct ViewTableEntry {
  std::int32_t id;
  std::int32_t dirty;
  COglView* view;
};

class COglViewList {
 public:
  static std::int32_t Register(COglView* view);
  static void Unregister(COglView* view);
  // A copy of the entries (the caller owns the vector) and their count.
  static void CopyEntries(std::vector<ViewTableEntry>* out, int* count);

  static void MarkViewDirty(COglView* view);
  static void ClearDirtyFlags();
  static int MarkViewsShowingLayer(int layer, int which);
  static void RedrawDirty();
  static void RedrawMarked();

  static int DrawObjectInAllViews(DisplayRecord* display);
  static void RedrawAll();
  static int RedrawChangedDisplays(int* status);
  static void ApplyLayerChanges(int* status);
  static void EraseHighlightsAll();
  static void DrawHighlightsAll();
  static void ClearAll();

  static void CreateBackingBitmaps();
  static void FreeBackingBitmaps();
  static void UpdateLightingAll();
  static void UpdateBackgroundAll();
  static void UpdateDepthCueingAll();
  static void ResetStandardViewsAll();
  static void SetModelBoxAll(const double box[6]);
  static void FitCurrentDatasetAll();

  // Inspection (tests, tools).
  static int count();
  static int capacity();
  static int last_id();
  static const ViewTableEntry* find(const COglView* view);
};
