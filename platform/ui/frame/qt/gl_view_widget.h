// The widget of a 3-D view: Qt's OpenGL widget with a compatibility-profile
// context (fixed-function pipeline, immediate mode, display lists), used
// the way the views draw:
//
//  - every drawing operation makes the context current, draws and releases
//    it again (draw()); no context stays current between operations;
//  - what is drawn lands in a persistent front image (the widget's frame
//    buffer, never cleared by the widget), so incremental drawing and
//    inverted highlights stay until drawn over, across repaints;
//  - a repaint only shows the front image; the full render function runs
//    when the image was lost (first show, resize) or render_later() asked
//    for it;
//  - marks and rubber bands invert pixels in place (invert_rect, the
//    inverting logic operation), so drawing the same mark twice erases it;
//  - read_pixels() returns any rectangle of the image (snapshots, clipboard).
#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <functional>
#include <memory>

#include "platform/gl/view_surface.h"
#include "platform/ui/core/canvas.h"
#include "platform/ui/core/geometry.h"

namespace quandor::ui::qt {

class GlViewWidget : public QOpenGLWidget, public Canvas {
 public:
  // Draws the whole view (context current, viewport set to the widget).
  using RenderFunction = std::function<void(int width, int height)>;

  explicit GlViewWidget(QWidget* parent = nullptr);
  ~GlViewWidget() override;

  // The surface format the views ask for: compatibility profile, depth 24,
  // stencil 8, double-buffered.
  static QSurfaceFormat view_format();

  void set_render_function(RenderFunction render) { render_ = std::move(render); }
  // The next repaint renders the whole view again.
  void render_later();
  // The whole view was drawn outside a repaint: no render is pending.
  void rendered_now() { render_pending_ = false; }

  // One drawing operation: current, `body`, flushed, released, shown.
  // False (and `body` not run) when the widget has no context yet.
  bool draw(const std::function<void()>& body);

  // Canvas: inverts the pixels of `r` (widget pixels, top-left origin).
  void invert_rect(const Rect& r) override;
  // All rectangles in one drawing operation.
  void invert_rects(const std::vector<Rect>& rects) override;

  // The pixels of `r` (clipped to the widget) as they are in the image.
  QImage read_pixels(const Rect& r);

  // Whether the context's profile allows the fixed-function pipeline.
  bool has_fixed_function() const;

  // The widget as a view's drawing surface: current with the widget's frame
  // buffer (the persistent front image) bound; released by flushing, leaving
  // the context and scheduling a repaint that shows the image. Inside the
  // render function (context already current) both leave the context alone.
  quandor::gl::ViewSurface* surface();

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;

 private:
  class Surface;
  RenderFunction render_;
  bool render_pending_ = true;
  bool painting_ = false;
  std::unique_ptr<quandor::gl::ViewSurface> surface_;
};

}  // namespace quandor::ui::qt
