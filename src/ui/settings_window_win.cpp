// The settings window's native side: a Win32 window with an OpenGL 3 context (WGL), Dear ImGui's
// Win32 and OpenGL3 back ends, fonts and style at the monitor's DPI, and a loop that draws a frame
// only when one is needed (see ui/frame_pacer.h): idle, the thread sleeps in the message wait with
// no timer. Mouse and key messages go through ui/input_queue.h, fed to ImGui frame by frame.
// Runs on the process's main thread from run_settings_window until the window closes.
#include <windows.h>
#include <windowsx.h>
#include <GL/gl.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_win32.h"
#include "ui/assets.h"
#include "ui/capture_listener_win.h"
#include "ui/frame.h"
#include "ui/frame_pacer.h"
#include "ui/input_queue.h"
#include "ui/mic_test.h"
#include "ui/settings_app.h"
#include "ui/settings_system_win.h"
#include "ui/toolkit.h"
#include "ui/window_rules.h"
#include "core/thread_start.h"
#include "win/app_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"ParloraSettingsWindow";
constexpr UINT WAKE_MESSAGE_ID = WM_APP + 1;
constexpr UINT_PTR SIZE_MOVE_TIMER = 1;
// Inner sizes in logical px.
constexpr int INNER_WIDTH = 980, INNER_HEIGHT = 720;
constexpr int MIN_INNER_WIDTH = 880, MIN_INNER_HEIGHT = 580;
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
constexpr DWORD WINDOW_EX_STYLE = 0;

int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---- Window state -------------------------------------------------------------------------

struct Window {
  HWND hwnd = nullptr;
  HDC dc = nullptr;
  HGLRC gl = nullptr;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  std::optional<UINT> pending_dpi;  // fonts and style are rebuilt before the next frame
  FramePacer pacer{frame_interval_us(60)};
  InputQueue input;
  Modifiers held_buttons_mods;
  int buttons_down = 0;  // bit per mouse button, for the mouse capture
  std::optional<POINT> last_move;
  SystemMenuKeys menu_keys;
  bool in_frame = false;
  bool in_size_move = false;
  // A frame that draws exactly what is on screen is not drawn again, unless the screen lost it.
  bool must_present = true;
  std::vector<char> shown, next;  // the draw data of the picture on screen, and of this frame
  bool quit = false;
  SettingsApp* app = nullptr;
  SettingsSystem* sys = nullptr;
  const FrameObserver* observer = nullptr;  // a test tool's; none in the program
  std::vector<ui::TraceEntry> trace;
  uint64_t frames = 0;
  std::function<void()> draw;  // one frame
};

