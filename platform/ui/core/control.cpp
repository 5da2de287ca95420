/*
 * Holds the state behind each dialog control and changes it along two paths. Program operations
 * alter the state and call changed(), which tells the owning dialog that there is something new to
 * show; user operations alter it too, often through the same setters, and then call notify() so
 * that the dialog's handlers run. List rows, the selection, the top row and the generation counter
 * are shared by the row methods and must stay consistent with one another. send_message translates
 * numbered control messages into those same methods. A handler may destroy the control, so no
 * member may be touched after notify() unless the control has been looked up again.
 */
#include "platform/ui/core/control.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/ui/core/dialog.h"

namespace quandor::ui {

ControlKind control_kind_from_name(std::string_view name) {
  static const std::pair<std::string_view, ControlKind> kNames[] = {
      {"button", ControlKind::Button},       {"defbutton", ControlKind::DefButton},
      {"bitmapbutton", ControlKind::BitmapButton}, {"check", ControlKind::Check},
      {"radio", ControlKind::Radio},         {"group", ControlKind::Group},
      {"edit", ControlKind::Edit},           {"static", ControlKind::Static},
      {"frame", ControlKind::Frame},         {"combo", ControlKind::Combo},
      {"listbox", ControlKind::ListBox},     {"scrollbar", ControlKind::ScrollBar},
      {"progress", ControlKind::Progress},   {"listctrl", ControlKind::ListCtrl},
      {"drawing", ControlKind::Drawing},     {"image", ControlKind::Image},
  };
  // The match is exact and case-sensitive, so "Button" is not found and falls through to Static.
  for (const auto& [n, k] : kNames)
    if (n == name) return k;
  return ControlKind::Static;
}

// The loop stops one character short of the end, so a trailing '&' marks nothing and caption[i +
// 1] is always in range. For "Save && &exit" the pair is skipped as a literal and the result is
// 'E'.
char mnemonic_of(std::string_view caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    const char next = caption[i + 1];
    if (next == '&') {
      // Steps over the second '&' as well; otherwise it would be taken for a mark on the character
      // after it.
      ++i;
      continue;
    }
    return next >= 'a' && next <= 'z' ? static_cast<char>(next - 'a' + 'A') : next;
  }
  return 0;
}

std::string without_mnemonics(std::string_view caption) {
  std::string out;
  out.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&';
      // Moves to the character after the '&'. A marked letter is copied by the next line, while
      // the second half of "&&" is not, because its '&' has just been added; "A&&B" gives "A&B"
      // and "&File" gives "File".
      ++i;
      if (i < caption.size() && caption[i] != '&') out += caption[i];
      continue;
    }
    out += caption[i];
  }
  return out;
}

// Builds the text by hand instead of passing the format to printf, since a format with other
// conversions would read arguments that were not given. "%d of 100%%" with 5 gives "5 of 100%";
// "%s", a second "%d" or a lone '%' at the end is refused. `out` is written only on success, so a
// caller keeps its old text after a refusal.
bool format_count(const std::string& format, long value, std::string& out) {
  std::string result;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      result += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      result += '%';
      ++i;
    } else if (i + 1 < format.size() && format[i + 1] == 'd' && !used) {
      result += std::to_string(value);
      used = true;
      ++i;
    } else {
      return false;
    }
  }
  out = std::move(result);
  return true;
}

Control::Control(Dialog* owner, const res::DialogControl& definition, const Rect& pixels)
    : owner_(owner), def_(definition), kind_(control_kind_from_name(definition.kind)), rect_(pixels) {
  text_ = def_.caption;
  enabled_ = !(def_.style & 0x08000000u);
  // A progress control shows its count through progress_format_, so the template caption is not
  // kept as its text.
  if (kind_ == ControlKind::Progress) text_.clear();
}

// Reports new state to the dialog without any Notify code, which is what keeps program operations
// from running the dialog's handlers.
void Control::changed() {
  if (owner_) owner_->control_changed(*this);
}

