#include "platform/ui/qt/qt_backend.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/res/bundle.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/qt/qt_controls.h"

namespace quandor::ui::qt {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

QFont dialog_font(const std::string& name, int size) {
  QFont f(qs(name));
  f.setPointSize(size > 0 ? size : 8);
  return f;
}

// A dialog's window belongs to the program's main window (the frame), as a
// frame's tool windows do: the window system keeps it above the main
// window, so a click or a drag in one of the frame's views (the move tool's)
// does not hide it. Without a main window (the installer) nothing changes.
void keep_dialog_above_main_window(QWidget* dialog) {
  QWindow* main = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(top) && top->windowHandle()) main = top->windowHandle();
  if (!main) return;
  dialog->winId();  // the native window that carries the hint
  QWindow* own = dialog->windowHandle();
  if (own && own != main && own->transientParent() != main) own->setTransientParent(main);
}

// Set on a button whose taking of the focus was refused (the control it
// took the focus from refused its value, and the focus went back there).
constexpr const char* kFocusRefused = "quandorFocusRefused";

// True (once) when the button's focus was refused: the press, mnemonic or
// click that gave it the focus does nothing.
bool take_focus_refused(QWidget* button) {
  if (!button->property(kFocusRefused).toBool()) return false;
  button->setProperty(kFocusRefused, false);
  return true;
}

// Message boxes and modal windows shown so far (answered by a test's
// responder too).
unsigned g_modal_windows = 0;

// Set on a button that a mouse press gave the focus while the control it
// took the focus from asked something in a window of its own (a file
// exists: replace it?) and kept its value: the user let the button go in
// that window, so the press that reaches the button afterwards is the
// whole click.
constexpr const char* kClickOnPress = "quandorClickOnPress";

// True (once) when the press is the whole click.
bool take_click_on_press(QWidget* button) {
  if (!button->property(kClickOnPress).toBool()) return false;
  button->setProperty(kClickOnPress, false);
  return true;
}

// Moves focus changes of control widgets into the dialog object. The
// toolkit gives a button the focus before the press reaches it; when the
// control losing the focus refuses its value, the press is not delivered,
// so the button neither goes down nor clicks.
class FocusFilter : public QObject {
 public:
  FocusFilter(Dialog* dialog, Control* control, QObject* parent) : QObject(parent), dialog_(dialog), control_(control) {}
  void detach() { dialog_ = nullptr; }
  const Control* control() const { return control_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!dialog_) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (event->type() == QEvent::FocusIn) {
      // The program's own focus moves arrive with the dialog's focus there.
      const unsigned windows = g_modal_windows;
      const bool taken = dialog_->focus() == control_ || dialog_->set_focus(control_);
      if (button) {
        button->setProperty(kFocusRefused, !taken);
        const bool by_mouse = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
        button->setProperty(kClickOnPress, taken && by_mouse && g_modal_windows != windows);
      }
    } else if (button && event->type() == QEvent::FocusOut) {
      button->setProperty(kClickOnPress, false);
    } else if (button && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
      if (take_focus_refused(button)) return true;
      if (take_click_on_press(button)) {
        // The button does not go down for a release that has gone: it
        // clicks once the press has been handled.
        QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
        return true;
      }
    }
    return false;
  }

 private:
  Dialog* dialog_;
  Control* control_;
};

class QtDialogPeer : public WindowPeer {
 public:
  explicit QtDialogPeer(Dialog& dialog) : dialog_(dialog), widget_(new DialogWidget(&dialog)) {
    if (const res::DialogTemplate* t = dialog.dialog_template()) widget_->setFont(dialog_font(t->font_name, t->font_size));
    sync_window();
    const Rect r = dialog.window_rect();
    widget_->setFixedSize(r.width(), r.height());
    widget_->move(r.left, r.top);
    for (const auto& c : dialog.controls()) control_added(*c);
    assign_mnemonics();
  }

  ~QtDialogPeer() override {
    if (!widget_) return;
    widget_->detach();
    for (auto& [control, w] : widgets_) {
      QObject::disconnect(w, nullptr, nullptr, nullptr);
      if (auto* s = dynamic_cast<StaticWidget*>(w)) s->detach();
      if (auto* p = dynamic_cast<ProgressWidget*>(w)) p->detach();
      if (auto* d = dynamic_cast<DrawingWidget*>(w)) d->detach();
      if (auto* m = dynamic_cast<ImageWidget*>(w)) m->detach();
    }
    if (captured_) widget_->releaseMouse();
    for (FocusFilter* f : filters_) f->detach();
    widget_->hide();
    // Deferred: this may run inside one of the widget's own signals.
    widget_->deleteLater();
  }

