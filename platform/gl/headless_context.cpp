/*
 * Creates OpenGL contexts that draw without a window and reads their pixels back. create picks a
 * process-wide EGL display, preferring Mesa's surfaceless platform, where drawing goes to a
 * framebuffer object, and otherwise using a pbuffer on the default display. Displays are shared
 * under a mutex and outlive the contexts; context, surface and buffers belong to one object and go
 * with it. Drawing calls need make_current on the calling thread, while read_pixels binds the
 * context itself if needed.
 */
#include "platform/gl/headless_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quandor::gl {

namespace {

constexpr int kMaxSize = 16384;

// Matches whole words only: a plain strstr would also accept a longer extension name that merely
// starts with the one sought. A null list counts as empty.
bool has_extension(const char* list, const char* name) {
  if (!list) return false;
  const size_t len = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += len) {
    if ((p == list || p[-1] == ' ') && (p[len] == ' ' || p[len] == '\0')) return true;
  }
  return false;
}

// eglGetError also resets the error, so this must run straight after the failing call, before any
// other EGL call.
std::string egl_error_text(const char* what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
  return buf;
}

// The EGL displays of the process, opened on first use and kept until the
// process ends: terminating a display unloads Mesa's driver, which every
// new context would then load again.
struct Displays {
  std::mutex mutex;
  // Set on the first attempt whatever its outcome, so a failed open is not repeated for each new
  // context.
  bool surfaceless_tried = false;
  EGLDisplay surfaceless = EGL_NO_DISPLAY;
  bool fallback_tried = false;
  EGLDisplay fallback = EGL_NO_DISPLAY;
  // Kept because EGL reports an error once; later callers still get the original code in their
  // message.
  EGLint fallback_error = EGL_SUCCESS;
};

Displays& displays() {
  // Never deleted, so no destructor runs at exit and contexts destroyed late can still rely on the
  // displays.
  static Displays* d = new Displays;
  return *d;
}

EGLDisplay open_surfaceless_display() {
  // Asking without a display gives the client extensions. Libraries lacking that feature return
  // null, which has_extension turns into a plain no.
  const char* client_ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client_ext, "EGL_MESA_platform_surfaceless") ||
      !has_extension(client_ext, "EGL_EXT_platform_base"))
    return EGL_NO_DISPLAY;
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) return EGL_NO_DISPLAY;
  EGLDisplay dpy = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) return EGL_NO_DISPLAY;
  // Rendering without any surface needs this extension.
  if (!has_extension(eglQueryString(dpy, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    // The display was initialised but will not be used, so it is closed here; nothing else holds
    // it yet.
    eglTerminate(dpy);
    return EGL_NO_DISPLAY;
  }
  return dpy;
}

// Chooses the display for one context and opens it on first need. The environment variable is read
// on each call, so both displays can be open in one process. A surfaceless failure is silent and
// falls through to the default display; only a failure there sets the error text.
bool acquire_display(EGLDisplay& display, bool& surfaceless, std::string& error) {
  Displays& d = displays();
  std::lock_guard<std::mutex> lock(d.mutex);
  const char* backend = std::getenv("QUANDOR_GL_BACKEND");
  const bool want_pbuffer = backend && std::strcmp(backend, "pbuffer") == 0;
  if (!want_pbuffer) {
    if (!d.surfaceless_tried) {
      d.surfaceless_tried = true;
      d.surfaceless = open_surfaceless_display();
    }
    if (d.surfaceless != EGL_NO_DISPLAY) {
      display = d.surfaceless;
      surfaceless = true;
      return true;
    }
  }
  if (!d.fallback_tried) {
    d.fallback_tried = true;
    EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (dpy != EGL_NO_DISPLAY && eglInitialize(dpy, &major, &minor)) {
      d.fallback = dpy;
    } else {
      d.fallback_error = eglGetError();
    }
  }
  if (d.fallback == EGL_NO_DISPLAY) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Opening an EGL display failed (EGL error 0x%04X)",
                  static_cast<unsigned>(d.fallback_error));
    error = buf;
    return false;
  }
  display = d.fallback;
  surfaceless = false;
  return true;
}

// Framebuffer-object entry points (OpenGL 3.0), looked up at run time.
struct FboFunctions {
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
  PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;

