// The display command rows (see display_commands.h).
#include "display/ui/display_commands.h"

#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "display/ui/edit_session.h"
#include "display/ui/legend.h"
#include "model/grid.h"

namespace {

using R = EnableRule;

// The new-display commands come from the kind table: each kind with a
// command id gets a row that makes a display of that kind. The handlers are
// one instantiation per kind, since a row's handler is a plain function.
template <int Kind>
void NewDisplayOfKind(CommandHost&) {
  VMnew_display(Kind);
}

template <int... Kinds>
constexpr std::array<void (*)(CommandHost&), sizeof...(Kinds)> NewDisplayHandlers(
    std::integer_sequence<int, Kinds...>) {
  return {&NewDisplayOfKind<Kinds>...};
}

constexpr auto kNewDisplayHandlers = NewDisplayHandlers(std::make_integer_sequence<int, kDisplayKindCount>{});

// The commands on displays that are not tied to a kind.
const CommandRow kDisplayCommandRows[] = {
    {32803, R::kEditDisplay, true, "edit the current display", [](CommandHost&) { VMedit_current_display(); }},
    {32804, R::kDisplay, true, "delete the current display", [](CommandHost&) { VMdelete_current_display(); }},
    {32914, R::kAnyDisplay, true, "draw filled", [](CommandHost&) { VMset_draw_mode(0); }},
    {32915, R::kAnyDisplay, true, "draw wireframe", [](CommandHost&) { VMset_draw_mode(1); }},
    {32916, R::kAnyDisplay, true, "draw sketch", [](CommandHost&) { VMset_draw_mode(2); }},
    {32827, R::kUserShader, true, "legend definition",
     [](CommandHost&) {
       int st = 0;
       OnLegend(&st);
     }},
    {32828, R::kUserShader, true, "legend window", [](CommandHost&) { OnShowLegend(); }},
};

}  // namespace

CommandRows DisplayCommands() {
  static const std::vector<CommandRow> rows = [] {
    std::vector<CommandRow> all;
    for (const DisplayKindRow& kind : kDisplayKindTable) {
      if (!kind.command) continue;
      // A kind made on point sets is offered for a point set, the others
      // for a gridded dataset.
      const bool points = kind.grid_types == (1u << kGridPoints);
      all.push_back({kind.command, points ? EnableRule::kPointSet : EnableRule::kGridDataset, true, kind.label,
                     kNewDisplayHandlers[static_cast<std::size_t>(kind.kind)]});
    }
    all.insert(all.end(), std::begin(kDisplayCommandRows), std::end(kDisplayCommandRows));
    return all;
  }();
  return rows;
}