  DialogWidget* widget() const { return widget_; }
  QWidget* widget_of(const Control& c) const {
    auto it = widgets_.find(&c);
    return it == widgets_.end() ? nullptr : it->second;
  }

  void sync_window() override {
    if (!widget_) return;
    widget_->setWindowTitle(qs(dialog_.title()));
    if (dialog_.icon_id() != icon_shown_) {
      icon_shown_ = dialog_.icon_id();
      const res::Bundle* bundle = res::current();
      const res::Image* img = bundle && icon_shown_ ? bundle->image(icon_shown_) : nullptr;
      QPixmap pm;
      if (img && pm.loadFromData(img->png.data(), static_cast<uint>(img->png.size()), "PNG"))
        widget_->setWindowIcon(QIcon(pm));
    }
    if (dialog_.visible() != widget_->isVisible()) {
      if (dialog_.visible()) {
        if (!dialog_.is_modal()) {
          keep_dialog_above_main_window(widget_);
          widget_->show();
        }
      } else {
        widget_->hide();
      }
    }
  }

  Rect frame_rect() const override {
    const QRect g = widget_->frameGeometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }

  void move(const Rect& r, bool resize) override {
    widget_->move(r.left, r.top);
    if (resize) {
      const QRect frame = widget_->frameGeometry();
      const QRect client = widget_->geometry();
      widget_->setFixedSize(r.width() - (frame.width() - client.width()), r.height() - (frame.height() - client.height()));
    }
  }

  void repaint() override {
    if (widget_) widget_->repaint();
  }

  void set_capture(bool on) override {
    if (!widget_ || on == captured_) return;
    captured_ = on;
    if (on)
      widget_->grabMouse();
    else
      widget_->releaseMouse();
  }

  void focus_changed(Control* c) override {
    if (!c) return;
    if (QWidget* w = widget_of(*c)) {
      if (w->hasFocus()) return;  // the user put it there
      w->setFocus(Qt::OtherFocusReason);
      if (auto* e = dynamic_cast<QLineEdit*>(w)) e->selectAll();
    }
  }

  void control_added(Control& c) override {
    QWidget* w = make_widget(c);
    widgets_[&c] = w;
    auto* filter = new FocusFilter(&dialog_, &c, w);
    filters_.push_back(filter);
    w->installEventFilter(filter);
    if (auto* combo = dynamic_cast<QComboBox*>(w); combo && combo->lineEdit())
      combo->lineEdit()->installEventFilter(filter);
    control_changed(c);
    if (c.kind() == ControlKind::Group) w->lower();
  }

  void control_removed(Control& c) override {
    auto it = widgets_.find(&c);
    if (it == widgets_.end()) return;
    QWidget* w = it->second;
    widgets_.erase(it);
    QObject::disconnect(w, nullptr, nullptr, nullptr);
    if (auto* s = dynamic_cast<StaticWidget*>(w)) s->detach();
    if (auto* p = dynamic_cast<ProgressWidget*>(w)) p->detach();
    if (auto* d = dynamic_cast<DrawingWidget*>(w)) d->detach();
    if (auto* m = dynamic_cast<ImageWidget*>(w)) m->detach();
    // The focus filter is the widget's child and goes with it.
    for (auto f = filters_.begin(); f != filters_.end();) {
      if ((*f)->control() == &c) {
        (*f)->detach();
        f = filters_.erase(f);
      } else {
        ++f;
      }
    }
    w->hide();
    // Deferred: this may run inside one of the widget's own signals.
    w->deleteLater();
  }

