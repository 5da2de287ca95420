/*
 * Holds the process-wide choices behind the user interface: the backend, the font metrics and the
 * driver that plays the user in modal dialogs. Until a backend is installed, the headless one
 * answers, passing dialogs to the driver and file or font requests to its responders, and
 * cancelling whatever they leave open. The rest is arithmetic on dialog units and screen
 * coordinates and the splitting of file filters. message_box goes through the hooks and not
 * through the backend.
 */
#include "platform/ui/core/backend.h"

#include <algorithm>
#include <cstdlib>

#include "platform/hooks/hooks.h"
#include "platform/ui/core/dialog.h"

namespace quandor::ui {

namespace {
Backend* g_backend = nullptr;
// A static inside a function is built on first use, so code that runs during static initialisation
// elsewhere can already call this. metrics_slot works the same way.
ModalDriver& driver_slot() {
  static ModalDriver d;
  return d;
}
std::shared_ptr<const FontMetrics>& metrics_slot() {
  static std::shared_ptr<const FontMetrics> m = std::make_shared<FixedFontMetrics>();
  return m;
}
}  // namespace

const FontMetrics& font_metrics() { return *metrics_slot(); }

// Null brings back the fixed metrics. A reference from font_metrics must not be kept across this
// call, since the slot may have held the last owner of the old provider.
void set_font_metrics(std::shared_ptr<const FontMetrics> provider) {
  metrics_slot() = provider ? std::move(provider) : std::make_shared<FixedFontMetrics>();
}

namespace {
// MulDiv(v, units, divisor) rounded half away from zero.
int mul_div(int v, int units, int divisor) {
  const long long p = static_cast<long long>(v) * units;
  // Division truncates toward zero, so negative products are negated, rounded and negated back.
  // With a base unit of 6 and divisor 4, 5 units make 7.5 and become 8, and -5 units become -8.
  const long long q = p >= 0 ? (p + divisor / 2) / divisor : -((-p + divisor / 2) / divisor);
  return static_cast<int>(q);
}
}  // namespace

int dialog_x_to_pixels(int du, const FontMetrics::BaseUnits& units) { return mul_div(du, units.x, 4); }
int dialog_y_to_pixels(int du, const FontMetrics::BaseUnits& units) { return mul_div(du, units.y, 8); }

Rect dialog_rect_to_pixels(int x, int y, int cx, int cy, const FontMetrics::BaseUnits& units) {
  const int left = dialog_x_to_pixels(x, units);
  const int top = dialog_y_to_pixels(y, units);
  // The size is converted by itself, not as the difference of two edges, so equal sizes in dialog
  // units stay equal in pixels wherever the rectangle lies. With a horizontal base unit of 6, x =
  // 1 and cx = 1 give 2 and 4, whereas converting the right edge directly would give 3.
  return {left, top, left + dialog_x_to_pixels(cx, units), top + dialog_y_to_pixels(cy, units)};
}

Rect clamp_to_screen_range(const Rect& r) {
  Rect out{clamp_screen_coordinate(r.left), clamp_screen_coordinate(r.top), clamp_screen_coordinate(r.right),
           clamp_screen_coordinate(r.bottom)};
  // An inverted rectangle becomes empty here instead of keeping a negative width or height.
  out.right = std::max(out.right, out.left);
  out.bottom = std::max(out.bottom, out.top);
  return out;
}

Point clamp_origin_to_screen_range(long long x, long long y, const Rect& size) {
  const Rect r = clamp_to_screen_range(size);
  // Both spans are at most the range's width, so the upper limit is never
  // below the lower one.
  return {static_cast<int>(std::clamp<long long>(x, kScreenCoordinateMin, kScreenCoordinateMax - r.width())),
          static_cast<int>(std::clamp<long long>(y, kScreenCoordinateMin, kScreenCoordinateMax - r.height()))};
}

std::vector<std::pair<std::string, std::string>> split_file_filter(const std::string& filter) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  std::vector<std::pair<std::string, std::string>> out;
  // "Text|*.txt|All|*" gives two pairs of label and pattern. A last part without a partner is
  // dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // the "||" end
    out.emplace_back(parts[i], parts[i + 1]);
  }
  return out;
}

int HeadlessBackend::run_modal(Dialog& dialog) {
  // The driver may destroy the dialog, so the handle is taken beforehand and looked up afterwards.
  // The reference is used again only if the lookup still finds this same object.
  const uint64_t me = dialog.handle();
  if (const ModalDriver& d = modal_driver()) d(dialog);
  if (find_window(me) != &dialog) return -1;
  // A result of 0 means still open. Escape lets the dialog react as it would to a user, and
  // EndDialog forces the cancel if that did not close it.
  if (dialog.result() == 0) dialog.press_key(Key::Escape);
  if (dialog.result() == 0) dialog.EndDialog(kIdCancel);
  return dialog.result();
}

FileDialogResult HeadlessBackend::file_dialog(const FileDialogRequest& request) {
  // Recorded before the responder runs, so the request is kept whether or not one is set.
  file_requests.push_back(request);
  if (file_responder) return file_responder(request);
  FileDialogResult cancelled;
  cancelled.choice = request.choice;
  return cancelled;
}

bool HeadlessBackend::choose_font(FontChoice& choice, Window*) { return font_responder ? font_responder(choice) : false; }

HeadlessBackend& headless_backend() {
  static HeadlessBackend b;
  return b;
}

Backend& backend() { return g_backend ? *g_backend : headless_backend(); }
// The pointer is not owned: the backend must outlive its use here, and null returns to the
// headless one.
void install_backend(Backend* b) { g_backend = b; }

// Hands back the replaced driver so that the caller can restore it later.
ModalDriver set_modal_driver(ModalDriver driver) {
  ModalDriver previous = std::move(driver_slot());
  driver_slot() = std::move(driver);
  return previous;
}

const ModalDriver& modal_driver() { return driver_slot(); }

int message_box(const std::string& text, const std::string& caption, unsigned style) {
  return hooks::ui().message_box(text, caption, style);
}

}  // namespace quandor::ui
