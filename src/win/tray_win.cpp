// The tray icon and its popup menu on raw Win32. A hidden top-level window on the main thread
// owns both: it receives the icon's callback messages, opens the menu, draws the item icons and
// re-adds the icon when the taskbar is re-created. Menu choices and clicks become events on that
// same thread, in the order they happen (start_tray_events).
#include "win/tray_win.h"

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <variant>

#include "core/dispatcher.h"
#include "res/resource_ids.h"
#include "win/fatal_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

constexpr UINT TRAY_CALLBACK = TRAY_CALLBACK_MESSAGE;
constexpr UINT TRAY_UID = 1;
constexpr UINT FIRST_MENU_ID = 1;  // 0 is "dismissed" for TrackPopupMenu
constexpr wchar_t TRAY_CLASS[] = L"ParloraTrayWindow";
const char* const TRAY_FAILURE = "Erreur lors de la création de l'icône systray";

// A chosen menu item id (decimal text) or an event of the icon.
using TrayInput = std::variant<std::string, TrayEvent>;

// Where the tray window's clicks and menu choices go. Set and called on the main thread only
// (the tray window's), so it needs no lock; empty until start_tray_events.
std::function<void(const TrayInput&)>& tray_input_sink() {
  static std::function<void(const TrayInput&)> sink;
  return sink;
}
void deliver(const TrayInput& input) {
  if (tray_input_sink()) tray_input_sink()(input);
}
void send_click(TrayButton button, TrayEventKind kind) { deliver(TrayInput{TrayEvent{button, kind}}); }

struct MenuBitmap {
  UniqueBitmap bitmap;  // premultiplied 32-bit DIB section, top-down
  int size = 0;
};

}  // namespace

struct Tray {
  HWND window = nullptr;
  HMENU menu = nullptr;
  std::array<UINT, TRAY_MENU_ITEMS> ids{};
  std::array<MenuIconRef, MENU_ICON_COUNT> icons;
  std::array<MenuBitmap, MENU_ICON_COUNT> bitmaps;
  std::array<MenuIcon, TRAY_MENU_ITEMS> item_icon{};
  TrayIconRef picture;
  std::wstring tooltip;
  UINT taskbar_created = 0;
  bool added = false;
  bool menu_open = false;
  LONG last_key_select = 0;  // message time of the last NIN_KEYSELECT acted on
  bool key_selected = false;
};

namespace {

Tray* g_tray = nullptr;

MenuIcon icon_of_item_id(const Tray& t, UINT id) {
  for (size_t i = 0; i < TRAY_MENU_ITEMS; ++i)
    if (t.ids[i] == id) return t.item_icon[i];
  return MenuIcon::MicIdle;
}

int menu_icon_size(HWND hwnd) {
  UINT dpi = hwnd ? GetDpiForWindow(hwnd) : 96;
  if (dpi == 0) dpi = 96;
  int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
  return size > 0 ? size : 16;
}

MenuBitmap make_menu_bitmap(const RgbaImage& image, int size) {
  RgbaImage scaled = scale_rgba(image, size, size);
  std::vector<uint8_t> bgra = to_bgra_premultiplied(scaled);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = size;
  bi.bmiHeader.biHeight = -size;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) fatal_exit("Failed to decode icon");
  std::copy(bgra.begin(), bgra.end(), static_cast<uint8_t*>(bits));
  GdiFlush();
  return MenuBitmap{UniqueBitmap(bmp), size};
}

bool notify_icon(Tray& t, DWORD message, UINT flags) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = t.window;
  nid.uID = TRAY_UID;
  nid.uFlags = flags;
  nid.uCallbackMessage = TRAY_CALLBACK;
  nid.hIcon = t.picture.get();
  wcsncpy_s(nid.szTip, t.tooltip.c_str(), _TRUNCATE);
  return Shell_NotifyIconW(message, &nid) != FALSE;
}

