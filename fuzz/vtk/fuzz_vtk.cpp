// The VTK XML reader on arbitrary bytes: it must read or refuse without
// crashing, overrunning or allocating beyond what the file holds. What it
// reads becomes a dataset as File > Import VTK File makes it, and that
// dataset's own file must read again with the same point count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "exchange/vtk/vtk_dataset.h"
#include "exchange/vtk/vtk_file.h"
#include "model/grid.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  VtkData d;
  const VtkStatus s = VtkReadBytes(data, size, "fuzz", d);
  if (!s.ok()) {
    // A refusal leaves nothing behind.
    if (!d.points.empty() || !d.point_data.empty() || !d.cells.offsets.empty()) __builtin_trap();
  } else {
    // What the reader gives holds what it says.
    const std::uint64_t points = d.point_count();
    for (const VtkArray& a : d.point_data)
      if (a.tuples() != points || a.values() != points * static_cast<std::uint64_t>(a.components)) __builtin_trap();
    Workspace* ws = nullptr;
    int code = 0;
    VMcreate_workspace(&ws, nullptr);
    VMset_workspace(ws, &code);
    Dataset* made = nullptr;
    if (VtkDataToDataset(d, "fuzz", "fuzz", &made).ok() && made) {
      VtkForm form;
      VtkData out;
      if (VtkFormOf(made, &form) && VtkDatasetToData(made, form, out).ok()) {
        const std::string bytes = VtkFileBytes(out);
        VtkData again;
        const VtkStatus back =
            VtkReadBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "again", again);
        if (!back.ok() || again.point_count() != static_cast<std::uint64_t>(made->grid->node_count)) __builtin_trap();
      }
    }
    VMset_workspace(nullptr, &code);
  }
  auto& hooks = quandor::hooks::headless();
  hooks.boxes.clear();
  hooks.status_history.clear();
  return 0;
}
