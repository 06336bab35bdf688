/*
 * Opens a GLES2 context through EGL, off screen or in an X11 window, keeps the sizes and scales
 * that map its pixels to design units, and reads finished frames back. createWithRect sets the
 * frame size first, because initContext sizes everything from it and then obtains display,
 * configuration, context and surface in that order. The handles live in Native, which the drawing,
 * event and shutdown methods share; without an EGL surface, drawing goes to a framebuffer object.
 * end() releases whatever exists, so a start that failed halfway and a normal close take the same
 * path.
 */
#include "engine/platform/gl_view.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <png.h>

#include <cstdio>
#include <cstring>

#include "engine/base/director.h"
#include "engine/base/log.h"

#ifdef RR_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Fallback values for EGL headers that do not define these platform tokens.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif
#ifndef EGL_PLATFORM_X11_KHR
#define EGL_PLATFORM_X11_KHR 0x31D5
#endif

namespace engine {

// Platform handles behind the view. The header only declares this type, so its users need neither
// the EGL nor the X11 headers. A handle still at its initial value was not created, and end()
// relies on that to know what to release.
struct GLView::Native {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  // When the platform offers no pbuffer, drawing goes to this framebuffer instead.
  GLuint fbo = 0;
  // Attachments of fbo; like it, they stay 0 while an EGL surface is in use.
  GLuint color_rb = 0;
  GLuint depth_rb = 0;
#ifdef RR_HAVE_X11
  Display* x_display = nullptr;
  Window x_window = 0;
  // The atom pollEvents compares with a client message to recognise a request to close.
  Atom wm_delete = 0;
#endif
};

// Works from its arguments alone. A 1920 x 1080 frame is above 1000 but below 1440, so the content
// scale is 1.5, the design size 1280 x 720 and both scales 1.5. The lower bound is exclusive and
// the upper inclusive: a height of exactly 1000 gives 1.0, exactly 1440 gives 2.0.
ResolutionLayout computeAdaptiveResolution(const Size& frame, const Size& requested) {
  ResolutionLayout out;
  const float w = frame.width, h = frame.height;
  out.content_scale = h >= 1440.0f ? 2.0f : (h > 1000.0f ? 1.5f : 1.0f);
  out.design_size = Size(w / out.content_scale, h / out.content_scale);
  // Example: an 800 x 400 frame with 1136 x 640 requested has a design height of 400, so the
  // design becomes 640 * 800 / 400 = 1280 by 640 and both scales 0.625. The requested width plays
  // no part. The test on h keeps the division from meeting zero.
  if (out.design_size.height < 480.0f && h > 0.0f) {
    out.design_size = Size(requested.height * w / h, requested.height);
  }
  // An empty design size keeps a scale of 1, since frameToDesign divides by these values.
  out.scale_x = out.design_size.width > 0.0f ? w / out.design_size.width : 1.0f;
  out.scale_y = out.design_size.height > 0.0f ? h / out.design_size.height : 1.0f;
  out.viewport = Rect(0.0f, 0.0f, w, h);
  return out;
}

GLView* GLView::createWithRect(const std::string& name, const Rect& rect, float zoom,
                               bool window) {
  GLView* v = new GLView;
  v->name_ = name;
  v->frame_size_ = Size(rect.size.width * zoom, rect.size.height * zoom);
  // Until setDesignResolutionSize is called, one design unit is one frame pixel, which matches the
  // initial scales of 1.
  v->design_size_ = v->frame_size_;
  v->requested_design_ = v->frame_size_;
  v->viewport_ = Rect(0.0f, 0.0f, v->frame_size_.width, v->frame_size_.height);
  // On failure the release leads to the destructor, whose end() takes down the handles initContext
  // had already stored.
  if (!v->initContext(window)) {
    v->release();
    return nullptr;
  }
  v->autorelease();
  return v;
}

GLView::GLView() : native_(new Native) {}

GLView::~GLView() {
  end();
  delete native_;
}

bool GLView::isOpenGLReady() const { return native_ && native_->context != EGL_NO_CONTEXT; }

namespace {

using GetPlatformDisplayFn = EGLDisplay (*)(EGLenum, void*, const EGLint*);

// Looks the function up at run time, the extension name first and the core name second. The two
// differ in the type of the attribute list, which does not matter here because the list is null.
// EGL_NO_DISPLAY is returned when neither name is found.
EGLDisplay platformDisplay(EGLenum platform, void* native_display) {
  auto fn = reinterpret_cast<GetPlatformDisplayFn>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!fn) fn = reinterpret_cast<GetPlatformDisplayFn>(eglGetProcAddress("eglGetPlatformDisplay"));
  if (!fn) return EGL_NO_DISPLAY;
  return fn(platform, native_display, nullptr);
}

}  // namespace