void Control::notify(Notify code) {
  // Last action of every user operation: the handler may destroy the
  // dialog and with it this control.
  if (owner_) owner_->control_notify(*this, code);
}

void Control::set_rect(const Rect& r) {
  rect_ = r;
  changed();
}

void Control::set_text(std::string text) {
  if (kind_ == ControlKind::Combo && !editable_combo()) {
    // A list-only combo shows the matching item.
    selection_ = find_string_exact(-1, text);
    // Takes the text from the item and not from the argument, so the item's own upper and lower
    // case is kept. Without a match both the selection and the text are cleared.
    text_ = selection_ >= 0 ? items_[selection_].text : std::string();
  } else {
    text_ = std::move(text);
  }
  changed();
}

void Control::enable(bool on) {
  // Returning early when nothing changes spares the dialog a needless update; show() does the
  // same.
  if (enabled_ == on) return;
  enabled_ = on;
  changed();
}

void Control::show(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  changed();
}

void Control::set_check(int state) {
  check_ = state;
  changed();
}

int Control::add_string(std::string text) { return insert_string(-1, std::move(text)); }

int Control::insert_string(int index, std::string text) {
  if (index < -1 || index > count()) return -1;
  if (index == -1) index = count();
  // Appending leaves the generation alone, so a view that has already shown the earlier rows can
  // just add the new one. An insertion before the end moves rows and must count.
  if (index != count()) ++items_generation_;
  items_.insert(items_.begin() + index, Item{std::move(text), 0, std::nullopt});
  // Keeps the selection on the same item: with row 2 selected, inserting at 1 makes it 3. With no
  // selection (-1) the test fails, since index is at least 0 here.
  if (selection_ >= index) ++selection_;
  changed();
  return index;
}

int Control::delete_string(int index) {
  if (index < 0 || index >= count()) return -1;
  ++items_generation_;
  items_.erase(items_.begin() + index);
  // Deleting the selected row clears the selection, and a list-only combo loses its text with it
  // because that text is the item's; an editable combo keeps what it shows. Deleting an earlier
  // row shifts the selection down, so 3 becomes 2 when row 1 goes.
  if (selection_ == index) {
    selection_ = -1;
    if (kind_ == ControlKind::Combo && !editable_combo()) text_.clear();
  } else if (selection_ > index) {
    --selection_;
  }
  // Brings the top row back to the last remaining row, or to 0 when the list is empty.
  if (top_index_ >= count()) top_index_ = std::max(0, count() - 1);
  changed();
  return count();
}

void Control::reset_content() {
  ++items_generation_;
  items_.clear();
  selection_ = -1;
  top_index_ = 0;
  // Unlike delete_string, this clears the text of an editable combo as well.
  if (kind_ == ControlKind::Combo) text_.clear();
  changed();
}

std::string Control::item_text(int index) const {
  if (index < 0 || index >= count()) return {};
  return items_[index].text;
}

// Compares byte by byte without regard to case; the casts to unsigned char are needed because
// tolower is undefined for negative values.
int Control::find_string_exact(int start, std::string_view text) const {
  auto equal = [&](const std::string& a) {
    if (a.size() != text.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(text[i])))
        return false;
    return true;
  };
  // The search starts after `start` and wraps round, as the window system's.
  const int n = count();
  for (int k = 0; k < n; ++k) {
    // With start 1 and three rows the order is 2, 0, 1, so the start row itself is tried last;
    // start -1 searches from row 0. An empty list never enters the loop, so there is no division
    // by zero. The remainder can be negative for a start below -1, which the next line corrects.
    int i = (start + 1 + k) % n;
    if (i < 0) i += n;
    if (equal(items_[i].text)) return i;
  }
  return -1;
}

