// The main frame (see main_frame.h).
#include "app/main_frame.h"

#include <algorithm>

#include "app/app_commands.h"
#include "app/preferences.h"
#include "analysis/ui/move_dataset_dlg.h"
#include "analysis/ui/rotate_dataset_dlg.h"
#include "analysis/ui/scale_dataset_dlg.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/workspace.h"
#include "platform/hooks/dataset_combo.h"
#include "platform/ui/frame/application.h"
#include "views/tools/orientation_tools.h"
#include "views/tools/pick_point_tool.h"
#include "views/tools/view_dialogs.h"
#include "views/tools/view_tools.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kStatusLightMode = 28376;
constexpr int kStatusCentreMode = 28374;
constexpr int kStatusClickModeOff = 28358;  // its own text (28356 is the first pick cancelled, 28357 a cancelled Save As)
constexpr int kStatusRegionCopy = 28622;

// The transform tools work on the current dataset's structured grid.
bool CurrentDatasetHasStructuredGrid() {
  // The pointer starts null, so a missing current dataset gives false here, as does a dataset with
  // no grid or with a grid of another type.
  Dataset* d = nullptr;
  VMget_current_dataset(&d, nullptr);
  return d && d->grid && d->grid->type == kGridStructured;
}

// A stand-in window carrying a toolbar's style for the stored bar state.
class BarStateWindow : public ui::Window {};

}  // namespace

// The sequence reads the same in both directions: it runs from 250 to 249 at index 8 and back to
// 250 at index 16. OnIconTimer wraps with the literal 17, so the length here and that modulus must
// change together.
const int CMainFrame::kAnimationIcons[17] = {250, 243, 246, 244, 247, 245, 248, 251, 249,
                                             251, 248, 245, 247, 244, 246, 243, 250};

// What the view tools tell the frame: the tool flags they clear when they
// close, and the click modes the pick tool ends.
void InstallViewToolServices() {
  // The callbacks capture nothing and look the frame up through GetMainFrame on every call, so a
  // tool that closes when there is no main frame does nothing instead of using a stale pointer.
  ViewToolServices& t = ViewTools();
  t.tool_closed = [](int template_id) {
    CMainFrame* f = GetMainFrame();
    if (!f) return;
    switch (template_id) {
      case kViewOrientTemplate: f->orientation_open = 0; f->orientation_window = nullptr; break;
      case kAnimationTemplate: f->animation_open = 0; f->animation_window = nullptr; break;
      case kViewLevelsTemplate: f->view_levels_open = 0; f->view_levels_window = nullptr; break;
      // The transform tools and the pick tool share g_viewToolActive, so closing one must also
      // reset that flag or the commands of the others would stay disabled. Clearing the window
      // pointer is what lets the same tool be opened again.
      case CMoveDatasetDlg::IDD:
        f->move_open = 0;
        f->move_window = nullptr;
        g_viewToolActive = 0;
        break;
      case CRotateDatasetDlg::IDD:
        f->rotate_open = 0;
        f->rotate_window = nullptr;
        g_viewToolActive = 0;
        break;
      case CScaleDatasetDlg::IDD:
        f->scale_open = 0;
        f->scale_window = nullptr;
        g_viewToolActive = 0;
        break;
      case kPickPointTemplate:
        f->pick_point_open = 0;
        f->pick_point_window = nullptr;
        g_viewToolActive = 0;
        break;
      default: break;
    }
  };
  t.click_modes_off = [] {
    if (CMainFrame* f = GetMainFrame()) f->light_click_mode = f->centre_click_mode = 0;
  };
  // The transform tools (a higher ui folder than the view tools) tell the
  // frame the same things.
  TransformTools().tool_closed = t.tool_closed;
  // Both assignments to TransformTools() take the callbacks as they are at this moment, so they
  // have to come after the ones that fill t.
  TransformTools().click_modes_off = t.click_modes_off;
}

// Returns null when there is no application object, or when its main frame is of another class, so
// callers have to check the result.
CMainFrame* GetMainFrame() {
  ui::Application* app = ui::Application::instance();
  return app ? dynamic_cast<CMainFrame*>(app->main_frame()) : nullptr;
}

