// The dialog list records of the language bundle (custom resources of type
// 911): arbitrary bytes as a dialog's list resource must fill its list
// controls or stop at the first broken record, never reading past the
// resource.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dialog_kit/dialog_helpers.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/geometry.h"

namespace {

constexpr int kTemplate = 700;

quandor::res::DialogControl control(int id, const char* cls, int x, int y, int cx, int cy) {
  quandor::res::DialogControl c;
  c.id = id;
  c.kind = cls;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  return c;
}

// A dialog with a list control, a list box, a combo box and a static text,
// the kinds of control list records name.
class ListDialog : public quandor::ui::Dialog {
 public:
  ListDialog() : quandor::ui::Dialog(kTemplate) {
    quandor::res::DialogTemplate t;
    t.id = kTemplate;
    t.cx = 300;
    t.cy = 200;
    t.controls = {control(30, "listctrl", 0, 0, 100, 40), control(31, "listbox", 110, 0, 60, 40),
                  control(32, "combo", 0, 50, 60, 40), control(33, "static", 80, 50, 20, 8)};
    use_template(t);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (64u << 10)) return 0;
  static bool started = [] {
    quandor::ui::set_font_metrics(std::make_shared<quandor::ui::FixedFontMetrics>(4, 8));
    quandor::ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    return true;
  }();
  (void)started;
  auto bundle = std::make_unique<quandor::res::Bundle>();
  bundle->custom_[{quandor::res::kListResourceType, kTemplate}] = std::vector<std::uint8_t>(data, data + size);
  quandor::res::set_current(std::move(bundle));
  ListDialog dialog;
  if (dialog.Create()) {
    FillDialogListsFromResource(&dialog, kTemplate);
    dialog.DestroyWindow();
  }
  quandor::res::set_current(nullptr);
  quandor::hooks::headless().boxes.clear();
  return 0;
}
