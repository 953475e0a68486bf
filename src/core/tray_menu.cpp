/*
 * Holds the fixed content of the tray menu and turns menu choices, dictation states and mouse
 * events into plain values, without touching the tray itself. A chosen id is matched by position
 * to an entry of TRAY_MENU, whose kind and tab then make the AppEvent.
 */
#include "core/tray_menu.h"

// The position of an entry is its identity: TRAY_ITEM_FIRST, TRAY_ITEM_RETRY and the `ids` of
// match_menu_event all rely on this order.
const std::array<TrayMenuItemSpec, TRAY_MENU_ITEMS> TRAY_MENU = {{
    {"Démarrer dictée", MenuIcon::MicIdle, true, false, AppEventKind::Toggle, ""},
    {"Réessayer la dernière dictée", MenuIcon::MicIdle, false, false, AppEventKind::Retry, ""},
    {"Historique des dictées...", MenuIcon::Clipboard, true, true, AppEventKind::OpenSettings, "history"},
    {"Copier le dernier texte", MenuIcon::Clipboard, true, false, AppEventKind::CopyLast, ""},
    {"Modifier la clé API...", MenuIcon::Key, true, true, AppEventKind::OpenSettings, "key"},
    {"Raccourci clavier...", MenuIcon::Keyboard, true, false, AppEventKind::OpenSettings, "hotkey"},
    {"Paramètres...", MenuIcon::Tools, true, false, AppEventKind::OpenSettings, "settings"},
    {"À propos", MenuIcon::Info, true, false, AppEventKind::About, ""},
    {"Quitter", MenuIcon::Exit, true, true, AppEventKind::Quit, ""},
}};

AppEvent tray_menu_event(size_t item) {
  // at() throws std::out_of_range for an index of 9 or more.
  const TrayMenuItemSpec& def = TRAY_MENU.at(item);
  if (def.kind == AppEventKind::OpenSettings) return AppEvent::open_settings(def.tab);
  return AppEvent::of(def.kind);
}

// `ids` must be in TRAY_MENU order: a match at index 4 opens the settings on "key".
std::optional<AppEvent> match_menu_event(const std::array<std::string, TRAY_MENU_ITEMS>& ids,
                                         std::string_view chosen) {
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == chosen) return tray_menu_event(i);
  return std::nullopt;
}

std::string idle_tooltip(std::string_view hotkey) {
  return std::string("Parlora - Prêt (").append(hotkey).append(")");
}

TrayLook tray_look_idle(std::string_view hotkey) {
  return {"idle", idle_tooltip(hotkey), "Démarrer dictée", MenuIcon::MicIdle};
}
TrayLook tray_look_recording() {
  return {"recording", "Parlora - Enregistrement en cours...", "Arrêter et transcrire", MenuIcon::MicRecording};
}
// No icon is given, so the first item keeps the one it had.
TrayLook tray_look_transcribing() {
  return {"transcribing", "Parlora - Transcription Velis...", "Transcription en cours...", std::nullopt};
}
TrayLook tray_look_retrying() {
  return {"transcribing", "Parlora - Nouvelle tentative...", "Transcription en cours...", std::nullopt};
}

// A full click counts twice, on press and on release; the debounce in tray_click_event drops the
// second when it follows closely.
bool tray_event_counts(const TrayEvent& e) {
  return e.button == TrayButton::Left && (e.kind == TrayEventKind::Down || e.kind == TrayEventKind::Up);
}