int Control::set_cur_sel(int index) {
  if (index < -1 || index >= count()) {
    return -1;
  }
  selection_ = index;
  if (kind_ == ControlKind::Combo) text_ = index >= 0 ? items_[index].text : std::string();
  // Scrolls up when the chosen row lies above the top one. A row further down leaves the top as it
  // is, since the control does not know how many rows fit on screen.
  if (index >= 0 && kind_ != ControlKind::Combo && index < top_index_) top_index_ = index;
  changed();
  return index;
}

intptr_t Control::item_data(int index) const {
  if (index < 0 || index >= count()) return -1;
  return items_[index].data;
}

// Only stores the value and reports no change, unlike the other row setters.
int Control::set_item_data(int index, intptr_t data) {
  if (index < 0 || index >= count()) return -1;
  items_[index].data = data;
  return 0;
}

bool Control::item_selected(int index) const {
  return index >= 0 && index < count() && items_[index].selected;
}

// Works on the row's own flag and leaves selection_, the caret row, where it is.
int Control::set_item_selected(int index, bool on) {
  if (index < 0 || index >= count()) return -1;
  if (items_[index].selected != on) {
    items_[index].selected = on;
    changed();
  }
  return 0;
}

std::vector<int> Control::selected_items() const {
  std::vector<int> rows;
  for (int i = 0; i < count(); ++i)
    if (items_[i].selected) rows.push_back(i);
  return rows;
}

int Control::set_top_index(int index) {
  if (index < 0 || (index >= count() && count() > 0)) return -1;
  top_index_ = index;
  changed();
  return 0;
}

void Control::set_scroll_range(int minimum, int maximum, bool) {
  scroll_min_ = minimum;
  scroll_max_ = maximum;
  // std::clamp needs its lower bound first, so a range given in reverse is put in order with min
  // and max. A position of 50 becomes 20 when the range shrinks to 0..20.
  scroll_pos_ = std::clamp(scroll_pos_, std::min(minimum, maximum), std::max(minimum, maximum));
  changed();
}

int Control::set_scroll_pos(int position, bool) {
  const int previous = scroll_pos_;
  scroll_pos_ = std::clamp(position, std::min(scroll_min_, scroll_max_), std::max(scroll_min_, scroll_max_));
  changed();
  return previous;
}

void Control::set_fill(int32_t colour_word) {
  // The first call always goes through, even for colour word 0, because an unset fill differs from
  // every colour.
  if (fill_ && *fill_ == colour_word) return;
  fill_ = colour_word;
  changed();
}

void Control::set_figures(std::vector<DrawFigure> figures) {
  if (figures == figures_) return;
  figures_ = std::move(figures);
  changed();
}

void Control::set_picture(std::vector<PaintRect> rects) {
  if (rects == picture_) return;
  picture_ = std::move(rects);
  changed();
}

// A size change replaces the canvas at the next call, so its pixels are lost and a reference kept
// from before is no longer valid. Fetch the image again after set_rect.
ImageCanvas& Control::image() {
  if (!image_ || image_->width() != rect_.width() || image_->height() != rect_.height())
    image_ = std::make_unique<ImageCanvas>(rect_.width(), rect_.height(), 0xFFFFFFFFu);
  return *image_;
}

std::optional<int32_t> Control::item_fill(int index) const {
  if (index < 0 || index >= count()) return std::nullopt;
  return items_[index].fill;
}

int Control::set_item_fill(int index, int32_t colour_word) {
  if (index < 0 || index >= count()) return -1;
  if (items_[index].fill && *items_[index].fill == colour_word) return 0;
  items_[index].fill = colour_word;
  changed();
  return 0;
}

std::string Control::progress_text() const {
  std::string out;
  if (!format_count(progress_format_, progress_current_, out)) out = std::to_string(progress_current_);
  return out;
}

