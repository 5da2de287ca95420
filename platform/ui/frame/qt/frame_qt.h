// The Qt 6 Widgets side of the application framework.
//
// install_frame_ui() (after the QApplication exists) installs the dialog
// backend of platform/ui/qt, the frame backend below and the status-text
// sink of the program's UI hooks: status texts go to the panes of the main
// frame's status bar 59393, message boxes are Qt's.
//
// A main frame is a QMainWindow whose central widget is a QMdiArea (child
// frames are its sub-windows, each showing its view's widget) above any
// second status bar; the menu bar and the accelerators follow the menu in
// force; each toolbar is a QToolBar whose separator slots carrying the id
// of a combo box show the QComboBox. The event loop is QApplication's;
// idle processing runs from a zero-time timer while the application wants
// it and restarts after every input event.
#pragma once

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMainWindow;
class QMdiSubWindow;
class QStatusBar;
class QToolBar;
class QWidget;

namespace quandor::ui {
class ChildFrame;
class MdiFrame;
class View;
}  // namespace quandor::ui

namespace quandor::ui::qt {

// Installs the dialog backend, the frame backend and the status sink
// (idempotent). Needs a QApplication.
void install_frame_ui();

// Makes the widget that shows a view inside its child frame's window.
// Without a factory a view shows a plain widget of the window colour.
using ViewWidgetFactory = std::function<QWidget*(View& view, QWidget* parent)>;
void set_view_widget_factory(ViewWidgetFactory factory);

// Widgets of a shown frame (null when not shown or missing).
QMainWindow* main_window_of(const MdiFrame& frame);
QMdiSubWindow* child_window_of(const ChildFrame& child);
QStatusBar* status_bar_widget(const MdiFrame& frame, int bar_id);
QLabel* status_pane_widget(const MdiFrame& frame, int bar_id, int pane);
QToolBar* toolbar_widget(const MdiFrame& frame, int bar_id);
QComboBox* toolbar_combo_widget(const MdiFrame& frame, int combo_id);
// The menu bar's action of command `id` (the first one).
QAction* menu_action(const MdiFrame& frame, int id);

}  // namespace quandor::ui::qt
