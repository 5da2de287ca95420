// The window layer in real windows (run under a display, e.g. xvfb-run):
// font metrics from the real font, lists, a combo and a scroll bar mapped
// both ways, and posted messages through the event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QComboBox>
#include <QDir>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/qt_typing.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

using quandor::test::application;

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    qtb::install_qt_backend();
  }
  void TearDown() override {
    ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    ui::set_font_metrics(nullptr);
  }
};

TEST_F(GuiTest, FontMetricsComeFromTheRealFont) {
  const auto units = ui::font_metrics().base_units("Sans", 8);
  EXPECT_GT(units.x, 2);
  EXPECT_GT(units.y, 6);
  EXPECT_GT(ui::font_metrics().text_width("Sans", 8, "Quandor"), ui::font_metrics().text_width("Sans", 8, "Q"));
  EXPECT_EQ(qtb::qt_name_filters("Workspaces (*.qux)|*.qux|Images|*.bmp;*.tif||"),
            "Workspaces (*.qux);;Images (*.bmp *.tif)");
}

// The window system's filter strings reach the toolkit with their pattern
// lists in the toolkit's form: blanks between patterns, "*.*" as "*", the
// description's own parenthesised list replaced by the pattern field's.
TEST_F(GuiTest, FileDialogFiltersReachTheToolkitWithBlankSeparatedPatterns) {
  struct Case {
    const char* filter;
    const char* want;
  };
  const Case cases[] = {
      {"Drawing files (*.dxf;*.dwg)|*.dxf;*.dwg||", "Drawing files (*.dxf *.dwg)"},
      {"Drawing files (*.dxf;*.dwg)|*.dxf;*.dwg|All files (*.*)|*.*||",
       "Drawing files (*.dxf *.dwg);;All files (*)"},
      {"Images|*.bmp; *.tif||", "Images (*.bmp *.tif)"},
      {"Workspaces (*.qux)|*.qux||", "Workspaces (*.qux)"},
      {"Old text (*.old)|*.txt||", "Old text (*.txt)"},
      {"Points|;||", "Points (*)"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(qtb::qt_name_filters(c.filter), c.want) << c.filter;
}

// The folder a file dialog is asked to start in may be the path of the
// last file chosen (the commands remember what the user picked) or a folder
// removed since: the dialog starts in the nearest folder there is, listing
// its files, instead of showing an empty listing under a blank folder.
TEST_F(GuiTest, FileDialogStartsInTheNearestExistingFolder) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "file_dialog_start";
  fs::create_directories(dir);
  const fs::path file = dir / "volume.hdf";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const std::string want = QDir(QString::fromStdString(dir.string())).canonicalPath().toStdString();
  struct Case {
    fs::path initial;
    bool open;
  };
  const Case cases[] = {
      {file, true}, {file, false}, {dir, true}, {dir / "gone" / "deeper", true}, {dir / "gone.ctr", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial.string() + (c.open ? " open" : " save"));
    std::string seen;
    QTimer::singleShot(0, [&] {
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!fd) return;
      seen = QDir(fd->directory()).canonicalPath().toStdString();
      QMetaObject::invokeMethod(fd, "reject", Qt::QueuedConnection);
    });
    ui::FileDialogRequest r;
    r.open = c.open;
    r.filter = "All files (*.*)|*.*||";
    r.initial_folder = c.initial.string();
    EXPECT_FALSE(ui::backend().file_dialog(r).accepted);
    EXPECT_EQ(seen, want);
  }
  fs::remove_all(dir);
}