bool add_icon(Tray& t) {
  if (!notify_icon(t, NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP)) return false;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = t.window;
  nid.uID = TRAY_UID;
  nid.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &nid);
  t.added = true;
  return true;
}

// `anchor`: where the shell says the icon is (the keyboard's way in); the pointer otherwise.
void show_menu(Tray& t, std::optional<POINT> anchor = std::nullopt) {
  // A callback that arrives while the menu runs its modal loop must not open a second one.
  if (t.menu_open) return;
  POINT pt{};
  if (anchor) {
    pt = *anchor;
  } else {
    GetCursorPos(&pt);
  }
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(t.window);
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
               (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN) | TPM_BOTTOMALIGN;
  t.menu_open = true;
  UINT chosen = static_cast<UINT>(TrackPopupMenuEx(t.menu, flags, pt.x, pt.y, t.window, nullptr));
  t.menu_open = false;
  PostMessageW(t.window, WM_NULL, 0, 0);
  if (chosen != 0) deliver(TrayInput{std::to_string(chosen)});
}

// NOTIFYICON_VERSION_4 puts the icon's anchor point in wParam; none when the shell gave 0.
std::optional<POINT> shell_anchor(WPARAM wparam) {
  if (wparam == 0) return std::nullopt;
  return POINT{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))};
}

void on_tray_callback(Tray& t, WPARAM wparam, LPARAM lparam) {
  // NOTIFYICON_VERSION_4: the event is in the low word. A right click brings WM_RBUTTONUP and
  // then WM_CONTEXTMENU; the menu key and Shift+F10 on the focused icon bring WM_CONTEXTMENU
  // alone: the menu opens on WM_CONTEXTMENU only. Enter or Space on the focused icon brings
  // NIN_KEYSELECT, which acts as a left click (Toggle and the menu).
  switch (LOWORD(lparam)) {
    case WM_LBUTTONDOWN: send_click(TrayButton::Left, TrayEventKind::Down); break;
    case WM_LBUTTONUP:
      send_click(TrayButton::Left, TrayEventKind::Up);
      show_menu(t);
      break;
    case WM_LBUTTONDBLCLK: send_click(TrayButton::Left, TrayEventKind::DoubleClick); break;
    case WM_RBUTTONDOWN: send_click(TrayButton::Right, TrayEventKind::Down); break;
    case WM_RBUTTONUP: send_click(TrayButton::Right, TrayEventKind::Up); break;
    case WM_CONTEXTMENU: show_menu(t, shell_anchor(wparam)); break;
    case NIN_KEYSELECT: {
      // Enter sends it twice in a row: one press, one left click. The second comes out of the
      // queue only once the menu has closed, so it is told apart by its message time.
      const LONG now = GetMessageTime();
      if (t.key_selected && now - t.last_key_select < TOGGLE_DEBOUNCE_MS.count()) break;
      t.key_selected = true;
      t.last_key_select = now;
      send_click(TrayButton::Left, TrayEventKind::Up);
      show_menu(t, shell_anchor(wparam));
      break;
    }
    default: break;
  }
}

void draw_menu_icon(Tray& t, const DRAWITEMSTRUCT& di) {
  const MenuBitmap& mb = t.bitmaps[static_cast<size_t>(icon_of_item_id(t, di.itemID))];
  if (!mb.bitmap) return;
  HDC mem = CreateCompatibleDC(di.hDC);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, mb.bitmap.get());
  const int w = di.rcItem.right - di.rcItem.left, h = di.rcItem.bottom - di.rcItem.top;
  const int x = di.rcItem.left + (w - mb.size) / 2, y = di.rcItem.top + (h - mb.size) / 2;
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(di.hDC, x, y, mb.size, mb.size, mem, 0, 0, mb.size, mb.size, bf);
  SelectObject(mem, old);
  DeleteDC(mem);
}

