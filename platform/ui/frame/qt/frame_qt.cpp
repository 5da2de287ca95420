#include "platform/ui/frame/qt/frame_qt.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QStatusTipEvent>
#include <QMimeData>
#include <QUrl>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>
#include <map>
#include <unordered_map>

#include "platform/res/bundle.h"
#include "platform/ui/core/control.h"
#include "platform/ui/frame/application.h"
#include "platform/ui/frame/main_frame.h"
#include "platform/ui/qt/qt_backend.h"

namespace quandor::ui::qt {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Puts a new window where its record was placed before the window was made
// (a workspace's view, the main window's saved place), or gives it the
// default size when there is no place.
void place_new_window(QWidget* window, const Rect& placed, int width, int height) {
  if (placed.width() > 0 && placed.height() > 0) {
    window->move(placed.left, placed.top);
    window->resize(placed.width(), placed.height());
  } else {
    window->resize(width, height);
  }
}

ViewWidgetFactory& view_factory() {
  static ViewWidgetFactory f;
  return f;
}

// The frame a handle names while it lives: widgets keep handles, not
// pointers, because a command may close the frame under them.
MdiFrame* frame_of(uint64_t handle) { return dynamic_cast<MdiFrame*>(find_window(handle)); }

// The tip of a command: the part of its string after '\n', else the part
// before it, else the number.
QString command_tip(int id) {
  const std::string s = res::load_string(id);
  if (s.empty()) return {};
  const size_t nl = s.find('\n');
  if (nl != std::string::npos && nl + 1 < s.size()) return qs(s.substr(nl + 1));
  return qs(s.substr(0, nl));
}

class FrameWindow : public QMainWindow {
 public:
  explicit FrameWindow(uint64_t frame) : frame_(frame) { setAcceptDrops(true); }
  void detach() {
    frame_ = 0;
    status_tip = nullptr;
  }
  // Status tips of the toolbar buttons under the pointer (empty when it
  // leaves): shown in the frame's own status bar.
  std::function<void(const QString&)> status_tip;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::StatusTip) {
      if (status_tip) status_tip(static_cast<QStatusTipEvent*>(event)->tip());
      return true;
    }
    return QMainWindow::event(event);
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    MdiFrame* f = frame_of(frame_);
    if (f && f->accepts_files() && event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
      if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    if (MdiFrame* f = frame_of(frame_); f && f->user_drop_files(paths) > 0) event->acceptProposedAction();
  }
  void closeEvent(QCloseEvent* event) override {
    // The frame decides (it asks its documents) and destroys itself.
    event->ignore();
    if (MdiFrame* f = frame_of(frame_)) f->user_close();
  }

 private:
  uint64_t frame_;
};

class ChildWindow : public QMdiSubWindow {
 public:
  explicit ChildWindow(uint64_t child) : child_(child) {}
  void detach() { child_ = 0; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (auto* c = dynamic_cast<ChildFrame*>(find_window(child_))) c->user_close();
  }

 private:
  uint64_t child_;
};

// A status-bar pane: its text, or progress blocks drawn over it.
class PaneLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void set_blocks(int blocks) {
    if (blocks_ != blocks) {
      blocks_ = blocks;
      update();
    }
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (blocks_ <= 0) return;
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(QColor(0, 0, 255));
    const int top = 3, bottom = height() - 4;
    for (int i = 0; i < blocks_; ++i) p.drawRect(3 + 13 * i, top, 10, bottom - top);
  }

 private:
  int blocks_ = -1;
};

class ChildPeer : public WindowPeer {
 public:
  ChildPeer(ChildFrame& child, QMdiArea* area) : child_(child), area_(area), window_(new ChildWindow(child.handle())) {
    View* v = child.GetActiveView();
    QWidget* w = nullptr;
    if (v && view_factory()) w = view_factory()(*v, window_);
    if (!w) {
      w = new QWidget(window_);
      w->setAutoFillBackground(true);
    }
    window_->setWidget(w);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(qs(child.title()));
    area_->addSubWindow(window_);
    // A workspace opened with the program keeps where its first view's
    // window lay.
    place_new_window(window_, child.window_rect(), 480, 360);
    window_->show();
  }
  ~ChildPeer() override {
    if (!window_) return;
    window_->detach();
    if (area_) area_->removeSubWindow(window_);
    window_->hide();
    window_->deleteLater();
  }
  ChildWindow* window() const { return window_; }

