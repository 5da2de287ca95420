/*
 * Turns Qt events into calls on a Dialog and paints controls from the state they hold. Key, mouse,
 * close and paint events arrive at DialogWidget, which forwards the ones the dialog handles and
 * leaves the rest to QDialog. The drawing, image, static and progress widgets work the other way:
 * each reads its control afresh in paintEvent and keeps no copy, so a change in the control shows
 * at the next repaint. Both kinds of widget test their pointer before using it, so a null one
 * falls back to base or blank behaviour.
 */
#include "platform/ui/qt/qt_controls.h"

#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/core/canvas.h"
#include "platform/ui/core/dialog.h"

namespace quandor::ui::qt {

DialogWidget::DialogWidget(Dialog* dialog) : QDialog(nullptr), dialog_(dialog) {
  // Moves without a button pressed reach the dialog too (readouts of the
  // bar or point under the pointer).
  setMouseTracking(true);
}

// QDialog::reject() is not called, so this alone neither hides the widget nor sets a result.
void DialogWidget::reject() {
  // Escape and the close box go to the dialog object, which decides.
  if (dialog_) dialog_->OnClose();
}

// Enter and Escape return without reaching QDialog, which would otherwise click its default button
// or call reject() by itself.
void DialogWidget::keyPressEvent(QKeyEvent* event) {
  if (!dialog_) return QDialog::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      dialog_->press_key(Key::Enter);
      return;
    case Qt::Key_Escape:
      dialog_->press_key(Key::Escape);
      return;
    case Qt::Key_Delete:
      // Reaches the dialog when the focused control did not use it (a
      // button, a list-only combo box).
      dialog_->press_key(Key::Delete);
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  if (!dialog_) return QDialog::closeEvent(event);
  // Ignoring the event keeps Qt from closing the widget; whether it goes away is left to
  // OnClose().
  event->ignore();
  dialog_->OnClose();
}

// Uses buttons(), the buttons still held, not the one that caused the event. Releasing the left
// button with Shift down therefore yields kMkShift without kMkLButton.
unsigned mouse_keys(const QMouseEvent* event) {
  unsigned keys = 0;
  const Qt::MouseButtons b = event->buttons();
  if (b & Qt::LeftButton) keys |= kMkLButton;
  if (b & Qt::RightButton) keys |= kMkRButton;
  if (b & Qt::MiddleButton) keys |= kMkMButton;
  const Qt::KeyboardModifiers m = event->modifiers();
  if (m & Qt::ShiftModifier) keys |= kMkShift;
  if (m & Qt::ControlModifier) keys |= kMkControl;
  return keys;
}

void DialogWidget::mousePressEvent(QMouseEvent* event) {
  if (dialog_ && event->button() == Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    dialog_->OnMouseLButtonDown(mouse_keys(event), {p.x(), p.y()});
    return;
  }
  QDialog::mousePressEvent(event);
}

void DialogWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (dialog_ && event->button() == Qt::RightButton) {
    const QPoint p = event->position().toPoint();
    dialog_->OnRButtonUp({p.x(), p.y()});
    return;
  }
  if (dialog_ && event->button() == Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    dialog_->OnLButtonUp(mouse_keys(event), {p.x(), p.y()});
    return;
  }
  QDialog::mouseReleaseEvent(event);
}

void DialogWidget::mouseMoveEvent(QMouseEvent* event) {
  if (dialog_) {
    const QPoint p = event->position().toPoint();
    dialog_->OnMouseMove(mouse_keys(event), {p.x(), p.y()});
    return;
  }
  QDialog::mouseMoveEvent(event);
}

// Qt sends this in place of the second press, so a left double click gives the dialog one
// OnMouseLButtonDown, then OnLButtonDblClk, with an OnLButtonUp after each.
void DialogWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (dialog_ && event->button() == Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    dialog_->OnLButtonDblClk(mouse_keys(event), {p.x(), p.y()});
    return;
  }
  QDialog::mouseDoubleClickEvent(event);
}

DrawingWidget::DrawingWidget(const Control* control, QWidget* parent) : QWidget(parent), control_(control) {}