  void control_changed(Control& c) override {
    QWidget* w = widget_of(c);
    if (!w) return;
    const QSignalBlocker block(w);
    w->setGeometry(shown_rect(c, *w));
    w->setEnabled(c.enabled());
    w->setVisible(c.visible());
    switch (c.kind()) {
      case ControlKind::Button:
      case ControlKind::DefButton:
        static_cast<QPushButton*>(w)->setText(qs(c.text()));
        break;
      case ControlKind::BitmapButton:
        if (static_cast<QPushButton*>(w)->icon().isNull()) static_cast<QPushButton*>(w)->setText(qs(c.text()));
        break;
      case ControlKind::Check: {
        auto* b = static_cast<QCheckBox*>(w);
        b->setText(qs(c.text()));
        b->setCheckState(c.check() == 0 ? Qt::Unchecked : c.check() == 1 ? Qt::Checked : Qt::PartiallyChecked);
        break;
      }
      case ControlKind::Radio: {
        auto* b = static_cast<QRadioButton*>(w);
        b->setText(qs(c.text()));
        b->setChecked(c.check() != 0);
        break;
      }
      case ControlKind::Group:
        static_cast<QGroupBox*>(w)->setTitle(qs(c.text()));
        break;
      case ControlKind::Edit: {
        auto* e = static_cast<QLineEdit*>(w);
        if (e->text() != qs(c.text())) {
          e->setText(qs(c.text()));
          // A text the program puts into an edit shows its start, as the
          // window system's edits do: a long number is not seen cut at the
          // left. The edit the user is typing in keeps its cursor.
          if (!e->hasFocus()) e->setCursorPosition(0);
        }
        break;
      }
      case ControlKind::Static:
      case ControlKind::Frame: {
        auto* l = static_cast<StaticWidget*>(w);
        // With a buddy the label draws the mnemonic itself ("&&" is a
        // literal '&'); without one the marks are taken out here.
        const QString text = l->buddy() || (c.style() & kSsNoPrefix) ? qs(c.text()) : qs(without_mnemonics(c.text()));
        if (l->text() != text) l->setText(text);
        l->update();
        break;
      }
      case ControlKind::Combo: {
        auto* b = static_cast<QComboBox*>(w);
        // The template's height is the drop-down list's: the rows below
        // the one-line box.
        const int row = std::max(1, b->fontMetrics().height() + 2);
        b->setMaxVisibleItems(std::max(1, (c.rect().height() - b->height()) / row));
        const int from = sync_items(c);
        if (from == 0) b->clear();
        for (int i = from; i < c.count(); ++i) b->addItem(qs(c.item_text(i)));
        b->setCurrentIndex(c.cur_sel());
        if (b->isEditable()) b->setEditText(qs(c.text()));
        break;
      }
      case ControlKind::ListBox: {
        auto* l = static_cast<QListWidget*>(w);
        const int from = sync_items(c);
        if (from == 0) l->clear();
        for (int i = from; i < c.count(); ++i) l->addItem(qs(c.item_text(i)));
        // Rows painted in a colour (colour lists); negative words show the
        // window colour.
        for (int i = 0; i < c.count(); ++i)
          if (const auto fill = c.item_fill(i); fill && l->item(i))
            l->item(i)->setBackground(*fill < 0 ? l->palette().color(QPalette::Base)
                                                : colour_of_word(*fill, l->palette()));
        if (c.multiple_selection()) {
          for (int i = 0; i < c.count(); ++i)
            if (QListWidgetItem* item = l->item(i)) item->setSelected(c.item_selected(i));
          l->setCurrentRow(c.cur_sel(), QItemSelectionModel::NoUpdate);
        } else {
          l->setCurrentRow(c.cur_sel());
        }
        if (c.count() > 0 && c.top_index() < c.count())
          l->scrollToItem(l->item(c.top_index()), QAbstractItemView::PositionAtTop);
        break;
      }
      case ControlKind::ListCtrl: {
        auto* t = static_cast<QTreeWidget*>(w);
        const int from = sync_items(c);
        if (from == 0) t->clear();
        int columns = std::max(1, t->columnCount());
        for (int i = from; i < c.count(); ++i) {
          const QStringList cells = qs(c.item_text(i)).split(QLatin1Char('\t'));
          columns = std::max(columns, static_cast<int>(cells.size()));
          t->addTopLevelItem(new QTreeWidgetItem(cells));
        }
        t->setColumnCount(columns);
        if (c.cur_sel() >= 0) t->setCurrentItem(t->topLevelItem(c.cur_sel()));
        break;
      }
      case ControlKind::ScrollBar: {
        auto* s = static_cast<QScrollBar*>(w);
        s->setRange(std::min(c.scroll_min(), c.scroll_max()), std::max(c.scroll_min(), c.scroll_max()));
        s->setSliderPosition(c.scroll_pos());
        s->setValue(c.scroll_pos());
        break;
      }
      case ControlKind::Progress:
      case ControlKind::Drawing:
      case ControlKind::Image:
        w->update();
        break;
    }
  }

