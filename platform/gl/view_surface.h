// Where a 3-D view draws: the GL widget of its window, or a headless EGL
// context (tests, snapshots, batch rendering). A view makes the surface
// current for each drawing operation and releases it afterwards; what is
// drawn stays in the surface's persistent image until drawn over.
#pragma once

#include <memory>
#include <string>

namespace quandor::gl {

class ViewSurface {
 public:
  virtual ~ViewSurface() = default;
  // Makes the surface's context current on this thread (its colour buffer
  // bound for drawing and reading); false when it cannot.
  virtual bool make_current() = 0;
  // Flushes, leaves no context current and shows what was drawn.
  virtual void release() = 0;
  // Size of the colour buffer in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Animation draws into a back buffer that swap_buffers shows; otherwise
  // drawing lands in the persistent front image. Surfaces that always draw
  // into their persistent image ignore both.
  virtual void select_back_buffer(bool back) { (void)back; }
  virtual void swap_buffers() {}
};

// A surface over a headless context (offscreen RGBA8 colour, 24-bit depth);
// null (and `error` filled) when no context can be made.
std::unique_ptr<ViewSurface> make_headless_surface(int width, int height, std::string* error = nullptr);

}  // namespace quandor::gl