long Control::send_message(unsigned message, uintptr_t wparam, LParam lparam) {
  // Each pointer is null unless the parameter holds exactly that type, so the cases below must
  // test it before use.
  const intptr_t* number = std::get_if<intptr_t>(&lparam);
  const std::string_view* text = std::get_if<std::string_view>(&lparam);
  CellRecord* const* cell = std::get_if<CellRecord*>(&lparam);
  const bool listlike = kind_ == ControlKind::ListCtrl || kind_ == ControlKind::ListBox || kind_ == ControlKind::Combo;

  if (kind_ == ControlKind::Progress) {
    switch (message) {
      // Total and current count are stored silently; the dialog hears of them only with kPcUpdate,
      // so a caller sets the counts first and then sends the update.
      case kPcSetTotal:
        progress_total_ = number ? static_cast<long>(*number) : 0;
        return 0;
      case kPcSetCurrent:
        progress_current_ = number ? static_cast<long>(*number) : 0;
        return 0;
      case kPcUpdate:
        ++progress_updates_;
        changed();
        return 0;
      case kWmSetText: {
        std::string probe;
        // Tries the format with 0 before storing it, so progress_format_ only ever holds a format
        // that progress_text can apply.
        if (!text || !format_count(std::string(*text), 0, probe)) return 0;  // refused
        progress_format_ = std::string(*text);
        changed();
        return 1;
      }
      default:
        return -1;
    }
  }
  if (!listlike) return -1;

  switch (message) {
    case kLcAppendRow:
    case kLcAddText:
      return add_string(text ? std::string(*text) : std::string());
    case kLcInsertRow:
      return insert_string(static_cast<int>(wparam), text ? std::string(*text) : std::string());
    case kLcDeleteRow:
      return delete_string(static_cast<int>(wparam));
    case kLcRowCount:
      return count();
    case kLcSelectedRow:
      return selection_;
    case kLcSelectRow:
      return set_cur_sel(static_cast<int>(wparam));
    case kLcEmpty:
      if (wparam != 8) return -1;
      reset_content();
      return 0;
    case kLcSetItemData:
      return set_item_data(static_cast<int>(wparam), number ? *number : 0);
    case kLcSetCell:
    case kLcGetCell: {
      if (!cell || !*cell || (*cell)->row >= items_.size()) return -1;
      std::string& row = items_[(*cell)->row].text;
      // Cell c lies between tab c-1 and tab c.
      size_t begin = 0;
      // Walks to the start of the cell, one tab per column. In "a\tb", column 1 starts at offset
      // 2, just after the tab.
      for (int c = 0; c < (*cell)->column; ++c) {
        size_t tab = row.find('\t', begin);
        if (tab == std::string::npos) {
          if (message == kLcGetCell) {
            (*cell)->text.clear();
            return 0;
          }
          // Adds the tabs still missing so that the cell exists: writing column 3 of "a\tb" stops
          // at c = 1 and appends two tabs, and the new cell starts at the end of the row. Reading
          // such a cell gives empty text instead and leaves the row unchanged.
          row.append((*cell)->column - c, '\t');
          begin = row.size();
          break;
        }
        begin = tab + 1;
      }
      size_t end = row.find('\t', begin);
      if (end == std::string::npos) end = row.size();
      if (message == kLcGetCell) {
        (*cell)->text = row.substr(begin, end - begin);
      } else {
        row.replace(begin, end - begin, (*cell)->text);
        // The row changed in place, so a view that only adds new rows would miss it without a new
        // generation.
        ++items_generation_;
        changed();
      }
      return 0;
    }
    default:
      return -1;
  }
}

