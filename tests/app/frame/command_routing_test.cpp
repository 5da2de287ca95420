// Every command of the program's menus and toolbars is routed to exactly
// one handler: the command tables of the ui/ folders hold each id once,
// and no window of the program (view, document, child frame, main frame,
// application) carries out a command another one carries out too.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/ui/analysis_commands.h"
#include "app/app_commands.h"
#include "app/quva_app.h"
#include "app/quva_doc.h"
#include "app/quva_view.h"
#include "display/ui/display_commands.h"
#include "exchange/ui/exchange_commands.h"
#include "frame_fixture.h"
#include "gridding/ui/gridding_commands.h"
#include "platform/res/bundle.h"
#include "platform/ui/frame/application.h"
#include "shading/ui/shading_commands.h"
#include "views/tools/view_tool_commands.h"

namespace ui = quandor::ui;

namespace {

class RoutingApp : public HeadlessQuvaApp {
 public:
  void InitComponentCache() override {}
  void FreeComponentCache() override {}
};

void collect_menu_ids(const std::vector<quandor::res::MenuItem>& items, std::set<int>& ids) {
  for (const auto& item : items) {
    if (item.kind == quandor::res::MenuItem::Kind::Command) ids.insert(item.command);
    if (item.kind == quandor::res::MenuItem::Kind::Popup) collect_menu_ids(item.children, ids);
  }
}

class CommandRoutingTest : public FrameTest {};

TEST_F(CommandRoutingTest, NoIdTwiceAcrossTheTables) {
  const std::pair<const char*, CommandRows> tables[] = {
      {"exchange/ui", ExchangeCommands()},  {"display/ui", DisplayCommands()},
      {"shading/ui", ShadingCommands()},    {"views/tools", ViewToolCommands()},
      {"gridding/ui", GriddingCommands()},  {"analysis/ui", AnalysisCommands()},
      {"app", AppCommands()}};
  std::map<int, std::string> owner;
  std::size_t rows = 0;
  for (const auto& [folder, table] : tables) {
    EXPECT_FALSE(table.empty()) << folder;
    for (const CommandRow& row : table) {
      ++rows;
      const auto [it, fresh] = owner.emplace(row.id, folder);
      EXPECT_TRUE(fresh) << row.id << " (" << row.what << ") in " << folder << " and in " << it->second;
    }
  }
  // The document binds the tables as they are, nothing left out.
  EXPECT_EQ(CommandTable().size(), rows);
}

TEST_F(CommandRoutingTest, EveryMenuAndToolbarCommandIsRoutedOnce) {
  RoutingApp app;
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = GetMainFrame();
  ASSERT_NE(frame, nullptr);
  ui::ChildFrame* child = frame->MDIGetActive();
  ASSERT_NE(child, nullptr);
  CQuvaView* view = GetActiveQuvaView();
  ASSERT_NE(view, nullptr);
  auto* doc = dynamic_cast<CQuvaDoc*>(frame->GetActiveDocument());
  ASSERT_NE(doc, nullptr);

  // The menus of the document window (224) and of the frame without one
  // (128), and the four toolbars.
  const quandor::res::Bundle* bundle = quandor::res::current();
  ASSERT_NE(bundle, nullptr);
  std::set<int> document_ids, frame_only_ids;
  for (int menu : {128, 224}) {
    const quandor::res::Menu* m = bundle->menu(menu);
    ASSERT_NE(m, nullptr) << menu;
    collect_menu_ids(m->items, menu == 224 ? document_ids : frame_only_ids);
  }
  for (int bar : {kIdToolBar, kIdViewControlBar, kIdGraphicsBar, kIdUtilityBar})
    for (int id : CMainFrame::ToolBarButtons(bar))
      if (id != 0) document_ids.insert(id);
  ASSERT_GT(document_ids.size(), 80u);

  const std::pair<const char*, const ui::CommandTarget*> targets[] = {
      {"view", view}, {"document", doc}, {"child frame", child}, {"main frame", frame}, {"application", &app}};
  for (int id : document_ids) {
    std::vector<std::string> routed;
    for (const auto& [name, target] : targets) {
      // The application's New serves the frame without a document (menu
      // 128); while one is open the document's New comes first.
      if (id == ui::kIdFileNew && target == &app) continue;
      if (target->HasCommand(id)) routed.push_back(name);
    }
    std::string where;
    for (const std::string& r : routed) where += " " + r;
    EXPECT_EQ(routed.size(), 1u) << "command " << id << " routed by:" << where;
    // A command of the document's rows is the document's.
    if (FindCommandRow(id)) EXPECT_TRUE(doc->HasCommand(id)) << id;
  }
  // The frame's own menu (no document open) reaches the application or
  // the frame.
  for (int id : frame_only_ids)
    EXPECT_TRUE(app.HasCommand(id) || frame->HasCommand(id)) << "command " << id << " of menu 128 not routed";

  app.ExitInstance();
  app.destroy_main_frame();
}

}  // namespace
