/*
 * Runs the platform's save dialog with an extra two-way choice: DoModal copies the constructor's
 * settings and the current choice into a request, and takes the path and choice back only when a
 * file was accepted.
 */
#include "analysis/ui/selection_export_dlg.h"

#include <utility>

#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"

namespace ui = quandor::ui;

CSelectionExportDlg::CSelectionExportDlg(std::string default_extension, std::string filter, unsigned flags,
                                         ui::Window* parent)
    : default_extension_(std::move(default_extension)), filter_(std::move(filter)), flags_(flags), parent_(parent) {}

int CSelectionExportDlg::DoModal() {
  ui::FileDialogRequest request;
  request.open = false;
  request.default_extension = default_extension_;
  request.filter = filter_;
  request.flags = flags_;
  request.parent = parent_;
  request.choices = {"Inside", "Outside"};
  request.choice = m_choice == kOutside ? kOutside : kInside;
  const ui::FileDialogResult r = ui::backend().file_dialog(request);
  // An accepted result without a path counts as Cancel; path_ and m_choice then keep their earlier
  // values.
  if (!r.accepted || r.paths.empty() || r.paths.front().empty()) return ui::kIdCancel;
  path_ = r.paths.front();
  m_choice = r.choice == kOutside ? kOutside : kInside;
  return ui::kIdOk;
}