Window* window_of(HWND hwnd) { return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

float scale_of(UINT dpi) { return float(dpi) / float(USER_DEFAULT_SCREEN_DPI); }

// The outer size for an inner size in logical px at `dpi`.
SIZE outer_size(int inner_w, int inner_h, UINT dpi) {
  RECT r{0, 0, MulDiv(inner_w, int(dpi), USER_DEFAULT_SCREEN_DPI), MulDiv(inner_h, int(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&r, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE, dpi);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The work area (the monitor less the taskbar) of the monitor that holds most of the window.
ScreenRect work_area_of(HWND hwnd) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi))
    return ScreenRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return ScreenRect{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
}

// The opening size at `dpi`, where the system placed the window, fitted into the work area: at
// 125 % on 1366x768 or 150 % on 1920x1080 the full size would hide the status bar.
void place_for_opening(HWND hwnd, UINT dpi) {
  const SIZE want = outer_size(INNER_WIDTH, INNER_HEIGHT, dpi);
  const SIZE least = outer_size(MIN_INNER_WIDTH, MIN_INNER_HEIGHT, dpi);
  RECT r{};
  GetWindowRect(hwnd, &r);
  const ScreenRect fit = fit_in_work_area(ScreenRect{r.left, r.top, r.left + want.cx, r.top + want.cy},
                                          ScreenSize{least.cx, least.cy}, work_area_of(hwnd));
  SetWindowPos(hwnd, nullptr, fit.left, fit.top, fit.width(), fit.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

Modifiers current_modifiers() {
  auto held = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
  Modifiers m;
  m.ctrl = held(VK_CONTROL);
  m.shift = held(VK_SHIFT);
  m.alt = held(VK_MENU);
  m.super = held(VK_LWIN) || held(VK_RWIN);
  return m;
}

int refresh_rate_hz(HWND hwnd) {
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  if (GetMonitorInfoW(mon, &mi) && EnumDisplaySettingsW(mi.szDevice, ENUM_CURRENT_SETTINGS, &dm))
    return int(dm.dmDisplayFrequency);
  return 0;
}

void queue_input(Window& w, const InputEvent& e) {
  w.input.push(e);
  w.pacer.input();
}

void queue_button(Window& w, HWND hwnd, int button, bool down, LPARAM lp) {
  if (down) {
    if (w.buttons_down == 0 && GetCapture() == nullptr) SetCapture(hwnd);
    w.buttons_down |= 1 << button;
  } else {
    w.buttons_down &= ~(1 << button);
    if (w.buttons_down == 0 && GetCapture() == hwnd) ReleaseCapture();
  }
  InputEvent e;
  e.kind = InputEvent::Kind::MouseButton;
  e.x = float(GET_X_LPARAM(lp));
  e.y = float(GET_Y_LPARAM(lp));
  e.button = button;
  e.down = down;
  e.mods = current_modifiers();
  queue_input(w, e);
}

// Fonts baked at the window's DPI, the GL font texture made anew, the style's lengths scaled.
void apply_dpi(Window& w, UINT dpi) {
  w.dpi = dpi;
  const float s = scale_of(dpi);
  ui::set_scale(s);
  ImGuiIO& io = ImGui::GetIO();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  io.Fonts->Clear();
  ui::build_fonts(*io.Fonts, s);
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

// The opening DPI's fonts, baked on a thread of their own while the window and its GL context are
// made: the glyphs rasterised and the RGBA image the back end uploads, made by the same calls as
// on the window's thread, so the atlas is the same to the byte. Nothing else touches the atlas
// until wait() has joined the thread, and no ImGui context exists before (ImGui's allocations
// count themselves in the current context).
class FontBake {
 public:
  explicit FontBake(float scale) : atlas_(std::make_unique<ImFontAtlas>()) {
    ImFontAtlas* atlas = atlas_.get();
    try {
      thread_ = start_thread(LIBRARY_STACK_BYTES, [atlas, scale] { bake(*atlas, scale); });
    } catch (const std::system_error&) {
      bake(*atlas, scale);  // no thread: here, then
    }
  }
  ~FontBake() { thread_.join(); }
  FontBake(const FontBake&) = delete;
  FontBake& operator=(const FontBake&) = delete;
  // The baked atlas, for ImGui::CreateContext.
  ImFontAtlas* wait() {
    thread_.join();
    return atlas_.get();
  }

 private:
  static void bake(ImFontAtlas& atlas, float scale) {
    ui::build_fonts(atlas, scale);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  std::unique_ptr<ImFontAtlas> atlas_;
  Thread thread_;
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window_of(hwnd);
  if (!w) {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  switch (msg) {
    case WM_MOUSEMOVE: {
      ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp);  // the back end's hover tracking
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // Wine sends moves that move nothing; they are no input.
      if (w->last_move && w->last_move->x == p.x && w->last_move->y == p.y) return 0;
      w->last_move = p;
      InputEvent e;
      e.kind = InputEvent::Kind::MouseMove;
      e.x = float(p.x);
      e.y = float(p.y);
      queue_input(*w, e);
      return 0;
    }
    case WM_MOUSELEAVE: {
      ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp);
      w->last_move.reset();
      InputEvent e;
      e.kind = InputEvent::Kind::MouseLeave;
      queue_input(*w, e);
      return 0;
    }
    case WM_LBUTTONDOWN: queue_button(*w, hwnd, 0, true, lp); return 0;
    case WM_LBUTTONUP: queue_button(*w, hwnd, 0, false, lp); return 0;
    case WM_RBUTTONDOWN: queue_button(*w, hwnd, 1, true, lp); return 0;
    case WM_RBUTTONUP: queue_button(*w, hwnd, 1, false, lp); return 0;
    case WM_MBUTTONDOWN: queue_button(*w, hwnd, 2, true, lp); return 0;
    case WM_MBUTTONUP: queue_button(*w, hwnd, 2, false, lp); return 0;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      queue_button(*w, hwnd, GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? 3 : 4, msg == WM_XBUTTONDOWN, lp);
      return TRUE;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      InputEvent e;
      e.kind = InputEvent::Kind::Wheel;
      const float notches = float(GET_WHEEL_DELTA_WPARAM(wp)) / float(WHEEL_DELTA);
      (msg == WM_MOUSEWHEEL ? e.wheel : e.wheel_h) = notches;
      queue_input(*w, e);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      InputEvent e;
      e.kind = InputEvent::Kind::Key;
      e.key = int(wp & 0xff);
      e.down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
      e.repeat = e.down && (lp & (1 << 30)) != 0;  // the key was already down
      e.mods = current_modifiers();
      queue_input(*w, e);
      if (e.down) w->menu_keys.key_pressed(e.repeat, w->app && w->app->hotkey_capture.active);
      // Alt+F4 and the system menu stay the system's (but see WM_SYSCOMMAND).
      if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) return DefWindowProcW(hwnd, msg, wp, lp);
      return 0;
    }
    case WM_SYSCHAR:
      // Alt+letter names no menu here: without this the system beeps at every Alt chord of a
      // hotkey capture. Alt+Space opens the system menu, outside a capture (see WM_SYSCOMMAND).
      if (wp != L' ') return 0;
      break;
    case WM_CHAR: {
      InputEvent e;
      e.kind = InputEvent::Kind::Char;
      e.utf16 = uint16_t(wp);
      queue_input(*w, e);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      InputEvent e;
      e.kind = InputEvent::Kind::Focus;
      e.down = msg == WM_SETFOCUS;
      queue_input(*w, e);
      return 0;
    }
    case WM_SETCURSOR:
      if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp)) return TRUE;
      break;
    case WM_ERASEBKGND:
      return 1;  // every pixel is drawn by the frame
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      w->pacer.frame_now();
      w->must_present = true;
      // The loop does not run inside the system's move and size loop: draw from here.
      if (w->in_size_move && w->draw) w->draw();
      return 0;
    }
    case WM_SIZE:
      w->pacer.frame_now();
      w->must_present = true;
      if (w->in_size_move && w->draw) w->draw();
      return 0;
    case WM_ENTERSIZEMOVE:
      w->in_size_move = true;
      SetTimer(hwnd, SIZE_MOVE_TIMER, 15, nullptr);  // repaint requests go on meanwhile
      return 0;
    case WM_EXITSIZEMOVE:
      w->in_size_move = false;
      KillTimer(hwnd, SIZE_MOVE_TIMER);
      return 0;
    case WM_TIMER:
      if (wp == SIZE_MOVE_TIMER) {
        if (auto wait = w->pacer.wait_us(now_us()); wait && *wait == 0 && w->draw) w->draw();
        return 0;
      }
      break;
    case WM_GETMINMAXINFO: {
      const SIZE min = outer_size(MIN_INNER_WIDTH, MIN_INNER_HEIGHT, w->dpi);
      const ScreenSize fit = fit_minimum(ScreenSize{min.cx, min.cy}, work_area_of(hwnd));
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
      mmi->ptMinTrackSize = POINT{fit.width, fit.height};
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      w->pending_dpi = HIWORD(wp);
      w->must_present = true;
      w->dpi = HIWORD(wp);  // the minimum size of the suggested rectangle is the new DPI's
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      w->pacer.frame_now();
      return 0;
    }
    case WM_DISPLAYCHANGE:
      w->pacer.set_min_interval(frame_interval_us(refresh_rate_hz(hwnd)));
      w->pacer.frame_now();
      break;
    case WAKE_MESSAGE_ID:
      w->pacer.frame_now();
      return 0;
    case WM_SYSCOMMAND:
      // A capture's Alt+Space, F10 or lone Alt is a hotkey being chosen, not the menu.
      if ((wp & 0xFFF0) == SC_KEYMENU && w->menu_keys.refuse_menu(w->app && w->app->hotkey_capture.active)) return 0;
      break;
    case WM_CLOSE:
      w->quit = true;  // the loop takes the window down after its frame
      return 0;
    case WM_ENDSESSION:
      // The system may end the process as soon as this returns: the hooks go first.
      if (wp) stop_capture_listener();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- OpenGL -------------------------------------------------------------------------------

constexpr int WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091;
constexpr int WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092;
constexpr int WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126;
constexpr int WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB = 0x0002;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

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

// The system's OpenGL driver starts on the first pixel-format call (under Wine it loads the
// GL library and lists every format: most of a context's cost). Asked for once on a thread of
// its own while the window is made, the driver is ready when the window's own call comes; the
// answer does not depend on which DC asks, so the window gets the same format.
class GlDriverWarmUp {
 public:
  GlDriverWarmUp() {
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
  ~GlDriverWarmUp() { thread_.join(); }
  GlDriverWarmUp(const GlDriverWarmUp&) = delete;
  GlDriverWarmUp& operator=(const GlDriverWarmUp&) = delete;

 private:
  Thread thread_;
};

// An OpenGL 3.2 context (3.0 at least), current on the window's DC; null when there is none.
HGLRC create_gl_context(HDC dc) {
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
    const int attrs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 2,
                         WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, 0};
    if (HGLRC modern = create(dc, nullptr, attrs); modern && wglMakeCurrent(dc, modern)) {
      wglDeleteContext(legacy);
      ctx = modern;
    } else {
      if (modern) wglDeleteContext(modern);
      wglMakeCurrent(dc, legacy);
    }
  }
  if (gl_major_version() < 3) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(ctx);
    return nullptr;
  }
  return ctx;
}

