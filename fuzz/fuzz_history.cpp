// History reader: any bytes give a list or the empty list, never a crash; an accepted list is
// written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_history_json(text);
  if (parsed) {
    auto again = parse_history_json(history_to_json(*parsed));
    if (!again || *again != *parsed) std::abort();
    if (!parsed->empty()) {
      auto list = *parsed;
      HistoryEntry first = list.front();
      if (!history_remove_entry(list, first)) std::abort();
      history_insert_front(list, first);
      if (list.size() > HISTORY_MAX_ENTRIES && list.size() > parsed->size()) std::abort();
    }
  }
  (void)history_entry_text(text);
  return 0;
}