 private:
  // Where a control shows: its template rectangle, except that a combo box
  // is one line high (its template height includes the drop-down list).
  static QRect shown_rect(const Control& c, const QWidget& w) {
    QRect r = qrect(c.rect());
    if (c.kind() == ControlKind::Combo) r.setHeight(std::min(r.height(), w.sizeHint().height()));
    return r;
  }

  // A static text whose caption marks a mnemonic ("&Dataset:") passes
  // Alt+letter to the control after it in the template that takes the
  // focus by tab (as the window system does); the label underlines the
  // letter. Buttons, check boxes and radio buttons handle their own.
  void assign_mnemonics() {
    const auto& controls = dialog_.controls();
    for (size_t i = 0; i < controls.size(); ++i) {
      const Control& c = *controls[i];
      if (c.kind() != ControlKind::Static || (c.style() & kSsNoPrefix) || !mnemonic_of(c.text())) continue;
      auto* label = dynamic_cast<StaticWidget*>(widget_of(c));
      if (!label) continue;
      for (size_t j = i + 1; j < controls.size(); ++j) {
        const Control& next = *controls[j];
        if (next.kind() == ControlKind::Static || next.kind() == ControlKind::Group ||
            next.kind() == ControlKind::Frame || !(next.style() & kWsTabStop))
          continue;
        if (QWidget* target = widget_of(next)) {
          label->setBuddy(target);
          control_changed(const_cast<Control&>(c));
        }
        break;
      }
    }
  }