// Returns the command ids of a bar in button order, with 0 for places that carry no command. The
// lists are function statics, built once, so the returned reference stays valid after the call. An
// unknown bar id gives an empty list.
const std::vector<int>& CMainFrame::ToolBarButtons(int bar_id) {
  static const std::vector<int> tool = [] {
    std::vector<int> b = {57600, 32771, 57603, 0, 57634, 32909, 0, 57607};
    // These zeros take indexes 8 to 55, after the eight entries above. OnCreate puts the dataset
    // combo at index 10, inside this run, so adding or removing entries before it shifts what that
    // index refers to.
    b.insert(b.end(), 48, 0);
    for (int id : {32881, 32892, 32893, 32867, 0, 57664}) b.push_back(id);
    return b;
  }();
  static const std::vector<int> view = {32873, 0,     32869, 32870, 32871, 32872, 32874, 32875, 32887,
                                        32889, 0,     32876, 32877, 0,     32883, 0,     32894, 0,
                                        32882, 32884, 32885, 0,     32896, 0,     32918};
  static const std::vector<int> graphics = {32801, 32792, 32793, 32796, 32791, 32795,
                                            32794, 32798, 32797, 32799, 32800};
  static const std::vector<int> utility = {32902, 32816};
  static const std::vector<int> none;
  switch (bar_id) {
    case kIdToolBar: return tool;
    case kIdViewControlBar: return view;
    case kIdGraphicsBar: return graphics;
    case kIdUtilityBar: return utility;
    default: return none;
  }
}

std::string CMainFrame::CommandStatusPrompt(int id) {
  // Only a command that has a row marked as not available gets the special text. A command without
  // a row falls through to its ordinary prompt.
  const CommandRow* row = FindCommandRow(id);
  if (row && !row->available) return std::string(row->what) + ": " + kNotAvailableText;
  return command_prompt(id);
}

std::string CMainFrame::CommandIconName(int id) const {
  // Icon names as the freedesktop icon themes spell them; commands without a
  // fitting icon (the standard views, the new-display buttons) show text.
  static const std::pair<int, const char*> kIcons[] = {
      {57600, "document-new"},     {32771, "document-open"},        {57603, "document-save"},
      {57634, "edit-copy"},        {32909, "edit-select"},          {57607, "document-print"},
      {57664, "help-about"},       {32876, "zoom-fit-best"},        {32877, "zoom-original"},
      {32883, "media-playback-start"}, {32894, "view-list"},        {32882, "object-rotate-right"},
      {32884, "find-location"},    {32885, "display-brightness"},   {32896, "object-flip-vertical"},
      {32918, "folder-open"},      {32902, "camera-photo"},         {32816, "preferences-system"},
  };
  for (const auto& [command, name] : kIcons)
    if (command == id) return name;
  return {};
}

CMainFrame::CMainFrame() { RegisterCommands(); }

CMainFrame::~CMainFrame() {
  // The hook is cleared only if it still points at this frame's list. Leaving it set would keep a
  // pointer to a destroyed member, while clearing it unconditionally could unhook a list that
  // someone else had installed.
  if (quandor::hooks::dataset_combo() == &dataset_list_) quandor::hooks::set_dataset_combo(nullptr);
}