LRESULT CALLBACK tray_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Tray* t = g_tray;
  if (t && t->window == hwnd) {
    if (msg == TRAY_CALLBACK) {
      on_tray_callback(*t, wparam, lparam);
      return 0;
    }
    if (t->taskbar_created != 0 && msg == t->taskbar_created) {
      add_icon(*t);  // Explorer restarted: the icon is gone from the new taskbar
      return 0;
    }
    if (msg == WM_MEASUREITEM) {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      if (mi->CtlType == ODT_MENU) {
        const int s = menu_icon_size(hwnd);
        mi->itemWidth = static_cast<UINT>(s);
        mi->itemHeight = static_cast<UINT>(s);
        return TRUE;
      }
    }
    if (msg == WM_DRAWITEM) {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      if (di->CtlType == ODT_MENU) {
        draw_menu_icon(*t, *di);
        return TRUE;
      }
    }
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void set_item_bitmap(Tray& t, size_t item, MenuIcon icon) {
  t.item_icon[item] = icon;
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof(mii);
  mii.fMask = MIIM_BITMAP;
  mii.hbmpItem = HBMMENU_CALLBACK;
  SetMenuItemInfoW(t.menu, t.ids[item], FALSE, &mii);
}

}  // namespace

TrayIconRef make_tray_icon(const std::string& tray_state) {
  RgbaImage img = make_tray_icon_pixels(tray_state);
  std::vector<uint8_t> bgra = to_bgra(img);
  std::vector<uint8_t> mask = icon_and_mask(img);
  HICON icon = CreateIcon(GetModuleHandleW(nullptr), static_cast<int>(img.width), static_cast<int>(img.height), 1,
                          32, mask.data(), bgra.data());
  if (!icon) fatal_exit("Erreur création icône tray");
  return TrayIconRef(icon, [](HICON h) { DestroyIcon(h); });
}

MenuIconRef load_menu_icon(const std::vector<uint8_t>& png) {
  std::optional<RgbaImage> img = decode_png(png.data(), png.size());
  if (!img) fatal_exit("Failed to decode icon");
  if (img->width == 0 || img->height == 0 || img->width > 256 || img->height > 256)
    fatal_exit("Failed to decode icon");
  return std::make_shared<const MenuIconImage>(MenuIconImage{std::move(*img)});
}

std::vector<uint8_t> menu_icon_resource(MenuIcon icon, HMODULE module) {
  HMODULE self = module ? module : GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(IDR_MENU_ICON_FIRST + static_cast<int>(icon)), RT_RCDATA);
  if (!res) return {};
  HGLOBAL data = LoadResource(self, res);
  DWORD size = SizeofResource(self, res);
  const auto* bytes = data ? static_cast<const uint8_t*>(LockResource(data)) : nullptr;
  if (!bytes || size == 0) return {};
  return std::vector<uint8_t>(bytes, bytes + size);
}

std::array<std::vector<uint8_t>, MENU_ICON_COUNT> menu_icon_resources() {
  std::array<std::vector<uint8_t>, MENU_ICON_COUNT> out;
  for (size_t i = 0; i < MENU_ICON_COUNT; ++i) out[i] = menu_icon_resource(static_cast<MenuIcon>(i));
  return out;
}

