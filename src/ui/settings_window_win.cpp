// The settings window's native side: a Win32 window with an OpenGL 3 context (WGL), Dear ImGui's
// Win32 and OpenGL3 back ends, fonts and style at the monitor's DPI, and a loop that draws a frame
// only when one is needed (see ui/frame_pacer.h): idle, the thread sleeps in the message wait with
// no timer. Mouse and key messages go through ui/input_queue.h, fed to ImGui frame by frame. The
// OpenGL side is ui/gl_win.h.
// Runs on the process's main thread from run_settings_window until the window closes.
#include <windows.h>
#include <windowsx.h>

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
#include "ui/gl_win.h"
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

// ---- Input and the window procedure -------------------------------------------------------

// Which button a button message is about: 0 left, 1 right, 2 middle, 3 and 4 the side buttons.
int button_of(UINT msg, WPARAM wp) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: return 0;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: return 1;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: return 2;
    default: return GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? 3 : 4;
  }
}

// The input event of a mouse, key, character or focus message as the message gives it (the
// modifiers held are not in it); nothing for any other message.
std::optional<InputEvent> to_input_event(UINT msg, WPARAM wp, LPARAM lp) {
  InputEvent e;
  switch (msg) {
    case WM_MOUSEMOVE:
      e.kind = InputEvent::Kind::MouseMove;
      e.x = float(GET_X_LPARAM(lp));
      e.y = float(GET_Y_LPARAM(lp));
      return e;
    case WM_MOUSELEAVE:
      e.kind = InputEvent::Kind::MouseLeave;
      return e;
    case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP:
    case WM_XBUTTONDOWN: case WM_XBUTTONUP:
      e.kind = InputEvent::Kind::MouseButton;
      e.x = float(GET_X_LPARAM(lp));
      e.y = float(GET_Y_LPARAM(lp));
      e.button = button_of(msg, wp);
      e.down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_XBUTTONDOWN;
      return e;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      e.kind = InputEvent::Kind::Wheel;
      (msg == WM_MOUSEWHEEL ? e.wheel : e.wheel_h) = float(GET_WHEEL_DELTA_WPARAM(wp)) / float(WHEEL_DELTA);
      return e;
    case WM_KEYDOWN: case WM_KEYUP:
    case WM_SYSKEYDOWN: case WM_SYSKEYUP:
      e.kind = InputEvent::Kind::Key;
      e.key = int(wp & 0xff);
      e.down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
      e.repeat = e.down && (lp & (1 << 30)) != 0;  // the key was already down
      return e;
    case WM_CHAR:
      e.kind = InputEvent::Kind::Char;
      e.utf16 = uint16_t(wp);
      return e;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      e.kind = InputEvent::Kind::Focus;
      e.down = msg == WM_SETFOCUS;
      return e;
    default:
      return std::nullopt;
  }
}

// The mouse stays captured while a button is down, so the release comes here wherever it is.
void hold_mouse_capture(Window& w, HWND hwnd, int button, bool down) {
  if (down) {
    if (w.buttons_down == 0 && GetCapture() == nullptr) SetCapture(hwnd);
    w.buttons_down |= 1 << button;
  } else {
    w.buttons_down &= ~(1 << button);
    if (w.buttons_down == 0 && GetCapture() == hwnd) ReleaseCapture();
  }
}

// An input message: its event queued for the frames, with what the back end and the system need
// of the message besides. The message's result.
LRESULT take_input(Window& w, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, InputEvent e) {
  switch (e.kind) {
    case InputEvent::Kind::MouseMove: {
      ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp);  // the back end's hover tracking
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // Wine sends moves that move nothing; they are no input.
      if (w.last_move && w.last_move->x == p.x && w.last_move->y == p.y) return 0;
      w.last_move = p;
      break;
    }
    case InputEvent::Kind::MouseLeave:
      ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp);
      w.last_move.reset();
      break;
    case InputEvent::Kind::MouseButton:
      hold_mouse_capture(w, hwnd, e.button, e.down);
      e.mods = current_modifiers();
      break;
    case InputEvent::Kind::Key:
      e.mods = current_modifiers();
      break;
    default:
      break;
  }
  w.input.push(e);
  w.pacer.input();
  if (e.kind == InputEvent::Kind::Key && e.down) w.menu_keys.key_pressed(e.repeat, w.app && w.app->hotkey_capture.active);
  // Alt+F4 and the system menu stay the system's (but see WM_SYSCOMMAND).
  if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) return DefWindowProcW(hwnd, msg, wp, lp);
  return msg == WM_XBUTTONDOWN || msg == WM_XBUTTONUP ? TRUE : 0;  // as the side buttons' messages ask
}

