/*
 * Draws known images with OpenGL through a HeadlessContext and checks the bytes that read_pixels
 * returns. A context is current once created, so the tests can draw at once; with two contexts, or
 * a second thread, make_current and release decide which one the GL calls reach. OpenGL counts
 * rows from the bottom while read_pixels counts them from the top, so the expected positions are
 * converted as height - 1 - y. Refused sizes and rectangles are covered as well, along with the
 * choice of another backend through the environment.
 */
#include "platform/gl/headless_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace quandor::gl {
namespace {

// A failed create is recorded here but does not stop the test, so callers assert the pointer
// before they use it.
std::unique_ptr<HeadlessContext> make(int w, int h) {
  std::string error;
  auto ctx = HeadlessContext::create(w, h, &error);
  EXPECT_NE(ctx, nullptr) << error;
  return ctx;
}

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// A failed read gives 0,0,0,0. The colours expected in these tests have alpha 255, so a failure
// cannot pass for black.
Rgba pixel(HeadlessContext& ctx, int x, int y) {
  std::vector<uint8_t> px;
  EXPECT_TRUE(ctx.read_pixels(x, y, 1, 1, px));
  if (px.size() != 4) return {0, 0, 0, 0};
  return {px[0], px[1], px[2], px[3]};
}

// GoogleTest prints a mismatch through this operator. Without the int casts the bytes would come
// out as characters.
std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
}

TEST(HeadlessContext, ClearsToAColourAndReadsItBack) {
  auto ctx = make(64, 48);
  ASSERT_TRUE(ctx);
  EXPECT_TRUE(ctx->is_current());
  EXPECT_EQ(ctx->width(), 64);
  EXPECT_EQ(ctx->height(), 48);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<uint8_t> all;
  ASSERT_TRUE(ctx->read_pixels(0, 0, 64, 48, all));
  ASSERT_EQ(all.size(), 64u * 48 * 4);
  for (size_t i = 0; i < all.size(); i += 4) {
    ASSERT_EQ(all[i], 255) << i;
    // 0.5 * 255 is 127.5, which may be stored as 127 or 128.
    ASSERT_NEAR(all[i + 1], 128, 1) << i;
    ASSERT_EQ(all[i + 2], 0) << i;
    ASSERT_EQ(all[i + 3], 255) << i;
  }
}

TEST(HeadlessContext, OffersTheFixedFunctionPipeline) {
  auto ctx = make(16, 16);
  ASSERT_TRUE(ctx);
  EXPECT_FALSE(ctx->version().empty());
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  // GL_MODELVIEW is the initial matrix mode. A core profile has no matrix mode, and the query
  // would leave an error for glGetError to find.
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A triangle through the legacy matrices: an orthographic projection of
// 0..100 x 0..100 onto a 100 x 100 buffer, and a translation on the
// modelview stack. Its corners land on (10,10), (60,10), (10,60) in OpenGL
// coordinates, that is rows 89..40 counted from the top.
TEST(HeadlessContext, DrawsAFixedFunctionTriangle) {
  auto ctx = make(100, 100);
  ASSERT_TRUE(ctx);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit equals one pixel here, so the coordinates below are pixel positions.
  glOrtho(0, 100, 0, 100, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(10, 10, 0);
  glColor3f(0, 1, 0);
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0);
  glVertex2f(50, 0);
  glVertex2f(0, 50);
  glEnd();
  glFinish();
  const Rgba green{0, 255, 0, 255};
  const Rgba black{0, 0, 0, 255};
  // Inside, near each corner (top-down y = 99 - gl y).
  EXPECT_EQ(pixel(*ctx, 12, 99 - 12), green);
  EXPECT_EQ(pixel(*ctx, 55, 99 - 12), green);
  EXPECT_EQ(pixel(*ctx, 12, 99 - 55), green);
  // The hypotenuse runs along x + y = 70 in OpenGL coordinates: (25,25) adds up to 50 and is
  // inside, (45,45) adds up to 90 and is outside.
  EXPECT_EQ(pixel(*ctx, 25, 99 - 25), green);
  // Outside: beyond the hypotenuse, left of and below the triangle.
  EXPECT_EQ(pixel(*ctx, 45, 99 - 45), black);
  EXPECT_EQ(pixel(*ctx, 5, 99 - 30), black);
  EXPECT_EQ(pixel(*ctx, 30, 99 - 5), black);
  EXPECT_EQ(pixel(*ctx, 90, 5), black);
  // A rectangle read: the top row of the buffer is empty, the row through
  // the triangle's lower part is green from x = 10 to 59.
  std::vector<uint8_t> rows;
  ASSERT_TRUE(ctx->read_pixels(0, 99 - 11, 100, 1, rows));
  for (int x = 0; x < 100; ++x) {
    // OpenGL row 11 has its pixel centres at y = 11.5, where the hypotenuse is at x = 58.5. The
    // columns next to the two edges, 9 to 10 and 58 to 60, are left unchecked, so rounding at an
    // edge does not matter.
    const bool inside = x >= 11 && x <= 57;
    const bool outside = x <= 8 || x >= 61;
    if (inside) {
      EXPECT_EQ(rows[static_cast<size_t>(x) * 4 + 1], 255) << x;
    }
    if (outside) {
      EXPECT_EQ(rows[static_cast<size_t>(x) * 4 + 1], 0) << x;
    }
  }
}

TEST(HeadlessContext, ReadsRowsTopDown) {
  auto ctx = make(8, 4);
  ASSERT_TRUE(ctx);
  GLint box[4] = {};
  // The scissor box starts at the size of the surface. The blue clear runs with the test enabled,
  // so it fills the whole buffer only if that holds.
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[2], 8);
  EXPECT_EQ(box[3], 4);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 3, 8, 1);  // the top row in OpenGL's bottom-up counting
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  std::vector<uint8_t> px;
  ASSERT_TRUE(ctx->read_pixels(2, 0, 3, 2, px));
  ASSERT_EQ(px.size(), 3u * 2 * 4);
  for (int x = 0; x < 3; ++x) {
    // The rectangle is three pixels wide, so a row takes 12 bytes and row 1 starts at byte 12.
    EXPECT_EQ(px[static_cast<size_t>(x) * 4], 255);           // row 0: red
    EXPECT_EQ(px[12 + static_cast<size_t>(x) * 4 + 2], 255);  // row 1: blue
  }
}