  QWidget* make_widget(Control& c) {
    QWidget* parent = widget_;
    Control* cp = &c;
    switch (c.kind()) {
      case ControlKind::Button:
      case ControlKind::DefButton:
      case ControlKind::BitmapButton: {
        auto* b = new QPushButton(parent);
        // Enter is routed by the dialog itself; the default button only
        // looks the part.
        b->setAutoDefault(false);
        b->setDefault(c.kind() == ControlKind::DefButton);
        // A click on Cancel leaves the focus where it is: the control
        // holding it is not validated by a dialog that is being closed.
        if (c.id() == kIdCancel) b->setFocusPolicy(Qt::TabFocus);
        if (c.kind() == ControlKind::BitmapButton) set_bitmap(*b, c);
        QObject::connect(b, &QPushButton::clicked, [cp, b] {
          if (!take_focus_refused(b)) cp->user_click();
        });
        return b;
      }
      case ControlKind::Check: {
        auto* b = new QCheckBox(parent);
        QObject::connect(b, &QCheckBox::clicked, [cp, b] {
          if (!take_focus_refused(b))
            cp->user_click();
          else  // the toolkit toggled it already: show the state again
            b->setCheckState(cp->check() == 0 ? Qt::Unchecked : cp->check() == 1 ? Qt::Checked : Qt::PartiallyChecked);
        });
        return b;
      }
      case ControlKind::Radio: {
        auto* b = new QRadioButton(parent);
        b->setAutoExclusive(false);
        QObject::connect(b, &QRadioButton::clicked, [cp, b] {
          if (!take_focus_refused(b))
            cp->user_click();
          else
            b->setChecked(cp->check() != 0);
        });
        return b;
      }
      case ControlKind::Group: {
        auto* g = new QGroupBox(parent);
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        return g;
      }
      case ControlKind::Edit: {
        auto* e = new QLineEdit(parent);
        if (c.read_only()) {
          // Drawn like a label.
          e->setReadOnly(true);
          e->setFrame(false);
          QPalette p = e->palette();
          p.setColor(QPalette::Base, p.color(QPalette::Window));
          e->setPalette(p);
        }
        QObject::connect(e, &QLineEdit::textEdited, [cp](const QString& t) { cp->user_type(t.toStdString()); });
        return e;
      }
      case ControlKind::Static:
      case ControlKind::Frame: {
        auto* l = new StaticWidget(cp, parent);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Centred (1) and right-aligned (2) static texts keep their place in
        // their box: a maximum label ends where its scale ends.
        if (c.kind() == ControlKind::Static) {
          const uint32_t look = c.style() & 0xF;
          if (look == 1) l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
          if (look == 2) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (c.kind() == ControlKind::Frame) l->setFrameStyle(QFrame::Box | QFrame::Sunken);
        return l;
      }
      case ControlKind::Combo: {
        auto* b = new QComboBox(parent);
        b->setEditable(c.editable_combo());
        QObject::connect(b, &QComboBox::activated, [cp](int index) { cp->user_select(index); });
        if (b->isEditable())
          QObject::connect(b, &QComboBox::editTextChanged, [cp](const QString& t) { cp->user_type(t.toStdString()); });
        return b;
      }
      case ControlKind::ListBox: {
        auto* l = new QListWidget(parent);
        if (c.multiple_selection()) {
          l->setSelectionMode(QAbstractItemView::ExtendedSelection);
          QObject::connect(l, &QListWidget::itemSelectionChanged, [cp, l] {
            std::vector<int> rows;
            for (const QModelIndex& index : l->selectionModel()->selectedIndexes()) rows.push_back(index.row());
            std::sort(rows.begin(), rows.end());
            cp->user_select_items(rows);
          });
        } else {
          QObject::connect(l, &QListWidget::currentRowChanged, [cp](int row) { cp->user_select(row); });
        }
        QObject::connect(l, &QListWidget::itemDoubleClicked,
                         [cp, l](QListWidgetItem* item) { cp->user_double_click(l->row(item)); });
        return l;
      }
      case ControlKind::ListCtrl: {
        auto* t = new QTreeWidget(parent);
        t->setRootIsDecorated(false);
        // A cell too narrow for its text keeps both ends: a path shows its
        // file name.
        t->setTextElideMode(Qt::ElideMiddle);
        t->setHeaderHidden(true);
        t->setColumnCount(1);
        QObject::connect(t, &QTreeWidget::itemSelectionChanged, [cp, t] {
          const auto items = t->selectedItems();
          cp->user_select(items.isEmpty() ? -1 : t->indexOfTopLevelItem(items.front()));
        });
        QObject::connect(t, &QTreeWidget::itemDoubleClicked,
                         [cp, t](QTreeWidgetItem* item, int) { cp->user_double_click(t->indexOfTopLevelItem(item)); });
        return t;
      }
      case ControlKind::ScrollBar: {
        auto* s = new QScrollBar(c.vertical() ? Qt::Vertical : Qt::Horizontal, parent);
        s->setTracking(true);
        // The dialog's scroll handler may close (and delete) the dialog:
        // after it, touch the control only while it still exists.
        const uint64_t handle = dialog_.handle();
        const int id = c.id();
        auto alive = [handle, id, cp] {
          auto* d = dynamic_cast<Dialog*>(find_window(handle));
          return d && d->GetDlgItem(id) == cp;
        };
        QObject::connect(s, &QScrollBar::actionTriggered, [cp, s, alive](int action) {
          int code = -1;
          switch (action) {
            case QAbstractSlider::SliderSingleStepSub: code = kSbLineUp; break;
            case QAbstractSlider::SliderSingleStepAdd: code = kSbLineDown; break;
            case QAbstractSlider::SliderPageStepSub: code = kSbPageUp; break;
            case QAbstractSlider::SliderPageStepAdd: code = kSbPageDown; break;
            case QAbstractSlider::SliderToMinimum: code = kSbTop; break;
            case QAbstractSlider::SliderToMaximum: code = kSbBottom; break;
            case QAbstractSlider::SliderMove: code = kSbThumbTrack; break;
            default: return;
          }
          const int wanted = s->sliderPosition();
          const QPointer<QScrollBar> guard(s);
          cp->user_scroll(code, wanted);
          if (!guard || !alive()) return;
          // The bar only moves where the dialog put it.
          if (code != kSbThumbTrack) {
            s->setSliderPosition(cp->scroll_pos());
            cp->user_scroll(kSbEndScroll, 0);
          }
        });
        QObject::connect(s, &QScrollBar::sliderReleased, [cp, s, alive] {
          const QPointer<QScrollBar> guard(s);
          cp->user_scroll(kSbThumbPosition, s->sliderPosition());
          if (!guard || !alive()) return;
          s->setSliderPosition(cp->scroll_pos());
          cp->user_scroll(kSbEndScroll, 0);
        });
        return s;
      }
      case ControlKind::Progress:
        return new ProgressWidget(cp, parent);
      case ControlKind::Drawing: {
        auto* d = new DrawingWidget(cp, parent);
        d->setAttribute(Qt::WA_TransparentForMouseEvents);
        return d;
      }
      case ControlKind::Image: {
        auto* m = new ImageWidget(cp, parent);
        m->setAttribute(Qt::WA_TransparentForMouseEvents);
        return m;
      }
    }
    return new QWidget(parent);
  }

  // The rows a list widget already shows are kept while the control only
  // gained rows at its end (a log growing line by line); returns the first
  // row the widget still has to add, 0 when it must be filled afresh.
  int sync_items(const Control& c) {
    auto& [generation, shown] = items_[&c];
    int from = 0;
    if (generation == c.items_generation() && shown <= c.count()) from = shown;
    generation = c.items_generation();
    shown = c.count();
    return from;
  }

  static void set_bitmap(QPushButton& b, const Control& c) {
    const res::Bundle* bundle = res::current();
    if (!bundle) return;
    const auto names = c.bitmap_names();
    QIcon icon;
    const QIcon::Mode modes[] = {QIcon::Normal, QIcon::Selected, QIcon::Active, QIcon::Disabled};
    bool any = false;
    for (size_t i = 0; i < names.size(); ++i) {
      const res::Image* img = bundle->image(names[i]);
      QPixmap pm;
      if (img && pm.loadFromData(img->png.data(), static_cast<uint>(img->png.size()), "PNG")) {
        icon.addPixmap(pm, modes[i]);
        any = true;
      }
    }
    if (any) {
      b.setIcon(icon);
      b.setIconSize(QSize(c.rect().width() - 4, c.rect().height() - 4));
      b.setToolTip(qs(c.definition().caption));
    }
  }

  Dialog& dialog_;
  QPointer<DialogWidget> widget_;
  std::unordered_map<const Control*, QWidget*> widgets_;
  std::vector<FocusFilter*> filters_;
  std::unordered_map<const Control*, std::pair<uint64_t, int>> items_;
  int icon_shown_ = 0;
  bool captured_ = false;
};

QtDialogPeer* peer_of(const Window& w) { return dynamic_cast<QtDialogPeer*>(w.peer()); }

// The folder a file dialog starts in. The commands remember the last file
// chosen as well as folders, and a remembered folder may have been removed
// since: the toolkit given a file or a missing folder shows an empty
// listing, so the dialog starts in the nearest folder that exists on the
// way up.
QString start_folder(const std::string& initial) {
  QFileInfo at(qs(initial));
  for (int up = 0; up < 256 && !at.isDir(); ++up) {
    const QFileInfo parent(at.absolutePath());
    if (parent.absoluteFilePath() == at.absoluteFilePath()) break;  // the root
    at = parent;
  }
  return at.isDir() ? at.absoluteFilePath() : qs(initial);
}

// The types and icons a file dialog shows, told by the files' names alone.
// The toolkit's own provider reads a file's first bytes when its name does
// not settle the type, and the dialog asks it on the interface thread for
// every file it lists (and for what its completer lists as a name is
// typed): a file whose reading never ends (a kernel log under /proc, a
// device) would block the dialog, and the program with it, for good.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override {
    // Folders, drives and links: the provider's own icons come from what
    // the file system says of the entry, never from its contents.
    if (!info.isFile()) return QFileIconProvider::icon(info);
    const QIcon plain = QFileIconProvider::icon(File);
    const QMimeType type = by_name(info);
    return type.isValid() ? QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), plain))
                          : plain;
  }
  QString type(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::type(info);
    QMimeType type = by_name(info);
    if (!type.isValid()) type = mime_.mimeTypeForName(QStringLiteral("application/octet-stream"));
    return type.comment().isEmpty() ? type.name() : type.comment();
  }

 private:
  QMimeType by_name(const QFileInfo& info) const {
    const QList<QMimeType> types = mime_.mimeTypesForFileName(info.fileName());
    return types.isEmpty() ? QMimeType() : types.front();
  }
  QMimeDatabase mime_;
};

}  // namespace

