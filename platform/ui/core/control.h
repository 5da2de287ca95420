// Controls of a dialog: one object per control of the template, addressed
// by control id. The object keeps the control's whole state (text, check,
// items, scroll range and position, fill colour, list-control rows,
// progress counts), so dialog logic and tests work without a display; a
// backend peer mirrors the state on screen.
//
// Two sets of operations:
//  - program operations (set_text, set_check, add_string, set_scroll_pos,
//    send_message...) change state without notifying the dialog, as the
//    window system does for programmatic changes;
//  - user operations (user_click, user_type, user_select, user_scroll...)
//    change state as a user would and notify the dialog (button clicked,
//    selection changed, close-up, scroll codes, focus lost). The Qt peer
//    calls them for real input; tests call them directly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/res/bundle.h"
#include "platform/ui/core/canvas.h"
#include "platform/ui/core/geometry.h"

namespace quandor::ui {

class Dialog;

enum class ControlKind {
  Button,
  DefButton,
  BitmapButton,
  Check,
  Radio,
  Group,
  Edit,
  Static,
  Frame,
  Combo,
  ListBox,
  ScrollBar,
  Progress,
  ListCtrl,
  Drawing,  // a picture the program draws in the control's place (template kind "drawing")
  Image,    // an image of pixels the program writes (template kind "image")
};

// The kind named in a template; unknown names become Static.
ControlKind control_kind_from_name(std::string_view name);

// Style bits of controls that handlers read.
enum ControlStyle : uint32_t {
  kEsMultiline = 0x0004,
  kEsReadOnly = 0x0800,
  kLbsExtendedSel = 0x0800,    // list box: several rows may be selected at once
  kCbsDropDown = 0x0002,       // editable combo (low two bits 2)
  kCbsDropDownList = 0x0003,   // list-only combo (low two bits 3)
  kSbsVert = 0x0001,
  kSsOwnerDraw = 0x000D,       // static painted by the program (swatch)
  kSsNoPrefix = 0x0080,        // static text shown as it is ('&' marks no mnemonic)
  kBsOwnerDraw = 0x000B,
};

// Notifications a control sends to its dialog.
enum class Notify {
  Clicked,        // button, check box, radio button
  DoubleClicked,  // list box row
  SetFocus,
  KillFocus,      // edit (and combo) lost the focus
  Change,         // edit text changed by the user
  SelChange,      // combo or list box selection changed by the user
  CloseUp,        // combo drop-down list closed
};

// Scroll codes delivered with scroll notifications.
enum ScrollCode : int {
  kSbLineUp = 0,
  kSbLineDown = 1,
  kSbPageUp = 2,
  kSbPageDown = 3,
  kSbThumbPosition = 4,
  kSbThumbTrack = 5,
  kSbTop = 6,
  kSbBottom = 7,
  kSbEndScroll = 8,
};

// Messages of the multi-column list control (rows hold tab-separated cells).
enum ListCtrlMessage : unsigned {
  kLcAppendRow = 0x700,
  kLcDeleteRow = 0x701,
  kLcRowCount = 0x706,
  kLcSelectedRow = 0x707,
  kLcInsertRow = 0x712,
  kLcSelectRow = 0x719,
  kLcAddText = 0x735,      // from the dialog list resources: appends a row
  kLcEmpty = 0x73E,        // wParam 8: removes every row
  kLcSetCell = 0x743,
  kLcGetCell = 0x744,
  kLcSetItemData = 0x746,  // wParam row, lParam data
};

// Messages of the progress control.
enum ProgressMessage : unsigned {
  kPcSetTotal = 0x800,
  kPcSetCurrent = 0x802,
  kPcUpdate = 0x805,
  kWmSetText = 0x000C,  // lParam: the count format, e.g. "%d"
};

// One cell of a list control row (messages kLcSetCell and kLcGetCell).
struct CellRecord {
  uint16_t row = 0;
  uint16_t column = 0;
  std::string text;
  uint32_t reserved = 0;
};

// One filled rectangle of an owner-painted control, in the control's client
// pixels (right and bottom one past the last pixel); `colour` is a colour
// word (negative: the button face).
struct PaintRect {
  Rect rect;
  int32_t colour = 0;
  friend bool operator==(const PaintRect&, const PaintRect&) = default;
};

// One figure of a drawing control, in the dialog's client pixels (the
// control's own rectangle is where it shows; figures are clipped to it).
// Colours are 0xRRGGBB; a negative pen or brush draws no outline or fill.
struct DrawFigure {
  enum Kind : int { Line, Ellipse };
  Kind kind = Line;
  Rect rect;  // Line: from (left, top) to (right, bottom); Ellipse: the bounding rectangle
  int32_t pen = 0;
  int32_t brush = -1;
  friend bool operator==(const DrawFigure&, const DrawFigure&) = default;
};

// Message parameter: nothing, a number, a text, or a cell record.
using LParam = std::variant<std::monostate, intptr_t, std::string_view, CellRecord*>;

class Control {
 public:
  Control(Dialog* owner, const res::DialogControl& definition, const Rect& pixels);