// Ends the program when a test does not finish: a dialog blocked on a file
// would otherwise hang the test run.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "the test blocked; ended by its watchdog\n");
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// A file dialog lists a folder, with its completer, without opening any
// file in it: a file whose reading never ends (a pipe, a device, a kernel
// log under /proc) would block the dialog and the program for good. The
// folder holds a pipe no one writes to (opening it for reading blocks) and
// files whose names do not tell their type, whose first bytes would; the
// types shown come from the names alone.
TEST_F(GuiTest, FileDialogListsAFolderWithoutOpeningItsFiles) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "file_dialog_listing";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto write = [&dir](const char* name, const char* text) {
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  write("kernel-log", "%PDF-1.4\n");
  write("README", "#!/bin/sh\n");
  write("notes.txt", "%PDF-1.4\n");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // The dialog lists the files (a pipe is no file it offers); nothing in
  // the folder is opened, the pipe included.
  const std::set<std::string> listed = {"kernel-log", "README", "notes.txt"};
  const std::set<std::string> present = {"kernel-log", "README", "notes.txt", "pipe"};
  // Every opening of a file in the folder is noted by the kernel.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_OPEN), 0);
  Watchdog watchdog(std::chrono::seconds(120));

  std::map<std::string, std::string> types;
  QTimer::singleShot(0, [&] {
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!fd) return;
    auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* model = fd->findChild<QFileSystemModel*>();
    if (edit && model) {
      // Typed as a user types it: the completer lists the folder.
      QTest::keyClicks(edit, QString::fromStdString(dir.string() + "/"));
      const QString folder = QString::fromStdString(dir.string());
      // Until the dialog knows every file of the folder with its type.
      QTest::qWaitFor(
          [&] {
            const QModelIndex parent = model->index(folder);
            if (!parent.isValid()) return false;
            types.clear();
            for (int r = 0; r < model->rowCount(parent); ++r) {
              const QModelIndex i = model->index(r, 0, parent);
              if (model->type(i).isEmpty()) return false;
              types[model->fileName(i).toStdString()] = model->type(i).toStdString();
            }
            for (const std::string& name : listed)
              if (!types.count(name)) return false;
            return true;
          },
          60000);
      EXPECT_TRUE(edit->completer() && edit->completer()->completionCount() > 0);
    }
    QMetaObject::invokeMethod(fd, "reject", Qt::QueuedConnection);
  });
  ui::FileDialogRequest r;
  r.open = false;
  r.filter = "All files (*.*)|*.*||";
  r.initial_folder = ::testing::TempDir();
  EXPECT_FALSE(ui::backend().file_dialog(r).accepted);

  for (const std::string& name : listed) ASSERT_TRUE(types.count(name)) << name;
  const QMimeDatabase mime;
  EXPECT_EQ(types["notes.txt"], mime.mimeTypeForName(QStringLiteral("text/plain")).comment().toStdString());
  EXPECT_NE(types["kernel-log"], mime.mimeTypeForName(QStringLiteral("application/pdf")).comment().toStdString());
  std::vector<std::string> opened;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len > 0 && present.count(e->name)) opened.push_back(e->name);
      p += sizeof(inotify_event) + e->len;
    }
  ::close(watch);
  EXPECT_TRUE(opened.empty()) << "opened: " << (opened.empty() ? std::string() : opened.front());
  fs::remove_all(dir);
}

quandor::res::DialogControl control_def(int id, const char* kind, int x, int y, int cx, int cy, uint32_t style = 0) {
  quandor::res::DialogControl c;
  c.id = id;
  c.kind = kind;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  c.style = style;
  return c;
}

// Lists, a combo and a scroll bar whose handler moves the bar by its own
// rule (ten positions per line step).
class ListsDialog : public ui::Dialog {
 public:
  ListsDialog() : ui::Dialog(800) {
    quandor::res::DialogTemplate t;
    t.id = 800;
    t.caption = "Lists";
    t.cx = 220;
    t.cy = 140;
    t.controls = {control_def(10, "listctrl", 5, 5, 100, 60), control_def(11, "listbox", 110, 5, 100, 60),
                  control_def(12, "combo", 5, 70, 100, 60, ui::kCbsDropDownList),
                  control_def(13, "scrollbar", 5, 90, 200, 10), control_def(2, "button", 160, 120, 50, 14)};
    use_template(t);
    on(11, ui::Notify::SelChange, [this] { selections.push_back(item(11).cur_sel()); });
    on(12, ui::Notify::SelChange, [this] { combo_events.push_back("select"); });
    on(12, ui::Notify::CloseUp, [this] { combo_events.push_back("closeup"); });
  }
  void OnHScroll(int code, int, ui::Control* bar) override {
    codes.push_back(code);
    if (code == ui::kSbLineDown) bar->set_scroll_pos(bar->scroll_pos() + 10);
  }
  std::vector<int> selections;
  std::vector<std::string> combo_events;
  std::vector<int> codes;
};

