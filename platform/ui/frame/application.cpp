/*
 * Runs the application from start-up to exit handlers, owns the main frame and the document
 * templates, and counts nested wait cursors. Loop, quit and cursor calls go to the installed frame
 * backend, or to a headless one. The backend drives idle work through run_idle_once, and
 * idle_message restarts its count. Removing a main frame also clears the dialog owner fallback if
 * it points there, because that pointer does not own the frame.
 */
#include "platform/ui/frame/application.h"

#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"

namespace quandor::ui {

namespace {
FrameBackend* g_frame_backend = nullptr;
Application* g_application = nullptr;
int g_wait_depth = 0;
}  // namespace

HeadlessFrameBackend& headless_frame_backend() {
  static HeadlessFrameBackend b;
  return b;
}

FrameBackend& frame_backend() { return g_frame_backend ? *g_frame_backend : headless_frame_backend(); }
void install_frame_backend(FrameBackend* backend) { g_frame_backend = backend; }

int HeadlessFrameBackend::run_loop(Application& app) {
  while (!quit_requested_) {
    // With the base OnIdle and nothing posted, the first pass runs count 0, the second runs count
    // 1, which clears the idle wish, and the third leaves the loop.
    if (pump_posted_messages() > 0) app.idle_message();
    if (quit_requested_ || !app.idle_wanted()) break;
    app.run_idle_once();
  }
  // Cleared on leaving so that a later run can start. A Quit made before the loop skips its body,
  // yet its code is still returned.
  quit_requested_ = false;
  return code_;
}

void begin_wait_cursor() {
  // Only the change from 0 to 1 turns the cursor on, and only the change back to 0 turns it off;
  // nested pairs in between just count.
  if (g_wait_depth++ == 0) frame_backend().set_wait_cursor(true);
}

void end_wait_cursor() {
  // A surplus end is ignored, so the depth never goes negative and the next begin still shows the
  // cursor.
  if (g_wait_depth <= 0) return;
  if (--g_wait_depth == 0) frame_backend().set_wait_cursor(false);
}

int wait_cursor_depth() { return g_wait_depth; }

WaitCursor::WaitCursor() { begin_wait_cursor(); }
WaitCursor::~WaitCursor() { end_wait_cursor(); }

Application::Application() {
  g_application = this;
  on_command(kIdFileNew, [this] { OnFileNew(); });
  on_command(kIdFileOpen, [this] { OnFileOpen(); });
  on_command(kIdAppExit, [this] {
    if (main_frame_)
      main_frame_->OnClose();
    else
      Quit(exit_code_);
  });
}

Application::~Application() {
  // Windows go before the templates whose documents they show.
  if (main_frame_) {
    if (dialog_owner_fallback() == main_frame_.get()) set_dialog_owner_fallback(nullptr);
    main_frame_.reset();
  }
  templates_.clear();
  // A newer application may have registered itself since; its entry is left alone.
  if (g_application == this) g_application = nullptr;
}

Application* Application::instance() { return g_application; }

bool Application::OnIdle(long count) {
  // Returning true at count 0 asks for one more call, and count 1 then ends the idle run.
  if (count == 0) {
    if (main_frame_) main_frame_->UpdateCommandUi();
    return true;
  }
  return false;
}

bool Application::PreTranslateMessage(const Message&) {
  idle_message();
  return false;
}

int Application::Run() {
  int code;
  if (!InitInstance()) {
    code = ExitInstance();
  } else {
    // The menus and buttons settle their states once the loop runs, not
    // only after the first input.
    idle_message();
    // Stored before ExitInstance is called, because the base version returns this member.
    exit_code_ = frame_backend().run_loop(*this);
    code = ExitInstance();
  }
  // Handlers may add handlers; run until none is left.
  while (!exit_handlers_.empty()) {
    // Moved out and removed before the call, so a handler that adds another does not disturb the
    // one running; the added one runs next.
    std::function<void()> h = std::move(exit_handlers_.back());
    exit_handlers_.pop_back();
    if (h) h();
  }
  return code;
}

void Application::Quit(int code) {
  exit_code_ = code;
  frame_backend().quit(code);
}

void Application::add_exit_handler(std::function<void()> handler) { exit_handlers_.push_back(std::move(handler)); }

void Application::set_main_frame(std::unique_ptr<MdiFrame> frame) {
  if (main_frame_) {
    if (dialog_owner_fallback() == main_frame_.get()) set_dialog_owner_fallback(nullptr);
    main_frame_.reset();
  }
  main_frame_ = std::move(frame);
  set_dialog_owner_fallback(main_frame_.get());
}

void Application::destroy_main_frame() {
  if (!main_frame_) return;
  // Taken out of the member first, so main_frame() is already null while the frame is being
  // destroyed.
  std::unique_ptr<MdiFrame> doomed = std::move(main_frame_);
  if (dialog_owner_fallback() == doomed.get()) set_dialog_owner_fallback(nullptr);
  doomed.reset();
  // Passes on the exit code set so far, 0 if none was given.
  Quit(exit_code_);
}

void Application::AddDocTemplate(std::unique_ptr<DocTemplate> t) {
  if (t) templates_.push_back(std::move(t));
}

void Application::OnFileNew() {
  if (templates_.empty() || !main_frame_) return;
  templates_.front()->OpenDocumentFile(*main_frame_, {});
}

void Application::OnFileOpen() {
  FileDialogRequest request;
  request.open = true;
  request.filter = "All Files (*.*)|*.*||";
  request.flags = kOfnFileMustExist | kOfnHideReadOnly;
  request.parent = main_frame_.get();
  const FileDialogResult result = backend().file_dialog(request);
  if (result.accepted && !result.paths.empty()) OpenDocumentFile(result.paths.front());
}

Document* Application::OpenDocumentFile(const std::string& path) {
  if (templates_.empty() || !main_frame_) return nullptr;
  return templates_.front()->OpenDocumentFile(*main_frame_, path);
}

bool Application::SaveAllModified() {
  for (const auto& t : templates_)
    for (const auto& d : t->documents())
      if (!d->SaveModified()) return false;
  return true;
}

void Application::idle_message() {
  idle_wanted_ = true;
  idle_count_ = 0;
  frame_backend().request_idle();
}

bool Application::run_idle_once() {
  if (!idle_wanted_) return false;
  // The count advances before OnIdle runs, so idle_count() read inside it gives the number of the
  // next call.
  const bool more = OnIdle(idle_count_++);
  if (!more) idle_wanted_ = false;
  return more;
}

void Application::BeginWaitCursor() { begin_wait_cursor(); }
void Application::EndWaitCursor() { end_wait_cursor(); }

}  // namespace quandor::ui