  void sync_window() override {
    if (window_) window_->setWindowTitle(qs(child_.title()));
  }
  Rect frame_rect() const override {
    if (!window_) return {};
    const QRect g = window_->geometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }
  void move(const Rect& r, bool resize) override {
    if (!window_) return;
    window_->move(r.left, r.top);
    if (resize) window_->resize(r.width(), r.height());
  }
  int show_state() const override {
    if (!window_) return kWindowNormal;
    return window_->isMinimized() ? kWindowMinimised : window_->isMaximized() ? kWindowMaximised : kWindowNormal;
  }
  void set_show_state(int state) override {
    if (!window_ || state == show_state()) return;
    if (state == kWindowMaximised)
      window_->showMaximized();
    else if (state == kWindowMinimised)
      window_->showMinimized();
    else
      window_->showNormal();
  }
  Rect visible_area() const override {
    if (!area_ || !area_->viewport()) return {};
    const QSize s = area_->viewport()->size();
    return {0, 0, s.width(), s.height()};
  }
  void repaint() override {
    if (window_) window_->repaint();
  }

 private:
  ChildFrame& child_;
  QPointer<QMdiArea> area_;
  QPointer<ChildWindow> window_;
};

class QtFramePeer : public FramePeer {
 public:
  explicit QtFramePeer(MdiFrame& frame) : frame_(frame), handle_(frame.handle()), window_(new FrameWindow(handle_)) {
    auto* central = new QWidget(window_);
    layout_ = new QVBoxLayout(central);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    area_ = new QMdiArea(central);
    area_->setViewMode(QMdiArea::SubWindowView);
    layout_->addWidget(area_, 1);
    window_->setCentralWidget(central);
    QObject::connect(area_, &QMdiArea::subWindowActivated, window_, [this](QMdiSubWindow* sub) {
      if (syncing_ || !sub) return;
      MdiFrame* f = frame_of(handle_);
      if (!f) return;
      for (const auto& c : f->children())
        if (child_window_of(*c) == sub) f->user_activate_child(c.get());
    });
    window_->setWindowTitle(qs(frame.title()));
    place_new_window(window_, frame.window_rect(), 1024, 720);
    window_->status_tip = [h = handle_](const QString& tip) {
      if (QtFramePeer* p = peer_of_handle(h)) tip.isEmpty() ? p->end_fly_by() : p->fly_by_text(tip.toStdString());
    };
    build_menu();
    for (const auto& b : frame.bars()) bar_changed(*b);
    if (frame.visible()) window_->show();
  }

  ~QtFramePeer() override { frame_destroyed(); }

  FrameWindow* window() const { return window_; }
  QStatusBar* status_widget(int id) const {
    auto it = status_.find(id);
    return it == status_.end() ? nullptr : it->second.bar;
  }
  QLabel* pane_widget(int id, int pane) const {
    auto it = status_.find(id);
    if (it == status_.end() || pane < 0 || pane >= static_cast<int>(it->second.panes.size())) return nullptr;
    return it->second.panes[static_cast<size_t>(pane)];
  }
  QToolBar* toolbar(int id) const {
    auto it = toolbars_.find(id);
    return it == toolbars_.end() ? nullptr : it->second.bar;
  }
  QComboBox* combo(int id) const {
    for (const auto& [bar, t] : toolbars_)
      if (auto it = t.combos.find(id); it != t.combos.end()) return it->second;
    return nullptr;
  }
  QAction* action(int id) const {
    auto it = menu_actions_.find(id);
    return it == menu_actions_.end() || it->second.empty() ? nullptr : it->second.front();
  }
  QMdiArea* area() const { return area_; }

  // --- WindowPeer ---
  void sync_window() override {
    if (!window_) return;
    window_->setWindowTitle(qs(frame_.title()));
    if (frame_.visible() != window_->isVisible()) frame_.visible() ? window_->show() : window_->hide();
  }
  Rect frame_rect() const override {
    if (!window_) return {};
    const QRect g = window_->frameGeometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }
  void move(const Rect& r, bool resize) override {
    if (!window_) return;
    window_->move(r.left, r.top);
    if (resize) {
      const QRect frame = window_->frameGeometry(), client = window_->geometry();
      window_->resize(r.width() - (frame.width() - client.width()), r.height() - (frame.height() - client.height()));
    }
  }
  void repaint() override {
    if (window_) window_->repaint();
  }

