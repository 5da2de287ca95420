/*
 * Stores the state of status bars, toolbars and toolbar combos and passes changes on to the frame.
 * A setter that takes an index or a list checks it first, then stores, then calls changed(), which
 * hands the object itself to the frame, so the frame reads state that is already new. With a null
 * frame the state is kept and the notice is dropped. Combos report through their own frame pointer
 * rather than through their toolbar.
 */
#include "platform/ui/frame/bars.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/frame/main_frame.h"

namespace quandor::ui {

// A call that changes nothing returns early, so the frame is not told to lay itself out again for
// it.
void ControlBar::show(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  changed();
}

void ControlBar::SetWindowText(const std::string& title) {
  title_ = title;
  changed();
}

void ControlBar::changed() {
  if (frame_) frame_->bar_changed(*this);
}

// Replaces the panes outright, so texts, widths and progress of the old ones are lost. An empty
// list leaves the old panes in place.
bool StatusBar::SetIndicators(const std::vector<int>& ids) {
  if (ids.empty()) return false;
  panes_.clear();
  for (size_t i = 0; i < ids.size(); ++i) {
    Pane p;
    p.id = ids[i];
    if (i == 0) p.style = kSbpsStretch | kSbpsNoBorders;
    panes_.push_back(p);
  }
  changed();
  return true;
}

// The pane's text and progress blocks survive, since only id, style and width are overwritten.
bool StatusBar::SetPaneInfo(int index, int id, uint32_t style, int width) {
  if (index < 0 || index >= pane_count()) return false;
  Pane& p = panes_[static_cast<size_t>(index)];
  p.id = id;
  p.style = style;
  p.width = width;
  changed();
  return true;
}

bool StatusBar::SetPaneText(int index, const std::string& text) {
  if (index < 0 || index >= pane_count()) return false;
  panes_[static_cast<size_t>(index)].text = text;
  changed();
  return true;
}

std::string StatusBar::GetPaneText(int index) const {
  if (index < 0 || index >= pane_count()) return {};
  return panes_[static_cast<size_t>(index)].text;
}

bool StatusBar::SetPaneProgress(int index, int blocks) {
  if (index < 0 || index >= pane_count()) return false;
  // Every negative count is stored as -1, the mark for no progress display; 0 stays 0, a display
  // without blocks yet.
  panes_[static_cast<size_t>(index)].progress_blocks = blocks < 0 ? -1 : blocks;
  changed();
  return true;
}

void StatusBar::UpdateWindow() {
  if (frame()) frame()->repaint_bar(*this);
}

namespace {
// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which plain char can yield for bytes above 127.
bool less_nocase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}
bool equal_nocase(const std::string& a, const std::string& b) {
  // Sizes are compared first because this form of std::equal reads as many characters from b as a
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}
}  // namespace

int ToolbarCombo::AddString(const std::string& text) {
  // upper_bound puts equal texts after those already there: adding "ALPHA" to "Alpha", "beta"
  // gives index 1.
  auto pos = sorted() ? std::upper_bound(items_.begin(), items_.end(), text, less_nocase) : items_.end();
  const int index = static_cast<int>(pos - items_.begin());
  items_.insert(pos, text);
  // Keeps the same row selected when the new one lands at or before it. With no selection, -1 is
  // below any index and stays.
  if (selection_ >= index) ++selection_;
  changed();
  return index;
}

int ToolbarCombo::DeleteString(int index) {
  if (index < 0 || index >= count()) return -1;
  items_.erase(items_.begin() + index);
  // Deleting the selected row clears the selection, and deleting an earlier one moves it up:
  // selection 3 becomes 2 when row 1 goes.
  if (selection_ == index)
    selection_ = -1;
  else if (selection_ > index)
    --selection_;
  changed();
  return count();
}

void ToolbarCombo::ResetContent() {
  items_.clear();
  selection_ = -1;
  changed();
}

std::string ToolbarCombo::GetLBText(int index) const {
  if (index < 0 || index >= count()) return {};
  return items_[static_cast<size_t>(index)];
}

// Unlike user_select, this sends no combo_notify. An out-of-range index also drops the current
// selection.
int ToolbarCombo::SetCurSel(int index) {
  if (index < -1 || index >= count()) {
    selection_ = -1;
    changed();
    return -1;
  }
  selection_ = index;
  changed();
  return index;
}

int ToolbarCombo::FindStringExact(int start, const std::string& text) const {
  const int n = count();
  if (n == 0) return -1;
  // The search starts after `start` and wraps, as the window system's does.
  const int first = (start < -1 || start >= n) ? 0 : start + 1;
  // Visits each row once, with `start` itself last: 3 rows and start 1 give the order 2, 0, 1. The
  // modulo also covers start at the last row, where first equals n.
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    if (equal_nocase(items_[static_cast<size_t>(i)], text)) return i;
  }
  return -1;
}

void ToolbarCombo::user_select(int index) {
  if (index < 0 || index >= count()) return;
  // Compared before selection_ is overwritten. Picking the current row again sends CloseUp without
  // SelChange, and handlers of either notice already read the new selection.
  const bool changed_selection = index != selection_;
  selection_ = index;
  changed();
  if (changed_selection && frame_) frame_->combo_notify(*this, Notify::SelChange);
  if (frame_) frame_->combo_notify(*this, Notify::CloseUp);
}

void ToolbarCombo::changed() {
  if (frame_) frame_->combo_changed(*this);
}

ToolBar::~ToolBar() = default;

void ToolBar::set_style(uint32_t style) {
  style_ = style;
  changed();
}

uint32_t ToolBar::dock_side() const {
  // The order decides when several align bits are set: 0xF000 gives top.
  for (uint32_t side : {kCbrsAlignTop, kCbrsAlignBottom, kCbrsAlignLeft, kCbrsAlignRight})
    if (style_ & side) return side;
  return kCbrsAlignTop;
}

bool ToolBar::SetButtons(const std::vector<int>& ids) {
  if (ids.empty()) return false;
  buttons_.clear();
  // A separator made from id 0 starts 8 pixels wide; command buttons carry width 0.
  for (int id : ids) buttons_.push_back({id, id == 0, id == 0 ? 8 : 0});
  changed();
  return true;
}

bool ToolBar::SetButtonInfo(int index, int id, bool separator, int width) {
  if (index < 0 || index >= static_cast<int>(buttons_.size())) return false;
  buttons_[static_cast<size_t>(index)] = {id, separator, separator ? width : 0};
  changed();
  return true;
}

std::vector<int> ToolBar::command_ids() const {
  std::vector<int> ids;
  for (const Button& b : buttons_)
    if (!b.separator && b.id != 0) ids.push_back(b.id);
  return ids;
}

ToolbarCombo& ToolBar::AddCombo(int id, const Rect& rect, uint32_t style) {
  // An existing combo is returned as it is, and `rect` and `style` are then ignored.
  if (ToolbarCombo* existing = combo(id)) return *existing;
  combos_.push_back(std::make_unique<ToolbarCombo>(frame(), id, rect, style));
  changed();
  return *combos_.back();
}

ToolbarCombo* ToolBar::combo(int id) {
  for (auto& c : combos_)
    if (c->id() == id) return c.get();
  return nullptr;
}

}  // namespace quandor::ui
