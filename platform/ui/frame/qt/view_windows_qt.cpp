// The windows of 3-D views over GlViewWidget, the clipboard, PDF output and
#include <cstring>
// grabs of the frame's own windows (see windowed.h).
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QApplication>
#include <map>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRubberBand>
#include <QScreen>

#include "platform/ui/frame/application.h"
#include "platform/ui/frame/document.h"
#include "platform/ui/frame/qt/frame_qt.h"
#include "platform/ui/frame/qt/gl_view_widget.h"
#include "platform/ui/frame/qt/windowed.h"
#include "platform/ui/qt/qt_backend.h"

namespace quandor::ui::qt {

namespace {

unsigned modifier_flags(Qt::KeyboardModifiers m) {
  unsigned f = 0;
  if (m & Qt::ShiftModifier) f |= kMkShift;
  if (m & Qt::ControlModifier) f |= kMkControl;
  return f;
}

unsigned button_flags(Qt::MouseButtons b) {
  unsigned f = 0;
  if (b & Qt::LeftButton) f |= kMkLButton;
  if (b & Qt::RightButton) f |= kMkRButton;
  if (b & Qt::MiddleButton) f |= kMkMButton;
  return f;
}

// buttons() holds the buttons still down after the event: a press includes its own button, a
// release no longer does.
unsigned key_flags(const QMouseEvent* e) { return button_flags(e->buttons()) | modifier_flags(e->modifiers()); }

// The view's keys; false for any other.
bool view_key(int key, ViewKey* out) {
  switch (key) {
    case Qt::Key_Left: *out = ViewKey::kLeft; return true;
    case Qt::Key_Right: *out = ViewKey::kRight; return true;
    case Qt::Key_Up: *out = ViewKey::kUp; return true;
    case Qt::Key_Down: *out = ViewKey::kDown; return true;
    // Plus and equal share a key on many keyboards, as do minus and underscore, so zooming style
    // keys work with or without Shift.
    case Qt::Key_Plus: case Qt::Key_Equal: *out = ViewKey::kPlus; return true;
    case Qt::Key_Minus: case Qt::Key_Underscore: *out = ViewKey::kMinus; return true;
    default: return false;
  }
}

MouseEvent press_event(Qt::MouseButton b) {
  if (b == Qt::RightButton) return MouseEvent::kRButtonDown;
  if (b == Qt::MiddleButton) return MouseEvent::kMButtonDown;
  return MouseEvent::kLButtonDown;
}

MouseEvent release_event(Qt::MouseButton b) {
  if (b == Qt::RightButton) return MouseEvent::kRButtonUp;
  if (b == Qt::MiddleButton) return MouseEvent::kMButtonUp;
  return MouseEvent::kLButtonUp;
}

std::vector<std::uint8_t> rgba_of(const QImage& image) {
  // Converting first fixes the byte order to R, G, B, A. Rows are then packed without padding, top
  // row first: a 3 by 2 image gives 24 bytes, its second row starting at byte 12.
  const QImage im = image.convertToFormat(QImage::Format_RGBA8888);
  std::vector<std::uint8_t> out(std::size_t(im.width()) * std::size_t(im.height()) * 4);
  for (int y = 0; y < im.height(); ++y)
    std::memcpy(&out[std::size_t(y) * std::size_t(im.width()) * 4], im.constScanLine(y), std::size_t(im.width()) * 4);
  return out;
}

QImage image_of(const std::vector<std::uint8_t>& rgba, int width, int height) {
  // Inverse of rgba_of(). The buffer must hold at least width * height * 4 bytes, since whole rows
  // are copied from it.
  QImage im(width, height, QImage::Format_RGBA8888);
  for (int y = 0; y < height; ++y)
    std::memcpy(im.scanLine(y), &rgba[std::size_t(y) * std::size_t(width) * 4], std::size_t(width) * 4);
  return im;
}

// A view's GL widget: renders through the view, forwards mouse events and
// sizes, and serves as the view's window.
class ViewGlWidget : public GlViewWidget, public ViewWindow {
 public:
  // The view hears of its window up to three times: here, while surface() still gives null; again
  // from initializeGL() once the context exists; and with null from the destructor. It must
  // therefore accept repeated calls with the same window.
  ViewGlWidget(View& view, QWidget* parent) : GlViewWidget(parent), view_(&view) {
    // Without tracking, Qt sends moves only while a button is held, and the view would miss plain
    // hovering.
    setMouseTracking(true);
    // A click or the wheel gives the view the focus, so its keys reach it.
    setFocusPolicy(Qt::WheelFocus);
    set_render_function([this](int w, int h) {
      if (view_) view_->OnRender(w, h);
    });
    view.OnViewWindow(this);
  }
  ~ViewGlWidget() override {
    // Skipped after detach_view(): a view that goes away before its widget has to detach first,
    // because view_ is a plain pointer that every handler below follows when it is not null.
    if (view_) view_->OnViewWindow(nullptr);
  }