// What is on screen changed or was lost: a frame now, shown even when it draws the same picture.
void redraw(Window& w) {
  w.pacer.frame_now();
  w.must_present = true;
  // The loop does not run inside the system's move and size loop: draw from here.
  if (w.in_size_move && w.draw) w.draw();
}

// The picture comes from the frames: the paint only validates the window.
void validate_paint(HWND hwnd) {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
}

// In the system's move and size loop, a timer keeps the repaint requests going.
void set_size_move(Window& w, HWND hwnd, bool entering) {
  w.in_size_move = entering;
  if (entering)
    SetTimer(hwnd, SIZE_MOVE_TIMER, 15, nullptr);
  else
    KillTimer(hwnd, SIZE_MOVE_TIMER);
}

// The smallest size the user may give the window: the minimum at its DPI, fitted to the work area.
void set_min_track_size(const Window& w, HWND hwnd, MINMAXINFO& mmi) {
  const SIZE min = outer_size(MIN_INNER_WIDTH, MIN_INNER_HEIGHT, w.dpi);
  const ScreenSize fit = fit_minimum(ScreenSize{min.cx, min.cy}, work_area_of(hwnd));
  mmi.ptMinTrackSize = POINT{fit.width, fit.height};
}

// The window moved to a monitor of another DPI: the system's suggested rectangle taken, fonts and
// style rebuilt before the next frame.
void follow_dpi(Window& w, HWND hwnd, UINT dpi, const RECT& r) {
  w.pending_dpi = dpi;
  w.must_present = true;
  w.dpi = dpi;  // the minimum size of the suggested rectangle is the new DPI's
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  w.pacer.frame_now();
}

// Before WM_NCCREATE hands over the window's state (CreateWindowExW's last argument), and once
// the owner has let go of it, messages are the system's.
LRESULT without_state(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = window_of(hwnd);
  if (!w) return without_state(hwnd, msg, wp, lp);
  if (std::optional<InputEvent> e = to_input_event(msg, wp, lp)) return take_input(*w, hwnd, msg, wp, lp, *e);
  switch (msg) {
    case WM_SYSCHAR:
      // Alt+letter names no menu here: without this the system beeps at every Alt chord of a
      // hotkey capture. Alt+Space opens the system menu, outside a capture (see WM_SYSCOMMAND).
      if (wp != L' ') return 0;
      break;
    case WM_SETCURSOR:
      if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp)) return TRUE;
      break;
    case WM_ERASEBKGND:
      return 1;  // every pixel is drawn by the frame
    case WM_PAINT:
      validate_paint(hwnd);
      redraw(*w);
      return 0;
    case WM_SIZE:
      redraw(*w);
      return 0;
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
      set_size_move(*w, hwnd, msg == WM_ENTERSIZEMOVE);
      return 0;
    case WM_TIMER:
      if (wp != SIZE_MOVE_TIMER) break;
      if (auto wait = w->pacer.wait_us(now_us()); wait && *wait == 0 && w->draw) w->draw();
      return 0;
    case WM_GETMINMAXINFO:
      set_min_track_size(*w, hwnd, *reinterpret_cast<MINMAXINFO*>(lp));
      return 0;
    case WM_DPICHANGED:
      follow_dpi(*w, hwnd, HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
      return 0;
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

// ---- Making and taking down ---------------------------------------------------------------

// The window lets go of its state before it goes: what DestroyWindow sends is the system's.
void detach_and_destroy(HWND hwnd) {
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
}
using OwnedWindow = Unique<HWND, &detach_and_destroy>;

// The window, `w` its state, created hidden at the default place (sized for the DPI of the
// monitor it landed on afterwards).
OwnedWindow create_window(Window& w) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC;  // the GL context keeps its DC for the window's life
  wc.lpfnWndProc = window_proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = WINDOW_CLASS;
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(WINDOW_EX_STYLE, WINDOW_CLASS, SETTINGS_WINDOW_TITLE, WINDOW_STYLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, INNER_WIDTH, INNER_HEIGHT, nullptr, nullptr, inst, &w);
  if (!hwnd) return nullptr;
  w.hwnd = hwnd;
  w.dpi = GetDpiForWindow(hwnd);
  if (w.dpi == 0) w.dpi = USER_DEFAULT_SCREEN_DPI;
  return OwnedWindow(hwnd);
}

