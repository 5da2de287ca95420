// The axis picker shared by the slice and range-slice dialogs.
#include "display/ui/slice_axis.h"

#include <algorithm>

namespace quandor::display {

void OnSliceAxisClicked(quandor::ui::Dialog& dlg, const std::function<void(int axis)>& clicked) {
  using C = SliceAxisControls;
  const int axes[3][2] = {{C::kAxisI, 2}, {C::kAxisJ, 1}, {C::kAxisK, 0}};
  for (auto& a : axes) {
    const int axis = a[1];
    // The handler runs after this loop has ended, so it holds its own copies of the callback and
    // the axis.
    dlg.on(a[0], quandor::ui::Notify::Clicked, [clicked, axis] { clicked(axis); });
  }
}

void ShowSliceAxis(quandor::ui::Dialog& dlg, int axis, int* stored) {
  using C = SliceAxisControls;
  if (axis < 0 || axis > 2) return;
  *stored = axis;
  dlg.SetDlgItemText(C::kAxisLabel, axis == 0 ? "K" : axis == 1 ? "J" : "I");
  dlg.CheckRadioButton(C::kAxisI, C::kAxisK, axis == 0 ? C::kAxisK : axis == 1 ? C::kAxisJ : C::kAxisI);
}

void LoadSliceIndexRange(quandor::ui::Dialog& dlg, const IndexBlock& block, int axis, std::uint32_t* index, int* shown,
                         CScrollEditInt& bar) {
  using C = SliceAxisControls;
  // The bounds are read as low and high pairs that follow one another from i0, so this depends on
  // the field order of IndexBlock.
  const std::uint32_t* pair = &block.i0 + 2 * VMslice_block_axis(axis);
  // std::clamp needs lo <= hi, so a reversed pair collapses to its low end: bounds 5 and 3 give
  // 5..5 and index 5.
  const int lo = static_cast<int>(pair[0]), hi = std::max(lo, static_cast<int>(pair[1]));
  *shown = std::clamp(static_cast<int>(*index), lo, hi);
  *index = static_cast<std::uint32_t>(*shown);
  bar.Init(&dlg, C::kIndexBar, C::kIndexMin, C::kIndexMax, C::kIndexEdit, lo, hi, *shown, nullptr, nullptr);
}

}  // namespace quandor::display
