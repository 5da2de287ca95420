// The main frame's port and the status-bar progress (see frame_port.h).
#include "app/frame_port.h"

#include <cstdio>

#include "platform/ui/frame/application.h"

namespace ui = quandor::ui;

namespace {

constexpr int kProgressStatusBar = 59393;

ui::MdiFrame* main_frame_of_port() {
  ui::Application* app = ui::Application::instance();
  return app ? app->main_frame() : nullptr;
}

ui::StatusBar* main_status_bar() {
  ui::MdiFrame* frame = main_frame_of_port();
  return frame ? frame->status_bar(kProgressStatusBar) : nullptr;
}

}  // namespace

// The cast of a null frame is null too, so callers get the same null for a missing frame and for a
// frame without the port.
FramePort* GetFramePort() { return dynamic_cast<FramePort*>(main_frame_of_port()); }

int ShowProgress(int percent) {
  ui::StatusBar* bar = main_status_bar();
  if (!bar) return 1;
  // Set on every call, because ClearProgress leaves both panes borderless with width 0.
  bar->SetPaneInfo(1, 0, ui::kSbpsNormal, 260);
  bar->SetPaneInfo(2, 0, ui::kSbpsNormal, 50);
  // Only the top is capped: 130 shows as 100% with 20 blocks. A negative percent passes through,
  // gives no positive block count, and ends in ClearProgress below, which empties the text and
  // takes back the panes' width.
  const int capped = percent > 100 ? 100 : percent;
  const int blocks = capped / 5;
  // Only at multiples of 5; in between the last blocks stay.
  if (blocks > 0 && capped % 5 == 0) bar->SetPaneProgress(1, blocks);
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", capped);
  bar->SetPaneText(2, text);
  bar->UpdateWindow();
  if (percent < 0) ClearProgress();
  return 0;
}

int ClearProgress() {
  ui::StatusBar* bar = main_status_bar();
  if (!bar) return 1;
  bar->SetPaneProgress(1, -1);
  bar->UpdateWindow();
  bar->SetPaneText(2, "");
  bar->SetPaneInfo(1, 0, ui::kSbpsNoBorders, 0);
  bar->SetPaneInfo(2, 0, ui::kSbpsNoBorders, 0);
  return 0;
}
