#include "core/dispatcher.h"

#include <memory>

#include "core/config.h"

std::optional<AppEvent> dispatch_pipe_command(const std::string& command, ToggleDebounce& debounce,
                                              Clock::time_point now) {
  if (command == "toggle") {
    // The gap counts from the last accepted toggle, not the last received: at 0, 300 and 450 ms,
    // the second is dropped and the third passes.
    if (!debounce.accept(now)) return std::nullopt;
    return AppEvent::of(AppEventKind::Toggle);
  }
  // The sender's tab is never carried over the pipe: "settings" always opens the general tab.
  if (command == "settings") return AppEvent::open_settings("general");
  if (command == "reload") return AppEvent::of(AppEventKind::Reload);
  if (command == "already_running") return AppEvent::of(AppEventKind::AnotherInstance);
  return std::nullopt;
}

std::function<void(const std::string&)> pipe_command_dispatcher(EventSender sender,
                                                                std::function<Clock::time_point()> now) {
  auto debounce = std::make_shared<ToggleDebounce>(now());
  return [sender = std::move(sender), now = std::move(now), debounce](const std::string& command) {
    if (auto event = dispatch_pipe_command(command, *debounce, now())) post_event(sender, std::move(*event));
  };
}

void run_startup_notice(const std::string& hotkey, bool has_key, bool show_notifications,
                        const StartupNoticeOps& ops) {
  ops.sleep(std::chrono::milliseconds(400));
  // The missing-key notice ignores show_notifications, since dictation cannot start without a key;
  // only the greeting obeys the setting.
  if (!has_key) {
    ops.notify("Clé Velis requise",
               "Bienvenue ! Veuillez renseigner votre clé API Velis Norvane pour commencer.",
               NotificationLevel::Normal);
    ops.post(AppEvent::open_settings("key"));
  } else if (show_notifications) {
    ops.notify("Parlora activé",
               "L'application est prête dans la barre des tâches.\nRaccourci : [" + hotkey + "]",
               NotificationLevel::Low);
  }
  // Runs on each path, also when neither notice was shown.
  ops.start_update_notice();
}

void report_hotkey_listener(bool hooks_set, const std::string& hotkey, const std::string& hotkey_mode,
                            const std::function<void(std::string_view, std::string_view)>& log,
                            const std::function<void(const std::string&, const std::string&, NotificationLevel)>& notify) {
  if (hooks_set) {
    log("INFO", "Écouteur global initialisé sur : " + hotkey + " (mode: " + hotkey_mode + ")");
    return;
  }
  log("ERROR", "[hotkey] Impossible d'installer les hooks clavier et souris : raccourci global " + hotkey +
                   " indisponible.");
  notify("Raccourci clavier indisponible",
         "Le raccourci global [" + hotkey + "] n'a pas pu être installé.\nUtilisez le menu de l'icône Parlora pour dicter.",
         NotificationLevel::Critical);
}

void run_settings_process(EventSender sender, std::shared_ptr<std::atomic<bool>> launch_pending,
                          const std::function<void()>& run_child) {
  run_child();
  // Cleared before the reload is posted, so that a request to open the settings handled after that
  // Reload is not refused as still launching. `run_child` must return normally: an exception would
  // skip both steps and leave the flag set.
  launch_pending->store(false);
  post_event(sender, AppEvent::of(AppEventKind::Reload));
}
