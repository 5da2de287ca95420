// The main frame's dataset combo box (toolbar control 103) as a list model:
// a sorted list of dataset names with one selection. The model keeps it in
// step with the workspace's dataset ring (add, select, delete) and then asks
// the user interface to show it again (quandor::hooks::ui().refresh_dataset_combo()).
// The frame creates one box and registers it with set_dataset_combo; while
// none is registered the model skips its combo-box steps, as it does when
// the frame has no box.
//
// It lives with the hooks (no toolkit) so that the model, which runs
// without the frame in tests and batch use, reaches it without including or
// linking the application.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

class DatasetComboBox {
 public:
  // Index of the entry equal to `name` (exact, case-sensitive), -1 when none.
  int find_exact(const std::string& name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i] == name) return static_cast<int>(i);
    return -1;
  }
  // Inserts in sorted position (case-insensitive order, like a sorted
  // window-system list); returns the new entry's index.
  int add(const std::string& name) {
    auto pos = std::upper_bound(entries_.begin(), entries_.end(), name, less_nocase);
    const auto index = pos - entries_.begin();
    entries_.insert(pos, name);
    if (selection_ >= index) ++selection_;
    return static_cast<int>(index);
  }
  void delete_entry(int index) {
    if (index < 0 || index >= count()) return;
    entries_.erase(entries_.begin() + index);
    if (selection_ == index)
      selection_ = -1;
    else if (selection_ > index)
      --selection_;
  }
  // Selects an entry; an index outside the list clears the selection.
  void select(int index) { selection_ = (index >= 0 && index < count()) ? index : -1; }
  void reset() {
    entries_.clear();
    selection_ = -1;
  }
  int count() const { return static_cast<int>(entries_.size()); }
  int selection() const { return selection_; }
  const std::string& text(int index) const { return entries_.at(static_cast<std::size_t>(index)); }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  static bool less_nocase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  }
  std::vector<std::string> entries_;
  int selection_ = -1;
};

namespace quandor::hooks {

// The frame's combo box, or null when there is none.
DatasetComboBox* dataset_combo();
// Registers the frame's combo box (not owned); null unregisters it.
void set_dataset_combo(DatasetComboBox* box);

}  // namespace quandor::hooks