FontMetrics::BaseUnits QtFontMetrics::base_units(const std::string& font_name, int point_size) const {
  const QFontMetrics fm(dialog_font(font_name, point_size));
  const int avg = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(avg / 26 + 1) / 2, fm.height()};
}

int QtFontMetrics::text_width(const std::string& font_name, int point_size, std::string_view text) const {
  const QFontMetrics fm(dialog_font(font_name, point_size));
  return fm.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool QtHooks::set_status_text(int pane, const std::string& text) { return status_sink ? status_sink(pane, text) : false; }

int QtHooks::message_box(const std::string& text, const std::string& caption, unsigned style) {
  ++g_modal_windows;
  if (responder) return responder(text, caption, style);
  QMessageBox box;
  box.setText(qs(text));
  box.setWindowTitle(qs(caption.empty() ? std::string("Quandor") : caption));
  switch (style & 0xF0) {
    case hooks::kMbIconError: box.setIcon(QMessageBox::Critical); break;
    case hooks::kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case hooks::kMbIconWarning: box.setIcon(QMessageBox::Warning); break;
    case hooks::kMbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (style & 0xF) {
    case hooks::kMbOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case hooks::kMbYesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case hooks::kMbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Cancel: return hooks::kIdCancel;
    case QMessageBox::Yes: return hooks::kIdYes;
    case QMessageBox::No: return hooks::kIdNo;
    default: return (style & 0xF) == hooks::kMbOkCancel || (style & 0xF) == hooks::kMbOk ? hooks::kIdOk : hooks::kIdCancel;
  }
}

void QtHooks::refresh_dataset_combo() {
  if (dataset_combo_sink) dataset_combo_sink();
}

void QtHooks::request_redraw(bool all) {
  if (redraw_sink) redraw_sink(all);
}

void QtHooks::set_model_box_all(const double box[6]) {
  if (model_box_sink) model_box_sink(box);
}

void QtBackend::attach_dialog(Dialog& dialog) {
  auto peer = std::make_unique<QtDialogPeer>(dialog);
  dialog.set_peer(std::move(peer));
}

int QtBackend::run_modal(Dialog& dialog) {
  QtDialogPeer* peer = peer_of(dialog);
  if (!peer || !peer->widget()) return -1;
  if (dialog.result() != 0) return dialog.result();  // ended while opening
  DialogWidget* w = peer->widget();
  w->setModal(true);
  keep_dialog_above_main_window(w);
  ++g_modal_windows;
  if (modal_driver()) {
    const uint64_t handle = dialog.handle();
    QTimer::singleShot(0, w, [handle] {
      auto* d = dynamic_cast<Dialog*>(find_window(handle));
      if (d && d->is_open() && modal_driver()) modal_driver()(*d);
    });
  }
  w->exec();
  return dialog.result();
}

void QtBackend::end_modal(Dialog& dialog, int result) {
  if (QtDialogPeer* peer = peer_of(dialog); peer && peer->widget()) peer->widget()->done(result);
}

void QtBackend::wake() {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [] { pump_posted_messages(); }, Qt::QueuedConnection);
}

std::string qt_name_filters(const std::string& filter) {
  std::string out;
  for (const auto& [description, patterns] : split_file_filter(filter)) {
    // The pattern field lists its patterns separated by ';' ("*.dxf;*.dwg");
    // the toolkit reads the patterns from the parenthesised list at the end
    // of each filter, separated by blanks, and matches "*.*" only against
    // names holding a dot. The list is rebuilt from the pattern field, so
    // the description's own "(*.dxf;*.dwg)" never reaches the toolkit.
    std::string list;
    std::string one;
    auto flush = [&list, &one] {
      const auto first = one.find_first_not_of(" \t");
      const auto last = one.find_last_not_of(" \t");
      std::string p = first == std::string::npos ? std::string() : one.substr(first, last - first + 1);
      one.clear();
      if (p.empty()) return;
      if (p == "*.*") p = "*";
      if (!list.empty()) list += ' ';
      list += p;
    };
    for (char ch : patterns) {
      if (ch == ';' || ch == ' ' || ch == '\t')
        flush();
      else
        one += ch;
    }
    flush();
    if (list.empty()) list = "*";
    // Descriptions usually name their patterns already ("Text (*.txt)"):
    // that trailing list is replaced, not repeated.
    std::string shown = description;
    const auto end = shown.find_last_not_of(" \t");
    if (end != std::string::npos && shown[end] == ')') {
      const auto open = shown.rfind('(', end);
      if (open != std::string::npos) shown.erase(open);
    }
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.pop_back();
    if (!out.empty()) out += ";;";
    out += shown.empty() ? "(" + list + ")" : shown + " (" + list + ")";
  }
  return out;
}

FileDialogResult QtBackend::file_dialog(const FileDialogRequest& request) {
  ++g_modal_windows;
  // Made before the dialog, so it outlives the dialog's listing.
  NameOnlyIconProvider icons;
  QFileDialog fd(request.parent ? widget_of(*request.parent) : nullptr, qs(request.title));
  fd.setIconProvider(&icons);
  fd.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  if (request.open)
    fd.setFileMode((request.flags & kOfnAllowMultiSelect) ? QFileDialog::ExistingFiles
                   : (request.flags & kOfnFileMustExist) ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
  else
    fd.setFileMode(QFileDialog::AnyFile);
  if (!(request.flags & kOfnOverwritePrompt)) fd.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = qs(qt_name_filters(request.filter)).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  if (!filters.isEmpty()) {
    fd.setNameFilters(filters);
    const int at = std::clamp(request.filter_index, 1, static_cast<int>(filters.size())) - 1;
    fd.selectNameFilter(filters[at]);
  }
  if (!request.initial_folder.empty()) fd.setDirectory(start_folder(request.initial_folder));
  if (!request.file_name.empty()) fd.selectFile(qs(request.file_name));
  if (!request.default_extension.empty()) fd.setDefaultSuffix(qs(request.default_extension));
  // A radio choice goes under the file list of the toolkit's own dialog
  // (the system's dialog takes no extra widgets).
  std::vector<QRadioButton*> choices;
  if (!request.choices.empty()) {
    fd.setOption(QFileDialog::DontUseNativeDialog);
    if (auto* grid = qobject_cast<QGridLayout*>(fd.layout())) {
      auto* box = new QWidget(&fd);
      auto* row = new QHBoxLayout(box);
      row->setContentsMargins(0, 0, 0, 0);
      for (size_t i = 0; i < request.choices.size(); ++i) {
        auto* b = new QRadioButton(qs(request.choices[i]), box);
        b->setChecked(static_cast<int>(i) == request.choice);
        row->addWidget(b);
        choices.push_back(b);
      }
      row->addStretch(1);
      grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  FileDialogResult result;
  result.choice = request.choice;
  if (fd.exec() != QDialog::Accepted) return result;
  result.accepted = true;
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i]->isChecked()) result.choice = static_cast<int>(i);
  for (const QString& f : fd.selectedFiles()) result.paths.push_back(f.toStdString());
  result.filter_index = static_cast<int>(filters.indexOf(fd.selectedNameFilter())) + 1;
  return result;
}

namespace {

// Drops the user's input to every widget outside one window while a
// long operation runs; a close request is refused.
class BusyInputFilter : public QObject {
 public:
  explicit BusyInputFilter(QWidget* keep) : keep_(keep) {}

  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::Drop:
      case QEvent::Close:
        break;
      default:
        return false;
    }
    // Top-level windows hand their input on to their widgets, where it is
    // told apart.
    if (receiver->isWindowType() && event->type() != QEvent::Close) return false;
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (widget && keep_ && (widget == keep_ || keep_->isAncestorOf(widget))) return false;
    if (receiver->isWindowType() && keep_ && static_cast<QObject*>(keep_->windowHandle()) == receiver) return false;
    event->ignore();
    return true;
  }

 private:
  QPointer<QWidget> keep_;
};

}  // namespace

