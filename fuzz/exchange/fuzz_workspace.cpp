// The workspace reader on arbitrary text, in a temporary folder of its own
// that holds the files a workspace may name (a volume file, a point file,
// a text file, a broken point file, and a CSV, a GSLIB and two LAS files),
// so that datasets load and the display, shader, annotation, legend and
// unit readers all see what follows them. Each input must load or be refused without crashing,
// overrunning, hanging or allocating beyond what it holds; whatever it
// loaded must save again, and the saved file must load again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "exchange/workspace/workspace_file.h"
#include "exchange/workspace/workspace_text.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/redraw_suspend.h"
#include "model/volume_io.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/sys/process.h"
#include "shading/model_hooks.h"
#include "shading/shader.h"

namespace {

std::string g_folder;

void write(const std::string& name, const std::string& text) {
  std::ofstream(g_folder + "/" + name, std::ios::binary) << text;
}

// The names of the kinds as the U.S. English library gives them (used when
// the library is not beside the program).
const char* const kKindNames[21] = {"",           "Bounding box", "Isosurface",  "Slice",        "Value band",
                                    "Cut-away block", "Block",    "Boundary",    "Oblique plane", "Grid outline",
                                    "Sub-block",  "Range slice",  "Probe lines", "Envelope",      "Unused kind",
                                    "Mesh cut",   "Mesh isosurface", "Mesh outline", "Mesh section", "Mesh boundary",
                                    "Source points"};

void reset() {
  int code = 0;
  VMset_workspace(nullptr, &code);
  VMreset_working_units();
  VMunload_coordinate_system();
  z_scale = 1.0f;
  g_redrawSuspendCount = 0;
  VMws_legend() = WorkspaceLegend();
  VMws_views() = WorkspaceViews();
  SetActiveShader(nullptr);
  auto& hooks = quandor::hooks::headless();
  hooks.boxes.clear();
  hooks.status_history.clear();
}

bool set_up() {
  quandor::display::install_model_hooks();
  quandor::shading::install_model_hooks();
  std::string error;
  if (auto b = quandor::res::Bundle::load_file(quandor::sys::program_folder() + "/lang0409.qrb", error)) {
    quandor::res::set_current(std::move(b));
    VMload_display_kind_names();
  }
  if (!g_displayKindNames[1][0])
    for (int k = 1; k < kDisplayKindCount; ++k) std::snprintf(g_displayKindNames[k], kDisplayKindNameSize, "%s", kKindNames[k]);
  const char* tmp = std::getenv("TMPDIR");
  g_folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_workspace." + std::to_string(::getpid());
  std::filesystem::remove_all(g_folder);
  std::filesystem::create_directories(g_folder);
  // vol.hdf and fine.hdf: grids with the fields "value" and "depth".
  for (auto [name, dims] : {std::pair{"vol.hdf", std::array<unsigned, 3>{6, 21, 11}},
                            std::pair{"fine.hdf", std::array<unsigned, 3>{3, 4, 5}}}) {
    Workspace* ws = nullptr;
    int code = 0;
    VMcreate_workspace(&ws, nullptr);
    VMset_workspace(ws, &code);
    const float box[6] = {0, 10, 0, 20, -5, 5};
    const int methods[3] = {0, 0, 0};
    StructuredGrid* g = nullptr;
    VMcreate_grid(&g, box, dims.data(), methods);
    Dataset* ds = nullptr;
    VMcreate_dataset(&ds, "vol", "fuzz", kGridStructured, g, 11, 0);
    const char* names[2] = {"value", "depth"};
    for (int s = 0; s < 2; ++s) {
      Field* f = nullptr;
      VMcreate_field(&f, g, 0, kNumberFloat32, 1, g->node_count);
      VMset_field_name(f, names[s]);
      VMfill_field_from_function(g, f, [](double x, double y, double z) { return x + y * z; });
      VMupdate_field_range(f);
      ds->fields[s] = f;
    }
    VMadd_coordinate_fields_at(ds, 2);
    WriteDatasetVolume((g_folder + "/" + name).c_str(), ds, 1, 4, &code);
    reset();
  }
  write("wells.xyz", "* X Y Z gold copper\n1 2 3 0.5 10\n4 5 6 0.25 20\n7 8 9 1 30\n");
  write("plain.txt", "1 2 3 4\n");
  write("broken.xyz", "1 2 3 4\n5 6 seven 8\n");
  // Sample files of other programs: a CSV table, a GSLIB file, a well log
  // that says where the well is and one that does not.
  write("holes.csv", "id,north,east,elev,gold,\"cu, %\"\nDH-1,6100200.25,512000.5,-12.5,0.21,7\n"
                     "DH-2,6100201.125,512003.75,-13,,8.5\n");
  write("assays.gslib", "assays\n5\nx\ny\nz\nv\nw\n1 2 3 -99 4\n5.5 6 7 8 9\n");
  const std::string las_head =
      "~VERSION INFORMATION\n VERS. 2.0 : CWLS\n WRAP. NO : ONE LINE\n~WELL INFORMATION\n"
      " STRT.M 1670.0 : START\n STOP.M 1669.875 : STOP\n STEP.M -0.125 : STEP\n NULL. -999.25 : NULL\n";
  const std::string las_data = "~CURVE INFORMATION\n DEPT.M : DEPTH\n GR  .GAPI : GAMMA RAY\n NPHI.V/V : POROSITY\n"
                               "~A  DEPTH GR NPHI\n1670.000 45.5 0.45\n1669.875 -999.25 0.44\n";
  write("a.las", las_head + " WELL. A-1 : WELL\n XCOORD.M 512000.5 : X\n YCOORD.M 6100200.25 : Y\n EKB .M 120.5 : KB\n" +
                     las_data);
  write("b.las", las_head + " WELL. B-2 : WELL\n" + las_data);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = set_up();
  (void)ready;
  if (size > (1u << 20)) return 0;
  const std::string input = g_folder + "/input.qux", output = g_folder + "/output.qux";
  if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (written) {
      std::fflush(stdout);
      VMws_load(input.c_str());
      // Every view kept is one a view can take: a distance it can draw, a
      // window state it knows.
      for (const ViewRecord& v : VMws_views().views)
        if (quandor::exchange::workspace_text::view_record_fault(v)) __builtin_trap();
      // What loaded saves; the saved file loads to as many datasets and
      // the views it kept, none of them damaged.
      Workspace* ws = nullptr;
      int code = 0;
      if (VMget_workspace(&ws, &code) == 28433 && ws->ndatasets > 0) {
        const int datasets = ws->ndatasets;
        const std::size_t views = VMws_views().views.size();
        if (VMws_save(output.c_str()) != 28433) __builtin_trap();
        reset();
        VMws_load(output.c_str());
        if (VMget_workspace(&ws, &code) != 28433 || ws->ndatasets != datasets) __builtin_trap();
        if (VMws_views().views.size() != views || VMws_views().damaged_line != 0) __builtin_trap();
      }
    }
  }
  reset();
  std::remove(input.c_str());
  std::remove(output.c_str());
  return 0;
}