Tray& build_tray(const std::string& hotkey, const std::array<std::vector<uint8_t>, MENU_ICON_COUNT>& pngs) {
  static Tray tray;  // lives until the process ends
  if (g_tray) return *g_tray;
  Tray& t = tray;

  // 1. The eight menu icons, in MenuIcon order.
  for (size_t i = 0; i < MENU_ICON_COUNT; ++i) t.icons[i] = load_menu_icon(pngs[i]);

  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = tray_window_proc;
  wc.hInstance = inst;
  wc.lpszClassName = TRAY_CLASS;
  RegisterClassExW(&wc);
  // A hidden top-level window: message-only windows get neither the foreground (needed for the
  // menu) nor the "TaskbarCreated" broadcast.
  t.window = CreateWindowExW(0, TRAY_CLASS, L"Parlora", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, inst, nullptr);
  if (!t.window) fatal_exit(TRAY_FAILURE);
  g_tray = &t;
  t.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  for (size_t i = 0; i < MENU_ICON_COUNT; ++i)
    t.bitmaps[i] = make_menu_bitmap(t.icons[i]->image, menu_icon_size(t.window));

  // 2. The menu: nine items, three separators, Retry disabled.
  t.menu = CreatePopupMenu();
  if (!t.menu) fatal_exit(TRAY_FAILURE);
  for (size_t i = 0; i < TRAY_MENU_ITEMS; ++i) {
    const TrayMenuItemSpec& def = TRAY_MENU[i];
    if (def.separator_before) AppendMenuW(t.menu, MF_SEPARATOR, 0, nullptr);
    t.ids[i] = FIRST_MENU_ID + static_cast<UINT>(i);
    std::wstring text = widen(def.text);
    if (!AppendMenuW(t.menu, MF_STRING | (def.enabled_at_start ? MF_ENABLED : MF_GRAYED), t.ids[i], text.c_str()))
      fatal_exit(TRAY_FAILURE);
    set_item_bitmap(t, i, def.icon);
  }

  // 3. The icon itself.
  t.picture = make_tray_icon("idle");
  t.tooltip = widen(idle_tooltip(hotkey));
  if (!add_icon(t)) fatal_exit(TRAY_FAILURE);
  return t;
}

void tray_set_picture(Tray& t, const std::string& tray_state) {
  t.picture = make_tray_icon(tray_state);
  notify_icon(t, NIM_MODIFY, NIF_ICON);
}

void tray_set_tooltip(Tray& t, const std::string& text) {
  t.tooltip = widen(text);
  notify_icon(t, NIM_MODIFY, NIF_TIP | NIF_SHOWTIP);
}

void tray_set_first_item(Tray& t, const std::string& text, std::optional<MenuIcon> icon) {
  std::wstring w = widen(text);
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof(mii);
  mii.fMask = MIIM_STRING;
  mii.dwTypeData = w.data();
  SetMenuItemInfoW(t.menu, t.ids[TRAY_ITEM_FIRST], FALSE, &mii);
  if (icon) set_item_bitmap(t, TRAY_ITEM_FIRST, *icon);
}

void tray_set_retry_enabled(Tray& t, bool enabled) {
  EnableMenuItem(t.menu, t.ids[TRAY_ITEM_RETRY], MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void tray_apply_look(Tray& t, const TrayLook& look) {
  tray_set_picture(t, look.picture);
  tray_set_tooltip(t, look.tooltip);
  tray_set_first_item(t, look.first_item_text, look.first_item_icon);
}

void set_tray_idle(Tray& t, const std::string& hotkey) { tray_apply_look(t, tray_look_idle(hotkey)); }

std::array<std::string, TRAY_MENU_ITEMS> tray_menu_ids(const Tray& t) {
  std::array<std::string, TRAY_MENU_ITEMS> out;
  for (size_t i = 0; i < TRAY_MENU_ITEMS; ++i) out[i] = std::to_string(t.ids[i]);
  return out;
}

HWND tray_window(const Tray& t) { return t.window; }
HMENU tray_menu(const Tray& t) { return t.menu; }

void start_tray_events(EventSender sender, std::array<std::string, TRAY_MENU_ITEMS> ids) {
  auto debounce = std::make_shared<ToggleDebounce>(Clock::now());
  tray_input_sink() = [sender = std::move(sender), ids = std::move(ids), debounce](const TrayInput& input) {
    std::optional<AppEvent> ev;
    if (const std::string* chosen = std::get_if<std::string>(&input)) {
      ev = match_menu_event(ids, *chosen);
    } else {
      ev = tray_click_event(std::get<TrayEvent>(input), *debounce, Clock::now());
    }
    if (ev) post_event(sender, std::move(*ev));
  };
}