void Control::user_click() {
  if (!enabled_) return;
  // The control takes the focus first, and the control losing it may
  // refuse its value: then the click does nothing (OK reached with Enter
  // or the mouse alike). Cancel reads nothing: it closes as Escape does,
  // without taking the focus, whatever the focused control holds.
  if (owner_ && id() != kIdCancel && !owner_->set_focus(this)) return;
  if (kind_ == ControlKind::Check) {
    check_ = check_ ? 0 : 1;
    changed();
  } else if (kind_ == ControlKind::Radio) {
    if (owner_) {
      // The other buttons of the group are cleared before this one is set and before the handler
      // runs, so the handler finds exactly this one checked within the group.
      for (int id : owner_->radio_group(id()))
        if (Control* c = owner_->GetDlgItem(id); c && c != this && c->check_) {
          c->check_ = 0;
          c->changed();
        }
    }
    check_ = 1;
    changed();
  }
  notify(Notify::Clicked);
}

void Control::user_type(std::string text) {
  if (!enabled_ || read_only()) return;
  if (owner_ && owner_->focus() != this) owner_->set_focus(this);
  text_ = std::move(text);
  changed();
  notify(Notify::Change);
}

void Control::user_select(int index) {
  if (!enabled_ || index < -1 || index >= count()) return;
  if (owner_ && owner_->focus() != this) owner_->set_focus(this);
  // Must be taken before set_cur_sel overwrites the selection. Choosing the same combo row again
  // sends CloseUp without SelChange.
  const bool was = selection_ != index;
  set_cur_sel(index);
  if (kind_ == ControlKind::Combo) {
    // A choice from the drop-down list: selection change, then close-up.
    // The first handler may close the dialog: look it up again.
    const uint64_t owner_handle = owner_ ? owner_->handle() : 0;
    // Handle and id are copied to locals because the members cannot be read once the SelChange
    // handler has destroyed the control.
    const int my_id = id();
    if (was) notify(Notify::SelChange);
    if (owner_handle == 0) return;
    auto* owner = dynamic_cast<Dialog*>(find_window(owner_handle));
    if (owner && owner->GetDlgItem(my_id) == this) notify(Notify::CloseUp);
  } else if (was) {
    notify(Notify::SelChange);
  }
}

void Control::user_select_items(const std::vector<int>& rows) {
  if (!enabled_ || !multiple_selection()) return;
  if (owner_ && owner_->focus() != this) owner_->set_focus(this);
  // Marking the wanted rows first makes duplicates and rows out of range harmless, and lets each
  // row be compared with its old flag.
  std::vector<bool> wanted(items_.size(), false);
  for (int r : rows)
    if (r >= 0 && r < count()) wanted[static_cast<std::size_t>(r)] = true;
  bool was = false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].selected != wanted[i]) {
      items_[i].selected = wanted[i];
      was = true;
    }
  // The caret goes to the first valid row in the order given, not the lowest: {9, 4, 2} on six
  // rows selects 2 and 4 and puts the caret on 4.
  int caret = -1;
  for (int r : rows)
    if (r >= 0 && r < count()) {
      caret = r;
      break;
    }
  selection_ = caret;
  // Reported even when no flag changed, since the caret may have moved; SelChange is kept for a
  // real change of the selected rows.
  changed();
  if (was) notify(Notify::SelChange);
}

void Control::user_double_click(int index) {
  if (!enabled_ || index < 0 || index >= count()) return;
  // Selects through the program operation, so the dialog receives DoubleClicked alone and no
  // SelChange before it.
  if (selection_ != index) set_cur_sel(index);
  notify(Notify::DoubleClicked);
}

void Control::user_scroll(int code, int position) {
  if (!enabled_ || kind_ != ControlKind::ScrollBar) return;
  // As in the window system, the bar does not move by itself: the dialog
  // moves it in its scroll handler.
  if (owner_) owner_->control_scroll(*this, code, position);
}

void Control::user_focus() {
  if (owner_) owner_->set_focus(this);
}

// Drops every '&' and converts to upper case, so the caption "&Ok" gives OKU, OKD, OKF and OKX.
std::vector<std::string> Control::bitmap_names() const {
  std::string base;
  for (char ch : def_.caption)
    if (ch != '&') base += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return {base + "U", base + "D", base + "F", base + "X"};
}

}  // namespace quandor::ui