  // --- FramePeer ---
  void menu_changed() override { build_menu(); }

  void command_states_changed() override {
    auto apply = [this](QAction* a, int id) {
      const CommandState s = frame_.command_state(id);
      a->setEnabled(s.enabled);
      if (s.checked != 0 || s.checkable) a->setCheckable(true);
      if (a->isCheckable()) a->setChecked(s.checked == 1);
      if (s.text) a->setText(qs(*s.text));
    };
    for (auto& [id, actions] : menu_actions_)
      for (QAction* a : actions) apply(a, id);
    for (auto& [bar, t] : toolbars_)
      for (auto& [id, a] : t.actions) apply(a, id);
  }

  void bar_changed(ControlBar& bar) override {
    if (!window_) return;
    if (auto* s = dynamic_cast<StatusBar*>(&bar)) sync_status(*s);
    if (auto* t = dynamic_cast<ToolBar*>(&bar)) sync_toolbar(*t);
  }

  void combo_changed(ToolbarCombo& c) override {
    QComboBox* box = combo(c.id());
    if (!box) return;
    const QSignalBlocker block(box);
    box->clear();
    for (const std::string& item : c.items()) box->addItem(qs(item));
    box->setCurrentIndex(c.GetCurSel());
  }

  void child_activated(ChildFrame* child) override {
    if (!child) return;
    if (QMdiSubWindow* sub = child_window_of(*child)) {
      syncing_ = true;
      area_->setActiveSubWindow(sub);
      syncing_ = false;
    }
  }

  void repaint_bar(ControlBar& bar) override {
    if (QStatusBar* s = status_widget(bar.id())) s->repaint();
    if (QToolBar* t = toolbar(bar.id())) t->repaint();
  }

  void frame_destroyed() override {
    if (!window_) return;
    window_->detach();
    window_->hide();
    window_->deleteLater();
    window_ = nullptr;
  }

  void make_child(ChildFrame& child) {
    if (!area_) return;
    child.set_peer(std::make_unique<ChildPeer>(child, area_));
  }

 private:
  struct StatusWidgets {
    QStatusBar* bar = nullptr;
    std::vector<PaneLabel*> panes;
  };
  struct ToolbarWidgets {
    QToolBar* bar = nullptr;
    std::vector<std::pair<int, QAction*>> actions;
    std::map<int, QComboBox*> combos;
  };

  void build_menu() {
    if (!window_) return;
    QMenuBar* bar = window_->menuBar();
    bar->clear();
    menu_actions_.clear();
    for (QShortcut* s : shortcuts_) delete s;
    shortcuts_.clear();
    if (const res::Menu* m = frame_.current_menu()) {
      for (const res::MenuItem& item : m->items) add_item(bar, nullptr, item, 0);
    }
    // Accelerators act on the whole frame, whether or not a menu item
    // shows them.
    if (const res::AcceleratorTable* t = frame_.current_accelerators()) {
      for (const res::Accelerator& a : t->entries) {
        const std::string key = accelerator_key_text(a);
        if (key.empty()) continue;
        auto* sc = new QShortcut(QKeySequence(qs(key), QKeySequence::PortableText), window_);
        sc->setContext(Qt::WindowShortcut);
        const int id = a.command;
        const uint64_t h = handle_;
        QObject::connect(sc, &QShortcut::activated, [h, id] {
          if (MdiFrame* f = frame_of(h)) f->user_command(id);
        });
        shortcuts_.push_back(sc);
      }
    }
    command_states_changed();
  }

