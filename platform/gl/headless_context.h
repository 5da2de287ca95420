// Headless OpenGL contexts for tests, snapshots and batch rendering.
//
// A context uses the desktop OpenGL API in its compatibility profile (the
// fixed-function pipeline with glBegin/glEnd and the matrix stacks is
// available) and renders into an offscreen colour buffer of a given size:
// a framebuffer object with RGBA8 colour and 24-bit depth / 8-bit stencil on
// EGL's surfaceless platform (Mesa), or a pbuffer surface on the default EGL
// display where the surfaceless platform is missing. Setting the environment
// variable QUANDOR_GL_BACKEND to "pbuffer" before the first context is made
// selects the pbuffer way for the contexts made while it is set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quandor::gl {

class HeadlessContext {
 public:
  // Creates a context with a width x height colour buffer (each 1..16384).
  // Returns null and fills `error` (when given) if no context can be made.
  // The new context is current on the calling thread.
  static std::unique_ptr<HeadlessContext> create(int width, int height, std::string* error = nullptr);

  ~HeadlessContext();
  HeadlessContext(const HeadlessContext&) = delete;
  HeadlessContext& operator=(const HeadlessContext&) = delete;

  // Makes the context current on the calling thread with its buffer bound
  // for drawing and reading, and the viewport covering it.
  bool make_current();
  // Leaves no context current on the calling thread.
  void release();
  bool is_current() const;

  int width() const { return width_; }
  int height() const { return height_; }
  // "surfaceless" or "pbuffer".
  const std::string& kind() const { return kind_; }

  // Reads the rectangle x, y, w, h (y counted from the top row) as RGBA8,
  // rows top-down, tightly packed. Makes the context current. False (and
  // nothing read) when the rectangle does not lie inside the buffer.
  bool read_pixels(int x, int y, int w, int h, std::vector<uint8_t>& rgba);

  // GL_RENDERER and GL_VERSION of the context (current on this thread).
  std::string renderer() const;
  std::string version() const;

  struct Impl;

 private:
  HeadlessContext() = default;
  std::unique_ptr<Impl> impl_;
  int width_ = 0;
  int height_ = 0;
  std::string kind_;
};

}  // namespace quandor::gl