// Two edits that refuse a value as they lose the focus: 100 through the
// dialog's exchange (0 to 10), 101 with its own message, putting the focus
// back itself; a narrow edit 102 for long numbers.
class RefusingDialog : public ui::Dialog {
 public:
  RefusingDialog() : ui::Dialog(801) {
    quandor::res::DialogTemplate t;
    t.id = 801;
    t.caption = "Refusing";
    t.cx = 200;
    t.cy = 80;
    t.controls = {control_def(100, "edit", 5, 5, 60, 12, ui::kWsTabStop),
                  control_def(101, "edit", 5, 22, 60, 12, ui::kWsTabStop),
                  control_def(102, "edit", 5, 39, 30, 12, ui::kWsTabStop),
                  control_def(1, "defbutton", 80, 60, 50, 14, ui::kWsTabStop),
                  control_def(2, "button", 140, 60, 50, 14, ui::kWsTabStop)};
    t.controls[3].caption = "OK";
    t.controls[4].caption = "Cancel";
    use_template(t);
    on(100, ui::Notify::KillFocus, [this] { UpdateData(true); });
    on(101, ui::Notify::KillFocus, [this] {
      if (GetDlgItemText(101) != "taken") return;
      quandor::hooks::ui().message_box("The name is taken.", "Refusing", quandor::hooks::kMbOk);
      set_focus(101);
    });
  }
  void DoDataExchange(ui::DataExchange& dx) override {
    ui::exchange_text(dx, 100, count);
    ui::validate_range(dx, count, 0, 10);
  }
  int count = 5;
};

// Cancel clicked with the mouse closes the dialog without reading the edit
// that holds the focus, whatever it holds (as Escape does); OK clicked or
// reached with Enter over a refused value keeps the dialog open.
TEST_F(GuiTest, CancelClosesOverARefusedValueAndOkDoesNot) {
  struct Case {
    int edit;
    const char* text;
    bool cancel;  // click Cancel, else OK (then Enter)
  } const cases[] = {{100, "99", true}, {101, "taken", true}, {100, "99", false}, {101, "taken", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.edit) + (c.cancel ? " cancel" : " ok"));
    std::vector<std::string> said;
    quandor::test::record_message_boxes(said);
    RefusingDialog d;
    bool open_after_ok = false, open_after_cancel = false;
    auto previous = ui::set_modal_driver([&](ui::Dialog& dlg) {
      QWidget* window = qtb::widget_of(dlg);
      auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(dlg.item(c.edit)));
      QWidget* button = qtb::widget_of(dlg.item(c.cancel ? 2 : 1));
      if (!window || !edit || !button) {
        dlg.EndDialog(ui::kIdCancel);
        ADD_FAILURE() << "controls missing";
        return;
      }
      quandor::test::type_over(window, edit, c.text);
      QTest::mouseClick(button, Qt::LeftButton);
      QApplication::processEvents();
      if (c.cancel && dlg.is_open() && dlg.result() == 0) {
        open_after_cancel = true;
        QTest::keyClick(window, Qt::Key_Escape);
      }
      if (!c.cancel) {
        open_after_ok = dlg.is_open() && dlg.result() == 0;
        QTest::keyClick(qtb::widget_of(dlg.item(c.edit)), Qt::Key_Return);
        QApplication::processEvents();
        open_after_ok = open_after_ok && dlg.is_open() && dlg.result() == 0;
        if (dlg.is_open()) QTest::keyClick(window, Qt::Key_Escape);
      }
    });
    const int result = d.DoModal();
    ui::set_modal_driver(std::move(previous));
    qtb::qt_hooks().responder = nullptr;
    EXPECT_EQ(result, ui::kIdCancel);
    if (c.cancel) {
      EXPECT_FALSE(open_after_cancel);
      EXPECT_TRUE(said.empty()) << said.front();
      EXPECT_EQ(d.count, 5);  // nothing was read
    } else {
      EXPECT_TRUE(open_after_ok);
      EXPECT_EQ(said.size(), 2u);
    }
  }
}

