/*
 * Links documents, views and child frames, and takes them apart again. OpenDocumentFile builds the
 * three objects, connects their raw pointers and hands over ownership only once every step that
 * can fail has succeeded. The destructors clear the back pointers, so either side of a document
 * and view pair may go first. Titles flow from the document to its child frames and then to the
 * main frame.
 */
#include "platform/ui/frame/document.h"

#include <algorithm>

#include "platform/res/bundle.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/frame/main_frame.h"

namespace quandor::ui {

View::~View() {
  if (window_) window_->detach_view();
  if (document_) std::erase(document_->views_, this);
}

void View::SetCaption(const std::string& caption) {
  if (frame_) frame_->set_title(caption);
}

Document::~Document() {
  for (View* v : views_) v->document_ = nullptr;
}

void Document::SetTitle(const std::string& title) {
  title_ = title;
  for (View* v : views_) {
    ChildFrame* f = v->GetParentFrame();
    if (f && f->adds_document_title()) f->set_title(title);
  }
  // The main frame's title is refreshed once, through the first view that has a main frame, after
  // all child captions are set.
  for (View* v : views_) {
    if (ChildFrame* f = v->GetParentFrame(); f && f->GetMDIFrame()) {
      f->GetMDIFrame()->OnUpdateFrameTitle();
      break;
    }
  }
}

void Document::SetPathName(const std::string& path) {
  path_ = path;
  // "/a/b.txt" gives the title "b.txt"; a path without a slash is used whole.
  const size_t slash = path.find_last_of('/');
  SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
}

void Document::UpdateAllViews(View* sender, long hint) {
  // A copy: a view may close itself while it updates.
  const std::vector<View*> views = views_;
  // Looks each view up in the live list again, because an earlier OnUpdate may have destroyed it;
  // only the pointer value is compared until it is found.
  for (View* v : views)
    if (v != sender && std::find(views_.begin(), views_.end(), v) != views_.end()) v->OnUpdate(sender, hint);
}

bool Document::OnOpenDocument(const std::string& path) {
  SetPathName(path);
  return true;
}

bool Document::SaveModified() {
  if (!modified_) return true;
  const std::string name = path_.empty() ? title_ : path_;
  switch (message_box("Save changes to " + name + "?", "", 0x3 /* yes, no, cancel */ | 0x30)) {
    case 6:  // yes
      return OnSaveDocument(path_);
    case 7:  // no
      return true;
    // Cancel and any other result keep the document open.
    default:
      return false;
  }
}

ChildFrame::~ChildFrame() = default;

bool ChildFrame::OnClose() {
  View* v = view_.get();
  Document* doc = v ? v->GetDocument() : nullptr;
  // With another view left the document stays open, so nothing is asked.
  if (doc && doc->views().size() == 1 && !doc->SaveModified()) return false;
  // No member may be used after this call.
  if (mdi_frame_) mdi_frame_->destroy_child(this);  // deletes this
  return true;
}

DocTemplate::DocTemplate(int resource_id, std::string document_class, std::string frame_class, std::string view_class)
    : resource_id_(resource_id),
      document_class_(std::move(document_class)),
      frame_class_(std::move(frame_class)),
      view_class_(std::move(view_class)) {}

DocTemplate::~DocTemplate() {
  for (auto& d : documents_) d->template_ = nullptr;
}

std::string DocTemplate::DefaultTitle() const {
  const std::string s = res::load_string(resource_id_);
  // Fields: window title, document name, ...
  const size_t first = s.find('\n');
  if (first != std::string::npos) {
    const size_t second = s.find('\n', first + 1);
    // "Main\nSheet\nx" has breaks at 4 and 10, so 5 characters from position 5 give "Sheet".
    // Without a second break the rest of the string is taken.
    std::string name = s.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (!name.empty()) return name;
  }
  return "Untitled";
}

Document* DocTemplate::OpenDocumentFile(MdiFrame& frame, const std::string& path) {
  // The document is declared first so that it is destroyed last: on a failed return the view's
  // destructor still reaches into the document's view list.
  std::unique_ptr<Document> doc = create_object_as<Document>(document_class_);
  std::unique_ptr<ChildFrame> child = create_object_as<ChildFrame>(frame_class_);
  std::unique_ptr<View> view = create_object_as<View>(view_class_);
  if (!doc || !child || !view) return nullptr;

  uint32_t style = child->style() | kWsChild | kWsVisible;
  if (!child->PreCreateWindow(style)) return nullptr;
  // Must come before the title steps, because adds_document_title reads this style.
  child->set_style(style);

  doc->template_ = this;
  View* v = view.get();
  v->document_ = doc.get();
  v->frame_ = child.get();
  doc->views_.push_back(v);
  child->view_ = std::move(view);
  child->mdi_frame_ = &frame;
  // Runs after linking, so OnCreate can reach its document and frame, though the document has not
  // been opened or titled yet.
  if (v->OnCreate() == -1) return nullptr;

  if (path.empty()) {
    doc->SetTitle(DefaultTitle());
    if (!doc->OnNewDocument()) return nullptr;
  } else if (!doc->OnOpenDocument(path)) {
    return nullptr;
  }
  // An OnOpenDocument override need not call SetTitle, so the caption is taken from the document
  // here.
  if (child->adds_document_title()) child->set_title(doc->GetTitle());

  Document* d = doc.get();
  documents_.push_back(std::move(doc));
  frame.add_child(std::move(child));
  v->OnInitialUpdate();
  frame.OnUpdateFrameTitle();
  return d;
}

void DocTemplate::RemoveDocument(Document* document) {
  auto it = std::find_if(documents_.begin(), documents_.end(), [document](const auto& d) { return d.get() == document; });
  if (it == documents_.end()) return;
  // Taken out of the list first, so OnCloseDocument sees documents() without it; the document is
  // deleted when this pointer goes out of scope.
  std::unique_ptr<Document> doomed = std::move(*it);
  documents_.erase(it);
  doomed->OnCloseDocument();
}

}  // namespace quandor::ui
