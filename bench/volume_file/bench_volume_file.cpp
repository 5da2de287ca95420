// Saving and loading a 256^3 float field through the volume file, against
// plain HDF vdata writes and reads of the same array.
#include <benchmark/benchmark.h>
#include <hdf/hdf.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/field.h"
#include "model/grid.h"
#include "model/volume_io.h"
#include "model/workspace.h"

namespace {

// The cast comes first so the product is worked out in size_t: 256 * 256 * 256 is 16,777,216
// nodes, or 67,108,864 bytes of floats.
constexpr unsigned kSide = 256;
constexpr std::size_t kNodes = static_cast<std::size_t>(kSide) * kSide * kSide;

// Builds a path such as /tmp/bench_volume_file.1234.save.hdf. The process id keeps two runs at the
// same time from writing to one file, and an empty TMPDIR counts as unset.
std::string scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_volume_file." + std::to_string(::getpid()) + "." + name;
}

const std::vector<float>& values() {
  static const std::vector<float> v = [] {
    std::vector<float> out(kNodes);
    // The values repeat every 9973 nodes and run from 0 to 9972 * 0.125 = 1246.5. Each is a
    // multiple of 0.125 and so exact as a float.
    for (std::size_t i = 0; i < kNodes; ++i) out[i] = static_cast<float>(i % 9973) * 0.125f;
    return out;
  }();
  return v;
}

// The current workspace with one 256^3 dataset holding one float field.
Dataset* dataset() {
  // Built on the first call and kept until the process ends. The benchmarks call it ahead of their
  // timed loops, so this setup is not measured.
  static Dataset* ds = [] {
    Workspace* ws = nullptr;
    VMcreate_workspace(&ws, nullptr);
    VMset_workspace(ws, nullptr);
    const float box[6] = {0, 255, 0, 255, 0, 255};
    const unsigned dims[3] = {kSide, kSide, kSide};
    const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
    StructuredGrid* g = nullptr;
    VMcreate_grid(&g, box, dims, methods);
    Dataset* d = nullptr;
    VMcreate_dataset(&d, "bench", nullptr, kGridStructured, g, 10, 0);
    Field* f = nullptr;
    VMcreate_field(&f, g, 0, kNumberFloat32, 1, g->node_count);
    // Copies kNodes floats straight into the field's storage. This relies on the field having been
    // created as kNumberFloat32 with a node count that matches dims.
    std::memcpy(f->values, values().data(), kNodes * sizeof(float));
    VMset_field_name(f, "value");
    // Comes after the copy, because the values went into the array directly and the range has to
    // follow them.
    VMupdate_field_range(f);
    d->fields[0] = f;
    VMadd_coordinate_fields_at(d, 1);
    return d;
  }();
  return ds;
}

void BM_VolumeFileSave(benchmark::State& state) {
  Dataset* ds = dataset();
  const std::string path = scratch("save.hdf");
  for (auto _ : state) {
    int status = 0;
    if (WriteDatasetVolume(path.c_str(), ds, 1, 4, &status) != 28433) state.SkipWithError("save failed");
  }
  // Counts the float payload alone, 67,108,864 bytes an iteration, in all four benchmarks, so
  // their throughputs compare directly whatever else each file holds.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes * sizeof(float));
  std::remove(path.c_str());
}

void BM_VolumeFileLoad(benchmark::State& state) {
  Dataset* ds = dataset();
  const std::string path = scratch("load.hdf");
  int status = 0;
  WriteDatasetVolume(path.c_str(), ds, 1, 4, &status);
  VMset_dataset_name(ds, "bench source");  // no name clash with the loaded copies
  for (auto _ : state) {
    LoadVolumeFile(path.c_str(), &status);
    if (status != 28433) {
      state.SkipWithError("load failed");
      break;
    }
    // Clean-up stays off the clock. The load hands back only a status, so the new copy is fetched
    // as the current dataset and freed before the next iteration adds another. The test against ds
    // protects the shared source, which other benchmarks still use.
    state.PauseTiming();
    Dataset* loaded = nullptr;
    VMget_current_dataset(&loaded, nullptr);
    if (loaded && loaded != ds) VMfree_dataset(loaded);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes * sizeof(float));
  // The dataset is shared through a static, so its name is put back for whatever runs next.
  VMset_dataset_name(ds, "bench");
  std::remove(path.c_str());
}

void BM_HdfVdataWrite(benchmark::State& state) {
  const std::string path = scratch("plain_w.hdf");
  for (auto _ : state) {
    const int32 file = Hopen(path.c_str(), DFACC_CREATE, 0);
    Vstart(file);
    const int32 vs = VSattach(file, -1, "w");
    VSfdefine(vs, "VALUE", DFNT_FLOAT32, 1);
    VSsetfields(vs, "VALUE");
    const int32 n = VSwrite(vs, reinterpret_cast<const uint8*>(values().data()), static_cast<int32>(kNodes),
                            FULL_INTERLACE);
    VSsetname(vs, "value");
    VSdetach(vs);
    Vend(file);
    Hclose(file);
    // Checked only after the handles are closed, so a short write does not leave the file open.
    if (n != static_cast<int32>(kNodes)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes * sizeof(float));
  std::remove(path.c_str());
}

void BM_HdfVdataRead(benchmark::State& state) {
  const std::string path = scratch("plain_r.hdf");
  {
    // The file is written once, outside the timed loop. Its vdata name must stay "value", because
    // the loop finds it again by that name.
    const int32 file = Hopen(path.c_str(), DFACC_CREATE, 0);
    Vstart(file);
    const int32 vs = VSattach(file, -1, "w");
    VSfdefine(vs, "VALUE", DFNT_FLOAT32, 1);
    VSsetfields(vs, "VALUE");
    VSwrite(vs, reinterpret_cast<const uint8*>(values().data()), static_cast<int32>(kNodes), FULL_INTERLACE);
    VSsetname(vs, "value");
    VSdetach(vs);
    Vend(file);
    Hclose(file);
  }
  for (auto _ : state) {
    // A new array each time, as a loader has to provide.
    std::unique_ptr<float[]> out(new float[kNodes]);
    const int32 file = Hopen(path.c_str(), DFACC_READ, 0);
    Vstart(file);
    const int32 vs = VSattach(file, VSfind(file, "value"), "r");
    VSsetfields(vs, "VALUE");
    const int32 n = VSread(vs, reinterpret_cast<uint8*>(out.get()), static_cast<int32>(kNodes), FULL_INTERLACE);
    VSdetach(vs);
    Vend(file);
    Hclose(file);
    if (n != static_cast<int32>(kNodes)) state.SkipWithError("read failed");
    // Nothing else uses the array, so this keeps the compiler from treating the read data as
    // unneeded.
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes * sizeof(float));
  std::remove(path.c_str());
}

// Each volume file benchmark is registered next to its plain HDF counterpart, so the pairs stand
// together in the report.
BENCHMARK(BM_VolumeFileSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdfVdataWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeFileLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdfVdataRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