void QtBackend::process_events_while_busy(Window* responsive) {
  QWidget* keep = responsive ? widget_of(*responsive) : nullptr;
  // A window opened while a modal dialog runs would be blocked by it: it
  // takes the modal dialog's place on top while the work runs.
  QWidget* modal = QApplication::activeModalWidget();
  if (keep && keep->isWindow() && modal && modal != keep && keep->windowModality() == Qt::NonModal) {
    const bool shown = keep->isVisible();
    keep->hide();
    keep->setWindowModality(Qt::ApplicationModal);
    if (shown) keep->show();
  }
  BusyInputFilter filter(keep);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  app->installEventFilter(&filter);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
  app->removeEventFilter(&filter);
}

bool QtBackend::choose_font(FontChoice& choice, Window* parent) {
  ++g_modal_windows;
  QFont initial(qs(choice.face));
  initial.setPointSize(choice.point_size > 0 ? choice.point_size : 10);
  initial.setBold(choice.bold);
  initial.setItalic(choice.italic);
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, initial, parent ? widget_of(*parent) : nullptr);
  if (!ok) return false;
  choice.face = f.family().toStdString();
  choice.point_size = f.pointSize();
  choice.bold = f.bold();
  choice.italic = f.italic();
  return true;
}

QtHooks& qt_hooks() {
  static QtHooks h;
  return h;
}

void install_qt_backend() {
  static QtBackend backend;
  install_backend(&backend);
  set_font_metrics(std::make_shared<QtFontMetrics>());
  hooks::install(&qt_hooks());
}

QWidget* widget_of(const Window& window) {
  QtDialogPeer* p = peer_of(window);
  return p ? p->widget() : nullptr;
}

QWidget* widget_of(const Control& control) {
  if (!control.owner()) return nullptr;
  QtDialogPeer* p = peer_of(*control.owner());
  return p ? p->widget_of(control) : nullptr;
}

}  // namespace quandor::ui::qt