  // Succeeds only if all nine entry points are found, so later code calls them without null
  // checks.
  bool load() {
    gen_framebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(eglGetProcAddress("glGenFramebuffers"));
    delete_framebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(eglGetProcAddress("glDeleteFramebuffers"));
    bind_framebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));
    framebuffer_renderbuffer =
        reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(eglGetProcAddress("glFramebufferRenderbuffer"));
    check_framebuffer_status =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(eglGetProcAddress("glCheckFramebufferStatus"));
    gen_renderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(eglGetProcAddress("glGenRenderbuffers"));
    delete_renderbuffers =
        reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(eglGetProcAddress("glDeleteRenderbuffers"));
    bind_renderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(eglGetProcAddress("glBindRenderbuffer"));
    renderbuffer_storage =
        reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(eglGetProcAddress("glRenderbufferStorage"));
    return gen_framebuffers && delete_framebuffers && bind_framebuffer && framebuffer_renderbuffer &&
           check_framebuffer_status && gen_renderbuffers && delete_renderbuffers && bind_renderbuffer &&
           renderbuffer_storage;
  }
};

}  // namespace

struct HeadlessContext::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;  // pbuffer, or none on the surfaceless platform
  FboFunctions fbo;
  GLuint framebuffer = 0;
  GLuint color = 0;
  GLuint depth = 0;

  // Makes the context current and rebinds its own framebuffer, in case the caller had bound
  // another. In the pbuffer case framebuffer is 0 and the binding is left alone. The viewport is
  // not touched, unlike in make_current.
  bool bind() {
    if (!eglMakeCurrent(display, surface, surface, context)) return false;
    if (framebuffer) fbo.bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    return true;
  }
};

// Each failure returns through fail, which drops the half-built object; its destructor then frees
// just what had been created. That is why every handle starts at its "none" value and is stored in
// Impl as soon as it exists. On success the error string is left as it was.
std::unique_ptr<HeadlessContext> HeadlessContext::create(int width, int height, std::string* error) {
  std::string message;
  auto fail = [&](const std::string& text) -> std::unique_ptr<HeadlessContext> {
    if (error) *error = text;
    return nullptr;
  };
  if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize)
    return fail("The requested buffer size " + std::to_string(width) + " x " + std::to_string(height) +
                " is out of range.");

  std::unique_ptr<HeadlessContext> ctx(new HeadlessContext);
  ctx->impl_ = std::make_unique<Impl>();
  Impl& im = *ctx->impl_;
  bool surfaceless = false;
  if (!acquire_display(im.display, surfaceless, message)) return fail(message);
  // The bound API is per-thread state and starts as OpenGL ES, so it must be set before
  // eglCreateContext to get desktop OpenGL.
  if (!eglBindAPI(EGL_OPENGL_API)) return fail(egl_error_text("Selecting the desktop OpenGL API"));

  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                   EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                   EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
  const EGLint config_attribs_any_surface[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(im.display, config_attribs, &config, 1, &count) || count < 1) {
    // The surfaceless path can take any OpenGL config, since its renderbuffers define their own
    // colour and depth formats. A pbuffer takes its formats from the config, so there the first
    // choice must succeed.
    if (!surfaceless || !eglChooseConfig(im.display, config_attribs_any_surface, &config, 1, &count) ||
        count < 1)
      return fail("No EGL configuration supports desktop OpenGL rendering.");
  }
  // No share context is given, so display lists and textures made in one HeadlessContext do not
  // exist in another.
  im.context = eglCreateContext(im.display, config, EGL_NO_CONTEXT, nullptr);
  if (im.context == EGL_NO_CONTEXT) return fail(egl_error_text("Creating an OpenGL context"));

  if (surfaceless) {
    ctx->kind_ = "surfaceless";
    if (!eglMakeCurrent(im.display, EGL_NO_SURFACE, EGL_NO_SURFACE, im.context))
      return fail(egl_error_text("Making the OpenGL context current"));
    if (!im.fbo.load()) return fail("The OpenGL implementation offers no framebuffer objects.");
    im.fbo.gen_framebuffers(1, &im.framebuffer);
    im.fbo.bind_framebuffer(GL_FRAMEBUFFER, im.framebuffer);
    im.fbo.gen_renderbuffers(1, &im.color);
    im.fbo.bind_renderbuffer(GL_RENDERBUFFER, im.color);
    im.fbo.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    im.fbo.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, im.color);
    im.fbo.gen_renderbuffers(1, &im.depth);
    im.fbo.bind_renderbuffer(GL_RENDERBUFFER, im.depth);
    // Depth and stencil share one packed renderbuffer, attached to both points at once.
    im.fbo.renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    im.fbo.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, im.depth);
    // The storage calls above are not checked one by one: a size the driver refuses leaves a
    // renderbuffer without storage, which shows up here as incomplete.
    if (im.fbo.check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return fail("The offscreen framebuffer of " + std::to_string(width) + " x " + std::to_string(height) +
                  " is incomplete.");
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
  } else {
    ctx->kind_ = "pbuffer";
    const EGLint pbuffer_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    im.surface = eglCreatePbufferSurface(im.display, config, pbuffer_attribs);
    if (im.surface == EGL_NO_SURFACE) return fail(egl_error_text("Creating a pbuffer"));
    if (!eglMakeCurrent(im.display, im.surface, im.surface, im.context))
      return fail(egl_error_text("Making the OpenGL context current"));
  }
  ctx->width_ = width;
  ctx->height_ = height;
  // Without a window the initial viewport and scissor box are empty; give
  // them the buffer's size, as a window of that size would.
  glViewport(0, 0, width, height);
  glScissor(0, 0, width, height);
  return ctx;
}

