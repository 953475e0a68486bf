// The settings window's OpenGL side (WGL): the driver warmed up ahead, the context on the
// window's DC, texture uploads, ImGui's draw data blended and drawn. UI thread only, but for
// the warm-up's own thread.
#pragma once
#include <windows.h>

#include "imgui.h"
#include "core/icons.h"
#include "core/thread_start.h"
#include "ui/settings_app.h"
#include "win/unique_win.h"

// The system's OpenGL driver starts on the first pixel-format call (under Wine it loads the
// GL library and lists every format: most of a context's cost). Asked for once on a thread of
// its own while the window is made, the driver is ready when the window's own call comes; the
// answer does not depend on which DC asks, so the window gets the same format.
class GlDriverWarmUp {
 public:
  GlDriverWarmUp();
  ~GlDriverWarmUp() { thread_.join(); }
  GlDriverWarmUp(const GlDriverWarmUp&) = delete;
  GlDriverWarmUp& operator=(const GlDriverWarmUp&) = delete;

 private:
  Thread thread_;
};

// A window's device context, released with its owner (the window class's CS_OWNDC keeps the same
// DC for the window's life).
class WindowDc {
 public:
  explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(hwnd_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// A context made current by create_gl_context: no longer current, then deleted.
void release_gl_context(HGLRC gl);
using UniqueGlContext = Unique<HGLRC, &release_gl_context>;

// An OpenGL 3.2 context (3.0 at least), current on the window's DC; null when there is none.
UniqueGlContext create_gl_context(HDC dc);

// Uploads premultiplied RGBA pixels into a texture of the current OpenGL context: linear
// filtering, clamp to edge, no mipmaps. Null when the image is empty or the upload fails.
TextureId upload_texture(const RgbaImage& image);

// ImGui's OpenGL3 back end blends with straight alpha; our textures (the icons) are premultiplied,
// which straight blending darkens at every soft edge. Every draw command of another texture than
// the font atlas is drawn with premultiplied blending instead, its vertex colours premultiplied
// to match (a dimmed, disabled icon keeps its tint right).
void blend_textures_premultiplied(ImDrawData* data, ImTextureID font_texture);

// Draws `data` over a clear of `clear_rgb` (0xRRGGBB) into the back buffer of a `width` x
// `height` px client area; SwapBuffers shows it.
void render_draw_data(ImDrawData* data, uint32_t clear_rgb, int width, int height);

// Returns once every GL command given so far has been carried out.
void finish_gl();
