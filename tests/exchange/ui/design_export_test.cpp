// The scene export on a headless view: what every exportable display kind
// hands the exporter and what is written of it (against a recording writer
// component), the size estimate, the export command writing a real design
// file that attaches again where it was drawn, and the export with an
// allocation or a write failing at every point.
#include <gtest/gtest.h>

#include "analysis/measure/area_kernel.h"
#include "tests/exchange/ui/design_export_fixture.h"
#include "tests/support/fail_loop.h"

namespace {

using namespace design_export;

TEST_F(DesignExportTest, EveryExportableKindWritesItsStripsAndLines) {
  auto displays = scene();
  ExportRecorded rec;
  g_exportRecorded = &rec;
  cad_writer_factory() = export_recording_factory;
  CDgnExportDlg exporter;
  for (int kind : kExportKinds) {
    exporter.m_shape[kind == 20 ? 10 : kind] = 1;
    if (CDgnExportDlg::FilledBox(kind)) exporter.m_filled[kind] = 1;
  }
  exporter.m_level = 9;
  exporter.m_capture.m_cadFile = std::make_unique<CCadFile>();
  ASSERT_EQ(exporter.m_capture.m_cadFile->Create(folder + "/x.dgn", ""), kStatusSuccess);
  ActiveCadExporter = &exporter.m_capture;
  ExportCaptureMode = 1;
  ExportDisplays(view_.get(), &exporter);
  ExportCaptureMode = 0;
  ActiveCadExporter = nullptr;
  EXPECT_EQ(exporter.m_capture.m_cadFile->Close(), kStatusSuccess);
  EXPECT_EQ(g_exportDrawn, std::vector<int>(std::begin(kExportKinds), std::end(kExportKinds)));
  std::size_t at = 0;
  for (int kind : kExportKinds) {
    const bool filled = CDgnExportDlg::FilledBox(kind) != 0;
    // Filled shapes first, then outlines, then the line string.
    for (int part = 0; part < (filled ? 2 : 1); ++part) {
      for (int k = 0; k < 3; ++k, ++at) {
        ASSERT_LT(at, rec.elements.size());
        const TranslatorElement& e = rec.elements[at];
        const auto& l = std::get<DesignPointList>(e.geometry);
        EXPECT_EQ(l.form, filled && part == 0 ? 2 : 1) << kind;
        EXPECT_EQ(l.closure, 1);
        ASSERT_EQ(l.points.size(), 4u);
        EXPECT_NEAR(l.points[0].x, kind + 0.1 * k, 1e-6) << kind;
        EXPECT_NEAR(l.points[0].z, 2.7, 1e-6);
        EXPECT_EQ(e.level, 9);
        const float c[3] = {0.1f * (k == 0 ? 0 : k + 2), 0.2f, 0.3f};
        EXPECT_EQ(e.color, PackColorWord(c)) << kind << " " << k;
      }
    }
    ASSERT_LT(at, rec.elements.size());
    EXPECT_EQ(rec.elements[at].line_string_flag, 1);
    EXPECT_NEAR(std::get<DesignPointList>(rec.elements[at].geometry).points[0].x, kind, 1e-6);
    ++at;
  }
  EXPECT_EQ(at, rec.elements.size());
}

TEST_F(DesignExportTest, LayersEditsTransparencyColoursAndExaggeration) {
  auto displays = scene();
  displays[3]->level = 2;                    // a layer the mask leaves out
  displays[4]->flags |= kDisplayHighlighted;  // under edit
  displays[2]->transparency = 0.5f;           // drawn after the opaque ones
  g_exportColors = false;
  ExportRecorded rec;
  g_exportRecorded = &rec;
  cad_writer_factory() = export_recording_factory;
  CDgnExportDlg exporter;
  for (int kind : kExportKinds) exporter.m_shape[kind == 20 ? 10 : kind] = 1;
  exporter.m_layerMask[0] = 0x0001;  // layer 1 only
  exporter.m_layerMask[1] = exporter.m_layerMask[2] = exporter.m_layerMask[3] = 0;
  exporter.m_capture.m_cadFile = std::make_unique<CCadFile>();
  z_scale = 3.0f;
  ASSERT_EQ(exporter.m_capture.m_cadFile->Create(folder + "/x.dgn", "", 1.0f), kStatusSuccess);
  z_scale = 1.0f;  // the export draws without the exaggeration
  ActiveCadExporter = &exporter.m_capture;
  ExportCaptureMode = 1;
  ExportDisplays(view_.get(), &exporter);
  ExportCaptureMode = 0;
  ActiveCadExporter = nullptr;
  std::vector<int> want = {5, 6, 7, 8, 9, 10, 11, 13, 19, 20, 2};
  EXPECT_EQ(g_exportDrawn, want);
  EXPECT_EQ(displays[3]->drawn_level, 2);  // not drawn, its layer-as-drawn still set
  ColorWord green = 0;
  PackColorWord(0.5f, 1.0f, 0.0f, &green);
  for (const TranslatorElement& e : rec.elements) {
    EXPECT_EQ(e.color, green);
    for (const DesignPoint& p : std::get<DesignPointList>(e.geometry).points) EXPECT_LE(p.z, 2.7 + 1e-6);
  }
  // The range: z carries the factor the elements are written with.
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  EXPECT_DOUBLE_EQ(rec.range.high[2], ws->world_box[5]);
  exporter.m_capture.m_cadFile->Close();
}

TEST_F(DesignExportTest, TheEstimateCountsWhatWouldBeWritten) {
  scene();
  CDgnExportDlg dlg;
  std::vector<long long> blocks;
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& e = static_cast<CDgnExportDlg&>(d);
    d.item(CDgnExportDlg::kIdcEstimate).user_click();  // no file name: only the line strips count
    blocks.push_back(e.m_lastBlocks);
    d.SetDlgItemText(CDgnExportDlg::kIdcFile, folder + "/x.dgn");
    d.item(CDgnExportDlg::kIdcEstimate).user_click();
    blocks.push_back(e.m_lastBlocks);
    EXPECT_EQ(e.m_capture.m_estimating, 0);
    EXPECT_EQ(e.m_capture.m_estimateBytes, 0);
    d.item(ui::kIdCancel).user_click();
  });
  ActiveCadExporter = &dlg.m_capture;  // as the export command sets them
  ExportCaptureMode = 1;
  dlg.DoModal();
  ExportCaptureMode = 0;
  ActiveCadExporter = nullptr;
  // 13 kinds, each a 5-vertex strip and a 3-vertex line strip with the
  // shape flag set.
  const long long lines = 13 * (12 * 3 + 32);
  const long long strips = 13 * (36 * 3 + 32);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], lines / 512 + 1);
  EXPECT_EQ(blocks[1], (15872 + lines + strips) / 512 + 1);
}

