/*
 * Turns calls on rows and cells into messages to one list control and passes the control's answers
 * back. Nothing is cached, so each query asks the control again and sees changes made elsewhere.
 * Text goes in either as a whole row with tabs between the cells or as one cell in a CellRecord.
 * Without a control, RowCount answers 0, GetCell an empty text, and the calls that return an index
 * or a result answer -1.
 */
#include "dialog_kit/multi_column_list.h"

#include <limits>

namespace ui = quandor::ui;

namespace {

std::string clean_cell(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// Used for columns as well as rows: CellRecord holds both in 16 bits, so an unchecked 65536 would
// wrap round and address row 0.
bool row_in_range(int row) { return row >= 0 && row <= std::numeric_limits<std::uint16_t>::max(); }

}  // namespace

MultiColumnList::MultiColumnList(ui::Dialog* dialog, int id) : control_(dialog ? dialog->GetDlgItem(id) : nullptr) {}

std::string MultiColumnList::JoinCells(std::initializer_list<std::string_view> cells) {
  std::string row;
  // A flag rather than a test for an empty row, because an empty first cell still needs its tab:
  // "" and "a" must give "\ta".
  bool first = true;
  for (std::string_view c : cells) {
    if (!first) row += '\t';
    row += clean_cell(c);
    first = false;
  }
  return row;
}

std::string MultiColumnList::JoinCells(const std::vector<std::string>& cells) {
  std::string row;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) row += '\t';
    row += clean_cell(cells[i]);
  }
  return row;
}

// The text is sent as it stands and its tabs separate the cells, so build it with JoinCells when a
// cell may itself contain a tab.
int MultiColumnList::AppendRow(std::string_view row_text) {
  if (!control_) return -1;
  return static_cast<int>(control_->send_message(ui::kLcAppendRow, 0, row_text));
}

int MultiColumnList::InsertRow(int row, std::string_view row_text) {
  if (!control_ || row < 0) return -1;
  return static_cast<int>(control_->send_message(ui::kLcInsertRow, static_cast<uintptr_t>(row), row_text));
}

int MultiColumnList::ReplaceRow(int row, std::string_view row_text) {
  if (!control_ || row < 0 || row >= RowCount()) return -1;
  // Asked before the delete, while the index still means the old row; the selection is then put on
  // the row inserted in its place.
  const bool selected = SelectedRow() == row;
  if (DeleteRow(row) < 0) return -1;
  const int at = InsertRow(row, row_text);
  if (selected && at >= 0) SelectRow(at);
  return at;
}

int MultiColumnList::DeleteRow(int row) {
  if (!control_ || row < 0) return -1;
  return static_cast<int>(control_->send_message(ui::kLcDeleteRow, static_cast<uintptr_t>(row)));
}

int MultiColumnList::RowCount() const {
  return control_ ? static_cast<int>(control_->send_message(ui::kLcRowCount, 0)) : 0;
}

int MultiColumnList::SelectedRow() const {
  return control_ ? static_cast<int>(control_->send_message(ui::kLcSelectedRow, 0)) : -1;
}

int MultiColumnList::SelectRow(int row) {
  if (!control_ || row < 0) return -1;
  return static_cast<int>(control_->send_message(ui::kLcSelectRow, static_cast<uintptr_t>(row)));
}

void MultiColumnList::Clear() {
  if (control_) control_->send_message(ui::kLcEmpty, 8);
}

std::string MultiColumnList::GetCell(int row, int column) const {
  if (!control_ || !row_in_range(row) || !row_in_range(column)) return {};
  ui::CellRecord cell;
  cell.row = static_cast<std::uint16_t>(row);
  cell.column = static_cast<std::uint16_t>(column);
  if (control_->send_message(ui::kLcGetCell, 0, &cell) < 0) return {};
  return cell.text;
}

int MultiColumnList::SetCell(int row, int column, std::string_view text) {
  if (!control_ || !row_in_range(row) || !row_in_range(column)) return -1;
  ui::CellRecord cell;
  cell.row = static_cast<std::uint16_t>(row);
  cell.column = static_cast<std::uint16_t>(column);
  cell.text = clean_cell(text);
  return static_cast<int>(control_->send_message(ui::kLcSetCell, 0, &cell));
}

// GetCell answers "" for a cell past the end of a row, so a search for "" also stops at the first
// row too short to have this column.
int MultiColumnList::FindRow(int column, std::string_view text) const {
  const int n = RowCount();
  for (int r = 0; r < n; ++r)
    if (GetCell(r, column) == text) return r;
  return -1;
}
