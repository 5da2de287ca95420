// The axis picker of the slice and range-slice dialogs: the radio buttons
// I, J and K, the axis label, and the index slider over the block's range on
// the chosen axis.  Axis numbers are those of the slice parameters (the
// grid dimension, VMslice_block_axis): 0 K, 1 J, 2 I.
#pragma once

#include <cstdint>
#include <functional>

#include "dialog_kit/dialog_helpers.h"
#include "display/display_record.h"
#include "platform/ui/core/dialog.h"

namespace quandor::display {

// Control ids of the picker; both dialogs' templates use them.
struct SliceAxisControls {
  static constexpr int kAxisLabel = 1328, kIndexBar = 1329, kIndexEdit = 1330, kIndexMin = 1451, kIndexMax = 1452;
  static constexpr int kAxisI = 1621, kAxisJ = 1622, kAxisK = 1623;
};

// Registers the radio buttons I, J and K; a click calls `clicked` with its
// axis.
void OnSliceAxisClicked(quandor::ui::Dialog& dlg, const std::function<void(int axis)>& clicked);
// Shows `axis` in the label and the radio buttons and keeps it in *stored;
// an axis outside 0..2 changes nothing.
void ShowSliceAxis(quandor::ui::Dialog& dlg, int axis, int* stored);
// Sets up the index slider over the block's range on `axis`: the
// parameters' *index is clamped into that range and kept in *shown too.
void LoadSliceIndexRange(quandor::ui::Dialog& dlg, const IndexBlock& block, int axis, std::uint32_t* index, int* shown,
                         CScrollEditInt& bar);

}  // namespace quandor::display