// The positions of a drawn or attached primitive, to a thousandth of a
// storage unit (the design files keep a tenth of that).
using PointsKey = std::vector<std::array<long long, 3>>;
PointsKey points_key(const std::vector<std::array<double, 3>>& points) {
  PointsKey key;
  for (const auto& p : points)
    key.push_back({std::llround(p[0] * 1000), std::llround(p[1] * 1000), std::llround(p[2] * 1000)});
  return key;
}

using Point3 = std::array<double, 3>;

// What export_draw draws for a display of `kind`, as the export writes it:
// each triangle of the strip a closed outline (and, when `filled`, a
// filled face too), the line strip a line string; the positions of each,
// where `placed` puts the drawn ones (its own dataset's coordinates).
std::multiset<PointsKey> drawn_shapes(int kind, bool filled,
                                      const std::function<Point3(const Point3&)>& placed = [](const Point3& p) {
                                        return p;
                                      }) {
  std::multiset<PointsKey> out;
  std::vector<Point3> strip;
  for (int v = 0; v < 5; ++v)
    strip.push_back(placed({static_cast<float>(kind) + 0.1f * v, static_cast<double>(v % 2), 2.7f}));
  for (int copy = 0; copy < (filled ? 2 : 1); ++copy)
    for (int k = 0; k < 3; ++k) out.insert(points_key({strip[k], strip[k + 1], strip[k + 2], strip[k]}));
  out.insert(points_key({placed({double(kind), 5, 0}), placed({kind + 1.0, 6, 0}), placed({kind + 2.0, 7, 0})}));
  return out;
}

