/*
 * Sets up WGL rendering for one window and turns ImGui's draw data into pixels in its back buffer.
 * The warm-up and create_gl_context ask for the same pixel format, so the driver's start-up can be
 * paid ahead on another thread. Texture uploads and drawing act on whichever context is current,
 * so they need a context from create_gl_context first. Within a frame,
 * blend_textures_premultiplied has to rewrite the draw data before render_draw_data consumes it.
 */
#include "ui/gl_win.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "imgui_impl_opengl3.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace {

constexpr int WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091;
constexpr int WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092;
constexpr int WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126;
constexpr int WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB = 0x0002;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

// Reads the leading number of the version string, so "3.2.0" gives 3. Without a current context
// glGetString returns null and the result is 0, which create_gl_context rejects.
int gl_major_version() {
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return v ? std::atoi(v) : 0;
}

PIXELFORMATDESCRIPTOR window_pixel_format() {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  return pfd;
}

}  // namespace

// Only the driver load matters here, so the chosen format is dropped. A thread that can't start is
// no failure: the load then happens in create_gl_context.
GlDriverWarmUp::GlDriverWarmUp() {
  try {
    thread_ = start_thread(SMALL_STACK_BYTES, [] {
      const PIXELFORMATDESCRIPTOR pfd = window_pixel_format();
      HDC screen = GetDC(nullptr);
      if (screen) {
        ChoosePixelFormat(screen, &pfd);
        ReleaseDC(nullptr, screen);
      }
    });
  } catch (const std::system_error&) {
    // The window's own call starts the driver, then.
  }
}

// Clears the calling thread's current context whichever one it is, so release on the thread that
// uses it.
void release_gl_context(HGLRC gl) {
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(gl);
}

// A legacy context comes first because wglGetProcAddress finds extension functions only while a
// context is current. Windows lets a window's pixel format be set only once, so call this once per
// window.
UniqueGlContext create_gl_context(HDC dc) {
  const PIXELFORMATDESCRIPTOR pfd = window_pixel_format();
  const int format = ChoosePixelFormat(dc, &pfd);
  if (format == 0 || !SetPixelFormat(dc, format, &pfd)) return nullptr;
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy || !wglMakeCurrent(dc, legacy)) {
    if (legacy) wglDeleteContext(legacy);
    return nullptr;
  }
  HGLRC ctx = legacy;
  // 3.2 gives the back end 32-bit vertex offsets; the compatibility profile keeps GL 1.1 calls.
  if (auto create = reinterpret_cast<CreateContextAttribs>(
          reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")))) {
    // Name and value pairs, ended by a 0.
    const int attrs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 2,
                         WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, 0};
    // The legacy context is deleted only once the new one is current. If either step fails, the
    // legacy one is made current again and may still pass the version check below.
    if (HGLRC modern = create(dc, nullptr, attrs); modern && wglMakeCurrent(dc, modern)) {
      wglDeleteContext(legacy);
      ctx = modern;
    } else {
      if (modern) wglDeleteContext(modern);
      wglMakeCurrent(dc, legacy);
    }
  }
  // Owned before the version check, so the early return also releases the context.
  UniqueGlContext owned(ctx);
  if (gl_major_version() < 3) return nullptr;  // too old for the back end: let go of it
  return owned;
}

TextureId upload_texture(const RgbaImage& image) {
  // Four bytes per pixel: a 16 x 16 image must hold exactly 1024 bytes, or glTexImage2D could read
  // past the buffer.
  if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t(image.width) * image.height * 4)
    return nullptr;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (tex == 0) return nullptr;
  glBindTexture(GL_TEXTURE_2D, tex);
  // OpenGL's default minifying filter expects mipmaps; with none uploaded, the texture would be
  // incomplete and not sample properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &tex);
    return nullptr;
  }
  // The texture name travels inside the pointer-sized id. It is nonzero here, so null can only
  // mean failure.
  return reinterpret_cast<TextureId>(static_cast<intptr_t>(tex));
}

namespace {

void set_premultiplied_blend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

// Scales each colour channel by alpha with rounding and leaves alpha alone: 200 at alpha 128
// becomes (25600 + 127) / 255 = 100. Opaque colours come back unchanged.
ImU32 premultiplied(ImU32 c) {
  const uint32_t a = (c >> IM_COL32_A_SHIFT) & 0xff;
  if (a == 255) return c;
  auto ch = [&](int shift) { return ((((c >> shift) & 0xff) * a + 127) / 255) << shift; };
  return ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) | (a << IM_COL32_A_SHIFT);
}

}  // namespace

// Run it once per frame's draw data: a second pass would scale the vertex colours again and darken
// the icons.
void blend_textures_premultiplied(ImDrawData* data, ImTextureID font_texture) {
  for (int n = 0; n < data->CmdListsCount; ++n) {
    ImDrawList* list = data->CmdLists[n];
    ImVector<ImDrawCmd> out;
    out.reserve(list->CmdBuffer.Size + 4);
    bool premul = false;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        out.push_back(cmd);
        continue;
      }
      // A state callback is inserted only where the texture kind changes, so a run of icon
      // commands shares one switch.
      const bool want = cmd.TextureId != font_texture;
      if (want != premul) {
        ImDrawCmd cb = cmd;
        cb.ElemCount = 0;
        cb.UserCallback = want ? set_premultiplied_blend : ImDrawCallback_ResetRenderState;
        cb.UserCallbackData = nullptr;
        out.push_back(cb);
        premul = want;
      }
      if (want) {
        // Triangles share vertices: a quad has 6 indices but 4 corners. Sorting and removing
        // duplicates scales each corner once per command. Indices are relative to VtxOffset, hence
        // the sum.
        std::vector<unsigned> vertices;
        vertices.reserve(cmd.ElemCount);
        for (unsigned i = 0; i < cmd.ElemCount; ++i)
          vertices.push_back(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)]);
        std::sort(vertices.begin(), vertices.end());
        vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
        for (unsigned v : vertices)
          if (v < unsigned(list->VtxBuffer.Size)) list->VtxBuffer[int(v)].col = premultiplied(list->VtxBuffer[int(v)].col);
      }
      out.push_back(cmd);
    }
    // Each list starts out assuming straight blending, so one that ends on an icon must restore it
    // for the next.
    if (premul) {
      ImDrawCmd cb = out.back();
      cb.ElemCount = 0;
      cb.UserCallback = ImDrawCallback_ResetRenderState;
      cb.UserCallbackData = nullptr;
      out.push_back(cb);
    }
    list->CmdBuffer.swap(out);
  }
}

void render_draw_data(ImDrawData* data, uint32_t clear_rgb, int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(float((clear_rgb >> 16) & 0xff) / 255.0f, float((clear_rgb >> 8) & 0xff) / 255.0f,
               float(clear_rgb & 0xff) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(data);
}

void finish_gl() { glFinish(); }