  void add_item(QMenuBar* bar, QMenu* menu, const res::MenuItem& item, int depth) {
    if (depth > 32) return;
    switch (item.kind) {
      case res::MenuItem::Kind::Popup: {
        QMenu* sub = menu ? menu->addMenu(qs(item.text)) : bar->addMenu(qs(item.text));
        for (const res::MenuItem& c : item.children) add_item(bar, sub, c, depth + 1);
        QObject::connect(sub, &QMenu::aboutToHide, [h = handle_] {
          if (QtFramePeer* p = peer_of_handle(h)) p->end_fly_by();
        });
        // States are settled when the menu opens, as the class library does.
        const uint64_t h = handle_;
        QObject::connect(sub, &QMenu::aboutToShow, [h] {
          if (MdiFrame* f = frame_of(h)) f->UpdateCommandUi();
        });
        break;
      }
      case res::MenuItem::Kind::Separator:
        if (menu) menu->addSeparator();
        break;
      case res::MenuItem::Kind::Command: {
        // Qt shows the text after a tab as the shortcut hint.
        QAction* a = menu ? menu->addAction(qs(item.text)) : bar->addAction(qs(item.text));
        const int id = item.command;
        // The menu sends the item's status tip to the window after its
        // hovered signal: carrying the prompt, it keeps the prompt shown (an
        // empty tip would put the earlier text back at once).
        a->setStatusTip(qs(frame_.CommandStatusPrompt(id)));
        const uint64_t h = handle_;
        QObject::connect(a, &QAction::triggered, [h, id] {
          if (MdiFrame* f = frame_of(h)) f->user_command(id);
        });
        QObject::connect(a, &QAction::hovered, [h, id] {
          if (QtFramePeer* p = peer_of_handle(h)) p->fly_by(id);
        });
        menu_actions_[id].push_back(a);
        break;
      }
    }
  }

  static QtFramePeer* peer_of_handle(uint64_t h) {
    MdiFrame* f = frame_of(h);
    return f ? dynamic_cast<QtFramePeer*>(f->peer()) : nullptr;
  }

 public:
  // While the pointer is over a menu item or a toolbar button, pane 0 shows
  // the command's prompt; the text it showed before comes back when the
  // menu closes or the pointer leaves the button. A text the program puts
  // in the pane meanwhile (a button's command that tells the user what to
  // do next, or how it ended) is newer than both: it stays, and the next
  // prompt puts it back in turn.
  void fly_by(int id) {
    if (MdiFrame* f = frame_of(handle_)) fly_by_text(f->CommandStatusPrompt(id));
  }
  void fly_by_text(const std::string& text) {
    MdiFrame* f = frame_of(handle_);
    StatusBar* bar = f ? f->status_bar(kIdViewStatusBar) : nullptr;
    if (!bar || bar->pane_count() == 0) return;
    if (!fly_by_active_ || bar->GetPaneText(0) != fly_by_prompt_) saved_status_ = bar->GetPaneText(0);
    fly_by_active_ = true;
    fly_by_prompt_ = text;
    bar->SetPaneText(0, text);
  }
  void end_fly_by() {
    if (!fly_by_active_) return;
    fly_by_active_ = false;
    MdiFrame* f = frame_of(handle_);
    StatusBar* bar = f ? f->status_bar(kIdViewStatusBar) : nullptr;
    if (bar && bar->pane_count() > 0 && bar->GetPaneText(0) == fly_by_prompt_) bar->SetPaneText(0, saved_status_);
  }

 private:
  // A button's text: its tooltip string, else its menu item's text (without
  // the mnemonic marks and the shortcut), else its prompt; never its id.
  QString button_text(int id) {
    QString text = command_tip(id);
    if (text.isEmpty())
      if (const res::Menu* m = frame_.current_menu()) text = menu_text(m->items, id, 0);
    if (text.isEmpty()) text = qs(frame_.CommandStatusPrompt(id));
    return text;
  }
  static QString menu_text(const std::vector<res::MenuItem>& items, int id, int depth) {
    if (depth > 32) return {};
    for (const res::MenuItem& item : items) {
      if (item.kind == res::MenuItem::Kind::Command && item.command == id) {
        QString t = qs(item.text);
        if (const qsizetype tab = t.indexOf('\t'); tab >= 0) t.truncate(tab);
        return QString::fromUtf8(without_mnemonics(t.toStdString()));
      }
      if (item.kind == res::MenuItem::Kind::Popup)
        if (QString t = menu_text(item.children, id, depth + 1); !t.isEmpty()) return t;
    }
    return {};
  }
  // The icon of a freedesktop name from the icon theme, or its symbolic
  // form (themes such as Adwaita carry only that for many actions).
  static QIcon theme_icon(const std::string& name) {
    if (name.empty()) return {};
    use_icon_theme();
    QIcon icon = QIcon::fromTheme(qs(name));
    if (icon.isNull()) icon = QIcon::fromTheme(qs(name + "-symbolic"));
    return icon;
  }
  // Outside a desktop session Qt knows no icon theme: take the system's
  // (Adwaita, then any freedesktop theme installed).
  static void use_icon_theme() {
    static bool done = false;
    if (done) return;
    done = true;
    const QString current = QIcon::themeName();
    if (!current.isEmpty() && current != QStringLiteral("hicolor")) return;
    for (const char* theme : {"Adwaita", "breeze", "Tango", "gnome"}) {
      for (const QString& dir : QIcon::themeSearchPaths())
        if (QFileInfo::exists(dir + "/" + theme + "/index.theme")) {
          QIcon::setThemeName(QString::fromLatin1(theme));
          return;
        }
    }
  }

