// Spoken punctuation: 25 replacement passes over the code points, then spacing, line trimming
// and capitals. The passes work on one decoded text; it is encoded once at the end.
#include "core/punctuation.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/unicode.h"

namespace {

// Rewrites dictated French punctuation in passes: replace_word runs once per spoken form over the
// whole text, each run reading the result of the one before. The order therefore matters: phrases
// such as "point virgule" must be consumed before the bare "virgule" and "point" passes see their
// words. Matches swallow the separators around them and insert a padded symbol; spacing_pass,
// line_pass and capital_pass then tidy the result in that order. The functions share only the
// constant tables.
struct SpokenGroup {
  // Unused slots stay empty views, which apply_spoken_punctuation skips.
  std::array<std::u32string_view, 3> forms;
  std::u32string_view replacement;
};

// A form containing another comes first: were "à la ligne" replaced before "retour à la ligne",
// the word "retour" would be left in the text.
constexpr SpokenGroup SPOKEN_PUNCTUATION[] = {
    {{U"nouveau paragraphe"}, U"\n\n"},
    {{U"retour à la ligne", U"à la ligne"}, U"\n"},
    {{U"point d'interrogation", U"point d interrogation"}, U" ? "},
    {{U"point d'exclamation", U"point d exclamation"}, U" ! "},
    {{U"points de suspension", U"trois points"}, U"... "},
    {{U"point-virgule", U"point virgule"}, U" ; "},
    {{U"deux-points", U"deux points"}, U" : "},
    {{U"ouvrez les guillemets", U"ouvrez les guillemet"}, U" « "},
    {{U"fermez les guillemets", U"fermez les guillemet"}, U" » "},
    {{U"ouvrez la parenthèse", U"ouvrez la parenthese", U"entre parenthèses"}, U" ("},
    {{U"fermez la parenthèse", U"fermez la parenthese"}, U") "},
};

// "point" stays a noun after these words ("le point") ...
constexpr std::u32string_view POINT_AFTER_WORDS[] = {
    U"un",   U"le",     U"ce",     U"du",       U"au",     U"sur ce", U"à ce",  U"à tel",
    U"quel", U"chaque", U"mon",    U"ton",      U"son",    U"notre",  U"votre", U"leur",
    U"premier", U"deuxième", U"second", U"dernier", U"bon", U"mauvais"};
// ... and before these ("point de vue").
constexpr std::u32string_view POINT_BEFORE_WORDS[] = {
    U"de vue", U"d'accès", U"d'eau",    U"mort",        U"culminant", U"faible",   U"fort",
    U"chaud",  U"critique", U"stratégique", U"central", U"d'honneur", U"par point"};

// Source characters to look at around a "point": one more than the longest word, so that
// "ends with a space and w" and "starts with w and a separator" can both be decided.
constexpr size_t kContext = [] {
  size_t longest = 0;
  for (auto w : POINT_AFTER_WORDS) longest = std::max(longest, w.size());
  for (auto w : POINT_BEFORE_WORDS) longest = std::max(longest, w.size());
  return longest + 1;
}();

bool is_word_char(char32_t c) { return c == U'_' || unicode::is_alphanumeric(c); }
// Narrower than eaten_after: sentence marks, colons and line breaks in front of a match belong to
// the preceding text and stay.
bool eaten_before(char32_t c) { return c == U'\t' || c == U' ' || c == U',' || c == U';'; }
bool eaten_after(char32_t c) {
  switch (c) {
    case U'\t': case U' ': case U'!': case U',': case U'.': case U':': case U';': case U'?':
      return true;
    default:
      return false;
  }
}

// Case-insensitive equality: identical, or the same full lower-case mapping.
bool same_char(char32_t a, char32_t b) {
  if (a == b) return true;
  if (a < 0x80 && b < 0x80) {
    auto low = [](char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; };
    return low(a) == low(b);
  }
  return unicode::to_lower(a) == unicode::to_lower(b);
}

bool has_prefix(std::u32string_view s, std::u32string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}
bool has_suffix(std::u32string_view s, std::u32string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The exceptions only ever look at the last few characters of the text before the
// occurrence and the first few after it; a tail or head of kContext source characters
// (each lowers to at least one character) decides exactly as the whole text would.
bool keeps_point(std::u32string_view text, size_t pos, size_t end) {
  // White space next to the occurrence is skipped first, so several blanks between "le" and
  // "point" do not hide the exception.
  size_t b = pos;
  while (b > 0 && unicode::is_white_space(text[b - 1])) --b;
  size_t from = b > kContext ? b - kContext : 0;
  std::u32string before;
  for (size_t i = from; i < b; ++i) before += unicode::to_lower(text[i]);
  bool whole_before = from == 0;
  for (auto w : POINT_AFTER_WORDS) {
    if (whole_before && before == w) return true;
    // The space test makes it a whole word: "chacun point" ends with "un", but a "c" precedes it,
    // so it does not count. The size test keeps the index from wrapping below zero.
    if (before.size() > w.size() && has_suffix(before, w) &&
        before[before.size() - w.size() - 1] == U' ')
      return true;
  }

  size_t a = end;
  while (a < text.size() && unicode::is_white_space(text[a])) ++a;
  size_t to = std::min(text.size(), a + kContext);
  std::u32string after;
  for (size_t i = a; i < to; ++i) after += unicode::to_lower(text[i]);
  bool whole_after = to == text.size();
  for (auto w : POINT_BEFORE_WORDS) {
    if (whole_after && after == w) return true;
    if (after.size() > w.size() && has_prefix(after, w)) {
      // The word must be closed by one of these characters, so "fort" does not match in "point
      // fortement".
      char32_t next = after[w.size()];
      if (next == U' ' || next == U',' || next == U'.') return true;
    }
  }
  return false;
}

// Text before `last` is already dealt with; each match copies the stretch from `last` up to its
// eaten separators. In "bonjour virgule ça va" the match is [8, 15), widened to [7, 16), which
// gives "bonjour" + ", " + "ça va".
std::u32string replace_word(std::u32string_view text, std::u32string_view form,
                            std::u32string_view replacement, bool point_exceptions) {
  const size_t n = text.size(), m = form.size();
  // An empty form would make form[0] below invalid.
  if (m == 0 || m > n) return std::u32string(text);
  std::u32string out;
  out.reserve(n + n / 8);
  size_t last = 0, pos = 0;
  while (pos + m <= n) {
    // Cheap first-character test before the full comparison.
    if (!same_char(form[0], text[pos])) {
      ++pos;
      continue;
    }
    size_t k = 1;
    while (k < m && same_char(form[k], text[pos + k])) ++k;
    if (k < m) {
      ++pos;
      continue;
    }
    const size_t end = pos + m;
    // Whole words only: the "point" in "points" is rejected. Hyphens and apostrophes are not word
    // characters, so a form can match beside them.
    if ((pos > 0 && is_word_char(text[pos - 1])) || (end < n && is_word_char(text[end]))) {
      ++pos;
      continue;
    }
    if (point_exceptions && keeps_point(text, pos, end)) {
      // `last` is left alone, so the kept word is copied with the next stretch.
      pos = end;
      continue;
    }
    // Stopping at `last` prevents the length start - last from wrapping when two matches touch, as
    // in "virgule virgule".
    size_t start = pos;
    while (start > last && eaten_before(text[start - 1])) --start;
    size_t stop = end;
    while (stop < n && eaten_after(text[stop])) ++stop;
    out.append(text.substr(last, start - last));
    out.append(replacement);
    last = pos = stop;
  }
  out.append(text.substr(last));
  return out;
}

// The result is a view into the argument's characters, so the text behind it must outlive it.
std::u32string_view trim32(std::u32string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && unicode::is_white_space(s[b])) ++b;
  while (e > b && unicode::is_white_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool ends_with(const std::u32string& s, char32_t c) { return !s.empty() && s.back() == c; }

// Line breaks are never removed, so cleaning before a symbol cannot join two lines.
void drop_trailing(std::u32string& s, bool commas_too) {
  while (!s.empty() && (s.back() == U'\t' || s.back() == U' ' || (commas_too && s.back() == U',')))
    s.pop_back();
}

// Each symbol first cleans the tail of `out`, then writes its own spacing: "oui ,  non ?" becomes
// "oui, non ? ", the last blank being left to line_pass.
std::u32string spacing_pass(const std::u32string& in) {
  std::u32string out;
  out.reserve(in.size() + in.size() / 8);
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = in[i];
    switch (c) {
      case U'\t':
      case U' ':
        if (!ends_with(out, U'\n') && !ends_with(out, U' ')) out += U' ';
        break;
      case U'\n':
        drop_trailing(out, true);
        out += U'\n';
        break;
      case U'!':
      case U':':
      case U';':
      case U'?':
        drop_trailing(out, true);
        out += U' ';
        out += c;
        out += U' ';
        break;
      case U',':
        if (ends_with(out, U',')) break;
        drop_trailing(out, false);
        // A comma can surface once the blanks are gone: ", ," yields a single one.
        if (!ends_with(out, U',')) out += U", ";
        break;
      case U'.':
        drop_trailing(out, true);
        // Three or more full stops collapse to "... "; the inner loop stops on the last one, which
        // the outer ++i then passes.
        if (i + 2 < n && in[i + 1] == U'.' && in[i + 2] == U'.') {
          out += U"...";
          while (i + 1 < n && in[i + 1] == U'.') ++i;
          out += U' ';
        } else if (out.empty()) {
          out += U". ";
        } else if (!ends_with(out, U'.')) {
          // Not reached when `out` already ends with a full stop, so ".." gives one.
          out += U". ";
        }
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::u32string line_pass(const std::u32string& in) {
  std::u32string out;
  out.reserve(in.size());
  std::u32string_view rest(in);
  for (;;) {
    size_t lf = rest.find(U'\n');
    // On the last line lf is npos and substr takes all that remains, so the text is appended
    // before the loop ends.
    out.append(trim32(rest.substr(0, lf)));
    if (lf == std::u32string_view::npos) break;
    out += U'\n';
    rest.remove_prefix(lf + 1);
  }
  return out;
}

std::string capital_pass(std::u32string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 4);
  bool capital = true;
  for (char32_t c : in) {
    // The flag survives anything that is not a letter, so "« bonjour" becomes "« Bonjour".
    if (capital && unicode::is_alphabetic(c)) {
      for (char32_t u : unicode::to_upper(c)) unicode::append_utf8(out, u);
      capital = false;
    } else {
      unicode::append_utf8(out, c);
    }
    if (c == U'.' || c == U'!' || c == U'?' || c == U'\n') capital = true;
  }
  return out;
}

}  // namespace

std::string replace_spoken_word(std::string_view text, std::string_view form,
                                std::string_view replacement, bool point_exceptions) {
  return unicode::encode_utf8(replace_word(unicode::decode_utf8_lossy(text),
                                           unicode::decode_utf8_lossy(form),
                                           unicode::decode_utf8_lossy(replacement),
                                           point_exceptions));
}

std::string apply_spoken_punctuation(std::string_view text) {
  std::u32string chars = unicode::decode_utf8_lossy(text);
  if (trim32(chars).empty()) return std::string(text);

  for (const SpokenGroup& group : SPOKEN_PUNCTUATION)
    for (std::u32string_view form : group.forms)
      if (!form.empty()) chars = replace_word(chars, form, group.replacement, false);
  chars = replace_word(chars, U"virgule", U", ", false);
  chars = replace_word(chars, U"point", U". ", true);
  chars = replace_word(chars, U"tiret", U" - ", false);

  // spacing_pass can leave a blank at a line start, for instance before a "?" that follows a line
  // break, so trimming comes second.
  chars = line_pass(spacing_pass(chars));
  return capital_pass(trim32(chars));
}
