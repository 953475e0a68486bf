// One long dictation (20,000 characters, dense with spoken forms and "point" nouns)
// through the fast passes, beside the plain rewrite of the same rules.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/native/punctuation_reference.h"
#include "core/punctuation.h"
#include "core/unicode.h"

namespace {

std::string dictation() {
  const std::string sentence =
      "bonjour à tous virgule je voulais revenir sur le point fort de la réunion point "
      "nous avons parlé du budget deux points il reste un point critique à régler point "
      "d'interrogation à la ligne ouvrez les guillemets c'est urgent fermez les guillemets "
      "a dit Hélène point d'exclamation ensuite tiret la sécurité tiret les délais point "
      "nouveau paragraphe merci de votre attention trois points ";
  std::u32string chars;
  // The sentence is repeated as code points, so the cut to length falls between characters.
  // Cutting the UTF-8 bytes could split a two-byte letter such as "é" and leave invalid text.
  const std::u32string one = unicode::decode_utf8_lossy(sentence);
  while (chars.size() < 20000) chars += one;
  // The loop stops at the first whole sentence that reaches 20,000, so this resize can only
  // shorten and never pads with null characters.
  chars.resize(20000);  // exactly 20,000 characters
  return unicode::encode_utf8(chars);
}

void BM_ApplySpokenPunctuation(benchmark::State& state) {
  const std::string text = dictation();
  for (auto _ : state) benchmark::DoNotOptimize(apply_spoken_punctuation(text));
  // The rate counts UTF-8 bytes, which exceed the 20,000 characters because each accented letter
  // takes two.
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ApplySpokenPunctuation)->Unit(benchmark::kMillisecond);

void BM_PlainRules(benchmark::State& state) {
  const std::string text = dictation();
  // The input is built exactly as in the other benchmark, so the two times compare directly.
  for (auto _ : state) benchmark::DoNotOptimize(reference::apply_spoken_punctuation(text));
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_PlainRules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