  void sync_status(StatusBar& s) {
    StatusWidgets& w = status_[s.id()];
    if (!w.bar) {
      w.bar = new QStatusBar(window_);
      w.bar->setSizeGripEnabled(s.id() == kIdViewStatusBar);
      if (s.id() == kIdViewStatusBar)
        window_->setStatusBar(w.bar);
      else
        layout_->addWidget(w.bar);
    }
    if (static_cast<int>(w.panes.size()) != s.pane_count()) {
      for (PaneLabel* l : w.panes) {
        w.bar->removeWidget(l);
        delete l;
      }
      w.panes.clear();
      for (int i = 0; i < s.pane_count(); ++i) {
        auto* l = new PaneLabel(w.bar);
        if (s.pane(i).style & kSbpsStretch)
          w.bar->addWidget(l, 1);
        else
          w.bar->addPermanentWidget(l);
        w.panes.push_back(l);
      }
    }
    for (int i = 0; i < s.pane_count(); ++i) {
      const StatusBar::Pane& p = s.pane(i);
      PaneLabel* l = w.panes[static_cast<size_t>(i)];
      l->setText(qs(p.text));
      l->setFrameStyle((p.style & kSbpsNoBorders) ? QFrame::NoFrame : QFrame::Panel | QFrame::Sunken);
      if (p.width >= 0 && !(p.style & kSbpsStretch)) {
        l->setFixedWidth(p.width);
        l->setVisible(p.width > 0);
      } else {
        l->setMinimumWidth(0);
        l->setMaximumWidth(QWIDGETSIZE_MAX);
        l->setVisible(true);
      }
      l->set_blocks(p.progress_blocks);
    }
    w.bar->setVisible(s.visible());
  }

  static Qt::ToolBarArea area_of(uint32_t side) {
    switch (side) {
      case kCbrsAlignLeft: return Qt::LeftToolBarArea;
      case kCbrsAlignRight: return Qt::RightToolBarArea;
      case kCbrsAlignBottom: return Qt::BottomToolBarArea;
      default: return Qt::TopToolBarArea;
    }
  }

