// The tray icon (Shell_NotifyIconW) and its popup menu, built once on the main thread and
// serviced by its message loop; plus the two thread bodies that turn menu choices and left
// clicks into AppEvents. Menu choices and tray clicks go through two process-wide queues, filled
// by the tray window's procedure and read by those threads.
#pragma once
#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_event.h"
#include "core/icons.h"
#include "core/tray_menu.h"

// A tray picture (shared between the tray and whoever holds it; DestroyIcon on the last release).
using TrayIconRef = std::shared_ptr<std::remove_pointer_t<HICON>>;
// A decoded menu icon, drawn by the menu's owner-draw callback.
struct MenuIconImage {
  RgbaImage image;  // as decoded, straight alpha
};
using MenuIconRef = std::shared_ptr<const MenuIconImage>;

// The picture for a tray state text. A refused icon is fatal: "Erreur création icône tray".
TrayIconRef make_tray_icon(const std::string& tray_state);
// One embedded PNG. Fatal: "Failed to decode icon", or a refused image.
MenuIconRef load_menu_icon(const std::vector<uint8_t>& png);
// The eight menu PNGs embedded in Parlora.exe (RCDATA), in MenuIcon order; empty when missing.
// `module`: where to look, this program's own image when null.
std::vector<uint8_t> menu_icon_resource(MenuIcon icon, HMODULE module = nullptr);
std::array<std::vector<uint8_t>, MENU_ICON_COUNT> menu_icon_resources();

struct Tray;  // the icon, its owner window, the menu and its items; lives for the process

// The message the shell sends the tray window for the icon (NOTIFYICON_VERSION_4: the event in
// the low word of lParam, the icon's anchor point in wParam).
constexpr UINT TRAY_CALLBACK_MESSAGE = WM_APP + 1;

// Builds the tray: decodes the menu icons, the nine-item menu (Retry disabled), the "idle"
// picture and the tooltip "Parlora - Prêt ({hotkey})". Failure is fatal:
// "Erreur lors de la création de l'icône systray".
Tray& build_tray(const std::string& hotkey, const std::array<std::vector<uint8_t>, MENU_ICON_COUNT>& pngs);

// Setters used by the event loop on the main thread; failures are ignored.
void tray_set_picture(Tray& tray, const std::string& tray_state);
void tray_set_tooltip(Tray& tray, const std::string& text);
// Item 1: text, and its icon unless `icon` is empty.
void tray_set_first_item(Tray& tray, const std::string& text, std::optional<MenuIcon> icon);
void tray_set_retry_enabled(Tray& tray, bool enabled);
void tray_apply_look(Tray& tray, const TrayLook& look);
// The "idle" picture and tooltip, "Démarrer dictée" with the idle microphone.
void set_tray_idle(Tray& tray, const std::string& hotkey);

// The nine item ids as decimal texts, in menu order.
std::array<std::string, TRAY_MENU_ITEMS> tray_menu_ids(const Tray& tray);
// The tray's owner window (menu owner, receives the icon's callback messages), and the menu.
HWND tray_window(const Tray& tray);
HMENU tray_menu(const Tray& tray);

// From here on the tray window posts the events of menu choices and icon clicks through `sender`
// (a left click at most once per 400 ms), on its own thread as they happen: no thread waits for
// them. Call on the thread that built the tray, before its messages are dispatched.
void start_tray_events(EventSender sender, std::array<std::string, TRAY_MENU_ITEMS> ids);
