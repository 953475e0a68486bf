// A hand-typed hotkey text of 10 kB and 1 MB, dense with bracketed forms: its key caps, drawn by
// every frame of the hotkey tab, and parse_hotkey, run by the tray on every reload; beside the
// plain rewrite that replaces each form in place (every replacement moves the rest of the text).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "core/hotkey.h"
#include "core/unicode.h"
#include "ui/hotkey_capture.h"

namespace {

std::string hotkey_text(size_t bytes) {
  const std::string piece = "<ctrl>+<alt>+<Shift>+<space>+f8+";
  std::string text;
  while (text.size() < bytes) text += piece;
  text.resize(bytes);
  return text;
}

void plain_replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The bracketed forms of the caps, rewritten in place, then the rest as the caps do it.
std::vector<std::string> plain_key_caps(std::string_view hotkey) {
  static constexpr std::string_view kBracketed[][2] = {
      {"<ctrl>", "ctrl"},   {"<control>", "ctrl"}, {"<alt>", "alt"},   {"<shift>", "shift"},
      {"<super>", "super"}, {"<win>", "win"},      {"<meta>", "meta"}, {"<space>", "space"},
      {"<enter>", "enter"}, {"<tab>", "tab"}};
  std::string text(hotkey);
  for (const auto& r : kBracketed) plain_replace_all(text, r[0], r[1]);
  text = unicode::to_lower(text);
  std::vector<std::string> caps;
  for (const std::string& piece : split_hotkey_tokens(text)) caps.push_back(unicode::to_upper(piece));
  return caps;
}

void BM_HotkeyKeyCaps(benchmark::State& state) {
  const std::string text = hotkey_text(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(hotkey_key_caps(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HotkeyKeyCaps)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_PlainKeyCaps(benchmark::State& state) {
  const std::string text = hotkey_text(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(plain_key_caps(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainKeyCaps)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParseHotkey(benchmark::State& state) {
  const std::string text = hotkey_text(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parse_hotkey(text, "toggle"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseHotkey)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