// The elements of the attached file, each by its positions.
std::multiset<PointsKey> attached_shapes() {
  std::multiset<PointsKey> attached;
  const CadElementGroup& g = g_cadReferenceList->groups[0];
  for (int e = 0; e < g.element_count; ++e) {
    const CadReferenceElement& el = g.elements[e];
    std::vector<Point3> points;
    for (int k = 0; k < el.slot_count; ++k)
      points.push_back({el.vertices[3 * k], el.vertices[3 * k + 1], el.vertices[3 * k + 2]});
    attached.insert(points_key(points));
  }
  return attached;
}

TEST_F(DesignExportTest, AnExportedSceneAttachedAgainLandsWhereItWasDrawn) {
  scene();
  for (const char* name : {"scene.dgn", "scene.dxf"}) {
    for (const bool filled : {false, true}) {
      SCOPED_TRACE(std::string(name) + (filled ? " with filled shapes" : " with outlines"));
      const std::string target = folder + "/" + name;
      std::remove(target.c_str());
      EXPECT_EQ(export_to(target, filled ? std::vector<int>{CDgnExportDlg::kIdcAllFilledOn} : std::vector<int>{}),
                kStatusSuccess);
      EXPECT_EQ(ExportCaptureMode, 0);
      EXPECT_EQ(ActiveCadExporter, nullptr);
      ASSERT_TRUE(std::filesystem::exists(target));
      ASSERT_EQ(attach(target), kStatusSuccess);
      float box[6];
      ASSERT_EQ(GetCadReferenceExtents(box), 1);
      // The line strips reach from x = 2 to x = 22 at y 5..7; the strips
      // lie at z = 2.7.
      EXPECT_NEAR(box[0], 2, 1e-3);
      EXPECT_NEAR(box[3], 22, 1e-3);
      EXPECT_NEAR(box[4], 7, 1e-3);
      // Every triangle and line strip drawn comes back where it was drawn,
      // and nothing else does.
      std::multiset<PointsKey> expected;
      for (int kind : kExportKinds) expected.merge(drawn_shapes(kind, filled && CDgnExportDlg::FilledBox(kind)));
      EXPECT_EQ(attached_shapes(), expected);
    }
  }
}