  int id() const { return def_.id; }
  ControlKind kind() const { return kind_; }
  const res::DialogControl& definition() const { return def_; }
  uint32_t style() const { return def_.style; }
  bool has_style(uint32_t bits) const { return (def_.style & bits) == bits; }
  bool read_only() const { return kind_ == ControlKind::Edit && (def_.style & kEsReadOnly); }
  bool editable_combo() const { return kind_ == ControlKind::Combo && (def_.style & 3) == kCbsDropDown; }
  bool vertical() const { return kind_ == ControlKind::ScrollBar && (def_.style & kSbsVert); }
  // A list box whose rows are selected and unselected each on their own
  // (style kLbsExtendedSel); cur_sel is then the row with the caret.
  bool multiple_selection() const { return kind_ == ControlKind::ListBox && (def_.style & kLbsExtendedSel); }
  Dialog* owner() const { return owner_; }

  // Normal-position rectangle in the dialog's client pixels.
  const Rect& rect() const { return rect_; }
  void set_rect(const Rect& r);

  // --- program operations (no notification) ---
  const std::string& text() const { return text_; }
  void set_text(std::string text);
  bool enabled() const { return enabled_; }
  void enable(bool on);
  bool visible() const { return visible_; }
  void show(bool on);
  int check() const { return check_; }
  void set_check(int state);

  // List box, combo box and list control rows.
  int count() const { return static_cast<int>(items_.size()); }
  int add_string(std::string text);
  int insert_string(int index, std::string text);  // -1 appends
  int delete_string(int index);                    // remaining count or -1
  void reset_content();
  std::string item_text(int index) const;
  int find_string_exact(int start, std::string_view text) const;  // case-insensitive
  int cur_sel() const { return selection_; }
  int set_cur_sel(int index);  // -1 clears; returns -1 when out of range
  intptr_t item_data(int index) const;
  int set_item_data(int index, intptr_t data);
  // Rows of a list box with multiple selection: whether a row is selected,
  // selecting or unselecting one (-1 when out of range), and the selected
  // rows in order.
  bool item_selected(int index) const;
  int set_item_selected(int index, bool on);
  std::vector<int> selected_items() const;
  int top_index() const { return top_index_; }
  int set_top_index(int index);
  // Grows whenever rows change other than by appending, so a view of the
  // rows can add only the new ones while it stays the same.
  uint64_t items_generation() const { return items_generation_; }

  // Scroll bar.
  void set_scroll_range(int minimum, int maximum, bool redraw = true);
  int scroll_min() const { return scroll_min_; }
  int scroll_max() const { return scroll_max_; }
  int scroll_pos() const { return scroll_pos_; }
  // Clamped to the range; returns the previous position.
  int set_scroll_pos(int position, bool redraw = true);