void DrawingWidget::paintEvent(QPaintEvent*) {
  if (!control_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Figures are in the dialog's client pixels.
  p.translate(-control_->rect().left, -control_->rect().top);
  // Figures are painted in list order, so later ones cover earlier ones.
  for (const DrawFigure& f : control_->figures()) {
    // A negative pen means no outline. Otherwise red is in the high byte: 0xFF0000 is red here but
    // blue in colour_of_word().
    if (f.pen < 0)
      p.setPen(Qt::NoPen);
    else
      p.setPen(QPen(QColor((f.pen >> 16) & 0xFF, (f.pen >> 8) & 0xFF, f.pen & 0xFF), 1));
    if (f.brush < 0)
      p.setBrush(Qt::NoBrush);
    else
      p.setBrush(QColor((f.brush >> 16) & 0xFF, (f.brush >> 8) & 0xFF, f.brush & 0xFF));
    // A line takes the rectangle's corners as its end points; every other kind is drawn as an
    // ellipse inside it.
    if (f.kind == DrawFigure::Line)
      p.drawLine(f.rect.left, f.rect.top, f.rect.right, f.rect.bottom);
    else
      p.drawEllipse(QRect(f.rect.left, f.rect.top, f.rect.width(), f.rect.height()));
  }
}

ImageWidget::ImageWidget(const Control* control, QWidget* parent) : QWidget(parent), control_(control) {}

void ImageWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const ImageCanvas* image = control_ ? control_->image_if_any() : nullptr;
  if (!image || image->width() == 0 || image->height() == 0) {
    p.fillRect(rect(), Qt::white);
    return;
  }
  // The pixels stay the control's: the QImage only looks at them.
  const QImage picture(reinterpret_cast<const uchar*>(image->pixels().data()), image->width(), image->height(),
                       image->width() * 4, QImage::Format_RGB32);
  // Drawn unscaled from the top left corner, while the control's pixel buffer that the QImage
  // points into is still in place.
  p.drawImage(0, 0, picture);
}

void DialogWidget::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (dialog_) dialog_->OnPaint();
}

// Red is in the low byte, so 0x0000FF gives pure red. A negative word selects the palette's button
// colour.
QColor colour_of_word(int32_t word, const QPalette& palette) {
  if (word < 0) return palette.color(QPalette::Button);
  return QColor(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
}

StaticWidget::StaticWidget(const Control* control, QWidget* parent) : QLabel(parent), control_(control) {}

// A non-empty picture wins over a fill, and a fill over the ordinary label text.
void StaticWidget::paintEvent(QPaintEvent* event) {
  if (control_ && !control_->picture().empty()) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    for (const PaintRect& r : control_->picture())
      p.fillRect(QRect(r.rect.left, r.rect.top, r.rect.width(), r.rect.height()), colour_of_word(r.colour, palette()));
    return;
  }
  if (control_ && control_->fill()) {
    QPainter p(this);
    const QColor c = colour_of_word(*control_->fill(), palette());
    // Starts at 1,1, leaving the top row and left column unfilled.
    p.fillRect(QRect(1, 1, width() - 1, height() - 1), c);
    return;
  }
  QLabel::paintEvent(event);
}

ProgressWidget::ProgressWidget(const Control* control, QWidget* parent) : QWidget(parent), control_(control) {}

void ProgressWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and height,
  // so it is shrunk to keep the right and bottom edges visible.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.setPen(palette().color(QPalette::Mid));
  p.setBrush(palette().color(QPalette::Base));
  p.drawRect(r);
  if (!control_) return;
  const long total = control_->progress_total();
  const long current = control_->progress_current();
  // A total of zero or less counts as no progress, which also avoids dividing by zero.
  double fraction = total > 0 ? static_cast<double>(current) / static_cast<double>(total) : 0.0;
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  // For a widget 102 pixels wide, r is 101 wide and half progress fills 50 of the 100 columns
  // between the borders.
  const int w = static_cast<int>((r.width() - 1) * fraction);
  if (w > 0) p.fillRect(QRect(r.left() + 1, r.top() + 1, w, r.height() - 1), palette().color(QPalette::Highlight));
  p.setPen(palette().color(QPalette::Text));
  p.drawText(r, Qt::AlignCenter, QString::fromStdString(control_->progress_text()));
}

}  // namespace quandor::ui::qt
