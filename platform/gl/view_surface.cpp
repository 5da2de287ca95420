/*
 * Adapts a headless context, which the surface owns, to the surface interface; the back-buffer
 * calls keep their inherited do-nothing defaults.
 */
#include "platform/gl/view_surface.h"

#include <GL/gl.h>

#include "platform/gl/headless_context.h"

namespace quandor::gl {
namespace {

class HeadlessSurface : public ViewSurface {
 public:
  explicit HeadlessSurface(std::unique_ptr<HeadlessContext> c) : context_(std::move(c)) {}
  bool make_current() override { return context_->make_current(); }
  void release() override {
    // Must come before the release, because a GL call needs a current context.
    glFlush();
    context_->release();
  }
  int width() const override { return context_->width(); }
  int height() const override { return context_->height(); }

 private:
  std::unique_ptr<HeadlessContext> context_;
};

}  // namespace

std::unique_ptr<ViewSurface> make_headless_surface(int width, int height, std::string* error) {
  auto context = HeadlessContext::create(width, height, error);
  if (!context) return nullptr;
  // Creation leaves the context current, so it is released here and callers start with
  // make_current.
  context->release();
  return std::make_unique<HeadlessSurface>(std::move(context));
}

}  // namespace quandor::gl
