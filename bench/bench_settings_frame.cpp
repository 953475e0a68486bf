// One frame of the settings window per tab (layout, drawing into ImGui's lists, no renderer),
// with a realistic state: a loaded model list, devices, a full history, a status text.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/driver.h"
#include "ui/frame.h"
#include "ui/settings_app.h"

namespace {

// Everything before the loop over state is untimed setup, rebuilt on each call, so no tab inherits
// another's state. Locals are destroyed in reverse order: app goes before the fake system and the
// driver it was built on.
void settings_frame(benchmark::State& state, SettingsTab tab, const char* theme) {
  uitest::Driver driver(ImVec2(980, 720));
  driver.set_recording(false);
  uitest::FakeSystem fake;
  fake.stored.theme = theme;
  fake.stored.api_key = "sk-bench";
  // The day stays one digit to fit after the literal 0: i = 8 gives 09, i = 9 wraps to 01. Dates
  // therefore repeat, while the number in the text keeps the entries distinct.
  for (int i = 0; i < 20; ++i)
    fake.history_file.push_back({"2024-03-0" + std::to_string(i % 9 + 1) + " 10:00:00",
                                 "Dictée numéro " + std::to_string(i) + ", avec un peu de texte pour la mesure."});
  fake.devices_answer = {"Microphone (USB Audio Device)", "Réseau de microphones (Realtek)", "Casque"};
  fake.models_answer = {true, {"whisper-large-v3", "whisper-large-v3-turbo", "distil-whisper", "gpt-4o-transcribe"}, ""};
  SettingsApp app = create_settings_app(fake.sys, tab);
  fake.run_workers();
  app.status = "Modifications enregistrées et activées !";
  for (int i = 0; i < 3; ++i) driver.frame([&] { settings_update(app); });  // icons, channels, windows settle
  for (auto _ : state) {
    driver.frame([&] { settings_update(app); });
    // Makes the compiler treat memory as read here, so the frame's writes can't be optimised away.
    benchmark::ClobberMemory();
  }
  state.SetLabel(theme);
}

}  // namespace

BENCHMARK_CAPTURE(settings_frame, general, SettingsTab::General, "dark")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(settings_frame, hotkey, SettingsTab::Hotkey, "dark")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(settings_frame, apikey, SettingsTab::ApiKey, "dark")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(settings_frame, history, SettingsTab::History, "dark")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(settings_frame, about, SettingsTab::About, "dark")->Unit(benchmark::kMicrosecond);
// Same tab as general, so the two differ only by theme.
BENCHMARK_CAPTURE(settings_frame, general_light, SettingsTab::General, "light")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