// An edit that asks a question as it loses the focus and keeps its value
// whatever the answer, and a button that counts its clicks.
class AskingDialog : public ui::Dialog {
 public:
  AskingDialog() : ui::Dialog(802) {
    quandor::res::DialogTemplate t;
    t.id = 802;
    t.caption = "Asking";
    t.cx = 200;
    t.cy = 60;
    t.controls = {control_def(100, "edit", 5, 5, 60, 12, ui::kWsTabStop),
                  control_def(3, "button", 80, 40, 50, 14, ui::kWsTabStop),
                  control_def(2, "button", 140, 40, 50, 14, ui::kWsTabStop)};
    t.controls[1].caption = "Convert";
    t.controls[2].caption = "Cancel";
    use_template(t);
    on(100, ui::Notify::KillFocus, [this] {
      if (GetDlgItemText(100) == "there.txt")
        quandor::hooks::ui().message_box("Replace it?", "Asking", quandor::hooks::kMbYesNo);
    });
    on(3, ui::Notify::Clicked, [this] { ++clicks; });
  }
  int clicks = 0;
};

// A click on a button that takes the focus from an edit is one click also
// when the edit asks something first: the mouse button is then let go over
// the question, and the button gets the press alone.
TEST_F(GuiTest, AClickThatMakesAnEditAskIsStillOneClick) {
  struct Case {
    const char* text;  // "there.txt" asks
    bool release;      // the release reaches the button
    int clicks;
  } const cases[] = {{"there.txt", false, 1}, {"there.txt", true, 1}, {"new.txt", true, 1}, {"new.txt", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.release ? " press and release" : " press"));
    std::vector<std::string> said;
    quandor::test::record_message_boxes(said);
    AskingDialog d;
    int clicks = -1;
    auto previous = ui::set_modal_driver([&](ui::Dialog& dlg) {
      QWidget* window = qtb::widget_of(dlg);
      auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(dlg.item(100)));
      QWidget* button = qtb::widget_of(dlg.item(3));
      if (!window || !edit || !button) {
        dlg.EndDialog(ui::kIdCancel);
        ADD_FAILURE() << "controls missing";
        return;
      }
      quandor::test::type_over(window, edit, c.text);
      QTest::mousePress(button, Qt::LeftButton);
      if (c.release) QTest::mouseRelease(button, Qt::LeftButton);
      QApplication::processEvents();
      clicks = static_cast<AskingDialog&>(dlg).clicks;
      QTest::keyClick(window, Qt::Key_Escape);
    });
    d.DoModal();
    ui::set_modal_driver(std::move(previous));
    qtb::qt_hooks().responder = nullptr;
    EXPECT_EQ(said.size(), std::string(c.text) == "there.txt" ? 1u : 0u);
    EXPECT_EQ(clicks, c.clicks);
  }
}

// A long number the program puts into a narrow edit shows its start.
TEST_F(GuiTest, ATextPutIntoAnEditShowsItsStart) {
  RefusingDialog d;
  ASSERT_TRUE(d.Create());
  auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(102)));
  ASSERT_NE(edit, nullptr);
  const std::string number = "4.9561233520508";
  d.SetDlgItemText(102, number);
  QApplication::processEvents();
  EXPECT_EQ(edit->text().toStdString(), number);
  EXPECT_EQ(edit->cursorPosition(), 0);
  d.DestroyWindow();
}

// A removed control's widget goes with it.
TEST_F(GuiTest, RemovedControlsTakeTheirWidgets) {
  ListsDialog d;
  ASSERT_TRUE(d.Create());
  QWidget* dialog = qtb::widget_of(d);
  ASSERT_NE(dialog, nullptr);
  const auto before = dialog->findChildren<QWidget*>().size();
  quandor::res::DialogControl def;
  def.id = 4711;
  def.kind = "static";
  def.caption = "swatch";
  ui::Control& added = d.add_control(def, {2, 2, 40, 20});
  QPointer<QWidget> w = qtb::widget_of(added);
  ASSERT_FALSE(w.isNull());
  d.set_focus(&added);
  EXPECT_TRUE(d.remove_control(&added));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
  EXPECT_EQ(dialog->findChildren<QWidget*>().size(), before);
  d.DestroyWindow();
}