  void sync_toolbar(ToolBar& t) {
    ToolbarWidgets& w = toolbars_[t.id()];
    if (!w.bar) {
      w.bar = new QToolBar(window_);
      w.bar->setObjectName(QString::number(t.id()));
      window_->addToolBar(area_of(t.dock_side()), w.bar);
    }
    w.bar->setWindowTitle(qs(t.title()));
    Qt::ToolBarAreas allowed;
    if (t.docking_sides() & kCbrsAlignLeft) allowed |= Qt::LeftToolBarArea;
    if (t.docking_sides() & kCbrsAlignRight) allowed |= Qt::RightToolBarArea;
    if (t.docking_sides() & kCbrsAlignTop) allowed |= Qt::TopToolBarArea;
    if (t.docking_sides() & kCbrsAlignBottom) allowed |= Qt::BottomToolBarArea;
    w.bar->setAllowedAreas(allowed);
    if (window_->toolBarArea(w.bar) != area_of(t.dock_side())) window_->addToolBar(area_of(t.dock_side()), w.bar);
    // Buttons are laid out afresh; runs of separators collapse to one
    // (the program pads with separators where the combo box sits).
    w.bar->clear();
    w.actions.clear();
    w.combos.clear();
    bool last_separator = true;
    for (const ToolBar::Button& b : t.buttons()) {
      if (b.separator) {
        if (ToolbarCombo* c = b.id != 0 ? t.combo(b.id) : nullptr) {
          auto* box = new QComboBox(w.bar);
          box->setMinimumWidth(c->rect().width());
          box->setMaximumWidth(c->rect().width());
          box->setFocusPolicy(Qt::ClickFocus);
          w.bar->addWidget(box);
          w.combos[c->id()] = box;
          const uint64_t h = handle_;
          const int id = c->id();
          QObject::connect(box, &QComboBox::activated, [h, id](int index) {
            MdiFrame* f = frame_of(h);
            if (!f) return;
            for (const auto& bar : f->bars())
              if (auto* tb = dynamic_cast<ToolBar*>(bar.get()))
                if (ToolbarCombo* combo = tb->combo(id)) {
                  combo->user_select(index);
                  return;
                }
          });
          combo_changed(*c);
          last_separator = false;
        } else if (!last_separator) {
          w.bar->addSeparator();
          last_separator = true;
        }
        continue;
      }
      QAction* a = w.bar->addAction(button_text(b.id));
      a->setToolTip(a->text());
      a->setStatusTip(qs(frame_.CommandStatusPrompt(b.id)));
      // An icon where the theme has one; without it the button shows its
      // text.
      if (const QIcon icon = theme_icon(frame_.CommandIconName(b.id)); !icon.isNull()) a->setIcon(icon);
      const int id = b.id;
      const uint64_t h = handle_;
      QObject::connect(a, &QAction::triggered, [h, id] {
        if (MdiFrame* f = frame_of(h)) f->user_command(id);
      });
      w.actions.emplace_back(id, a);
      last_separator = false;
    }
    w.bar->setVisible(t.visible());
    command_states_changed();
  }

  MdiFrame& frame_;
  uint64_t handle_;
  QPointer<FrameWindow> window_;
  QVBoxLayout* layout_ = nullptr;
  QPointer<QMdiArea> area_;
  bool syncing_ = false;
  bool fly_by_active_ = false;
  std::string fly_by_prompt_;
  std::string saved_status_;
  std::map<int, std::vector<QAction*>> menu_actions_;
  std::vector<QShortcut*> shortcuts_;
  std::map<int, StatusWidgets> status_;
  std::map<int, ToolbarWidgets> toolbars_;
};

QtFramePeer* peer_of(const MdiFrame& f) { return dynamic_cast<QtFramePeer*>(f.peer()); }

// Restarts idle processing after input, and runs it from a zero-time
// timer, which fires once the event queue is empty.
class IdleDriver : public QObject {
 public:
  IdleDriver() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      Application* app = Application::instance();
      if (!app || !app->run_idle_once()) timer_.stop();
    });
  }
  void request() {
    if (!timer_.isActive()) timer_.start();
  }

 protected:
  // Input to a window of the program, or to any widget in it (a view, an
  // edit of a dialog), goes through the application's message filter first,
  // once: an event a widget leaves to its parent is not filtered again.
  // Activation and closing are the window's own (Qt also tells every widget
  // in a window that it was activated).
  bool eventFilter(QObject* watched, QEvent* event) override {
    unsigned id = 0;
    switch (event->type()) {
      case QEvent::MouseButtonPress: id = kMsgButtonDown; break;
      case QEvent::MouseButtonRelease: id = kMsgButtonUp; break;
      case QEvent::MouseButtonDblClick: id = kMsgButtonDoubleClick; break;
      case QEvent::KeyPress: id = kMsgKeyDown; break;
      case QEvent::KeyRelease: id = kMsgKeyUp; break;
      case QEvent::Wheel: id = kMsgMouseWheel; break;
      case QEvent::WindowActivate: id = kMsgActivate; break;
      case QEvent::Close: id = kMsgClose; break;
      default: return false;
    }
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (id == kMsgActivate || id == kMsgClose) {
      if (!widget->isWindow()) return false;
    } else if (passed_up(widget, event)) {
      return false;
    }
    Application* app = Application::instance();
    if (!app) return false;
    Message message;
    message.id = id;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
      message.wparam = uintptr_t(static_cast<QKeyEvent*>(event)->key());
    return app->PreTranslateMessage(message);
  }

 private:
  // Whether `event` reaches `widget` because a child of it left the input
  // to its parents: Qt hands it up the chain (a key event itself, a mouse
  // or wheel event as a copy with the same time stamp).
  bool passed_up(QWidget* widget, QEvent* event) {
    const auto* input = dynamic_cast<const QInputEvent*>(event);
    if (!input) return false;
    const bool up = input->type() == last_type_ && input->timestamp() == last_timestamp_ && last_widget_ &&
                    widget != last_widget_ && widget->isAncestorOf(last_widget_);
    last_type_ = input->type();
    last_timestamp_ = input->timestamp();
    last_widget_ = widget;
    return up;
  }

  QTimer timer_;
  QEvent::Type last_type_ = QEvent::None;
  quint64 last_timestamp_ = 0;
  QPointer<QWidget> last_widget_;
};