// Also runs on objects create gave up on, so each handle is tested first. The display is not
// terminated, as other contexts may be using it.
HeadlessContext::~HeadlessContext() {
  if (!impl_) return;
  Impl& im = *impl_;
  if (im.context != EGL_NO_CONTEXT) {
    const bool was_current = eglGetCurrentContext() == im.context;
    // Deleting OpenGL objects needs their context current, so it is bound for the purpose if
    // necessary. That displaces another context current on this thread, and none is current
    // afterwards. A nonzero framebuffer also implies that the entry points were loaded.
    if (im.framebuffer && (was_current || im.bind())) {
      im.fbo.bind_framebuffer(GL_FRAMEBUFFER, 0);
      im.fbo.delete_framebuffers(1, &im.framebuffer);
      GLuint buffers[2] = {im.color, im.depth};
      im.fbo.delete_renderbuffers(2, buffers);
    }
    if (eglGetCurrentContext() == im.context)
      eglMakeCurrent(im.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(im.display, im.context);
  }
  if (im.surface != EGL_NO_SURFACE) eglDestroySurface(im.display, im.surface);
}

// Resets the viewport to the full buffer on each call, so a caller's own viewport must be set
// afterwards. The scissor box is kept.
bool HeadlessContext::make_current() {
  if (!impl_->bind()) return false;
  glViewport(0, 0, width_, height_);
  return true;
}

void HeadlessContext::release() {
  // Tested first so that another context current on this thread is not detached by mistake.
  if (eglGetCurrentContext() == impl_->context)
    eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool HeadlessContext::is_current() const { return eglGetCurrentContext() == impl_->context; }

// Takes a rectangle with y counted from the top and returns its rows top first. On failure rgba is
// unchanged. If the context was not current, it is afterwards; if it was, the framebuffer the
// caller has bound is the one read.
bool HeadlessContext::read_pixels(int x, int y, int w, int h, std::vector<uint8_t>& rgba) {
  // Written as width_ - x rather than x + w, which could overflow int for large arguments.
  if (x < 0 || y < 0 || w < 1 || h < 1 || w > width_ - x || h > height_ - y) return false;
  if (!is_current() && !impl_->bind()) return false;
  const size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> bottom_up(row * static_cast<size_t>(h));
  GLint old_alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &old_alignment);
  // A caller's alignment of 8 would pad a 3-pixel row from 12 to 16 bytes and overrun the buffer,
  // so it is set to 1 and restored after the read.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // OpenGL counts rows from the bottom.
  glReadPixels(x, height_ - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  glPixelStorei(GL_PACK_ALIGNMENT, old_alignment);
  rgba.resize(bottom_up.size());
  for (int r = 0; r < h; ++r)
    std::memcpy(rgba.data() + static_cast<size_t>(r) * row,
                bottom_up.data() + static_cast<size_t>(h - 1 - r) * row, row);
  return true;
}

// Answers for whichever context is current on the calling thread, so make this one current first.
// Without a current context glGetString gives null, which becomes an empty string.
std::string HeadlessContext::renderer() const {
  const GLubyte* s = glGetString(GL_RENDERER);
  return s ? reinterpret_cast<const char*>(s) : "";
}

std::string HeadlessContext::version() const {
  const GLubyte* s = glGetString(GL_VERSION);
  return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace quandor::gl