// Builds the toolbars, the dataset hook, the status bars and the combo handler, in that order. It
// returns 0 on success and -1 as soon as a button list or an indicator list is refused, which
// leaves the later steps undone.
int CMainFrame::OnCreate() {
  RestoreWindowPlacement(this, kPlacementMainFrame);
  struct BarDef {
    int id, number, bitmap, title;
  };
  // Created in the order Tool Bar, Utility Bar, Graphics Bar, View Control Bar.
  const BarDef defs[] = {{kIdToolBar, 1, 128, 28683},
                         {kIdUtilityBar, 4, 221, 28686},
                         {kIdGraphicsBar, 3, 220, 28684},
                         {kIdViewControlBar, 2, 187, 28685}};
  for (const BarDef& d : defs) {
    // The number selects the stored style and must match the one OnClose saves for the same bar,
    // for example 4 for the utility bar. The tooltip bits are added to whatever was stored.
    const uint32_t style = LoadToolbarStyle(nullptr, d.number) | ui::kCbrsTooltips | ui::kCbrsFlyBy;
    ui::ToolBar& bar = CreateToolBar(d.id, style);
    bar.LoadBitmap(d.bitmap);
    if (!bar.SetButtons(ToolBarButtons(d.id))) return -1;
    std::string title;
    LoadMessageString(d.title, title);
    bar.SetWindowText(title);
    if (d.id == kIdToolBar) {
      bar.SetHeight(35);
      bar.AddCombo(kIdDatasetCombo, ui::Rect{165, 3, 492, 203}, ui::ToolbarCombo::kCbsSort);
      // Index 10 lies in the run of zeros from ToolBarButtons, so the combo takes over an empty
      // place and displaces no command.
      bar.SetButtonInfo(10, kIdDatasetCombo, true, 10);
      bar.EnableDocking(ui::kCbrsAlignTop | ui::kCbrsAlignBottom);
    } else {
      bar.EnableDocking(ui::kCbrsAlignAny);
    }
  }
  // The model keeps the list of dataset names in step from now on.
  quandor::hooks::set_dataset_combo(&dataset_list_);
  ui::StatusBar& status = CreateStatusBar(kIdStatusBar);
  if (!status.SetIndicators({0, 0, 0, ui::kIdIndicatorCaps, ui::kIdIndicatorNum, ui::kIdIndicatorScroll})) return -1;
  status.SetPaneInfo(1, 0, ui::kSbpsNoBorders, 0);
  status.SetPaneInfo(2, 0, ui::kSbpsNoBorders, 0);
  ui::StatusBar& coordinates = CreateStatusBar(kIdCoordinateBar, false);
  if (!coordinates.SetIndicators({0, 0, 0, 0})) return -1;
  // Pane 0 stretches to take the free width, and panes 1 to 3 are each set to 150.
  coordinates.SetPaneInfo(0, 0, ui::kSbpsStretch | ui::kSbpsNoBorders, -1);
  for (int i = 1; i <= 3; ++i) coordinates.SetPaneInfo(i, 0, ui::kSbpsNormal, 150);
  // The choice is passed on by name, not by list index, so the order of the combo's items does not
  // matter. The handler gives up quietly when nothing is selected, when the workspace call returns
  // anything but 28433, or when the name is not found.
  on_notify(kIdDatasetCombo, ui::Notify::SelChange, [this] {
    ui::ToolBar* bar = tool_bar(kIdToolBar);
    ui::ToolbarCombo* combo = bar ? bar->combo(kIdDatasetCombo) : nullptr;
    if (!combo || combo->GetCurSel() < 0) return;
    Workspace* ws = nullptr;
    int code = 0;
    if (VMget_workspace(&ws, &code) != 28433 || !ws) return;
    Dataset* ds = nullptr;
    const std::string name = combo->GetLBText(combo->GetCurSel());
    if (VMfind_dataset(ws, name.c_str(), 0, &ds) == 1 && ds) VMset_current_dataset(ds, &code);
  });
  return 0;
}

// Copies the hooked dataset list into the visible combo. Each part is compared first, so an
// unchanged list or selection causes no update. The selection comes last because its index refers
// to the refilled items.
void CMainFrame::SyncDatasetCombo() {
  DatasetComboBox* model = quandor::hooks::dataset_combo();
  ui::ToolBar* bar = tool_bar(kIdToolBar);
  ui::ToolbarCombo* combo = bar ? bar->combo(kIdDatasetCombo) : nullptr;
  if (!model || !combo) return;
  if (combo->items() != model->entries()) {
    combo->ResetContent();
    for (const std::string& e : model->entries()) combo->AddString(e);
  }
  if (combo->GetCurSel() != model->selection()) combo->SetCurSel(model->selection());
}

// Stores the state of each bar that exists before handing over to the base class, so the state is
// written whatever the base class then returns.
bool CMainFrame::OnClose() {
  const int bars[] = {kIdToolBar, kIdViewControlBar, kIdGraphicsBar, kIdUtilityBar};
  const int numbers[] = {1, 2, 3, 4};
  for (int i = 0; i < 4; ++i) {
    ui::ToolBar* bar = tool_bar(bars[i]);
    if (!bar) continue;
    BarStateWindow w;
    // The visible bit is taken from the bar's current state and not from its style word: the old
    // bit is masked out, then set again only if the bar is showing.
    w.set_style((bar->style() & ~uint32_t(ui::kBarVisible)) | (bar->visible() ? ui::kBarVisible : 0u));
    uint32_t style = 0;
    SaveToolbarState(&w, style, numbers[i]);
  }
  return ui::MdiFrame::OnClose();
}

// More than a getter: each call first sends UM_VIEW_CHANGED to whichever of the orientation,
// animation and view level windows are open, and only then returns the base class's document.
ui::Document* CMainFrame::GetActiveDocument() {
  for (ui::Window* w : {orientation_window, animation_window, view_levels_window})
    if (w) ui::send_message(*w, ui::Message{UM_VIEW_CHANGED, 0, {}});
  return ui::MdiFrame::GetActiveDocument();
}

void CMainFrame::OnUserCommand(int /*id*/) { BeforeUserCommand(*this); }

void CMainFrame::ToggleBar(int id) {
  if (ui::ControlBar* bar = control_bar(id)) ShowControlBar(id, !bar->visible());
}

