// The application object: start-up and exit hooks, the document templates,
// the main frame, idle processing and the wait cursor.
//
// Run() calls InitInstance; when it returns true the frame backend's loop
// runs until Quit, then ExitInstance gives the exit code and the exit
// handlers run (last registered first).
//
// Idle processing works as in the classic class library: after each input
// message (or posted message) the loop calls OnIdle with an idle count of
// 0, 1, 2... while the queue is empty, for as long as OnIdle returns true.
// The base OnIdle settles the command states of the main frame at count 0
// and wants no more after count 1; an override that keeps returning true
// (a view animating) gets called continuously, between events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/window.h"
#include "platform/ui/frame/command.h"
#include "platform/ui/frame/document.h"
#include "platform/ui/frame/main_frame.h"

namespace quandor::ui {

class Application;

// The loop, windows and cursor of a toolkit. Without one installed the
// headless frame backend serves (tests and batch runs).
class FrameBackend {
 public:
  virtual ~FrameBackend() = default;
  // Creates the peer of a main frame (after OnCreate).
  virtual void attach_frame(MdiFrame& frame) = 0;
  // Creates the peer of a child frame and its view.
  virtual void attach_child(MdiFrame& frame, ChildFrame& child) = 0;
  // Runs the event loop until quit; returns the quit code.
  virtual int run_loop(Application& app) = 0;
  virtual void quit(int code) = 0;
  // Idle processing is wanted (again).
  virtual void request_idle() = 0;
  virtual void set_wait_cursor(bool on) = 0;
};

// No windows: run_loop delivers posted messages and runs idle processing
// until nothing is left to do or Quit was called.
class HeadlessFrameBackend : public FrameBackend {
 public:
  void attach_frame(MdiFrame&) override {}
  void attach_child(MdiFrame&, ChildFrame&) override {}
  int run_loop(Application& app) override;
  void quit(int code) override {
    quit_requested_ = true;
    code_ = code;
  }
  void request_idle() override {}
  void set_wait_cursor(bool on) override { wait_cursor_on = on; }
  bool quit_requested() const { return quit_requested_; }
  bool wait_cursor_on = false;

 private:
  bool quit_requested_ = false;
  int code_ = 0;
};

FrameBackend& frame_backend();
// Installs a backend (not owned); nullptr returns to the headless one.
void install_frame_backend(FrameBackend* backend);
HeadlessFrameBackend& headless_frame_backend();

// The input messages the application's message filter sees (the window
// system's numbers).
enum InputMessageId : unsigned {
  kMsgActivate = 0x0006,
  kMsgClose = 0x0010,
  kMsgKeyDown = 0x0100,
  kMsgKeyUp = 0x0101,
  kMsgButtonDown = 0x0201,
  kMsgButtonUp = 0x0202,
  kMsgButtonDoubleClick = 0x0203,
  kMsgMouseWheel = 0x020A,
};

class Application : public CommandTarget {
 public:
  // The application registers itself as the one instance.
  Application();
  ~Application() override;

  // The one instance, or null.
  static Application* instance();

  // --- overridables ---
  virtual bool InitInstance() { return true; }
  // Returns the exit code (the code given to Quit).
  virtual int ExitInstance() { return exit_code_; }
  // `count` starts at 0 after each input message; true asks for more idle
  // calls. The base settles the main frame's command states at count 0.
  virtual bool OnIdle(long count);
  // The application's message filter: every input message to one of the
  // program's top-level windows passes here before the window sees it
  // (the frame backend's loop calls it); true keeps it from the window.
  // The base restarts idle processing (the command states settle after
  // the input) and lets the message through.
  virtual bool PreTranslateMessage(const Message& message);

  // InitInstance, the loop, ExitInstance; returns the exit code. When
  // InitInstance fails the loop does not run.
  int Run();
  // Ends the loop with `code`.
  void Quit(int code = 0);
  // Runs `handler` at exit, after ExitInstance (last added, first run).
  void add_exit_handler(std::function<void()> handler);

  // --- main frame and documents ---
  MdiFrame* main_frame() const { return main_frame_.get(); }
  void set_main_frame(std::unique_ptr<MdiFrame> frame);
  // Destroys the main frame (its peer first); the loop ends.
  void destroy_main_frame();
  void AddDocTemplate(std::unique_ptr<DocTemplate> t);
  const std::vector<std::unique_ptr<DocTemplate>>& doc_templates() const { return templates_; }
  // File New (57600): a new document of the first template.
  virtual void OnFileNew();
  // File Open (57601): the file dialog, then OpenDocumentFile.
  virtual void OnFileOpen();
  // A document window named after `path` from the first template.
  Document* OpenDocumentFile(const std::string& path);
  // Every document asked before closing (false when one says no).
  bool SaveAllModified();

  // --- idle processing (driven by the frame backend) ---
  // An input or posted message arrived: idle processing restarts at 0.
  void idle_message();
  bool idle_wanted() const { return idle_wanted_; }
  long idle_count() const { return idle_count_; }
  // One OnIdle call with the next count; returns whether more is wanted.
  bool run_idle_once();

  // --- wait cursor (nested; see begin_wait_cursor) ---
  void BeginWaitCursor();
  void EndWaitCursor();

 private:
  std::unique_ptr<MdiFrame> main_frame_;
  std::vector<std::unique_ptr<DocTemplate>> templates_;
  std::vector<std::function<void()>> exit_handlers_;
  bool idle_wanted_ = true;
  long idle_count_ = 0;
  int exit_code_ = 0;
};

// The wait cursor shows while the nesting depth is above 0 (with or
// without an application object).
void begin_wait_cursor();
void end_wait_cursor();
int wait_cursor_depth();

// Shows the wait cursor for its lifetime.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace quandor::ui
