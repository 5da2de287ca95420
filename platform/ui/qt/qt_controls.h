// Widgets of the Qt backend that the toolkit does not offer as they are:
// the dialog window that routes keys, clicks, painting and the close box to
// its Dialog object, owner-painted statics (swatches), and the progress
// control with its count text.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QWidget>

namespace quandor::ui {
class Dialog;
class Control;
}  // namespace quandor::ui

namespace quandor::ui::qt {

class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(Dialog* dialog);
  // Cut the link when the Dialog lets go of its window.
  void detach() { dialog_ = nullptr; }
  Dialog* dialog() const { return dialog_; }
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Dialog* dialog_;
};

// A drawing control: the program's figures (lines, ellipses) painted with
// QPainter in the control's place. Mouse input goes to the dialog.
class DrawingWidget : public QWidget {
 public:
  DrawingWidget(const Control* control, QWidget* parent);
  void detach() { control_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Control* control_;
};

// An image control: the control's pixels (ImageCanvas, 0xAARRGGBB) painted
// as a QImage. Mouse input goes to the dialog.
class ImageWidget : public QWidget {
 public:
  ImageWidget(const Control* control, QWidget* parent);
  void detach() { control_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Control* control_;
};

// The key flags of a mouse event (MouseKeys).
unsigned mouse_keys(const QMouseEvent* event);

// A static text, frame or swatch. A swatch (a control the program has
// filled with PaintColorSwatch) shows its colour word as a solid fill from
// (1, 1) to the far edges; a negative word shows the button face.
class StaticWidget : public QLabel {
 public:
  StaticWidget(const Control* control, QWidget* parent);
  void detach() { control_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Control* control_;
};

// The progress control: a bar of current / total with the count text.
class ProgressWidget : public QWidget {
 public:
  ProgressWidget(const Control* control, QWidget* parent);
  void detach() { control_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Control* control_;
};

// The colour a colour word paints (fixed words: bytes red, green, blue).
QColor colour_of_word(int32_t word, const QPalette& palette);

}  // namespace quandor::ui::qt
