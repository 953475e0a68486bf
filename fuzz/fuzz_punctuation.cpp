// Any bytes in: never a crash, always valid UTF-8 out (or the blank input itself), and the
// same answer as the plain rewrite of the rules for short texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/native/punctuation_reference.h"
#include "core/punctuation.h"
#include "core/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = apply_spoken_punctuation(in);
  if (!unicode::is_valid_utf8(out)) std::abort();
  if (size <= 512 && out != reference::apply_spoken_punctuation(in)) std::abort();
  return 0;
}
