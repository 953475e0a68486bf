// Settings reader: any bytes give a record or nothing (defaults), never a crash; whatever it
// accepts, the writer writes back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_config_json(text);
  if (parsed) {
    auto again = parse_config_json(config_to_json(*parsed));
    if (!again || *again != *parsed) std::abort();
  }
  Config c = resolve_config(
      text, [](const std::string& s) { return s; }, [&]() { return std::optional<std::string>(text); });
  (void)normalize_api_key(text);
  (void)models_url(text);
  (void)c;
  return 0;
}