// ImGui's OpenGL3 back end blends with straight alpha; our textures (the icons) are premultiplied,
// which straight blending darkens at every soft edge. Every draw command of another texture than
// the font atlas is drawn with premultiplied blending instead, its vertex colours premultiplied
// to match (a dimmed, disabled icon keeps its tint right).
void set_premultiplied_blend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

ImU32 premultiplied(ImU32 c) {
  const uint32_t a = (c >> IM_COL32_A_SHIFT) & 0xff;
  if (a == 255) return c;
  auto ch = [&](int shift) { return ((((c >> shift) & 0xff) * a + 127) / 255) << shift; };
  return ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) | (a << IM_COL32_A_SHIFT);
}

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

// Everything the renderer would read from `data`, as bytes: equal bytes, equal pictures.
void draw_data_bytes(const ImDrawData* data, uint32_t clear_rgb, std::vector<char>& out) {
  out.clear();
  auto put = [&out](const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    out.insert(out.end(), c, c + n);
  };
  put(&clear_rgb, sizeof clear_rgb);
  put(&data->DisplaySize, sizeof data->DisplaySize);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      put(&cmd.ClipRect, sizeof cmd.ClipRect);
      put(&cmd.TextureId, sizeof cmd.TextureId);
      put(&cmd.VtxOffset, sizeof cmd.VtxOffset);
      put(&cmd.IdxOffset, sizeof cmd.IdxOffset);
      put(&cmd.ElemCount, sizeof cmd.ElemCount);
      put(&cmd.UserCallback, sizeof cmd.UserCallback);
    }
    put(list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    put(list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
  }
}

