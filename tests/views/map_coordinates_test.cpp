// Datasets at map coordinates draw as they draw near the origin: the same
// lattice imported at the storage origin, at a UTM-like place and 1e7 ft
// out gives the same picture, pixel for pixel, in parallel and perspective
// views.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/kinds/kind_params.h"
#include "exchange/ascii_reader.h"
#include "model/placement.h"
#include "model/volume_io.h"
#include "tests/model/volume_file/volume_test_support.h"
#include "tests/views/view_fixture.h"

namespace {

// The lattice of the report: 6 x 21 x 11 nodes 1 ft apart (I along z, J
// along y, K along x) with a value that rises from a point inside it, as
// an ASCII exchange text whose nodes stand at (x0, y0, z0) ft and beyond.
std::string lattice_text(double x0, double y0, double z0) {
  std::ostringstream o;
  o.precision(17);
  o << "QUVA_ASCII\nversion 5.10\ndataset \"lattice\" \"\" VOLUME\ndimensions 11 21 6\nindex_method K J I\n"
    << "num_dpoints 11 21 6\npoints_x\n";
  for (int k = 0; k < 11; ++k) o << 100 * (x0 + k) << ' ';
  o << "\npoints_y\n";
  for (int j = 0; j < 21; ++j) o << 100 * (y0 + j) << ' ';
  o << "\npoints_z\n";
  for (int i = 0; i < 6; ++i) o << 100 * (z0 + i) << ' ';
  o << "\nattribute \"v\" \"\"\ndata_type FLOAT\ndata\n";
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 21; ++j)
      for (int k = 0; k < 11; ++k) {
        const double d = std::sqrt((k - 4.3) * (k - 4.3) + (j - 9.7) * (j - 9.7) + 4 * (i - 2.2) * (i - 2.2));
        o << d << ' ';
      }
  o << '\n';
  return o.str();
}

class MapCoordinatesPictureTest : public ViewTest {
 protected:

  // The lattice imported at (x0, y0, z0) ft through an ASCII exchange file
  // and its volume file, as the current dataset of a new workspace.
  Dataset* import_lattice(double x0, double y0, double z0) {
    int code = 0;
    VMset_workspace(nullptr, &code);
    const std::string text = scratch_.file("lattice.txt"), volume = scratch_.file("lattice.hdf");
    std::ofstream(text) << lattice_text(x0, y0, z0);
    int status = 0;
    EXPECT_EQ(AsciiImport(text.c_str(), volume.c_str(), &status), kStatusSuccess);
    EXPECT_EQ(LoadVolumeFile(volume.c_str(), &status), kStatusSuccess);
    Dataset* ds = nullptr;
    VMget_current_dataset(&ds, &code);
    return ds;
  }

  // The picture of a slice across I and an isosurface of the lattice at
  // (x0, y0, z0), seen from standard view 7 fitted to the dataset.
  Image shoot(double x0, double y0, double z0, bool perspective) {
    for (int k = 0; k < kDisplayKindCount; ++k) quandor::display::override_draw_slots(k, nullptr, nullptr);
    Dataset* ds = import_lattice(x0, y0, z0);
    if (!ds) return {};
    int status = 0;
    DisplayRecord* slice = nullptr;
    EXPECT_EQ(VMcreate_display(kDisplaySlice, ds, &slice, &status), kStatusSuccess);
    slice->mode = 0;
    VMdisplay_params<SliceParams>(slice)->axis = 2;
    VMdisplay_params<SliceParams>(slice)->index = 1;
    EXPECT_EQ(VMadd_display(ds, slice, &status), kStatusSuccess);
    DisplayRecord* iso = nullptr;
    EXPECT_EQ(VMcreate_display(kDisplayIsosurface, ds, &iso, &status), kStatusSuccess);
    iso->mode = 0;
    VMdisplay_params<IsosurfaceParams>(iso)->threshold = 3.5;
    EXPECT_EQ(VMadd_display(ds, iso, &status), kStatusSuccess);
    COglView& v = make_view();
    v.SelectStandardView(7);
    if (perspective) v.SelectStandardView(10);
    v.FitToCurrentDataset();
    v.RenderFrame();
    return image();
  }

  volume_test::ScratchDir scratch_;
};

std::size_t pixels_apart(const Image& a, const Image& b) {
  std::size_t n = 0;
  for (std::size_t p = 0; p + 3 < a.size() && p + 3 < b.size(); p += 4)
    if (std::memcmp(&a[p], &b[p], 3) != 0) ++n;
  return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) / 4;
}

TEST_F(MapCoordinatesPictureTest, TheLatticeLooksTheSameAtTheOriginAtAUtmPlaceAndAt1e7Feet) {
  for (const bool perspective : {false, true}) {
    SCOPED_TRACE(perspective ? "perspective" : "parallel");
    const Image home = shoot(0, 0, 0, perspective);
    ASSERT_FALSE(home.empty());
    std::size_t drawn = 0;
    for (std::size_t p = 0; p + 3 < home.size(); p += 4) drawn += (home[p] | home[p + 1] | home[p + 2]) != 0;
    EXPECT_GT(drawn, home.size() / 4 / 10);  // the lattice fills a good part of the view
    EXPECT_EQ(pixels_apart(home, shoot(500000, 4500000, 1000, perspective)), 0u) << "UTM-like place";
    EXPECT_EQ(pixels_apart(home, shoot(1e7, 1e7, 1000, perspective)), 0u) << "1e7 ft";
  }
}

}  // namespace