// A dataset moved, rotated or scaled with the transform tools is drawn
// where its transform puts it (the vertical exaggeration applied first, as
// the views apply it): exported and attached again, every triangle and
// line strip comes back there, in DGN files and drawings alike. The
// dataset's box is -1..1 on every axis, so its centre, about which the
// tools turn and scale, is the origin.
TEST_F(DesignExportTest, AMovedRotatedOrScaledDatasetIsExportedWhereItIsDrawn) {
  struct Case {
    const char* what;
    std::function<void(Dataset*)> transform;
    float exaggeration;  // kept in the export
    std::function<Point3(const Point3&)> drawn;
  };
  const auto move = [](Dataset* ds) {
    MoveSession s;
    ASSERT_TRUE(TakeTransformDataset(s, ds, CMoveUndoRecord{}));
    ApplyMove(s, {100, 0, 50});
  };
  const Case cases[] = {
      {"moved by 100 along x and 50 up", move, 1.0f,
       [](const Point3& p) { return Point3{p[0] + 100, p[1], p[2] + 50}; }},
      {"moved, the exaggeration 2 kept", move, 2.0f,
       [](const Point3& p) { return Point3{p[0] + 100, p[1], 2 * p[2] + 50}; }},
      {"turned 90 degrees about z",
       [](Dataset* ds) {
         RotateSession s;
         ASSERT_TRUE(TakeTransformDataset(s, ds, CRotateUndoRecord{}));
         CRotateUndoRecord turn;
         turn.angle[2] = 90;
         turn.axis = 2;
         ApplyRotate(s, turn, 1.0f);
       },
       1.0f, [](const Point3& p) { return Point3{-p[1], p[0], p[2]}; }},
      {"scaled by 200, 50 and 300 percent",
       [](Dataset* ds) {
         ScaleSession s;
         ASSERT_TRUE(TakeTransformDataset(s, ds, CScaleUndoRecord{}));
         ApplyScale(s, {200, 50, 300}, 1.0f);
       },
       1.0f, [](const Point3& p) { return Point3{2 * p[0], 0.5 * p[1], 3 * p[2]}; }},
  };
  for (const Case& c : cases) {
    scene();
    Workspace* ws = nullptr;
    int code = 0;
    VMget_workspace(&ws, &code);
    c.transform(ws->datasets);
    for (const char* name : {"moved.dgn", "moved.dxf"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      const std::string target = folder + "/" + name;
      std::remove(target.c_str());
      z_scale = c.exaggeration;
      std::vector<int> buttons = {CDgnExportDlg::kIdcAllFilledOn};
      if (c.exaggeration != 1.0f) buttons.push_back(CDgnExportDlg::kIdcKeepExaggeration);
      EXPECT_EQ(export_to(target, buttons), kStatusSuccess);
      z_scale = 1.0f;
      ASSERT_EQ(attach(target), kStatusSuccess);
      std::multiset<PointsKey> expected;
      for (int kind : kExportKinds) expected.merge(drawn_shapes(kind, CDgnExportDlg::FilledBox(kind), c.drawn));
      EXPECT_EQ(attached_shapes(), expected);
    }
  }
}

// A user's walk: a dataset with a slice and a cut-away moved 100 along X
// and 50 up, and a dataset resampled from it after the move, drawn by the
// display kinds themselves. Exported with filled shapes and attached again,
// the drawing lies where the datasets are drawn and fills their box: near
// the origin, and at map coordinates (a UTM-like place, in metres), where
// the drawing holds every place to a millionth of the datasets' size and
// the DGN file, which keeps integer units of resolution (a tenth of a
// millimetre here) within 2^31 of its global origin, takes the scene's
// centre as its origin and holds every place to half a unit of resolution.
TEST_F(DesignExportTest, AMovedDatasetAndOneResampledFromItAttachWhereTheyAreDrawn) {
  struct Case {
    std::array<double, 3> at;
    double dgn_tolerance, dxf_tolerance;
  } const cases[] = {{{0, 0, 0}, 1e-3, 1e-3}, {{500000.04, 4500000.04, 1000}, 0.5e-4 + 1e-9, 1e-6 * 20}};
  for (const Case& c : cases) {
    const std::array<double, 6> box = moved_scene(c.at);
    for (const char* name : {"walk.dgn", "walk.dxf"}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(c.at[0]));
      const double tolerance = std::string(name).find(".dgn") != std::string::npos ? c.dgn_tolerance : c.dxf_tolerance;
      const std::string target = folder + "/" + name;
      std::remove(target.c_str());
      ASSERT_EQ(export_to(target, {CDgnExportDlg::kIdcAllFilledOn}), kStatusSuccess);
      ASSERT_EQ(attach(target), kStatusSuccess);
      double extents[6];
      ASSERT_EQ(GetCadReferenceExtents(extents), 1);
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(extents[a], box[2 * a], tolerance) << a;
        EXPECT_NEAR(extents[a + 3], box[2 * a + 1], tolerance) << a;
      }
      const CadElementGroup& g = g_cadReferenceList->groups[0];
      EXPECT_GT(g.element_count, 100);
      int outside = 0;
      for (int e = 0; e < g.element_count; ++e) {
        const CadReferenceElement& el = g.elements[e];
        for (int k = 0; k < el.slot_count; ++k)
          for (int a = 0; a < 3; ++a) {
            const double v = el.vertices[3 * k + a];
            outside += v < box[2 * a] - tolerance || v > box[2 * a + 1] + tolerance;
          }
      }
      EXPECT_EQ(outside, 0);
    }
  }
}