// The "ui_mic" picture as the window's icon, big and small (icons take straight alpha).
void set_window_icon(HWND hwnd) {
  const std::optional<RgbaImage> image = decode_png_straight(embedded_icon_png("ui_mic"));
  if (!image || image->width == 0 || image->height == 0) settings_fatal("Failed to load icon");
  BITMAPV5HEADER bi{};
  bi.bV5Size = sizeof bi;
  bi.bV5Width = LONG(image->width);
  bi.bV5Height = -LONG(image->height);  // top-down
  bi.bV5Planes = 1;
  bi.bV5BitCount = 32;
  bi.bV5Compression = BI_BITFIELDS;
  bi.bV5RedMask = 0x00ff0000;
  bi.bV5GreenMask = 0x0000ff00;
  bi.bV5BlueMask = 0x000000ff;
  bi.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  UniqueBitmap color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!color || !bits) return;
  auto* out = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < size_t(image->width) * image->height; ++i) {  // RGBA -> BGRA
    out[i * 4 + 0] = image->pixels[i * 4 + 2];
    out[i * 4 + 1] = image->pixels[i * 4 + 1];
    out[i * 4 + 2] = image->pixels[i * 4 + 0];
    out[i * 4 + 3] = image->pixels[i * 4 + 3];
  }
  UniqueBitmap mask(CreateBitmap(int(image->width), int(image->height), 1, 1, nullptr));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color.get();
  info.hbmMask = mask.get();
  // Kept for the window's life: the process ends with it.
  HICON icon = CreateIconIndirect(&info);
  if (!icon) return;
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

}  // namespace

