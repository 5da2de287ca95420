// Documents, views, child frames and the document template that makes
// them.
//
// A document template names three registered classes (document, child
// frame, view; see runtime_class.h) and a resource id whose menu and
// accelerators the main frame uses while one of its documents is active.
// Opening a document creates one of each, links them and adds the child
// frame to the main frame. The template owns its documents, the main frame
// owns the child frames and each child frame owns its view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/frame/command.h"
#include "platform/ui/frame/view_window.h"

namespace quandor::ui {

class ChildFrame;
class DocTemplate;
class Document;
class MdiFrame;

class View : public CommandTarget {
 public:
  View() = default;
  ~View() override;

  Document* GetDocument() const { return document_; }
  ChildFrame* GetParentFrame() const { return frame_; }

  // The caption of the view's child frame.
  void SetCaption(const std::string& caption);

  // --- overridables ---
  // The view's window is created; -1 makes the creation fail.
  virtual int OnCreate() { return 0; }
  // First update, after the document is ready.
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0); }
  // The document changed (sender: the view that changed it, or null).
  virtual void OnUpdate(View* sender, long hint) {
    (void)sender;
    (void)hint;
  }
  // The view became active (true) or inactive.
  virtual void OnActivateView(bool active) { (void)active; }
  // The window is going away.
  virtual void OnDestroy() {}

  // --- the view's window (set by the window backend; null headless) ---
  // The window exists (or is gone: null).
  virtual void OnViewWindow(ViewWindow* window) { window_ = window; }
  ViewWindow* view_window() const { return window_; }
  // The picture must be drawn whole (first show, size change, lost image),
  // `width` x `height` pixels; the surface is current.
  virtual void OnRender(int width, int height) {
    (void)width;
    (void)height;
  }
  virtual void OnSize(int width, int height) {
    (void)width;
    (void)height;
  }
  // A mouse event at `point` (window pixels, top-left origin) with the key
  // flags of MouseKeyFlags.
  virtual void OnMouse(MouseEvent event, unsigned flags, Point point) {
    (void)event;
    (void)flags;
    (void)point;
  }
  // The wheel turned by `delta` (kWheelNotch a notch; positive away from
  // the user) with the pointer at `point`.
  virtual void OnWheel(int delta, unsigned flags, Point point) {
    (void)delta;
    (void)flags;
    (void)point;
  }
  // A key pressed while the view's window has the focus (flags: kMkShift,
  // kMkControl); false lets the window pass it on.
  virtual bool OnKey(ViewKey key, unsigned flags) {
    (void)key;
    (void)flags;
    return false;
  }

 private:
  friend class DocTemplate;
  friend class ChildFrame;
  friend class Document;
  Document* document_ = nullptr;
  ChildFrame* frame_ = nullptr;
  ViewWindow* window_ = nullptr;
};

class Document : public CommandTarget {
 public:
  ~Document() override;

  const std::string& GetTitle() const { return title_; }
  // Sets the title; child frames that add the document title to their
  // caption follow.
  virtual void SetTitle(const std::string& title);
  const std::string& GetPathName() const { return path_; }
  void SetPathName(const std::string& path);
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  DocTemplate* GetDocTemplate() const { return template_; }
  const std::vector<View*>& views() const { return views_; }

  // Calls OnUpdate of every view but `sender`.
  void UpdateAllViews(View* sender, long hint = 0);

  // --- overridables ---
  // A new document; false stops its creation.
  virtual bool OnNewDocument() { return true; }
  // A document opened from `path`. The base takes the path and the file
  // name as the title and reads nothing (documents that read their file
  // override this).
  virtual bool OnOpenDocument(const std::string& path);
  // Asked before the last view of the document closes and before the
  // program ends: true lets it close. The base asks only when the document
  // is modified (Yes saves through OnSaveDocument, Cancel keeps it open).
  virtual bool SaveModified();
  virtual bool OnSaveDocument(const std::string& path) {
    (void)path;
    return true;
  }
  // The last view closed; the document is deleted after this.
  virtual void OnCloseDocument() {}

 private:
  friend class DocTemplate;
  friend class ChildFrame;
  friend class MdiFrame;
  friend class View;
  std::string title_;
  std::string path_;
  bool modified_ = false;
  DocTemplate* template_ = nullptr;
  std::vector<View*> views_;
};

// The style bit of child frames that shows the document title as caption.
inline constexpr uint32_t kFwsAddToTitle = 0x8000;

class ChildFrame : public Window, public CommandTarget {
 public:
  ChildFrame() = default;
  ~ChildFrame() override;

  View* GetActiveView() const { return view_.get(); }
  MdiFrame* GetMDIFrame() const { return mdi_frame_; }
  bool adds_document_title() const { return (style() & kFwsAddToTitle) != 0; }

  // --- overridables ---
  // Adjusts the window style before creation; the base adds the document
  // title to the caption.
  virtual bool PreCreateWindow(uint32_t& style) {
    style |= kFwsAddToTitle;
    return true;
  }
  // The close box: closes the frame (asking the document first when this
  // is its last view); false when it stays.
  virtual bool OnClose();

  // The user closed the window (the peer calls this).
  void user_close() { OnClose(); }

 private:
  friend class DocTemplate;
  friend class MdiFrame;
  std::unique_ptr<View> view_;
  MdiFrame* mdi_frame_ = nullptr;
};

class DocTemplate {
 public:
  DocTemplate(int resource_id, std::string document_class, std::string frame_class, std::string view_class);
  ~DocTemplate();
  DocTemplate(const DocTemplate&) = delete;
  DocTemplate& operator=(const DocTemplate&) = delete;

  int resource_id() const { return resource_id_; }
  const std::vector<std::unique_ptr<Document>>& documents() const { return documents_; }

  // A new document window in `frame` (path empty: a new document, titled
  // by DefaultTitle; else the document opened from `path`). Returns the
  // document, or null when a class is unknown or creation failed (nothing
  // is left behind then).
  Document* OpenDocumentFile(MdiFrame& frame, const std::string& path);

  // The title of a new document: the second field of the template's
  // string resource ("\ndefault\n..."), else "Untitled".
  std::string DefaultTitle() const;

  // Deletes a document whose views are gone.
  void RemoveDocument(Document* document);

 private:
  int resource_id_;
  std::string document_class_;
  std::string frame_class_;
  std::string view_class_;
  std::vector<std::unique_ptr<Document>> documents_;
};

}  // namespace quandor::ui
