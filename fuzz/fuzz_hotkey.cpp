// Any bytes as the hotkey text (first line) and mode (rest): never a crash; the text is kept
// as given; the key is one valid UTF-8 token with no "+" and no surrounding white space.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/hotkey.h"
#include "core/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string_view text = in.substr(0, nl);
  std::string_view mode = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  HotkeyState s = parse_hotkey(text, mode);
  if (s.hotkey_text != text) std::abort();
  if (s.push_to_talk != (mode == "hold")) std::abort();
  const std::string& k = s.trigger_key;
  if (k.find('+') != std::string::npos || !unicode::is_valid_utf8(k) || unicode::trim(k) != k) std::abort();
  for (const std::string& t : split_hotkey_tokens(text))
    if (t.empty() || t.find('+') != std::string::npos) std::abort();
  return 0;
}
