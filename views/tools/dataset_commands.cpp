#include "views/tools/dataset_commands.h"

#include <cstring>
#include <string>

#include "display/display_record.h"
#include "gridding/ui/gridding_dialogs.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "views/tools/view_dialogs.h"

namespace {

constexpr int kSuccess = 28433;
int g_lastProbeStatus = kSuccess;

Dataset* current_dataset() {
  Dataset* d = nullptr;
  VMget_current_dataset(&d, nullptr);
  return d;
}

// The modeless gridding window of the probe command owns itself.
class ProbeGriddingDlg : public CGriddingDlg {
 public:
  using CGriddingDlg::CGriddingDlg;
  void PostNcDestroy() override { delete this; }
};

int attribute_field_count(const Dataset* d) {
  int n = 0;
  for (int i = 0; i < d->nfields; ++i)
    if (d->fields[i] && !(d->fields[i]->flags & kFieldCoordinate)) ++n;
  return n;
}

// Steps shared by both transform commands; `set_matrix` fills the grid
// matrix and may refuse (then the dataset is left as it was).
template <class SetMatrix>
int transform_command(int status_text, SetMatrix set_matrix) {
  Dataset* d = current_dataset();
  if (g_viewsCreated == 0 || !d || !d->grid) return 1;
  ShowStatus(status_text, kShowStatusBar);
  float matrix[16];
  if (!set_matrix(matrix)) return 1;
  d->flags |= kDatasetDerived;
  // The matrix takes the grid's coordinates as the places they stand for
  // (its origin added); the grid keeps it relative to its origin:
  // T(-origin) matrix T(origin), in double precision, no shift of earlier
  // moves left over.
  double absolute[16], exact[16];
  for (int i = 0; i < 16; ++i) absolute[i] = matrix[i];
  VMplace_relative_matrix(d->grid->origin, absolute, exact);
  VMgrid_set_matrix(d->grid, exact);
  VMupdate_workspace_extents();
  VMupdate_dataset_transform(d);
  int st = kSuccess;
  COglViewList::RedrawChangedDisplays(&st);
  return 1;
}

}  // namespace

WorkingMatrixBuilder& WorkingMatrixSource() {
  static WorkingMatrixBuilder source = VMworking_to_storage_matrix;
  return source;
}

int OnResetDatasetTransform() {
  return transform_command(28188, [](float m[16]) {
    VMidentity_matrix(m);
    return true;
  });
}

int OnTransformFromWorkingUnits() {
  return transform_command(28202, [](float m[16]) {
    std::string design;
    GetActiveDesignFile(design);
    int code = kSuccess;
    // A failing parse leaves a half-built matrix: the transform stays.
    return WorkingMatrixSource()(m, design.c_str(), &code) == kSuccess;
  });
}

int LastProbeStatus() { return g_lastProbeStatus; }

void OnProbeDataset(int mode) {
  CProbeDlg dialog;
  Dataset* d = current_dataset();
  if (!d) {
    g_lastProbeStatus = 28106;
    return;
  }
  if (d->type != kGridStructured || !d->grid) {
    g_lastProbeStatus = 28259;
    return;
  }
  const int attributes = attribute_field_count(d);
  if (mode == 1) {
    if (attributes == 0) {
      g_lastProbeStatus = 28393;
      ShowMessage(28393, kShowMessageBox, 0, nullptr);
      ShowMessage(28108, kShowMessageBox, 0, nullptr);
      return;
    }
    auto* gridding = new ProbeGriddingDlg(d);
    if (!gridding->Create()) delete gridding;  // the window owns itself once open
    g_lastProbeStatus = kSuccess;
    return;
  }
  if (attributes == 0) {
    g_lastProbeStatus = 28393;
    ShowMessage(28393, kShowMessageBox, 0, nullptr);
    ShowMessage(28108, kShowMessageBox, 0, nullptr);
    return;
  }
  const int kinds[3] = {kDisplaySlice, kDisplayProbeLines, kDisplayBlock};
  DisplayRecord* made[3] = {nullptr, nullptr, nullptr};
  int st = kSuccess;
  for (int n = 0; n < 3; ++n) {
    VMcreate_display(kinds[n], d, &made[n], &st);
    if (!made[n]) break;
    made[n]->flags |= kDisplayHighlighted;
    made[n]->flags &= ~static_cast<std::uint32_t>(kDisplayVisible);
    made[n]->level = 255;
  }
  if (!made[0] || !made[1] || !made[2]) {
    for (DisplayRecord* r : made) VMfree_display(r);
    g_lastProbeStatus = st;
    return;
  }
  VMdisplay_params<SliceParams>(made[0])->shade_field = nullptr;
  VMdisplay_params<BlockParams>(made[2])->shade_field = nullptr;
  dialog.SetProbe(d, made[0], made[1], made[2]);
  dialog.DoModal();
  // The dialog may have replaced the displays (dataset change): release
  // the ones it holds now.
  DisplayRecord* held[3] = {dialog.slice(), dialog.probe_lines(), dialog.block()};
  for (DisplayRecord* r : held) VMremove_display(r);
  for (DisplayRecord* r : held) VMfree_display(r);
  g_lastProbeStatus = dialog.status();
  // The views are drawn again without the probe's displays: clearing them
  // alone left them blank until something else redrew them.
  COglViewList::RedrawAll();
}