// The two modes exclude each other. With centre on, choosing light sets light to 1 and centre to 0
// and shows 28376; choosing light again sets it to 0 and shows 28358.
void CMainFrame::ToggleClickMode(bool light) {
  int& mode = light ? light_click_mode : centre_click_mode;
  int& other = light ? centre_click_mode : light_click_mode;
  mode = !mode;
  if (mode) {
    other = 0;
    ShowStatus(light ? kStatusLightMode : kStatusCentreMode, 1);
  } else {
    ShowStatus(kStatusClickModeOff, 1);
  }
}

// Starts a region capture. The mode flag set here lasts until the mouse button is released, where
// it decides whether the picture counts as a copy or a snapshot.
void CMainFrame::ArmRegion(bool copy) {
  if (copy) ShowStatus(kStatusRegionCopy, 1);
  capturing = 1;
  (copy ? copy_region_mode : snapshot_region_mode) = 1;
}

void CMainFrame::OnRegionLButtonDown(ui::Point screen) {
  if (!region_mode()) return;
  anchor = screen;
  current = screen;
  dragging = 1;
}

// Orders the corners so that a drag in any direction gives left <= right and top <= bottom. For
// example, (50,80) and (20,100) give left 20, top 80, right 50, bottom 100.
static ui::Rect normalised(ui::Point a, ui::Point b) {
  return ui::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void CMainFrame::OnRegionMouseMove(ui::Point screen) {
  if (!region_mode() || !dragging) return;
  current = screen;
  if (show_rubber_band) show_rubber_band(normalised(anchor, current));
}

// Ends the drag in one of three ways: a release without a recorded press drops the modes, a
// release on the anchor point stops the drag without a picture, and any other release grabs the
// rectangle.
void CMainFrame::OnRegionLButtonUp(ui::Point screen) {
  if (!region_mode()) return;
  if (!dragging) {
    snapshot_region_mode = copy_region_mode = 0;
    return;
  }
  if (screen == anchor) {
    dragging = 0;
    capturing = 0;  // the modes stay set
    return;
  }
  // The empty rectangle has to go to the rubber band callback before grab_screen runs, since a
  // band still drawn at that moment could end up in the picture.
  if (show_rubber_band) show_rubber_band(ui::Rect{});
  dragging = 0;
  capturing = 0;
  // Uses the release point itself, so the result does not depend on a last mouse move having
  // arrived.
  const ui::Rect r = normalised(anchor, screen);
  {
    ui::WaitCursor wait;
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    if (grab_screen && grab_screen(r, &rgba, &w, &h)) {
      // The first argument is true for a copy and false for a snapshot. It is read from the mode
      // flag, so the flags may be cleared only after this call. If the grab fails, the callback is
      // not called, but the modes still end.
      if (region_captured) region_captured(snapshot_region_mode == 0, std::move(rgba), w, h);
    }
  }
  snapshot_region_mode = copy_region_mode = 0;
}

// The numbers returned here are the ones ViewToolWindow accepts, so both must change together. 0
// means that none of these four tools is open.
int CMainFrame::OpenViewTool() const {
  if (pick_point_open) return 1;
  if (move_open) return 2;
  if (rotate_open) return 3;
  if (scale_open) return 4;
  return 0;
}

ui::Window* CMainFrame::ViewToolWindow(int tool) const {
  switch (tool) {
    case 1: return pick_point_window;
    case 2: return move_window;
    case 3: return rotate_window;
    case 4: return scale_window;
    default: return nullptr;
  }
}

bool CMainFrame::HasActiveView() {
  ui::ChildFrame* child = MDIGetActive();
  return child && child->GetActiveView();
}

// Gives the next icon id while the frame is minimised and 0 otherwise. The counter stands still
// while the frame is not minimised, so the animation resumes where it stopped.
int CMainFrame::OnIconTimer(bool minimised) {
  if (!minimised) return 0;
  const int id = kAnimationIcons[icon_counter % 17];
  ++icon_counter;
  return id;
}

void CMainFrame::RegisterCommands() {
  for (int id : {int(ui::kIdViewToolbar), kIdStatusBar, 32867, 32881, 32892, 32893}) {
    // Translates a command id into the bar it toggles. The last branch takes every id not named
    // before it, so an id added to the loop without its own branch would toggle the status bar.
    const int bar = id == ui::kIdViewToolbar ? kIdToolBar
                    : id == 32867            ? kIdCoordinateBar
                    : id == 32881            ? kIdViewControlBar
                    : id == 32892            ? kIdGraphicsBar
                    : id == 32893            ? kIdUtilityBar
                                             : kIdStatusBar;
    // bar is captured by value because it lives for only one pass of the loop, while the handler
    // is kept and runs later.
    on_command(id, [this, bar] { ToggleBar(bar); });
    on_update(id, [this, bar](ui::CommandUi& u) {
      ui::ControlBar* b = control_bar(bar);
      u.SetCheck(b && b->visible() ? 1 : 0);
    });
  }
  InstallViewToolServices();
  // The modeless view tools: one window each, opened again from the front
  // when it exists; the windows tell the frame when they close.
  on_command(32882, [this] {
    // The pointer is the test for an open window. It is set only after Create succeeds and goes
    // back to null through the tool_closed callback.
    if (orientation_window) return;
    auto* d = new CViewOrientDlg(this);
    if (d->Create()) {
      orientation_window = d;
      orientation_open = 1;
    }
  });
  on_command(32883, [this] {
    if (animation_window) return;
    auto* d = new CAnimationDlg(this);
    if (d->Create()) {
      animation_window = d;
      animation_open = 1;
    }
  });
  on_command(32894, [this] {
    if (view_levels_window) return;
    auto* d = new CViewLevelsDlg(this);
    if (d->Create()) {
      view_levels_window = d;
      view_levels_open = 1;
    }
  });
  on_command(32832, [this] {
    if (pick_point_window) return;
    auto* d = new CPickPointDlg(this);
    if (d->Create()) {
      pick_point_window = d;
      pick_point_open = 1;
      // Marks the shared slot as taken, which disables the move, rotate and scale commands until
      // the pick tool closes.
      g_viewToolActive = 1;
    }
  });
  // The transform tools (move, rotate, scale): opened while a view is
  // active; each command stays disabled (checked) while its tool is open.
  auto transform_tool = [this](int id, auto make, ui::Window* CMainFrame::*window, int CMainFrame::*open) {
    on_command(id, [this, make, window, open] {
      // The conditions are tested again when the command runs, so the handler does not rely on the
      // update handler having disabled it in time.
      if (this->*window || g_viewToolActive || !HasActiveView() || !CurrentDatasetHasStructuredGrid()) return;
      auto* d = make(this);
      if (d->Create()) {
        this->*window = d;
        this->*open = 1;
        g_viewToolActive = 1;
      } else {
        // After a failed Create no pointer to the dialog has been stored in the frame, so it is
        // deleted here and the shared flag stays 0.
        delete d;
      }
    });
    on_update(id, [this, open](ui::CommandUi& u) {
      u.SetCheck(this->*open);
      u.Enable(!(this->*open) && g_viewToolActive == 0 && CurrentDatasetHasStructuredGrid());
    });
  };
  // The member pointers tell the shared lambda which window and flag belong to this tool, so each
  // pair must name the same tool that tool_closed resets for its dialog.
  transform_tool(32833, [](ui::Window* w) { return new CMoveDatasetDlg(w); }, &CMainFrame::move_window,
                 &CMainFrame::move_open);
  transform_tool(32834, [](ui::Window* w) { return new CRotateDatasetDlg(w); }, &CMainFrame::rotate_window,
                 &CMainFrame::rotate_open);
  transform_tool(32835, [](ui::Window* w) { return new CScaleDatasetDlg(w); }, &CMainFrame::scale_window,
                 &CMainFrame::scale_open);
  on_update(32882, [this](ui::CommandUi& u) { u.SetCheck(orientation_open); });
  on_update(32883, [this](ui::CommandUi& u) { u.SetCheck(animation_open); });
  on_update(32894, [this](ui::CommandUi& u) { u.SetCheck(view_levels_open); });
  on_update(32832, [this](ui::CommandUi& u) {
    u.SetCheck(pick_point_open);
    // Stays enabled while its own tool is open, unlike the transform commands, and otherwise needs
    // the shared slot to be free.
    u.Enable(pick_point_open || g_viewToolActive == 0);
  });
  on_command(32885, [this] { ToggleClickMode(true); });
  on_command(32884, [this] { ToggleClickMode(false); });
  on_update(32885, [this](ui::CommandUi& u) {
    u.SetCheck(light_click_mode);
    // While g_clickToolOpen is not 0, neither click mode can be switched, though the check mark
    // still shows the current state.
    u.Enable(g_clickToolOpen == 0);
  });
  on_update(32884, [this](ui::CommandUi& u) {
    u.SetCheck(centre_click_mode);
    u.Enable(g_clickToolOpen == 0);
  });
  on_command(32903, [this] { ArmRegion(false); });
  on_command(32909, [this] { ArmRegion(true); });
}
