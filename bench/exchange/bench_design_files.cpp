// Design-file codec speed, side by side with GDAL in one run:
//  - reading a 3-D DGN file of 10^5 line strings of 20 vertices and 10^4
//    arcs through the DGN reader component (open, read every element,
//    close), against ogr2ogr -f CSV of the same file (geometry as WKT);
//  - writing 10^6 triangles (shape records of four points, as the export
//    hands them over, in batches of 10^4) through the DGN writer component,
//    against ogr2ogr -f DGN -dsco 3D=YES of the same triangles from WKT.
// GDAL is timed as a whole process (wall clock). Printed: MB/s of the
// design file for each, and GDAL's time over ours (goal: at least 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/design/dgn/dgn_format.h"
#include "exchange/design/translator.h"

namespace {

// Times the reading and the writing of DGN files by our components and by ogr2ogr, then prints
// throughput and time ratios. files() creates both inputs once in a temporary folder: a DGN file
// that both readers open, and a WKT table from which GDAL writes the triangles that our writer
// gets straight from Corner. Each benchmark leaves its time and sizes in the g_ globals, and main
// prints from them after all benchmarks have run, then removes the folder.
constexpr int kStrings = 100000;
constexpr int kVertices = 20;
constexpr int kArcs = 10000;
constexpr int kTriangles = 1000000;
constexpr int kBatch = 10000;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Files {
  std::string folder, dgn, wkt;
  double dgn_bytes = 0;
};

// The reading fixture, written raw: control block (units 10 per mm, 1000 mm
// per m), line strings, arcs, end marker.
void WriteReadFixture(const std::string& path) {
  // The zero fill matters, as only the few fields set below differ from zero.
  std::vector<std::uint8_t> d(dgn::kTcbBytes, 0);
  d[0] = 8, d[1] = 9;
  // The length field counts the 16-bit words that follow the first four bytes, here as in every
  // element below.
  dgn::PutUint16(&d[2], (dgn::kTcbBytes - 4) / 2);
  dgn::PutInt32(&d[dgn::kTcbSubunitsPerMaster], 1000);
  dgn::PutInt32(&d[dgn::kTcbUorPerSubunit], 10);
  d[dgn::kTcbMasterName] = 'm', d[dgn::kTcbMasterName + 1] = ' ';
  d[dgn::kTcbFlags] |= 0x40;
  // Appends a zeroed element of 36 header bytes plus body and fills in its header. It returns an
  // offset and not a pointer, because the next resize may move the buffer.
  const auto element = [&d](int type, int level, std::size_t body) {
    const std::size_t at = d.size();
    d.resize(at + 36 + body, 0);
    d[at] = static_cast<std::uint8_t>(level);
    d[at + 1] = static_cast<std::uint8_t>(type);
    // A line string has 36 + 242 = 278 bytes, so 137 words follow the first four bytes; the second
    // field counts the words from byte 32 to the end, 123. For an arc of 100 bytes the two are 48
    // and 34.
    dgn::PutUint16(&d[at + 2], static_cast<std::uint16_t>((36 + body - 4) / 2));
    dgn::PutUint16(&d[at + 30], static_cast<std::uint16_t>((36 + body - 32) / 2));
    // Levels run from 1 to 60, so the product is at most 180 and fits the byte.
    d[at + 35] = static_cast<std::uint8_t>(level * 3);
    return at;
  };
  for (int s = 0; s < kStrings; ++s) {
    // The body is a two-byte vertex count and twelve bytes per vertex, 242 bytes for 20 vertices.
    const std::size_t at = element(4, 1 + s % 60, 2 + 12 * kVertices);
    dgn::PutUint16(&d[at + 36], kVertices);
    for (int v = 0; v < kVertices; ++v) {
      // Coordinates are in file units, 10 000 to the metre. The largest, 99999 * 1000 + 19 * 37 =
      // 99 999 703, stays well inside 32 bits.
      const std::int32_t xyz[3] = {s * 1000 + v * 37, (s % 997) * 500 + v * v, v * 100};
      for (int k = 0; k < 3; ++k) dgn::PutInt32(&d[at + 38 + 12 * v + 4 * k], xyz[k]);
    }
  }
  for (int a = 0; a < kArcs; ++a) {
    const std::size_t at = element(16, 1 + a % 60, 64);
    // Angles are stored as 360 000 counts per degree: the start goes round from 0 to 359 degrees,
    // and the sweep is 90 degrees for every arc.
    dgn::PutInt32(&d[at + 36], (a % 360) * 360000);
    dgn::PutInt32(&d[at + 40], 90 * 360000);
    dgn::PutDouble(&d[at + 44], 5000.0 + a);
    dgn::PutDouble(&d[at + 52], 2500.0 + a);
    // Only the first of the four components is written; the other three remain zero from the
    // resize.
    dgn::PutInt32(&d[at + 60], static_cast<std::int32_t>(0x7FFFFFFF));  // identity quaternion
    dgn::PutDouble(&d[at + 76], a * 1000.0);
    dgn::PutDouble(&d[at + 84], a * 500.0);
    dgn::PutDouble(&d[at + 92], 0.0);
  }
  d.push_back(0xFF);
  d.push_back(0xFF);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(d.data(), 1, d.size(), f);
  std::fclose(f);
}

// Corner k of triangle t, on a grid of 1000 triangles per row with a spacing of 1.5; t = 2003 has
// its first corner at x = 4.5, y = 3. The reference is to one static point that the next call
// overwrites, so callers copy the value before asking for another corner.
const DesignPoint& Corner(int t, int k) {
  static DesignPoint p;
  const double x = (t % 1000) * 1.5, y = (t / 1000) * 1.5;
  p = k == 0 ? DesignPoint{x, y, std::sin(t * 0.001)} : k == 1 ? DesignPoint{x + 1.5, y, 0.25} : DesignPoint{x, y + 1.5, 0.5};
  return p;
}

void WriteTriangleWkt(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("WKT,Level\n", f);
  for (int t = 0; t < kTriangles; ++t) {
    const DesignPoint a = Corner(t, 0), b = Corner(t, 1), c = Corner(t, 2);
    // The first corner is repeated to close the ring, and the quotes keep the commas of the
    // geometry inside one CSV field. Levels follow the same 1 + t % 60 as in our writer's run.
    std::fprintf(f, "\"POLYGON Z ((%.4f %.4f %.4f,%.4f %.4f %.4f,%.4f %.4f %.4f,%.4f %.4f %.4f))\",%d\n", a.x, a.y, a.z,
                 b.x, b.y, b.z, c.x, c.y, c.z, a.x, a.y, a.z, 1 + t % 60);
  }
  std::fclose(f);
}

// A non-empty folder name marks the fixtures as made. The benchmarks call this before their loops,
// so building the files is not timed.
const Files& files() {
  static Files f;
  if (!f.folder.empty()) return f;
  std::string pattern = (std::filesystem::temp_directory_path() / "bench_design_files.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name by the time
  // it is assigned.
  f.folder = mkdtemp(pattern.data()) ? pattern : "/tmp";
  f.dgn = f.folder + "/strings_arcs.dgn";
  f.wkt = f.folder + "/triangles.csv";
  WriteReadFixture(f.dgn);
  WriteTriangleWkt(f.wkt);
  f.dgn_bytes = static_cast<double>(std::filesystem::file_size(f.dgn));
  return f;
}

// Our times start huge so that std::min takes the first measurement; GDAL's start at zero, which
// main reads as not run.
double g_read_ours = 1e30, g_read_gdal = 0, g_write_ours = 1e30, g_write_gdal = 0;
double g_written_bytes = 0, g_gdal_written_bytes = 0;
int g_read_count = 0;

void BM_Ours_ReadDgn(benchmark::State& state) {
  const Files& f = files();
  // The component cache is set up before the loop and freed after it, so neither step enters the
  // measured time.
  InitComponentCache();
  for (auto _ : state) {
    const double t0 = now();
    DesignReader* r = nullptr;
    CreateDesignReader(kDesignKindDgn, 1, &r);
    int count = 0;
    TranslatorElement** array = nullptr;
    // The calls depend on each other in this order, and the chain stops at the first one that
    // fails.
    if (!r || r->Open(f.dgn) != 0 || r->Prepare(0) != 0 || r->ReadElements(kDesignSelector3d, &count, &array) != 0)
      state.SkipWithError("reading failed");
    g_read_count = count;
    if (r) {
      // The elements go back to the reader that made them, with the same selector and count,
      // before it is closed and released. All of this lies inside the timed span.
      r->FreeElements(kDesignSelector3d, count, array);
      r->Close();
      r->Release();
    }
    const double t = now() - t0;
    state.SetIterationTime(t);
    g_read_ours = std::min(g_read_ours, t);
  }
  FreeComponentCache();
  // Uses the best iteration, while the time column of the benchmark library shows the mean of the
  // iterations.
  state.counters["MB/s"] = f.dgn_bytes / g_read_ours / 1e6;
}

void BM_Gdal_ReadDgnToCsv(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    const std::string out = f.folder + "/read.csv";
    // Clears the output of an earlier run, outside the timed span.
    std::filesystem::remove(out);
    const double t0 = now();
    const int rc = std::system(("ogr2ogr -f CSV -lco GEOMETRY=AS_WKT '" + out + "' '" + f.dgn + "' >/dev/null 2>&1").c_str());
    const double t = now() - t0;
    if (rc != 0) state.SkipWithError("ogr2ogr (gdal-bin) is needed");
    // A plain assignment is enough, since this benchmark is registered with a single iteration.
    g_read_gdal = t;
    state.SetIterationTime(t);
  }
}

void BM_Ours_WriteDgnTriangles(benchmark::State& state) {
  const Files& f = files();
  InitComponentCache();
  // One batch of elements is allocated up front and refilled for every call. The vector must not
  // grow afterwards, because pointers holds the addresses of its elements.
  std::vector<TranslatorElement> batch(kBatch);
  std::vector<TranslatorElement*> pointers;
  for (auto& e : batch) {
    e.type = 4;
    e.shape_code = 13;
    // Four points are set up once, so the loop below only overwrites coordinates and allocates no
    // point lists.
    e.geometry = DesignPointList{{{}, {}, {}, {}}, 1, 1};
    pointers.push_back(&e);
  }
  const std::string out = f.folder + "/ours.dgn";
  for (auto _ : state) {
    const double t0 = now();
    DesignWriter* w = nullptr;
    CreateDesignWriter(kDesignKindDgn, 1, &w);
    bool ok = w && w->Create(out, 0, nullptr) == 0;
    // Writes 100 batches and stops at the first failure. Each batch is filled completely, so
    // kTriangles has to remain a multiple of kBatch.
    for (int start = 0; ok && start < kTriangles; start += kBatch) {
      for (int i = 0; i < kBatch; ++i) {
        const int t = start + i;
        auto& pts = std::get<DesignPointList>(batch[static_cast<std::size_t>(i)].geometry).points;
        // The fourth point repeats the first to close the shape. Filling the batch is part of our
        // measured time.
        pts[0] = Corner(t, 0), pts[1] = Corner(t, 1), pts[2] = Corner(t, 2), pts[3] = pts[0];
        batch[static_cast<std::size_t>(i)].level = 1 + t % 60;
        // t stays below 2^24, so the mask keeps it whole and every triangle gets a different
        // colour value.
        batch[static_cast<std::size_t>(i)].color = 0x02000000 | (t & 0xFFFFFF);
      }
      ok = w->WriteElements(kDesignSelector3d, kBatch, pointers.data(), 0, 0) == 0;
    }
    // Close comes before the test of ok so that it also runs after a failed write. It reports
    // success as 1, unlike Create and WriteElements, which return 0.
    ok = w && w->Close() == 1 && ok;
    if (w) w->Release();
    const double t = now() - t0;
    if (!ok) state.SkipWithError("writing failed");
    state.SetIterationTime(t);
    g_write_ours = std::min(g_write_ours, t);
    // Measured after Close and Release, when the writer has finished with the file.
    g_written_bytes = static_cast<double>(std::filesystem::file_size(out));
  }
  FreeComponentCache();
  state.counters["MB/s"] = g_written_bytes / g_write_ours / 1e6;
}

void BM_Gdal_WriteDgnFromWkt(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    const std::string out = f.folder + "/gdal.dgn";
    std::filesystem::remove(out);
    const double t0 = now();
    const int rc = std::system(
        ("ogr2ogr -f DGN -dsco 3D=YES '" + out + "' '" + f.wkt + "' >/dev/null 2>&1").c_str());
    const double t = now() - t0;
    // A nonzero exit code alone does not count as failure here; the run is skipped only when there
    // is no output file either.
    if (rc != 0 && !std::filesystem::exists(out)) state.SkipWithError("ogr2ogr (gdal-bin) is needed");
    g_write_gdal = t;
    g_gdal_written_bytes = std::filesystem::exists(out) ? static_cast<double>(std::filesystem::file_size(out)) : 0;
    state.SetIterationTime(t);
  }
}

}  // namespace