class QtFrameBackend : public FrameBackend {
 public:
  void attach_frame(MdiFrame& frame) override { frame.set_peer(std::make_unique<QtFramePeer>(frame)); }
  void attach_child(MdiFrame& frame, ChildFrame& child) override {
    if (QtFramePeer* p = peer_of(frame)) p->make_child(child);
  }
  int run_loop(Application& app) override {
    if (quit_pending_) {
      quit_pending_ = false;
      return code_;
    }
    idle().request();
    (void)app;
    running_ = true;
    const int code = QApplication::exec();
    running_ = false;
    return code;
  }
  void quit(int code) override {
    code_ = code;
    if (running_)
      QCoreApplication::exit(code);
    else
      quit_pending_ = true;  // before the loop runs (exit() would be lost)
  }
  void request_idle() override { idle().request(); }
  void set_wait_cursor(bool on) override {
    if (on)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }

  IdleDriver& idle() {
    if (!idle_) {
      idle_ = new IdleDriver;
      qApp->installEventFilter(idle_);
      QObject::connect(qApp, &QObject::destroyed, [this] { idle_ = nullptr; });
      idle_->setParent(qApp);
    }
    return *idle_;
  }

 private:
  IdleDriver* idle_ = nullptr;
  bool running_ = false;
  bool quit_pending_ = false;
  int code_ = 0;
};

}  // namespace

void install_frame_ui() {
  static QtFrameBackend backend;
  install_qt_backend();
  install_frame_backend(&backend);
  qt_hooks().status_sink = [](int pane, const std::string& text) {
    Application* app = Application::instance();
    MdiFrame* frame = app ? app->main_frame() : nullptr;
    StatusBar* bar = frame ? frame->status_bar(kIdViewStatusBar) : nullptr;
    if (!bar || !bar->SetPaneText(pane, text)) return false;
    bar->UpdateWindow();
    return true;
  };
  // The model changed the list of datasets: the frame shows it at the next
  // idle, also while a dialog that made the change stays open.
  qt_hooks().dataset_combo_sink = [] {
    if (Application* app = Application::instance()) app->idle_message();
  };
}

void set_view_widget_factory(ViewWidgetFactory factory) { view_factory() = std::move(factory); }

QMainWindow* main_window_of(const MdiFrame& frame) {
  QtFramePeer* p = peer_of(frame);
  return p ? p->window() : nullptr;
}

QMdiSubWindow* child_window_of(const ChildFrame& child) {
  auto* p = dynamic_cast<ChildPeer*>(child.peer());
  return p ? p->window() : nullptr;
}

QStatusBar* status_bar_widget(const MdiFrame& frame, int bar_id) {
  QtFramePeer* p = peer_of(frame);
  return p ? p->status_widget(bar_id) : nullptr;
}

QLabel* status_pane_widget(const MdiFrame& frame, int bar_id, int pane) {
  QtFramePeer* p = peer_of(frame);
  return p ? p->pane_widget(bar_id, pane) : nullptr;
}

QToolBar* toolbar_widget(const MdiFrame& frame, int bar_id) {
  QtFramePeer* p = peer_of(frame);
  return p ? p->toolbar(bar_id) : nullptr;
}

QComboBox* toolbar_combo_widget(const MdiFrame& frame, int combo_id) {
  QtFramePeer* p = peer_of(frame);
  return p ? p->combo(combo_id) : nullptr;
}

QAction* menu_action(const MdiFrame& frame, int id) {
  QtFramePeer* p = peer_of(frame);
  return p ? p->action(id) : nullptr;
}

}  // namespace quandor::ui::qt