// Dear ImGui's context over the baked `atlas`, with its Win32 and OpenGL3 back ends on `hwnd`
// (its GL context current); shut down in reverse order with the owner.
class ImGuiBackEnds {
 public:
  ImGuiBackEnds(HWND hwnd, ImFontAtlas* atlas) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(atlas);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing about the window is kept between runs
    io.LogFilename = nullptr;
    // A blinking caret needs frames while idle; a steady one does not.
    io.ConfigInputTextCursorBlink = false;
    ImGui_ImplWin32_Init(hwnd);
    opengl3_ = ImGui_ImplOpenGL3_Init(nullptr);
  }
  ~ImGuiBackEnds() {
    if (opengl3_) ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
  }
  ImGuiBackEnds(const ImGuiBackEnds&) = delete;
  ImGuiBackEnds& operator=(const ImGuiBackEnds&) = delete;
  // False when the OpenGL3 back end did not start: there is no window then.
  bool ready() const { return opengl3_; }

 private:
  bool opengl3_ = false;
};

// The SettingsSystem of the program's modules, with the window's own operations.
std::unique_ptr<SettingsSystem> attach_system(Window& w, HWND hwnd, RegQueryAhead autostart) {
  // Outlives the window's state; jobs still running hold only their own copies (ui/job.h).
  auto sys = std::make_unique<SettingsSystem>(make_settings_system(hwnd, WAKE_MESSAGE_ID));
  sys->window.request_repaint = [&w](int ms) { w.pacer.request(now_us(), ms); };
  sys->window.close_window = [hwnd] { PostMessageW(hwnd, WM_CLOSE, 0, 0); };
  sys->window.load_texture = [](const std::string&, const RgbaImage& image) { return upload_texture(image); };
  answer_autostart_query(*sys, std::move(autostart));
  w.sys = sys.get();
  return sys;
}

// ---- Frames -------------------------------------------------------------------------------

// Fonts and style for a DPI change that came since the last frame.
void apply_pending_dpi(Window& w) {
  if (!w.pending_dpi) return;
  apply_dpi(w, *w.pending_dpi);
  apply_theme_visuals(w.app->config.theme);
  w.pending_dpi.reset();
}