void run_settings_window(const std::optional<std::string>& tab_argument) {
  std::optional<GlDriverWarmUp> gl_warm_up(std::in_place);
  RegQueryAhead autostart = start_autostart_query();
  const SettingsTab tab = tab_from_argument(tab_argument);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC;  // the GL context keeps its DC for the window's life
  wc.lpfnWndProc = window_proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = WINDOW_CLASS;
  RegisterClassExW(&wc);

  auto state = std::make_unique<Window>();
  Window& w = *state;
  if (frame_observer_for_test_tool().frame_drawn) w.observer = &frame_observer_for_test_tool();
  // Created hidden at the default place, then sized for the DPI of the monitor it landed on.
  HWND hwnd = CreateWindowExW(WINDOW_EX_STYLE, WINDOW_CLASS, SETTINGS_WINDOW_TITLE, WINDOW_STYLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, INNER_WIDTH, INNER_HEIGHT, nullptr, nullptr, inst, &w);
  if (!hwnd) return;
  w.hwnd = hwnd;
  w.dpi = GetDpiForWindow(hwnd);
  if (w.dpi == 0) w.dpi = USER_DEFAULT_SCREEN_DPI;
  // Outlives the ImGui context, which uses its atlas.
  FontBake fonts(scale_of(w.dpi));
  place_for_opening(hwnd, w.dpi);
  w.pacer.set_min_interval(frame_interval_us(refresh_rate_hz(hwnd)));
  set_window_icon(hwnd);

  w.dc = GetDC(hwnd);
  w.gl = create_gl_context(w.dc);
  gl_warm_up.reset();
  if (!w.gl) {
    ReleaseDC(hwnd, w.dc);
    DestroyWindow(hwnd);
    return;
  }

  IMGUI_CHECKVERSION();
  ImGui::CreateContext(fonts.wait());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing about the window is kept between runs
  io.LogFilename = nullptr;
  // A blinking caret needs frames while idle; a steady one does not.
  io.ConfigInputTextCursorBlink = false;
  ImGui_ImplWin32_Init(hwnd);
  if (!ImGui_ImplOpenGL3_Init(nullptr)) {
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(w.gl);
    ReleaseDC(hwnd, w.dc);
    DestroyWindow(hwnd);
    return;
  }
  ui::set_scale(scale_of(w.dpi));  // the style's lengths (apply_theme_visuals) follow it

  // Outlives the window's state; jobs still running hold only their own copies (ui/job.h).
  auto sys = std::make_unique<SettingsSystem>(make_settings_system(hwnd, WAKE_MESSAGE_ID));
  sys->window.request_repaint = [&w](int ms) { w.pacer.request(now_us(), ms); };
  sys->window.close_window = [hwnd] { PostMessageW(hwnd, WM_CLOSE, 0, 0); };
  sys->window.load_texture = [](const std::string&, const RgbaImage& image) { return upload_texture(image); };
  answer_autostart_query(*sys, std::move(autostart));
  w.sys = sys.get();

  auto app = std::make_unique<SettingsApp>(create_settings_app(*sys, tab));
  w.app = app.get();
  ImGui_ImplOpenGL3_CreateFontsTexture();

  w.draw = [&w, &io] {
    if (w.in_frame) return;
    if (IsIconic(w.hwnd)) {
      // Nothing to show: what was due is dropped, so the loop sleeps; the restore's WM_SIZE
      // draws again (and the frame update asks for its repaints again).
      w.pacer.drop_pending();
      return;
    }
    w.in_frame = true;
    if (w.pending_dpi) {
      apply_dpi(w, *w.pending_dpi);
      apply_theme_visuals(w.app->config.theme);
      w.pending_dpi.reset();
    }
    const int64_t start = now_us();
    w.pacer.frame_started(start);
    const std::vector<InputEvent> events = w.input.take_frame();
    // Input that waited in the queue (typing outruns the frames) settles from the frame that
    // feeds it: a click at the end of a backlog still gets the frames that show its effect.
    if (!events.empty()) w.pacer.input();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    feed_imgui(io, events);
    for (const InputEvent& e : events)
      if (e.kind == InputEvent::Kind::Key)
        ui::frame_input().keys.push_back(
            ui::KeyEvent{e.key, e.down, e.repeat, e.mods.ctrl, e.mods.alt, e.mods.shift, e.mods.super});
    ImGui::NewFrame();
    ui::set_trace(w.observer && w.observer->trace ? &w.trace : nullptr);
    settings_update(*w.app);
    ui::set_trace(nullptr);
    ImGui::Render();
    ui::frame_input().keys.clear();
    ImDrawData* data = ImGui::GetDrawData();
    blend_textures_premultiplied(data, io.Fonts->TexID);
    RECT client{};
    GetClientRect(w.hwnd, &client);
    const uint32_t bg = theme_palette(w.app->config.theme)[0];
    // A capture repaints every frame while nothing moves: such frames cost no drawing.
    draw_data_bytes(data, bg, w.next);
    const bool present = w.must_present || w.next != w.shown;
    if (present) {
      glViewport(0, 0, client.right, client.bottom);
      glClearColor(float((bg >> 16) & 0xff) / 255.0f, float((bg >> 8) & 0xff) / 255.0f, float(bg & 0xff) / 255.0f,
                   1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(data);
      SwapBuffers(w.dc);
      w.shown.swap(w.next);
      w.must_present = false;
    }
    if (!w.input.empty()) w.pacer.frame_now();  // the rest of the queue, frame by frame
    ++w.frames;
    if (w.observer) {
      if (w.frames == 1) glFinish();  // the first frame's time is when it is on screen
      FrameFacts facts;
      facts.frame = w.frames;
      facts.draw_us = now_us() - start;
      facts.presented = present;
      facts.events = events.size();
      facts.queued = w.input.size();
      facts.dpi = w.dpi;
      facts.width = client.right;
      facts.height = client.bottom;
      w.observer->frame_drawn(facts, *w.app, w.trace);
      w.trace.clear();
    }
    w.in_frame = false;
  };

  ShowWindow(hwnd, SW_SHOWNORMAL);
  w.pacer.frame_now();
  while (!w.quit) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        w.quit = true;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (w.quit) break;
    const std::optional<int64_t> wait = w.pacer.wait_us(now_us());
    if (wait && *wait == 0) {
      w.draw();
      continue;
    }
    // Idle: no timeout at all. Otherwise until the next frame is due, rounded up to a millisecond.
    const DWORD timeout = wait ? DWORD((*wait + 999) / 1000) : INFINITE;
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }

  ShowWindow(hwnd, SW_HIDE);
  stop_capture_listener();  // hooks left set at exit would take the tray's hotkey hook along
  w.draw = nullptr;
  app.reset();  // a running microphone test stops here; workers find their channel closed
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplWin32_Shutdown();
  ImGui::DestroyContext();
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(w.gl);
  ReleaseDC(hwnd, w.dc);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
}