// Each handle is stored in native_ as soon as it is made, so an early return needs no cleanup of
// its own. On success the context is current and the viewport covers the frame.
bool GLView::initContext(bool window) {
  Native& n = *native_;
  const int w = static_cast<int>(frame_size_.width);
  const int h = static_cast<int>(frame_size_.height);
  if (w <= 0 || h <= 0) {
    log("GLView: bad frame size %dx%d", w, h);
    return false;
  }
  windowed_ = window;
  if (window) {
#ifdef RR_HAVE_X11
    n.x_display = XOpenDisplay(nullptr);
    if (!n.x_display) {
      log("GLView: cannot open the X display for a window");
      return false;
    }
    n.display = platformDisplay(EGL_PLATFORM_X11_KHR, n.x_display);
#else
    log("GLView: built without X11, no window possible");
    return false;
#endif
  } else {
    n.display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
  }
  if (n.display == EGL_NO_DISPLAY || !eglInitialize(n.display, nullptr, nullptr)) {
    log("GLView: cannot initialise EGL (0x%x)", eglGetError());
    return false;
  }
  // The bound API decides what kind of context eglCreateContext makes, so this has to come before
  // it.
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint surface_bit = window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT;
  EGLint attribs[] = {EGL_SURFACE_TYPE, surface_bit,    EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                      EGL_RED_SIZE,     8,              EGL_GREEN_SIZE,      8,
                      EGL_BLUE_SIZE,    8,              EGL_ALPHA_SIZE,      8,
                      EGL_DEPTH_SIZE,   16,             EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // The call can succeed with zero matches, hence the separate test of count.
  bool have_config = eglChooseConfig(n.display, attribs, &config, 1, &count) && count > 0;
  if (!have_config && !window) {
    // No pbuffer configuration: any GLES2 one, drawn through a framebuffer object.
    EGLint any[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    have_config = eglChooseConfig(n.display, any, &config, 1, &count) && count > 0;
  }
  if (!have_config) {
    log("GLView: no GLES2 configuration (0x%x)", eglGetError());
    return false;
  }
  EGLint ctx_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  n.context = eglCreateContext(n.display, config, EGL_NO_CONTEXT, ctx_attribs);
  if (n.context == EGL_NO_CONTEXT) {
    log("GLView: cannot create a GLES2 context (0x%x)", eglGetError());
    return false;
  }
  if (window) {
#ifdef RR_HAVE_X11
    int screen = DefaultScreen(n.x_display);
    n.x_window = XCreateSimpleWindow(n.x_display, RootWindow(n.x_display, screen), 0, 0,
                                     static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                     BlackPixel(n.x_display, screen),
                                     BlackPixel(n.x_display, screen));
    XStoreName(n.x_display, n.x_window, name_.c_str());
    XSelectInput(n.x_display, n.x_window,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask);
    // With this protocol registered, the window manager sends a client message when the user
    // closes the window, instead of cutting the connection.
    n.wm_delete = XInternAtom(n.x_display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(n.x_display, n.x_window, &n.wm_delete, 1);
    XMapWindow(n.x_display, n.x_window);
    XFlush(n.x_display);
    n.surface = eglCreateWindowSurface(n.display, config,
                                       static_cast<EGLNativeWindowType>(n.x_window), nullptr);
#endif
  } else {
    EGLint pb[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    n.surface = eglCreatePbufferSurface(n.display, config, pb);
  }
  // A missing surface ends the start only for a window. Off screen the view goes on with
  // EGL_NO_SURFACE, which eglMakeCurrent accepts only where the driver supports surfaceless
  // contexts; otherwise the next check reports it.
  if (n.surface == EGL_NO_SURFACE && window) {
    log("GLView: cannot create the window surface (0x%x)", eglGetError());
    return false;
  }
  if (!eglMakeCurrent(n.display, n.surface, n.surface, n.context)) {
    log("GLView: cannot make the context current (0x%x)", eglGetError());
    return false;
  }
  // GL calls need a current context, so the replacement framebuffer can be built only after
  // eglMakeCurrent. It stays bound, and makeCurrent binds it again later.
  if (n.surface == EGL_NO_SURFACE) {
    glGenFramebuffers(1, &n.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, n.fbo);
    glGenRenderbuffers(1, &n.color_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, n.color_rb);
    // RGBA4 is among the colour formats that core GLES2 accepts for renderbuffers without an
    // extension.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, n.color_rb);
    glGenRenderbuffers(1, &n.depth_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, n.depth_rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, n.depth_rb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      log("GLView: offscreen framebuffer incomplete");
      return false;
    }
  }
  glViewport(0, 0, w, h);
  return true;
}

// Sizes that are not positive are ignored, which also protects the divisions in the exact-fit
// branch. There a 1920 x 1080 frame with a 960 x 640 design gets scales of 2 and 1.6875, so the
// picture may be stretched unevenly.
void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  if (width <= 0.0f || height <= 0.0f) return;
  requested_design_ = Size(width, height);
  policy_ = policy;
  Director* director = Director::getInstance();
  if (policy == ResolutionPolicy::kAdaptive) {
    ResolutionLayout l = computeAdaptiveResolution(frame_size_, requested_design_);
    design_size_ = l.design_size;
    scale_x_ = l.scale_x;
    scale_y_ = l.scale_y;
    viewport_ = l.viewport;
    director->setContentScaleFactor(l.content_scale);
  } else {
    design_size_ = requested_design_;
    scale_x_ = frame_size_.width / width;
    scale_y_ = frame_size_.height / height;
    viewport_ = Rect(0.0f, 0.0f, frame_size_.width, frame_size_.height);
  }
  // Comes last so that the director finds the new sizes, scales and content scale in place; a view
  // it does not use leaves it unnotified.
  if (director->getOpenGLView() == this) director->onViewResized();
}

// Switches context only when another one is current, but binds the framebuffer every time, because
// other code may have bound its own since. Does nothing after end().
void GLView::makeCurrent() {
  Native& n = *native_;
  if (n.context == EGL_NO_CONTEXT) return;
  if (eglGetCurrentContext() != n.context) {
    eglMakeCurrent(n.display, n.surface, n.surface, n.context);
  }
  if (n.fbo) glBindFramebuffer(GL_FRAMEBUFFER, n.fbo);
}

void GLView::swapBuffers() {
  Native& n = *native_;
  // For a pbuffer the swap has no visible effect. The framebuffer path has nothing to swap, so it
  // only pushes the queued commands to the driver.
  if (n.surface != EGL_NO_SURFACE) {
    eglSwapBuffers(n.display, n.surface);
  } else if (n.context != EGL_NO_CONTEXT) {
    glFlush();
  }
}

// Empties the whole queue in one call. A close request is remembered while the remaining events
// are still delivered. The left button stands in for a finger with id 0.
bool GLView::pollEvents() {
  bool close = false;
#ifdef RR_HAVE_X11
  Native& n = *native_;
  if (!n.x_display) return false;
  while (XPending(n.x_display)) {
    XEvent ev;
    XNextEvent(n.x_display, &ev);
    switch (ev.type) {
      case ButtonPress:
        if (ev.xbutton.button == Button1)
          handleTouch(TouchPhase::kBegan, 0, float(ev.xbutton.x), float(ev.xbutton.y));
        break;
      case ButtonRelease:
        if (ev.xbutton.button == Button1)
          handleTouch(TouchPhase::kEnded, 0, float(ev.xbutton.x), float(ev.xbutton.y));
        break;
      case MotionNotify:
        // Pointer motion without the button held is not a touch and is dropped.
        if (ev.xmotion.state & Button1Mask)
          handleTouch(TouchPhase::kMoved, 0, float(ev.xmotion.x), float(ev.xmotion.y));
        break;
      case ClientMessage:
        if (static_cast<Atom>(ev.xclient.data.l[0]) == n.wm_delete) close = true;
        break;
      default:
        break;
    }
  }
#endif
  return close;
}

// May be called more than once: the handles are reset, so a second call, such as the destructor's,
// finds nothing to release.
void GLView::end() {
  if (!native_) return;
  Native& n = *native_;
  if (n.display != EGL_NO_DISPLAY) {
    // GL names can be deleted only while their own context is current. Otherwise they go with the
    // context when it is destroyed below.
    if (n.fbo && eglGetCurrentContext() == n.context) {
      glDeleteFramebuffers(1, &n.fbo);
      glDeleteRenderbuffers(1, &n.color_rb);
      glDeleteRenderbuffers(1, &n.depth_rb);
    }
    n.fbo = n.color_rb = n.depth_rb = 0;
    // EGL puts off destroying a context or surface that is still current, so both are detached
    // first.
    eglMakeCurrent(n.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (n.surface != EGL_NO_SURFACE) eglDestroySurface(n.display, n.surface);
    if (n.context != EGL_NO_CONTEXT) eglDestroyContext(n.display, n.context);
    // The display stays initialised: EGL displays are per process and other views may share it.
    n.surface = EGL_NO_SURFACE;
    n.context = EGL_NO_CONTEXT;
    n.display = EGL_NO_DISPLAY;
  }
#ifdef RR_HAVE_X11
  // The connection is closed after the EGL surface is gone, because that surface was made on this
  // window.
  if (n.x_display) {
    if (n.x_window) XDestroyWindow(n.x_display, n.x_window);
    XCloseDisplay(n.x_display);
    n.x_display = nullptr;
    n.x_window = 0;
  }
#endif
}

// Returns an empty vector when there is no context or the frame is empty, which saveScreenshot
// takes as failure. The view's context is left current.
std::vector<std::uint8_t> GLView::readPixels() const {
  const int w = static_cast<int>(frame_size_.width);
  const int h = static_cast<int>(frame_size_.height);
  std::vector<std::uint8_t> pixels;
  if (!isOpenGLReady() || w <= 0 || h <= 0) return pixels;
  const_cast<GLView*>(this)->makeCurrent();
  pixels.resize(static_cast<std::size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL rows run bottom-up; files and callers want the top row first.
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> tmp(row);
  // Swaps rows from the outside in. With h = 5, rows 0 and 4 then 1 and 3 change places, and the
  // middle row stays.
  for (int y = 0; y < h / 2; ++y) {
    std::uint8_t* a = pixels.data() + y * row;
    std::uint8_t* b = pixels.data() + (h - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  return pixels;
}

bool GLView::saveScreenshot(const std::string& path) const {
  const int w = static_cast<int>(frame_size_.width);
  const int h = static_cast<int>(frame_size_.height);
  std::vector<std::uint8_t> pixels = readPixels();
  if (pixels.empty()) {
    log("GLView: no frame to save to %s", path.c_str());
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    log("GLView: cannot write %s", path.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Also covers a failed info structure, where png exists and still has to be freed.
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    log("GLView: cannot write %s", path.c_str());
    return false;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(h));
  // libpng receives pointers into pixels, so that vector must stay alive and keep its size until
  // the image is written.
  for (int y = 0; y < h; ++y) rows[y] = pixels.data() + static_cast<std::size_t>(y) * w * 4;
  volatile bool ok = true;  // survives the longjmp of a libpng error
  // A libpng error in the writing calls below jumps back here with a nonzero value. Everything the
  // cleanup needs was set up before this point, so success and failure share the code after the
  // branch.
  if (setjmp(png_jmpbuf(png))) {
    ok = false;
  } else {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only now, so a failed close counts as a failed save.
  bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    log("GLView: cannot write %s", path.c_str());
    return false;
  }
  return true;
}

// Flips y before scaling. With a 1920 x 1080 frame and scales of 1.5, the point (300, 180) becomes
// (200, 600).
Vec2 GLView::frameToDesign(float x, float y) const {
  float dx = (x - viewport_.origin.x) / scale_x_;
  float dy = (frame_size_.height - y - viewport_.origin.y) / scale_y_;
  return Vec2(dx, dy);
}

// Without a handler the touch is dropped.
void GLView::handleTouch(TouchPhase phase, int id, float x, float y) {
  if (touch_handler_) touch_handler_(phase, id, frameToDesign(x, y));
}

}  // namespace engine