  // Null until the widget has its context (first shown).
  quandor::gl::ViewSurface* surface() override { return isValid() ? GlViewWidget::surface() : nullptr; }
  Canvas* overlay() override { return this; }
  // Widget pixels, the unit of mouse positions and OnSize(). The surface's width and OnRender()
  // use device pixels instead, so at a ratio of 2 a width of 400 here is 800 there.
  int width() const override { return QWidget::width(); }
  int height() const override { return QWidget::height(); }
  void render_later() override { GlViewWidget::render_later(); }
  void rendered_now() override { GlViewWidget::rendered_now(); }
  bool read_image(std::vector<std::uint8_t>* rgba, int* w, int* h) override {
    // The outputs are written only on success, and the size is that of the grabbed image in device
    // pixels, which can exceed width() and height().
    if (!isValid()) return false;
    const QImage im = grabFramebuffer();
    if (im.isNull()) return false;
    *rgba = rgba_of(im);
    *w = im.width();
    *h = im.height();
    return true;
  }
  void detach_view() override { view_ = nullptr; }

 protected:
  void initializeGL() override {
    GlViewWidget::initializeGL();
    // The view takes the surface once the context exists, outside this
    // call (the context is current here).
    QMetaObject::invokeMethod(
        this,
        [this] {
          // view_ is tested when the queued call runs, since the view may have detached in
          // between. If the widget is destroyed first, Qt drops the call, as the widget is its
          // context object.
          if (view_) view_->OnViewWindow(this);
        },
        Qt::QueuedConnection);
  }
  void resizeGL(int w, int h) override {
    GlViewWidget::resizeGL(w, h);
    if (view_) view_->OnSize(QWidget::width(), QWidget::height());
  }
  // Double clicks have no handler of their own; Qt's default passes them to mousePressEvent(), so
  // the second press reaches the view as another button-down.
  void mousePressEvent(QMouseEvent* e) override { mouse(e, press_event(e->button())); }
  void mouseReleaseEvent(QMouseEvent* e) override { mouse(e, release_event(e->button())); }
  void mouseMoveEvent(QMouseEvent* e) override { mouse(e, MouseEvent::kMove); }
  void wheelEvent(QWheelEvent* e) override {
    if (!view_) return;
    const QPoint p = e->position().toPoint();
    const int delta = e->angleDelta().y();
    const unsigned flags = button_flags(e->buttons()) | modifier_flags(e->modifiers());
    // Only vertical turning counts. Qt measures it in eighths of a degree, so a common wheel notch
    // of 15 degrees arrives as 120 or -120; a purely horizontal scroll has a delta of 0 and is
    // accepted without a call.
    if (delta != 0) view_->OnWheel(delta, flags, Point{p.x(), p.y()});
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override {
    ViewKey key;
    // The order of the tests matters: key has a value only once view_key() has returned true. A
    // key the view declines goes to the base class, which lets the parent widgets have it.
    if (view_ && view_key(e->key(), &key) && view_->OnKey(key, modifier_flags(e->modifiers()))) {
      e->accept();
      return;
    }
    GlViewWidget::keyPressEvent(e);
  }

 private:
  void mouse(QMouseEvent* e, MouseEvent kind) {
    if (!view_) return;
    const QPoint p = e->position().toPoint();
    view_->OnMouse(kind, key_flags(e), Point{p.x(), p.y()});
  }
  View* view_;
};

}  // namespace

void set_view_request_sinks(std::function<void(bool)> redraw, std::function<void(const double*)> model_box) {
  qt_hooks().redraw_sink = std::move(redraw);
  qt_hooks().model_box_sink = std::move(model_box);
}

bool open_local_page(const std::string& path) {
  // Building the URL from a local path keeps characters such as # or a space as part of the file
  // name instead of URL syntax.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void install_gl_view_windows() {
  set_view_widget_factory([](View& view, QWidget* parent) -> QWidget* { return new ViewGlWidget(view, parent); });
}

bool set_clipboard_image(const std::vector<std::uint8_t>& rgba, int width, int height) {
  QClipboard* clip = QGuiApplication::clipboard();
  // Guards the row copies of image_of(). The factors are widened before multiplying, so large
  // sizes do not overflow int; surplus bytes in the buffer are ignored.
  if (!clip || width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4) return false;
  QImage im = image_of(rgba, width, height);
  // The image's size in 0.1 mm at the screen's resolution goes with it.
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    // An inch is 0.0254 m, so 96 dots per inch become 3779 dots per metre.
    im.setDotsPerMeterX(int(s->physicalDotsPerInchX() / 0.0254));
    im.setDotsPerMeterY(int(s->physicalDotsPerInchY() / 0.0254));
  }
  clip->setImage(im);
  return true;
}

bool clipboard_image(std::vector<std::uint8_t>* rgba, int* width, int* height) {
  QClipboard* clip = QGuiApplication::clipboard();
  if (!clip) return false;
  const QImage im = clip->image();
  if (im.isNull()) return false;
  *rgba = rgba_of(im);
  *width = im.width();
  *height = im.height();
  return true;
}

bool write_pdf_image(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height,
                     int scale_percent) {
  if (width <= 0 || height <= 0) return false;
  QPdfWriter pdf(QString::fromStdString(path));
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setResolution(300);
  QPainter p;
  if (!p.begin(&pdf)) return false;
  // One screen pixel maps to three printer units at 100 percent.
  const int v = 3 * (scale_percent * scale_percent / 100);
  // v grows with the square of the scale and is divided by the scale once, leaving a factor
  // proportional to it: 50 percent gives v = 75 and 1.5 units per pixel, 150 percent gives 675 and
  // 4.5. A scale of zero or less falls back to 3.
  const double factor = scale_percent > 0 ? double(v) / scale_percent : 3.0;
  p.drawImage(QRectF(0, 0, width * factor, height * factor), image_of(rgba, width, height));
  // Ending the painter completes the PDF, so its result decides the return value.
  return p.end();
}

bool grab_frame_rect(const MdiFrame& frame, const Rect& screen, std::vector<std::uint8_t>* rgba, int* width,
                     int* height) {
  QMainWindow* w = main_window_of(frame);
  if (!w || screen.width() <= 0 || screen.height() <= 0) return false;
  const QPoint origin = w->mapFromGlobal(QPoint(screen.left, screen.top));
  // The window is rendered afresh, not copied from the screen, so other programs' windows lying
  // over it do not appear. On a high-density screen the grab has more pixels than asked for;
  // scaling below brings it back to the size reported to the caller.
  const QImage im = w->grab(QRect(origin, QSize(screen.width(), screen.height()))).toImage();
  if (im.isNull()) return false;
  *rgba = rgba_of(im.scaled(screen.width(), screen.height()));
  *width = screen.width();
  *height = screen.height();
  return true;
}

namespace {

// Takes the mouse events of the whole program while a region mode is set.
class RegionFilter : public QObject {
 public:
  RegionFilter(RegionCapture capture, QObject* parent) : QObject(parent), capture_(std::move(capture)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
      return QObject::eventFilter(watched, event);
    // An application-wide filter sees a mouse event first at the native window object and then at
    // the widget. Letting the former through gives one callback per event, and active() is asked
    // each time, so the mode can change without reinstalling.
    if (!watched->isWidgetType() || !capture_.active || !capture_.active()) return QObject::eventFilter(watched, event);
    auto* e = static_cast<QMouseEvent*>(event);
    const QPoint g = e->globalPosition().toPoint();
    const Point p{g.x(), g.y()};
    // Only the left button starts and ends a region; while the mode is active, presses and
    // releases of other buttons are swallowed without a callback.
    if (t == QEvent::MouseButtonPress && e->button() == Qt::LeftButton && capture_.down) capture_.down(p);
    if (t == QEvent::MouseMove && capture_.move) capture_.move(p);
    if (t == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton && capture_.up) capture_.up(p);
    return true;  // the windows under the mouse do not see it
  }