// Faces of an attached export: the triangles among its elements (four
// slots, the last the first again) with their areas.
std::vector<double> attached_triangle_areas() {
  std::vector<double> areas;
  const CadElementGroup& g = g_cadReferenceList->groups[0];
  for (int e = 0; e < g.element_count; ++e) {
    const CadReferenceElement& el = g.elements[e];
    if (el.slot_count != 4) continue;
    const double* v = el.vertices.data();
    const double a[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
    const double b[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
    areas.push_back(0.5 * std::hypot(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]));
  }
  return areas;
}

TEST_F(DesignExportTest, AnIsosurfaceThroughLatticeNodesIsExportedWithoutFacesOfNoArea) {
  // x + y + z = 6 on a lattice of whole numbers: the surface passes
  // through nodes, where several of its cut points fall together.
  make_workspace();
  const float box[6] = {0, 6, 0, 6, 0, 6};
  Dataset* ds = make_grid_dataset("plane", make_grid(7, 7, 7, box), 1,
                                  [](double x, double y, double z) { return x + y + z; });
  DisplayRecord* iso = nullptr;
  int st = 0;
  ASSERT_EQ(VMcreate_display(kDisplayIsosurface, ds, &iso, &st), kStatusSuccess);
  auto* p = VMdisplay_params<IsosurfaceParams>(iso);
  p->iso_field = ds->fields[0];
  p->threshold = 6.0;
  iso->level = 1;
  ASSERT_EQ(VMadd_display(ds, iso, &st), kStatusSuccess);
  quandor::display::override_draw_slots(kDisplayIsosurface, nullptr, nullptr);  // the real drawing
  double measured = 0, weighted = 0;
  ComputeIsosurfaceArea(0, reinterpret_cast<StructuredGrid*>(ds->grid), p->iso_field, nullptr, p->block,
                        p->threshold, 1, 1, &measured, &weighted);
  ASSERT_GT(measured, 10.0);
  for (const char* name : {"plane.dgn", "plane.dxf"}) {
    SCOPED_TRACE(name);
    const std::string target = folder + "/" + name;
    // Outlines alone: every triangle drawn, those of no area too.
    ASSERT_EQ(export_to(target), kStatusSuccess);
    ASSERT_EQ(attach(target), kStatusSuccess);
    const std::vector<double> outlines = attached_triangle_areas();
    const auto flat = std::count(outlines.begin(), outlines.end(), 0.0);
    EXPECT_GT(flat, 0);  // the drawing made triangles of no area here
    // Filled faces alone: the same triangles but those, and the same area
    // as the measurement of the isosurface.
    std::remove(target.c_str());
    ASSERT_EQ(export_to(target, {CDgnExportDlg::kIdcAllShapesOff, CDgnExportDlg::kIdcAllFilledOn}), kStatusSuccess);
    ASSERT_EQ(attach(target), kStatusSuccess);
    const std::vector<double> faces = attached_triangle_areas();
    EXPECT_EQ(faces.size() + static_cast<std::size_t>(flat), outlines.size());
    EXPECT_EQ(std::count(faces.begin(), faces.end(), 0.0), 0);
    double total = 0;
    for (double a : faces) total += a;
    EXPECT_NEAR(total, measured, 1e-5 * measured);
    std::remove(target.c_str());
  }
}

TEST_F(DesignExportTest, ADesignFileHoldsWorkingUnitsAndAttachesBackWhereItWasDrawn) {
  scene();
  struct UnitsBack {
    ~UnitsBack() { VMreset_working_units(); }
  } units_back;
  // A drawing holds working units and names the working unit; a DGN file
  // holds them in its master unit (metres of the default seed, a tenth of
  // a millimetre its resolution: a thirtieth of a storage unit here).
  const struct Kind {
    const char* extension;
    int file_kind;
    double feet_in_file_units;
    double tolerance;       // storage units
    double file_tolerance;  // file units
  } kinds[] = {{"dxf", kDesignKindDxf, 1.0, 1e-3, 1e-4}, {"dgn", kDesignKindDgn, 0.3048, 0.02, 2e-4}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.extension);
    VMreset_working_units();
    // Exported and attached again under the reset units (feet, 100 storage
    // units a foot) and then under feet of 100 storage units across and 50
    // up with the origin away from 0: the same place both times.
    const float origin[3] = {1000.0f, 2000.0f, 5.0f};
    float expected[6] = {0, 0, 0, 0, 0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        ASSERT_EQ(VMset_direct_working_units("ft", "ft", 100.0f, 50.0f, origin), kStatusSuccess);
      }
      const std::string target = folder + "/scene" + std::to_string(pass) + "." + kind.extension;
      ASSERT_EQ(export_to(target), kStatusSuccess) << pass;
      ASSERT_EQ(attach(target), kStatusSuccess) << pass;
      float box[6];
      ASSERT_EQ(GetCadReferenceExtents(box), 1) << pass;
      EXPECT_NEAR(box[0], 2, kind.tolerance) << pass;
      EXPECT_NEAR(box[3], 22, kind.tolerance) << pass;
      EXPECT_NEAR(box[4], 7, kind.tolerance) << pass;
      if (pass == 0)
        std::copy(box, box + 6, expected);
      else
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 2 * kind.tolerance) << i;
    }
    // The file itself: working coordinates (storage / storage units +
    // origin) in its unit, and a drawing names the working unit in its
    // header.
    const std::string written = folder + "/scene1." + kind.extension;
    const int file_kind = kind.file_kind;
    DesignReader* reader = nullptr;
    ASSERT_EQ(CreateDesignReader(file_kind, 1, &reader), kDesignCreated);
    ASSERT_EQ(reader->Open(written), 0);
    if (file_kind == kDesignKindDxf) EXPECT_EQ(reader->GetHeader()->insunits, 2);  // feet
    int count = 0;
    TranslatorElement** elements = nullptr;
    ASSERT_EQ(reader->ReadElements(kDesignSelector3d, &count, &elements), 0);
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (int i = 0; i < count; ++i) {
      std::vector<DesignPoint> points;
      if (const auto* l = std::get_if<DesignPointList>(&elements[i]->geometry)) points = l->points;
      if (const auto* c = std::get_if<DesignComplex>(&elements[i]->geometry))
        for (const TranslatorElement& part : c->components) {
          const auto& pts = std::get<DesignPointList>(part.geometry).points;
          points.insert(points.end(), pts.begin(), pts.end());
        }
      for (const DesignPoint& p : points) {
        const double v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], v[k]), high[k] = std::max(high[k], v[k]);
      }
    }
    reader->FreeElements(kDesignSelector3d, count, elements);
    reader->Release();
    ASSERT_GT(count, 0);
    const double f = kind.feet_in_file_units, e = kind.file_tolerance;
    EXPECT_NEAR(low[0], (2 / 100.0 + 1000) * f, e);
    EXPECT_NEAR(high[0], (22 / 100.0 + 1000) * f, e);
    EXPECT_NEAR(low[1], (expected[1] / 100.0 + 2000) * f, e);
    EXPECT_NEAR(high[1], (expected[4] / 100.0 + 2000) * f, e);
    EXPECT_NEAR(low[2], (expected[2] / 50.0 + 5) * f, e);
    EXPECT_NEAR(high[2], (expected[5] / 50.0 + 5) * f, e);
  }
}

