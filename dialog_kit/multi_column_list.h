// The multi-column list control as dialogs use it: rows of text cells
// separated by tabs, driven only through the control's messages
// (0x700 append, 0x701 delete, 0x706 count, 0x707 selected row, 0x712
// insert, 0x719 select, 0x73E/8 empty, 0x743/0x744 set/get a cell).
//
// MultiColumnList wraps one control of a dialog by id; it owns nothing and
// works on any control that answers those messages (the platform's list
// control, list boxes and combos answer them too). Rows and columns count
// from 0. Cell texts are kept to one line of one cell: tabs and line
// breaks inside a cell become blanks, so a cell can never shift the
// columns that follow it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/dialog.h"

class MultiColumnList {
 public:
  MultiColumnList(quandor::ui::Dialog* dialog, int id);
  explicit MultiColumnList(quandor::ui::Control* control) : control_(control) {}

  bool valid() const { return control_ != nullptr; }
  quandor::ui::Control* control() const { return control_; }

  // One row's text from its cells.
  static std::string JoinCells(std::initializer_list<std::string_view> cells);
  static std::string JoinCells(const std::vector<std::string>& cells);

  // Index of the new row, -1 on failure.
  int AppendRow(std::string_view row_text);
  int InsertRow(int row, std::string_view row_text);
  // Replaces a row in place (delete, then insert at the same index).
  int ReplaceRow(int row, std::string_view row_text);
  // Remaining row count, -1 for a row that does not exist.
  int DeleteRow(int row);
  int RowCount() const;
  // -1 when no row is selected.
  int SelectedRow() const;
  // -1 when the row does not exist.
  int SelectRow(int row);
  void Clear();
  // The text of one cell ("" past the row's last cell or for a missing row).
  std::string GetCell(int row, int column) const;
  // 0, or -1 for a missing row.
  int SetCell(int row, int column, std::string_view text);
  // The first row whose cell `column` equals `text` exactly, -1 if none.
  int FindRow(int column, std::string_view text) const;

 private:
  quandor::ui::Control* control_ = nullptr;
};