// Static texts keep the alignment their style asks for: a right-aligned
// maximum label ends at its box's right edge.
TEST_F(GuiTest, StaticTextsFollowTheirAlignmentStyle) {
  ListsDialog d;
  ASSERT_TRUE(d.Create());
  struct Case {
    int id;
    uint32_t style;
    Qt::Alignment horizontal;
  };
  const Case cases[] = {{4801, 0x0, Qt::AlignLeft}, {4802, 0x1, Qt::AlignHCenter}, {4803, 0x2, Qt::AlignRight}};
  for (const Case& c : cases) {
    quandor::res::DialogControl def = control_def(c.id, "static", 2, 2, 60, 8, c.style);
    def.caption = "1935.8";
    ui::Control& added = d.add_control(def, {2, 2, 120, 16});
    auto* label = qobject_cast<QLabel*>(qtb::widget_of(added));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, c.horizontal) << "style " << c.style;
  }
  d.DestroyWindow();
}

TEST_F(GuiTest, ListsComboAndScrollBarMapBothWays) {
  ListsDialog d;
  ASSERT_TRUE(d.Create());
  ui::Control& lc = d.item(10);
  lc.send_message(ui::kLcAppendRow, 0, std::string_view("depth\t0\t100"));
  lc.send_message(ui::kLcAppendRow, 0, std::string_view("porosity\t0.1\t0.3"));
  auto* tree = static_cast<QTreeWidget*>(qtb::widget_of(lc));
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);  // a long path keeps its file name in view
  EXPECT_EQ(tree->columnCount(), 3);
  EXPECT_EQ(tree->topLevelItem(1)->text(2), QStringLiteral("0.3"));
  lc.send_message(ui::kLcDeleteRow, 0);
  EXPECT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("porosity"));

  ui::Control& list = d.item(11);
  for (const char* s : {"one", "two", "three"}) list.add_string(s);
  auto* lw = static_cast<QListWidget*>(qtb::widget_of(list));
  ASSERT_EQ(lw->count(), 3);
  lw->setCurrentRow(2);  // as the user's click does
  EXPECT_EQ(list.cur_sel(), 2);
  EXPECT_EQ(d.selections, std::vector<int>{2});
  list.set_cur_sel(0);  // the program's change notifies nobody
  EXPECT_EQ(lw->currentRow(), 0);
  EXPECT_EQ(d.selections.size(), 1u);

  ui::Control& combo = d.item(12);
  for (const char* s : {"red", "green"}) combo.add_string(s);
  auto* cb = static_cast<QComboBox*>(qtb::widget_of(combo));
  ASSERT_EQ(cb->count(), 2);
  emit cb->activated(1);
  EXPECT_EQ(combo.cur_sel(), 1);
  EXPECT_EQ(d.combo_events, (std::vector<std::string>{"select", "closeup"}));

  ui::Control& bar = d.item(13);
  bar.set_scroll_range(0, 100);
  bar.set_scroll_pos(20);
  auto* sb = static_cast<QScrollBar*>(qtb::widget_of(bar));
  EXPECT_EQ(sb->value(), 20);
  sb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar.scroll_pos(), 30);  // where the handler put it, not 21
  EXPECT_EQ(sb->value(), 30);
  sb->triggerAction(QAbstractSlider::SliderPageStepSub);  // the handler ignores it
  EXPECT_EQ(sb->value(), 30);
  EXPECT_EQ(d.codes, (std::vector<int>{ui::kSbLineDown, ui::kSbEndScroll, ui::kSbPageUp, ui::kSbEndScroll}));
  d.DestroyWindow();
}

