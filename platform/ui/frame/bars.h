// Control bars of the main frame: status bars with panes and toolbars with
// command buttons and an embedded combo box. Each bar keeps its whole state
// so the frame logic and tests work without a display; the frame's peer
// shows it and is told about every change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"

namespace quandor::ui {

class MdiFrame;

// Bar style bits the program stores and reads (docking sides, visibility,
// tool tips).
enum BarStyle : uint32_t {
  kCbrsAlignLeft = 0x1000,
  kCbrsAlignTop = 0x2000,
  kCbrsAlignRight = 0x4000,
  kCbrsAlignBottom = 0x8000,
  kCbrsAlignAny = 0xF000,
  kCbrsTooltips = 0x0010,
  kCbrsFlyBy = 0x0020,
  kBarVisible = 0x10000000,  // the window's visible style bit
};

// Pane styles of a status bar.
enum PaneStyle : uint32_t {
  kSbpsNormal = 0x0000,
  kSbpsNoBorders = 0x0100,
  kSbpsPopout = 0x0200,
  kSbpsDisabled = 0x04000000,
  kSbpsStretch = 0x0800,
};

class ControlBar {
 public:
  ControlBar(MdiFrame* frame, int id) : frame_(frame), id_(id) {}
  virtual ~ControlBar() = default;
  ControlBar(const ControlBar&) = delete;
  ControlBar& operator=(const ControlBar&) = delete;

  int id() const { return id_; }
  MdiFrame* frame() const { return frame_; }
  bool visible() const { return visible_; }
  // Shows or hides the bar (the frame lays itself out again).
  void show(bool on);
  const std::string& title() const { return title_; }
  void SetWindowText(const std::string& title);

 protected:
  void changed();

 private:
  MdiFrame* frame_;
  int id_;
  bool visible_ = true;
  std::string title_;
};

class StatusBar : public ControlBar {
 public:
  struct Pane {
    int id = 0;           // 0: a separator pane that the program fills
    uint32_t style = kSbpsNormal;
    int width = -1;       // pixels; -1: as wide as its text needs
    std::string text;
    int progress_blocks = -1;  // >= 0: progress blocks drawn in the pane
  };

  using ControlBar::ControlBar;

  // One pane per id; pane 0 stretches. Returns false for an empty list.
  bool SetIndicators(const std::vector<int>& ids);
  int pane_count() const { return static_cast<int>(panes_.size()); }
  const Pane& pane(int index) const { return panes_.at(static_cast<size_t>(index)); }
  // Out-of-range indices are ignored (false).
  bool SetPaneInfo(int index, int id, uint32_t style, int width);
  bool SetPaneText(int index, const std::string& text);
  std::string GetPaneText(int index) const;
  // Blocks of the status-bar progress display: `blocks` blue blocks 10
  // pixels wide, 13 apart, from 3 pixels right of the pane's left edge;
  // -1 removes them.
  bool SetPaneProgress(int index, int blocks);
  // Paints the bar at once (the peer repaints synchronously).
  void UpdateWindow();

 private:
  std::vector<Pane> panes_;
};

// A drop-down list combo inside a toolbar. A choice by the user reaches
// the frame as a selection-change notification of the combo's id.
class ToolbarCombo {
 public:
  ToolbarCombo(MdiFrame* frame, int id, const Rect& rect, uint32_t style)
      : frame_(frame), id_(id), rect_(rect), style_(style) {}
  int id() const { return id_; }
  const Rect& rect() const { return rect_; }
  uint32_t style() const { return style_; }
  bool sorted() const { return (style_ & kCbsSort) != 0; }

  int count() const { return static_cast<int>(items_.size()); }
  // Inserts in case-insensitive order when the combo is sorted, else
  // appends; returns the index.
  int AddString(const std::string& text);
  int DeleteString(int index);  // remaining count, or -1
  void ResetContent();
  std::string GetLBText(int index) const;
  int GetCurSel() const { return selection_; }
  int SetCurSel(int index);  // -1 clears; returns -1 when out of range
  int FindStringExact(int start, const std::string& text) const;
  const std::vector<std::string>& items() const { return items_; }

  // The user picked row `index`: selection change, then close-up.
  void user_select(int index);

  static constexpr uint32_t kCbsSort = 0x0100;

 private:
  void changed();

  MdiFrame* frame_;
  int id_;
  Rect rect_;
  uint32_t style_;
  std::vector<std::string> items_;
  int selection_ = -1;
};

class ToolBar : public ControlBar {
 public:
  struct Button {
    int id = 0;           // 0: separator
    bool separator = false;
    int width = 0;        // separators: pixels
  };

  ToolBar(MdiFrame* frame, int id, uint32_t style) : ControlBar(frame, id), style_(style) {
    show((style & kBarVisible) != 0);
  }
  ~ToolBar() override;

  uint32_t style() const { return style_; }
  void set_style(uint32_t style);
  // The side the bar docks at (one of the align bits), top by default.
  uint32_t dock_side() const;
  void EnableDocking(uint32_t sides) { dock_sides_ = sides; }
  uint32_t docking_sides() const { return dock_sides_; }

  // The bitmap strip of the buttons (an image id of the language library).
  void LoadBitmap(int image_id) { bitmap_ = image_id; }
  int bitmap() const { return bitmap_; }
  // Buttons in order; 0 makes a separator. False for an empty list.
  bool SetButtons(const std::vector<int>& ids);
  const std::vector<Button>& buttons() const { return buttons_; }
  // Turns slot `index` into a separator of `width` pixels carrying `id`
  // (where an embedded control sits). False when out of range.
  bool SetButtonInfo(int index, int id, bool separator, int width);
  // The command ids of the buttons (no separators).
  std::vector<int> command_ids() const;
  void SetHeight(int pixels) { height_ = pixels; }
  int height() const { return height_; }

  // Creates the combo box inside the bar (one per id).
  ToolbarCombo& AddCombo(int id, const Rect& rect, uint32_t style);
  ToolbarCombo* combo(int id);
  const std::vector<std::unique_ptr<ToolbarCombo>>& combos() const { return combos_; }

 private:
  uint32_t style_;
  uint32_t dock_sides_ = kCbrsAlignAny;
  int bitmap_ = 0;
  int height_ = 0;
  std::vector<Button> buttons_;
  std::vector<std::unique_ptr<ToolbarCombo>> combos_;
};

}  // namespace quandor::ui
