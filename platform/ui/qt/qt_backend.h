// The Qt 6 Widgets backend of the window and dialog layer.
//
// install_qt_backend() (after the QApplication exists) makes dialogs show
// as real windows: each Dialog gets a QDialog whose child widgets mirror
// its controls, placed by the template's dialog units converted with the
// real dialog font. User input comes back through the controls' user_*
// operations, so dialog logic never sees Qt. The same call installs the
// font-metrics provider, the message-box hooks and the wake-up of posted
// messages.
#pragma once

#include <functional>
#include <string>

#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"

class QWidget;

namespace quandor::ui {
class Control;
class Window;
}  // namespace quandor::ui

namespace quandor::ui::qt {

// Font metrics measured with Qt's fonts.
class QtFontMetrics : public FontMetrics {
 public:
  BaseUnits base_units(const std::string& font_name, int point_size) const override;
  int text_width(const std::string& font_name, int point_size, std::string_view text) const override;
};

// Hooks that show message boxes with Qt. Status texts and the other
// requests go to settable sinks (the main frame sets them).
class QtHooks : public hooks::UiHooks {
 public:
  bool set_status_text(int pane, const std::string& text) override;
  int message_box(const std::string& text, const std::string& caption, unsigned style) override;
  void refresh_dataset_combo() override;
  void request_redraw(bool all) override;
  void set_model_box_all(const double box[6]) override;

  std::function<bool(int, const std::string&)> status_sink;
  std::function<void(const double*)> model_box_sink;
  std::function<void()> dataset_combo_sink;
  std::function<void(bool)> redraw_sink;
  // When set, answers message boxes instead of showing them (tests).
  std::function<int(const std::string&, const std::string&, unsigned)> responder;
};

class QtBackend : public Backend {
 public:
  void attach_dialog(Dialog& dialog) override;
  int run_modal(Dialog& dialog) override;
  void end_modal(Dialog& dialog, int result) override;
  void wake() override;
  FileDialogResult file_dialog(const FileDialogRequest& request) override;
  bool choose_font(FontChoice& choice, Window* parent) override;
  void process_events_while_busy(Window* responsive) override;
};

// Installs the backend, the font metrics and the hooks (idempotent).
// Needs a QApplication.
void install_qt_backend();
QtHooks& qt_hooks();

// The widget that shows a window or a control, or null.
QWidget* widget_of(const Window& window);
QWidget* widget_of(const Control& control);

// Qt's name filters for a filter of the form "Desc|*.ext|...||".
std::string qt_name_filters(const std::string& filter);

}  // namespace quandor::ui::qt