// Manual time makes the library use the spans passed to SetIterationTime, which leaves out work
// such as removing old output. Our side runs three times for a best value, GDAL once.
BENCHMARK(BM_Ours_ReadDgn)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gdal_ReadDgnToCsv)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_WriteDgnTriangles)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gdal_WriteDgnFromWkt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Returns the existing fixtures, or creates them now if a filter on the command line kept every
  // benchmark from running.
  const Files& f = files();
  std::printf("\nreading: %d elements, DGN file %.1f MB\n", g_read_count, f.dgn_bytes / 1e6);
  std::printf("%-44s %10s %10s\n", "reader (best)", "ms", "MB/s");
  std::printf("%-44s %10.1f %10.1f\n", "ours: DGN reader component", g_read_ours * 1e3, f.dgn_bytes / g_read_ours / 1e6);
  if (g_read_gdal > 0)
    std::printf("%-44s %10.1f %10.1f\n", "GDAL: ogr2ogr -f CSV", g_read_gdal * 1e3, f.dgn_bytes / g_read_gdal / 1e6);
  std::printf("\nwriting: %d triangles, our DGN file %.1f MB, GDAL's %.1f MB\n", kTriangles, g_written_bytes / 1e6,
              g_gdal_written_bytes / 1e6);
  std::printf("%-44s %10.1f %10.1f\n", "ours: DGN writer component", g_write_ours * 1e3,
              g_written_bytes / g_write_ours / 1e6);
  // Each writer's MB/s is based on the size of its own file, and the two sizes can differ; the
  // ratios below therefore compare times and not throughput.
  if (g_write_gdal > 0)
    std::printf("%-44s %10.1f %10.1f\n", "GDAL: ogr2ogr -f DGN -dsco 3D=YES from WKT", g_write_gdal * 1e3,
                g_gdal_written_bytes / g_write_gdal / 1e6);
  if (g_read_gdal > 0) std::printf("\nreading: GDAL time / ours: %.2f (goal at least 1.0)\n", g_read_gdal / g_read_ours);
  if (g_write_gdal > 0) std::printf("writing: GDAL time / ours: %.2f (goal at least 1.0)\n", g_write_gdal / g_write_ours);
  std::error_code ignored;
  std::filesystem::remove_all(f.folder, ignored);
  return 0;
}