  // Owner-painted swatch: the colour word it is filled with (negative:
  // the button face), none when never painted.
  std::optional<int32_t> fill() const { return fill_; }
  void set_fill(int32_t colour_word);
  // Owner-painted picture: the control is filled with the button face and
  // the rectangles are painted over it in order (a preview bar). An empty
  // list shows the control as it is.
  const std::vector<PaintRect>& picture() const { return picture_; }
  void set_picture(std::vector<PaintRect> rects);
  // List box rows painted in a colour (a colour list): the colour word of
  // row `index` (negative: the window colour), none when the row is plain.
  std::optional<int32_t> item_fill(int index) const;
  int set_item_fill(int index, int32_t colour_word);

  // Drawing control: the figures painted in order over the dialog
  // background.
  const std::vector<DrawFigure>& figures() const { return figures_; }
  void set_figures(std::vector<DrawFigure> figures);

  // Image control: the pixels shown in the control's place, as large as
  // the control (made white at the first use or when the control's size
  // changed). The program writes them and calls image_changed to show
  // them.
  ImageCanvas& image();
  const ImageCanvas* image_if_any() const { return image_.get(); }
  void image_changed() { changed(); }

  // Progress control.
  long progress_total() const { return progress_total_; }
  long progress_current() const { return progress_current_; }
  // The count as the control shows it (format applied).
  std::string progress_text() const;
  int progress_updates() const { return progress_updates_; }

  // Custom-control messages (list control, progress control, and the
  // list-resource messages for list boxes and combos). Unknown: -1.
  long send_message(unsigned message, uintptr_t wparam, LParam lparam = {});

  // --- user operations (notify the dialog) ---
  // A click takes the focus first (not Cancel's) and does nothing when the
  // control losing the focus refuses its value.
  void user_click();
  void user_type(std::string text);     // replaces the edit text
  void user_select(int index);          // list box / combo choice
  void user_double_click(int index);
  // The user selects exactly `rows` of a list box with multiple selection
  // (the caret goes to the first); SelChange when that changed anything.
  void user_select_items(const std::vector<int>& rows);
  void user_scroll(int code, int position);
  void user_focus();                    // the user moved the focus here

  // Bitmap buttons: image names for the up, down, focused and disabled
  // states (the caption followed by U, D, F, X).
  std::vector<std::string> bitmap_names() const;

 private:
  void changed();
  void notify(Notify code);

  struct Item {
    std::string text;
    intptr_t data = 0;
    std::optional<int32_t> fill;
    bool selected = false;
  };

  Dialog* owner_;
  res::DialogControl def_;
  ControlKind kind_;
  Rect rect_;
  std::string text_;
  bool enabled_ = true;
  bool visible_ = true;
  int check_ = 0;
  std::vector<Item> items_;
  int selection_ = -1;
  int top_index_ = 0;
  uint64_t items_generation_ = 0;
  int scroll_min_ = 0, scroll_max_ = 100, scroll_pos_ = 0;
  std::optional<int32_t> fill_;
  std::vector<PaintRect> picture_;
  std::vector<DrawFigure> figures_;
  std::unique_ptr<ImageCanvas> image_;
  long progress_total_ = 0, progress_current_ = 0;
  std::string progress_format_ = "%d";
  int progress_updates_ = 0;
};

// Mnemonics in captions: '&' marks the next character as the letter that
// Alt reaches the control by; "&&" is a literal '&'. The letter (upper
// case for letters), or 0 when the caption marks none.
char mnemonic_of(std::string_view caption);
// The caption as shown: marks taken out, "&&" turned into '&'.
std::string without_mnemonics(std::string_view caption);

// Applies a count format of the form "text %d text" ("%%" for a percent
// sign) safely: a format with any other conversion is refused (false).
bool format_count(const std::string& format, long value, std::string& out);

}  // namespace quandor::ui
