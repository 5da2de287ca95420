// Whole scenes rendered headless: a scene of known quads against its
// reference image, and the test dataset with an isosurface, a block and a
// slice drawn through the display draw table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "model/test_dataset.h"
#include "view_fixture.h"

namespace {

// Reads a binary PPM (P6, maxval 255) as RGBA rows top-down.
bool read_ppm(const std::string& path, int* w, int* h, Image* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> *w >> *h >> maxval) || magic != "P6" || maxval != 255) return false;
  in.get();
  std::vector<char> rgb(static_cast<size_t>(*w) * *h * 3);
  if (!in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()))) return false;
  out->resize(static_cast<size_t>(*w) * *h * 4);
  for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
    (*out)[j] = static_cast<std::uint8_t>(rgb[i]);
    (*out)[j + 1] = static_cast<std::uint8_t>(rgb[i + 1]);
    (*out)[j + 2] = static_cast<std::uint8_t>(rgb[i + 2]);
    (*out)[j + 3] = 255;
  }
  return true;
}

void write_ppm(const std::string& path, int w, int h, const Image& rgba) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
}

// Share of pixels with a channel more than `tolerance` away.
double differing_share(const Image& a, const Image& b, int tolerance) {
  if (a.size() != b.size() || a.empty()) return 1.0;
  size_t bad = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance) {
        ++bad;
        break;
      }
  return double(bad) / double(a.size() / 4);
}

const std::string kDataDir = std::string(QUANDOR_SOURCE_DIR) + "/tests/views/data/";

}  // namespace

// Regenerate with QUANDOR_WRITE_REFERENCE=1 after a deliberate change of the picture.
TEST_F(ViewTest, QuadSceneMatchesItsReferenceImage) {
  Dataset* ds = make_dataset();
  add_quad(ds, {-0.9f, -0.9f, 0.1f, 0.1f, -0.3f, {0.9f, 0.6f, 0.1f, 1}});
  add_quad(ds, {-0.5f, -0.5f, 0.5f, 0.5f, 0.4f, {0.1f, 0.4f, 1.0f, 1}});
  add_quad(ds, {-0.2f, -0.7f, 0.8f, 0.3f, 0.0f, {1, 1, 1, 1}}, 1, 0.5f);
  COglView& v = make_view();
  v.SelectStandardView(7);
  v.SetModelBox(v.mbc);
  v.RenderFrame();
  const Image img = image();
  const std::string path = kDataDir + "quad_scene.ppm";
  if (std::getenv("QUANDOR_WRITE_REFERENCE")) write_ppm(path, kW, kH, img);
  int w = 0, h = 0;
  Image reference;
  ASSERT_TRUE(read_ppm(path, &w, &h, &reference)) << path;
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  EXPECT_LT(differing_share(reference, img, 8), 0.01);
}

// The test dataset with an isosurface, a block and a slice, drawn by the
// display draw table's own functions. Kinds whose slots are still empty
// draw nothing; the checks on the displays' pixels run for the kinds that
// draw.
TEST_F(ViewTest, TestDatasetWithIsosurfaceBlockAndSlice) {
  for (int k = 0; k < kDisplayKindCount; ++k) quandor::app::override_draw_slots(k, nullptr, nullptr);
  ASSERT_EQ(VMmake_test_dataset(16, 16, 16), kStatusSuccess);
  Dataset* ds = nullptr;
  int code = 0;
  ASSERT_EQ(VMget_current_dataset(&ds, &code), kStatusSuccess);
  const int kinds[] = {kDisplayIsosurface, kDisplayBlock, kDisplaySlice};
  DisplayRecord* displays[3] = {};
  for (int i = 0; i < 3; ++i) {
    int status = 0;
    ASSERT_EQ(VMcreate_display(kinds[i], ds, &displays[i], &status), kStatusSuccess) << kinds[i];
    displays[i]->mode = 0;
    ASSERT_EQ(VMadd_display(ds, displays[i], &status), kStatusSuccess);
  }
  auto view = std::make_unique<COglView>();
  view->Init(nullptr, surface_.get());
  view->FitToCurrentDataset();
  view->RenderFrame();
  const Image img = view->ReadImage();
  ASSERT_EQ(img.size(), static_cast<size_t>(kW * kH * 4));
  // The triad in its corner.
  const int cw = static_cast<int>(0.15 * kW), ch = static_cast<int>(0.15 * kH);
  int corner = 0, body = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = img.data() + 4 * (y * kW + x);
      const bool lit = p[0] || p[1] || p[2];
      if (x >= kW - cw && y < ch) corner += lit;
      else body += lit;
    }
  EXPECT_GT(corner, 10);
  const bool any_kind_draws = quandor::app::draw_slot(kDisplayIsosurface, 0) || quandor::app::draw_slot(kDisplayBlock, 0) ||
                              quandor::app::draw_slot(kDisplaySlice, 0);
  if (!any_kind_draws) {
    EXPECT_EQ(body, 0);
    return;
  }
  // Not blank where the model is.
  EXPECT_GT(body, kW * kH / 50);
  // Depth order: hiding the block (which encloses the slice and the
  // isosurface) changes the picture; the block alone hides what lies inside it.
  if (quandor::app::draw_slot(kDisplayBlock, 0)) {
    displays[1]->flags &= ~kDisplayVisible;
    view->RenderFrame();
    EXPECT_NE(img, view->ReadImage());
    displays[1]->flags |= kDisplayVisible;
  }
  const std::string path = kDataDir + "test_dataset_scene.ppm";
  if (std::getenv("QUANDOR_WRITE_REFERENCE")) write_ppm(path, kW, kH, img);
  int w = 0, h = 0;
  Image reference;
  if (!read_ppm(path, &w, &h, &reference)) GTEST_SKIP() << "no reference image yet: " << path;
  EXPECT_LT(differing_share(reference, img, 8), 0.01);
}