TEST_F(GuiTest, AListOfSeveralSelectionsMapsBothWays) {
  ListsDialog d;
  quandor::res::DialogTemplate t;
  t.id = 802;
  t.caption = "Several";
  t.cx = 120;
  t.cy = 80;
  t.controls = {control_def(11, "listbox", 5, 5, 100, 60, ui::kLbsExtendedSel), control_def(2, "button", 60, 66, 50, 12)};
  d.use_template(t);
  ASSERT_TRUE(d.Create());
  ui::Control& list = d.item(11);
  for (const char* s : {"one", "two", "three"}) list.add_string(s);
  auto* lw = static_cast<QListWidget*>(qtb::widget_of(list));
  ASSERT_EQ(lw->selectionMode(), QAbstractItemView::ExtendedSelection);
  lw->item(0)->setSelected(true);  // as the user's clicks do
  lw->item(2)->setSelected(true);
  EXPECT_EQ(list.selected_items(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(d.selections.empty());
  const std::size_t heard = d.selections.size();
  list.set_item_selected(0, false);  // the program's change notifies nobody
  EXPECT_FALSE(lw->item(0)->isSelected());
  EXPECT_TRUE(lw->item(2)->isSelected());
  EXPECT_EQ(d.selections.size(), heard);
  d.DestroyWindow();
}

// While work runs on another thread the waiting thread keeps the windows
// painted and lets the user reach one window alone: a click on another
// window is dropped.
TEST_F(GuiTest, WhileBusyOnlyTheResponsiveWindowTakesInput) {
  struct Clicks : ui::Dialog {
    explicit Clicks(int id) : ui::Dialog(id) {
      quandor::res::DialogTemplate t;
      t.id = id;
      t.caption = "Clicks";
      t.cx = 100;
      t.cy = 40;
      t.controls = {control_def(5, "button", 5, 5, 50, 14), control_def(2, "button", 60, 5, 30, 14)};
      use_template(t);
      on(5, ui::Notify::Clicked, [this] { ++clicks; });
    }
    void OnCancel() override { ++cancels; }
    int clicks = 0;
    int cancels = 0;
  };
  Clicks busy_owner(810), progress(811);
  ASSERT_TRUE(busy_owner.Create());
  ASSERT_TRUE(progress.Create());
  QWidget* owner_button = qtb::widget_of(busy_owner.item(5));
  QWidget* progress_button = qtb::widget_of(progress.item(5));
  QWidget* owner_window = qtb::widget_of(busy_owner);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(owner_window));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(qtb::widget_of(progress)));
  // Input queued as the window system delivers it, then handled while busy.
  auto post_click = [](QWidget* w) {
    const QPoint at = w->rect().center();
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                                                   Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                                                   Qt::NoButton, Qt::NoModifier));
  };
  post_click(owner_button);
  post_click(progress_button);
  ui::backend().process_events_while_busy(&progress);
  EXPECT_EQ(busy_owner.clicks, 0);
  EXPECT_EQ(progress.clicks, 1);
  // Afterwards everything takes input again.
  post_click(owner_button);
  QCoreApplication::processEvents();
  EXPECT_EQ(busy_owner.clicks, 1);
  busy_owner.DestroyWindow();
  progress.DestroyWindow();
}

// A dialog's window belongs to the program's main window, as a tool window
// of a frame does: the window system keeps it above the main window, so
// that a click or a drag in a view of the frame (the move tool's) leaves
// it in sight. Without a main window (the installer) a dialog stands alone.
TEST_F(GuiTest, DialogsStayAboveTheMainWindow) {
  auto transient_parent = [](ui::Dialog& d) -> QWindow* {
    QWidget* w = qtb::widget_of(d);
    return w && w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
  };
  {
    ListsDialog alone;
    ASSERT_TRUE(alone.Create());
    QApplication::processEvents();
    EXPECT_EQ(transient_parent(alone), nullptr);
    alone.DestroyWindow();
  }
  auto main = std::make_unique<QMainWindow>();
  main->resize(400, 300);
  main->show();
  QApplication::processEvents();
  ASSERT_NE(main->windowHandle(), nullptr);
  ListsDialog tool;  // modeless
  ASSERT_TRUE(tool.Create());
  QApplication::processEvents();
  EXPECT_EQ(transient_parent(tool), main->windowHandle());
  QWindow* modal_parent = nullptr;
  auto previous = ui::set_modal_driver([&](ui::Dialog& dlg) {
    modal_parent = transient_parent(dlg);
    dlg.EndDialog(ui::kIdCancel);
  });
  RefusingDialog modal;
  modal.DoModal();
  ui::set_modal_driver(previous);
  EXPECT_EQ(modal_parent, main->windowHandle());
  // The main window may go first: the tool's window outlives it.
  main.reset();
  QApplication::processEvents();
  EXPECT_EQ(transient_parent(tool), nullptr);
  tool.DestroyWindow();
  QApplication::processEvents();
}

TEST_F(GuiTest, PostedMessagesArriveThroughTheEventLoop) {
  struct Receiver : ui::Window {
    int got = 0;
    long OnMessage(const ui::Message&) override {
      ++got;
      return 0;
    }
  } r;
  ui::post_message(r, {10019, 0, {}});
  EXPECT_EQ(r.got, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(r.got, 1);
}

}  // namespace