TEST_F(DesignExportTest, YesExtendsTheExistingFileAndASeedThatCannotBeReadIsRefused) {
  scene();
  auto line_strings = [&](const std::string& path) {
    EXPECT_EQ(attach(path), kStatusSuccess);
    return g_cadReferenceList->groups[0].element_count;
  };
  for (const char* name : {"twice.dgn", "twice.dxf"}) {
    const std::string target = folder + "/" + name;
    ASSERT_EQ(export_to(target), kStatusSuccess);
    const int once = line_strings(target);
    ASSERT_GT(once, 0);
    answer = hooks::kIdYes;  // extend
    ASSERT_EQ(export_to(target), kStatusSuccess);
    EXPECT_EQ(line_strings(target), 2 * once) << name;
    answer = hooks::kIdNo;  // replace
    ASSERT_EQ(export_to(target), kStatusSuccess);
    EXPECT_EQ(line_strings(target), once) << name;
  }
  // Extending a file that is not a design file: refused, left as it was.
  const std::string other = folder + "/other.dgn";
  std::ofstream(other) << "not a design file";
  answer = hooks::kIdYes;
  EXPECT_EQ(export_to(other), kStatusDesignNotStarted);
  std::ifstream in(other);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "not a design file");
  EXPECT_NE(hooks::headless().boxes.back().text.find("could not be written"), std::string::npos);
}

TEST_F(DesignExportTest, AFailedExportLeavesTheTargetAndNoTemporary) {
  scene();
  const std::string target = folder + "/kept.dgn";
  std::ofstream(target) << "the file that was there";
  answer = hooks::kIdNo;  // replace it
  auto run = [&] { return export_to(target) == kStatusSuccess; };
  auto check = [&](long long n, bool injected, bool ok) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kept.dgn"}) << n;
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ok) {
      EXPECT_EQ(text, "the file that was there") << n;
      EXPECT_NE(hooks::headless().boxes.back().text.find("could not be written"), std::string::npos) << n;
    }
    (void)injected;
    if (ok) std::ofstream(target) << "the file that was there";
  };
  failtest::fail_each("export, allocations", failtest::nth_alloc(), run, check);
  failtest::fail_each("export, writes", failtest::nth_io_call(quandor::sys::fail::kWrite), run, check);
}

}  // namespace