// ImGui's frame over one frame's events: the window updated, its draw data ready to draw.
ImDrawData* build_frame(Window& w, const std::vector<InputEvent>& events) {
  ImGuiIO& io = ImGui::GetIO();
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
  return data;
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

// Draws and shows `data` unless it is the picture on screen; true when it did.
bool present_frame(Window& w, ImDrawData* data, const RECT& client) {
  const uint32_t bg = theme_palette(w.app->config.theme).page;
  // A capture repaints every frame while nothing moves: such frames cost no drawing.
  draw_data_bytes(data, bg, w.next);
  const bool present = w.must_present || w.next != w.shown;
  if (present) {
    render_draw_data(data, bg, client.right, client.bottom);
    SwapBuffers(w.dc);
    w.shown.swap(w.next);
    w.must_present = false;
  }
  return present;
}

// What the frame showed, for the test tool's observer.
void report_frame(Window& w, int64_t start, bool presented, size_t events, const RECT& client) {
  if (w.frames == 1) finish_gl();  // the first frame's time is when it is on screen
  FrameFacts facts;
  facts.frame = w.frames;
  facts.draw_us = now_us() - start;
  facts.presented = presented;
  facts.events = events;
  facts.queued = w.input.size();
  facts.dpi = w.dpi;
  facts.width = client.right;
  facts.height = client.bottom;
  w.observer->frame_drawn(facts, *w.app, w.trace);
  w.trace.clear();
}

// One frame, when none is being drawn: a frame's share of the input fed, the window updated,
// the picture shown when it changed.
void draw_frame(Window& w) {
  if (w.in_frame) return;
  if (IsIconic(w.hwnd)) {
    // Nothing to show: what was due is dropped, so the loop sleeps; the restore's WM_SIZE
    // draws again (and the frame update asks for its repaints again).
    w.pacer.drop_pending();
    return;
  }
  w.in_frame = true;
  apply_pending_dpi(w);
  const int64_t start = now_us();
  w.pacer.frame_started(start);
  const std::vector<InputEvent> events = w.input.take_frame();
  // Input that waited in the queue (typing outruns the frames) settles from the frame that
  // feeds it: a click at the end of a backlog still gets the frames that show its effect.
  if (!events.empty()) w.pacer.input();
  ImDrawData* data = build_frame(w, events);
  RECT client{};
  GetClientRect(w.hwnd, &client);
  const bool presented = present_frame(w, data, client);
  if (!w.input.empty()) w.pacer.frame_now();  // the rest of the queue, frame by frame
  ++w.frames;
  if (w.observer) report_frame(w, start, presented, events.size(), client);
  w.in_frame = false;
}

// Messages until the window closes, and a frame whenever the pacer has one due; idle, the
// thread sleeps in the message wait.
void run_message_loop(Window& w) {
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
}

}  // namespace

// Every owner below is let go in reverse order on every way out: the application, ImGui and its
// back ends, the GL context, the DC, the fonts, the window, its state.
void run_settings_window(const std::optional<std::string>& tab_argument) {
  std::optional<GlDriverWarmUp> gl_warm_up(std::in_place);
  RegQueryAhead autostart = start_autostart_query();
  const SettingsTab tab = tab_from_argument(tab_argument);
  std::unique_ptr<SettingsSystem> sys;  // outlives everything below (ui/job.h)
  auto state = std::make_unique<Window>();
  Window& w = *state;
  if (frame_observer_for_test_tool().frame_drawn) w.observer = &frame_observer_for_test_tool();
  const OwnedWindow window = create_window(w);
  if (!window) return;
  const HWND hwnd = window.get();
  // Outlives the ImGui context, which uses its atlas.
  FontBake fonts(scale_of(w.dpi));
  place_for_opening(hwnd, w.dpi);
  w.pacer.set_min_interval(frame_interval_us(refresh_rate_hz(hwnd)));
  set_window_icon(hwnd);

  const WindowDc dc(hwnd);
  w.dc = dc.get();
  const UniqueGlContext gl = create_gl_context(w.dc);
  gl_warm_up.reset();
  if (!gl) return;
  const ImGuiBackEnds imgui(hwnd, fonts.wait());
  if (!imgui.ready()) return;
  ui::set_scale(scale_of(w.dpi));  // the style's lengths (apply_theme_visuals) follow it

  sys = attach_system(w, hwnd, std::move(autostart));
  auto app = std::make_unique<SettingsApp>(create_settings_app(*sys, tab));
  w.app = app.get();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  w.draw = [&w] { draw_frame(w); };

  ShowWindow(hwnd, SW_SHOWNORMAL);
  w.pacer.frame_now();
  run_message_loop(w);

  ShowWindow(hwnd, SW_HIDE);
  stop_capture_listener();  // hooks left set at exit would take the tray's hotkey hook along
  w.draw = nullptr;
  app.reset();  // a running microphone test stops here; workers find their channel closed
}