TEST(HeadlessContext, RectanglesOutsideTheBufferAreRefused) {
  auto ctx = make(10, 10);
  ASSERT_TRUE(ctx);
  // The 9 is a marker: a refused read must leave the vector as it was.
  std::vector<uint8_t> px = {9};
  struct Case { int x, y, w, h; };
  // Covers negative origins, empty sizes and rectangles that start inside but end outside, such as
  // 9 + 2 = 11 > 10. In the last case x + w is beyond the range of int, so a check by plain int
  // addition would overflow.
  for (const Case c : {Case{-1, 0, 1, 1}, Case{0, -1, 1, 1}, Case{0, 0, 0, 1}, Case{0, 0, 1, 0}, Case{0, 0, 11, 1},
                       Case{9, 0, 2, 1}, Case{0, 10, 1, 1}, Case{5, 5, 0x7FFFFFFF, 1}}) {
    EXPECT_FALSE(ctx->read_pixels(c.x, c.y, c.w, c.h, px)) << c.x << " " << c.y << " " << c.w << " " << c.h;
  }
  EXPECT_EQ(px, std::vector<uint8_t>{9});
  EXPECT_TRUE(ctx->read_pixels(9, 9, 1, 1, px));
}

TEST(HeadlessContext, BadSizesAreRefused) {
  // 16385 x 1 needs few pixels, so it is the width alone that is refused.
  for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-5, 5}, std::pair{16385, 1}}) {
    std::string error;
    EXPECT_EQ(HeadlessContext::create(w, h, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

TEST(HeadlessContext, TwoContextsKeepTheirOwnImages) {
  auto a = make(8, 8);
  auto b = make(8, 8);
  ASSERT_TRUE(a && b);
  // Creating b made it current, so a has to be bound again before its clear, or the red would land
  // in b.
  ASSERT_TRUE(a->make_current());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(b->make_current());
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  a->release();  // b is current, so nothing happens
  EXPECT_TRUE(b->is_current());
  b->release();
  EXPECT_FALSE(b->is_current());
  // No context is current at this point, so read_pixels has to bind its own.
  EXPECT_EQ(pixel(*a, 3, 3), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*b, 3, 3), (Rgba{0, 0, 255, 255}));
  b.reset();
  EXPECT_EQ(pixel(*a, 4, 4), (Rgba{255, 0, 0, 255}));
}

TEST(HeadlessContext, PbufferFallbackDrawsToo) {
  // Without a window system the default display needs Mesa's platform
  // named; Mesa reads this once, at its first default display.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  setenv("QUANDOR_GL_BACKEND", "pbuffer", 1);
  auto ctx = make(20, 10);
  // Unset before the assertion, which may leave the test early, so that later tests do not inherit
  // the backend.
  unsetenv("QUANDOR_GL_BACKEND");
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->kind(), "pbuffer");
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(pixel(*ctx, 19, 9), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*ctx, 0, 0), (Rgba{0, 0, 255, 255}));
}

TEST(HeadlessContext, CanMoveToAnotherThread) {
  auto ctx = make(4, 4);
  ASSERT_TRUE(ctx);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // A context can be current in one thread at a time, so it is released here before the other
  // thread binds it, and released there before that thread ends.
  ctx->release();
  // Stays 0,0,0,0 if the thread cannot bind the context, and the comparison then fails. It may be
  // read only after the join.
  Rgba seen{};
  std::thread t([&] {
    if (ctx->make_current()) {
      seen = pixel(*ctx, 1, 1);
      ctx->release();
    }
  });
  t.join();
  EXPECT_EQ(seen, (Rgba{0, 255, 0, 255}));
}

}  // namespace
}  // namespace quandor::gl