 private:
  RegionCapture capture_;
};

QRubberBand*& band_of(QMainWindow* w) {
  static std::map<QMainWindow*, QRubberBand*> bands;
  // The first lookup creates a null entry. References into a std::map survive later insertions, so
  // a caller may hold the result and assign the new band through it.
  return bands[w];
}

}  // namespace

void install_region_capture(MdiFrame& frame, RegionCapture capture) {
  QMainWindow* w = main_window_of(frame);
  if (!w || !qApp) return;
  // The main window owns the filter, and Qt removes a filter when it is destroyed, so capture ends
  // with the frame. Another call adds a further filter instead of replacing this one. The frame
  // must already be shown, or nothing is installed.
  qApp->installEventFilter(new RegionFilter(std::move(capture), w));
}

void show_region_band(MdiFrame& frame, const Rect& screen) {
  QMainWindow* w = main_window_of(frame);
  if (!w) return;
  QRubberBand*& band = band_of(w);
  // An empty rectangle is the request to hide the band; the widget is kept for the next region.
  if (screen.width() <= 0 || screen.height() <= 0) {
    if (band) band->hide();
    return;
  }
  if (!band) {
    band = new QRubberBand(QRubberBand::Rectangle, w);
    // The band is a child of the window and dies with it. Clearing the entry keeps a later window
    // at the same address from finding the old pointer.
    QObject::connect(w, &QObject::destroyed, [w] { band_of(w) = nullptr; });
  }
  // A rubber band with a parent is placed in the parent's coordinates, so the screen position is
  // converted first.
  const QPoint topleft = w->mapFromGlobal(QPoint(screen.left, screen.top));
  band->setGeometry(QRect(topleft, QSize(screen.width(), screen.height())));
  band->show();
}

}  // namespace quandor::ui::qt
