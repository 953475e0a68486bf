// The tray's menu model and looks: the nine items (texts, icons, events), the texts and icons of
// each dictation state, and the rules that turn menu choices and clicks into events.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_event.h"
#include "core/icons.h"

constexpr size_t TRAY_MENU_ITEMS = 9;
constexpr size_t TRAY_ITEM_FIRST = 0;  // "Démarrer dictée"
constexpr size_t TRAY_ITEM_RETRY = 1;  // "Réessayer la dernière dictée"

struct TrayMenuItemSpec {
  const char* text;
  MenuIcon icon;
  bool enabled_at_start;
  bool separator_before;
  AppEventKind kind;
  const char* tab;  // OpenSettings only
};
extern const std::array<TrayMenuItemSpec, TRAY_MENU_ITEMS> TRAY_MENU;

AppEvent tray_menu_event(size_t item);
// The event of the first of `ids` equal to `chosen`; nothing when none matches.
std::optional<AppEvent> match_menu_event(const std::array<std::string, TRAY_MENU_ITEMS>& ids,
                                         std::string_view chosen);

// "Parlora - Prêt ({hotkey})"
std::string idle_tooltip(std::string_view hotkey);

// What a state change sets on the tray; a missing first-item icon leaves the icon as it was.
struct TrayLook {
  std::string picture;  // tray state text
  std::string tooltip;
  std::string first_item_text;
  std::optional<MenuIcon> first_item_icon;
};
TrayLook tray_look_idle(std::string_view hotkey);
TrayLook tray_look_recording();
TrayLook tray_look_transcribing();  // after a stop
TrayLook tray_look_retrying();      // transcribing a retry

// Events of the tray icon as the tray window receives them.
enum class TrayButton { Left, Right, Middle };
enum class TrayEventKind { Down, Up, DoubleClick, Move };
struct TrayEvent {
  TrayButton button = TrayButton::Left;
  TrayEventKind kind = TrayEventKind::Up;
};
// A left-button press or release counts as a click; double clicks, other buttons and moves do not.
bool tray_event_counts(const TrayEvent& e);

// One click step of the tray window: a counting event that the debounce accepts (at least
// TOGGLE_DEBOUNCE_MS since the last accepted one) gives Toggle. `Debounce` has accept(now).
template <class Debounce, class TimePoint>
std::optional<AppEvent> tray_click_event(const TrayEvent& e, Debounce& debounce, TimePoint now) {
  if (!tray_event_counts(e) || !debounce.accept(now)) return std::nullopt;
  return AppEvent::of(AppEventKind::Toggle);
}
