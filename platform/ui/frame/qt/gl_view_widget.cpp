/*
 * Keeps a 3-D view's picture in the widget's frame buffer and lets it be drawn from two sides.
 * Qt's repaint runs the render function only while render_pending_ is set; operations between
 * repaints go through draw() or the Surface object, which borrow the context, draw, make the image
 * opaque and ask for a repaint that shows the result. painting_ tells Surface which side it is on,
 * so drawing code that uses it also works inside paintGL().
 */
#include "platform/ui/frame/qt/gl_view_widget.h"

#include <GL/gl.h>

#include <QOpenGLContext>
#include <algorithm>

namespace quandor::ui::qt {

namespace {

// The picture is opaque whatever alpha the drawing left (the views clear
// to a background of alpha 0): a grab of the window, as a screen region's
// snapshot or copy takes, composes the widget's image by its alpha and
// would show the window behind the view's background.
void make_view_image_opaque() {
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
  glDisable(GL_SCISSOR_TEST);
  // Only alpha is writable here, so the clear leaves the colours as drawn. glClear obeys the
  // scissor box, hence the disable above; the pushed attributes bring back the caller's mask,
  // clear colour and scissor state.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glPopAttrib();
}

}  // namespace

class GlViewWidget::Surface : public quandor::gl::ViewSurface {
 public:
  explicit Surface(GlViewWidget* w) : widget_(w) {}
  bool make_current() override {
    if (!widget_->context() || !widget_->isValid()) return false;
    if (widget_->painting_) return true;
    widget_->makeCurrent();
    return true;
  }
  void release() override {
    // Inside paintGL() the context belongs to Qt, and doneCurrent() would take it away from the
    // rest of the paint. Outside, the GL calls below need the context that a successful
    // make_current() left current.
    if (widget_->painting_) {
      glFlush();
      return;  // the paint makes the image opaque when it ends
    }
    make_view_image_opaque();
    glFlush();
    widget_->doneCurrent();
    widget_->update();
  }
  int width() const override { return static_cast<int>(widget_->width() * widget_->devicePixelRatioF()); }
  int height() const override { return static_cast<int>(widget_->height() * widget_->devicePixelRatioF()); }

 private:
  GlViewWidget* widget_;
};

quandor::gl::ViewSurface* GlViewWidget::surface() {
  if (!surface_) surface_ = std::make_unique<Surface>(this);
  return surface_.get();
}

GlViewWidget::GlViewWidget(QWidget* parent) : QOpenGLWidget(parent) {
  setFormat(view_format());
  // The frame buffer keeps what was drawn: the persistent front image.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

GlViewWidget::~GlViewWidget() = default;

QSurfaceFormat GlViewWidget::view_format() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setVersion(2, 1);
  f.setDepthBufferSize(24);
  f.setStencilBufferSize(8);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return f;
}

void GlViewWidget::render_later() {
  render_pending_ = true;
  update();
}

bool GlViewWidget::draw(const std::function<void()>& body) {
  if (!context() || !isValid()) return false;
  makeCurrent();
  const qreal ratio = devicePixelRatioF();
  glViewport(0, 0, static_cast<GLsizei>(width() * ratio), static_cast<GLsizei>(height() * ratio));
  body();
  make_view_image_opaque();
  glFlush();
  doneCurrent();
  update();
  return true;
}

void GlViewWidget::invert_rect(const Rect& r) { invert_rects({r}); }

void GlViewWidget::invert_rects(const std::vector<Rect>& rects) {
  const qreal ratio = devicePixelRatioF();
  const int w = static_cast<int>(width() * ratio), h = static_cast<int>(height() * ratio);
  std::vector<Rect> pixels;
  for (const Rect& r : rects) {
    // Edges are scaled and truncated alike, so neighbours sharing edge 11 at a ratio of 1.5 both
    // get 16 and neither overlap nor leave a gap.
    const int left = std::clamp(static_cast<int>(r.left * ratio), 0, w);
    const int right = std::clamp(static_cast<int>(r.right * ratio), 0, w);
    const int top = std::clamp(static_cast<int>(r.top * ratio), 0, h);
    const int bottom = std::clamp(static_cast<int>(r.bottom * ratio), 0, h);
    if (left < right && top < bottom) pixels.push_back({left, top, right, bottom});
  }
  if (pixels.empty()) return;
  draw([&] {
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glEnable(GL_COLOR_LOGIC_OP);
    // Inversion flips alpha too, turning 1 into 0; draw() sets it back after the body. Where
    // rectangles of one call overlap, the pixels are inverted twice and look unchanged.
    glLogicOp(GL_INVERT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Window pixels, top-left origin.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    for (const Rect& p : pixels) {
      glVertex2i(p.left, p.top);
      glVertex2i(p.right, p.top);
      glVertex2i(p.right, p.bottom);
      glVertex2i(p.left, p.bottom);
    }
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
  });
}

QImage GlViewWidget::read_pixels(const Rect& r) {
  const QImage all = grabFramebuffer();
  const QRect want = QRect(r.left, r.top, r.width(), r.height()).intersected(all.rect());
  // QImage::copy() takes a null rectangle to mean the whole image, so an empty intersection must
  // be answered here.
  return want.isEmpty() ? QImage() : all.copy(want);
}

bool GlViewWidget::has_fixed_function() const {
  const QOpenGLContext* c = context();
  if (!c) return false;
  const QSurfaceFormat f = c->format();
  // Asks the context actually obtained, not the format requested. A context without profiles, as
  // OpenGL 2.1 is, counts as having the fixed pipeline.
  return f.profile() != QSurfaceFormat::CoreProfile;
}

void GlViewWidget::initializeGL() { render_pending_ = true; }

void GlViewWidget::resizeGL(int, int) {
  // A new frame buffer: the front image is gone.
  render_pending_ = true;
}

void GlViewWidget::paintGL() {
  if (!render_pending_) return;  // the front image is shown as it is
  // Cleared before rendering, so a render_later() made by the render function itself survives for
  // the next repaint.
  render_pending_ = false;
  const qreal ratio = devicePixelRatioF();
  const int w = static_cast<int>(width() * ratio), h = static_cast<int>(height() * ratio);
  glViewport(0, 0, w, h);
  if (render_) {
    painting_ = true;
    render_(w, h);
    painting_ = false;
  } else {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  make_view_image_opaque();
}

}  // namespace quandor::ui::qt
