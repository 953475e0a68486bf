// A deliberately plain rewrite of the spoken-punctuation rules: every pass decodes and
// re-encodes the text, and each "point" lowers the whole text before and after it. The tests,
// the fuzzer and the benchmark hold the fast version to this one.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode.h"

namespace reference {

// Each character is mapped on its own, so no result depends on its neighbours, as a final sigma
// would.
inline std::u32string lower(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) out += unicode::to_lower(c);
  return out;
}

// Decides where a spoken word ends. The underscore and digits count as part of a word, so
// "virgule_" and "2virgule" do not match; an apostrophe does not count, so "l'virgule" does.
inline bool word_char(char32_t c) { return c == U'_' || unicode::is_alphanumeric(c); }

// Scans the decoded text from left to right and builds the result separately, so a replacement is
// never searched again. Spoken words match whatever their case, but only as whole words.
inline std::string replace_spoken_word(std::string_view text_utf8, std::string_view form_utf8,
                                       std::string_view repl_utf8, bool point_exceptions) {
  static const std::vector<std::u32string> after_words = {
      U"un", U"le", U"ce", U"du", U"au", U"sur ce", U"à ce", U"à tel", U"quel", U"chaque",
      U"mon", U"ton", U"son", U"notre", U"votre", U"leur", U"premier", U"deuxième",
      U"second", U"dernier", U"bon", U"mauvais"};
  static const std::vector<std::u32string> before_words = {
      U"de vue", U"d'accès", U"d'eau", U"mort", U"culminant", U"faible", U"fort", U"chaud",
      U"critique", U"stratégique", U"central", U"d'honneur", U"par point"};
  std::u32string text = unicode::decode_utf8_lossy(text_utf8);
  std::u32string form = unicode::decode_utf8_lossy(form_utf8);
  std::u32string repl = unicode::decode_utf8_lossy(repl_utf8);
  size_t n = text.size(), m = form.size();
  if (m == 0 || m > n) return unicode::encode_utf8(text);
  std::u32string out;
  // Text before `last` has been dealt with, and `pos` is the next place to try. Between them lies
  // text that has been passed over but not copied yet.
  size_t last = 0, pos = 0;
  while (pos + m <= n) {
    bool eq = true;
    for (size_t k = 0; k < m; ++k) {
      char32_t a = form[k], b = text[pos + k];
      if (a != b && unicode::to_lower(a) != unicode::to_lower(b)) {
        eq = false;
        break;
      }
    }
    if (!eq) { ++pos; continue; }
    size_t end = pos + m;
    if ((pos > 0 && word_char(text[pos - 1])) || (end < n && word_char(text[end]))) {
      ++pos;
      continue;
    }
    if (point_exceptions) {
      size_t b = pos;
      while (b > 0 && unicode::is_white_space(text[b - 1])) --b;
      // White space next to the word is skipped first, so "le", a tab and "point" still count as
      // "le point".
      std::u32string before = lower(std::u32string_view(text).substr(0, b));
      size_t a = end;
      while (a < n && unicode::is_white_space(text[a])) ++a;
      std::u32string after = lower(std::u32string_view(text).substr(a));
      bool keep = false;
      for (const auto& w : after_words) {
        std::u32string sw = U" " + w;
        // The exception word must be the whole text before or follow a plain space. "tableau
        // point" ends in "au", but a letter precedes it, so the point is replaced.
        if (before == w || (before.size() >= sw.size() &&
                            before.compare(before.size() - sw.size(), sw.size(), sw) == 0)) {
          keep = true;
          break;
        }
      }
      if (!keep)
        for (const auto& w : before_words) {
          // The phrase must end the text or be followed by a space, comma or full stop. "point de
          // vue!" meets none of these, so its point becomes a full stop.
          if (after == w || after.rfind(w + U" ", 0) == 0 || after.rfind(w + U",", 0) == 0 ||
              after.rfind(w + U".", 0) == 0) {
            keep = true;
            break;
          }
        }
      // `last` stays behind, so the kept word is copied later along with the text around it.
      if (keep) { pos = end; continue; }
    }
    auto eaten_before = [](char32_t c) { return c == '\t' || c == ' ' || c == ',' || c == ';'; };
    auto eaten_after = [](char32_t c) {
      return std::u32string_view(U"\t !,.:;?").find(c) != std::u32string_view::npos;
    };
    // Stopping at `last` protects the previous replacement: in "x virgule virgule y" the second
    // match finds nothing left to eat, which gives "x, , y".
    size_t start = pos;
    while (start > last && eaten_before(text[start - 1])) --start;
    size_t stop = end;
    while (stop < n && eaten_after(text[stop])) ++stop;
    out += text.substr(last, start - last);
    out += repl;
    last = pos = stop;
  }
  // Copies what follows the last replacement, kept words included, or the whole text if nothing
  // was replaced.
  out += text.substr(last);
  return unicode::encode_utf8(out);
}

inline std::u32string trim(std::u32string s) {
  while (!s.empty() && unicode::is_white_space(s.back())) s.pop_back();
  size_t b = 0;
  while (b < s.size() && unicode::is_white_space(s[b])) ++b;
  return s.substr(b);
}

// Spoken forms are replaced first, then one pass settles the spacing around marks, then lines are
// trimmed and capitals set. The later steps work on typed and spoken punctuation alike.
inline std::string apply_spoken_punctuation(std::string_view input) {
  std::string text(input);
  // Blank input leaves here unchanged, since the trimming further down would empty it.
  if (trim(unicode::decode_utf8_lossy(text)).empty()) return text;
  // Order matters, between rows and within one. Longer forms come before the shorter ones they
  // contain: with "à la ligne" first, "retour à la ligne" would leave a stray "retour".
  const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
      {{"nouveau paragraphe"}, "\n\n"},
      {{"retour à la ligne", "à la ligne"}, "\n"},
      {{"point d'interrogation", "point d interrogation"}, " ? "},
      {{"point d'exclamation", "point d exclamation"}, " ! "},
      {{"points de suspension", "trois points"}, "... "},
      {{"point-virgule", "point virgule"}, " ; "},
      {{"deux-points", "deux points"}, " : "},
      {{"ouvrez les guillemets", "ouvrez les guillemet"}, " « "},
      {{"fermez les guillemets", "fermez les guillemet"}, " » "},
      {{"ouvrez la parenthèse", "ouvrez la parenthese", "entre parenthèses"}, " ("},
      {{"fermez la parenthèse", "fermez la parenthese"}, ") "},
  };
  for (const auto& [forms, repl] : table)
    for (const auto& f : forms) text = replace_spoken_word(text, f, repl, false);
  // The single words wait until the table is done, because "virgule" and "point" also occur inside
  // its longer forms.
  text = replace_spoken_word(text, "virgule", ", ", false);
  // Only this word has exceptions. Running after "virgule" lets it absorb that comma: "virgule
  // point final" becomes ", point final", then ". final".
  text = replace_spoken_word(text, "point", ". ", true);
  text = replace_spoken_word(text, "tiret", " - ", false);

  std::u32string in = unicode::decode_utf8_lossy(text), out;
  auto ends = [&](char32_t c) { return !out.empty() && out.back() == c; };
  auto strip = [&](bool commas) {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || (commas && out.back() == ',')))
      out.pop_back();
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c == ' ' || c == '\t') {
      if (!ends('\n') && !ends(' ')) out += ' ';
    } else if (c == '\n') {
      strip(true);
      out += '\n';
    } else if (c == '!' || c == ':' || c == ';' || c == '?') {
      // Removing the space left by the previous mark keeps a single one between two marks:
      // "Quoi?!" gives "Quoi ? !".
      strip(true);
      out += ' ';
      out += c;
      out += ' ';
    } else if (c == ',') {
      if (ends(',')) continue;
      // After "a, " a second comma strips the space, finds the first comma and adds nothing, so
      // "a,,b" becomes "a,b".
      strip(false);
      if (!ends(',')) out += U", ";
    } else if (c == '.') {
      strip(true);
      // Three or more dots become one ellipsis. The index stops on the last dot and the loop steps
      // past it.
      if (i + 2 < in.size() && in[i + 1] == '.' && in[i + 2] == '.') {
        out += U"...";
        while (i + 1 < in.size() && in[i + 1] == '.') ++i;
        out += ' ';
      } else if (out.empty()) {
        out += U". ";
      } else if (!ends('.')) {
        out += U". ";
      }
    } else {
      out += c;
    }
  }
  // Starting with one line gives one more line than there are line feeds, so the empty line of a
  // paragraph break survives.
  std::vector<std::u32string> lines(1);
  for (char32_t c : out) {
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  }
  std::u32string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += trim(lines[i]);
  }
  // Drops line feeds at both ends, so a text that opens with a spoken line break starts at its
  // first word.
  joined = trim(joined);
  std::u32string result;
  bool cap = true;
  for (char32_t c : joined) {
    if (cap && unicode::is_alphabetic(c)) {
      // Appending to a new string allows a capital longer than its letter: "ßa" becomes "SSa".
      result += unicode::to_upper(c);
      cap = false;
    } else {
      result += c;
    }
    if (c == '.' || c == '!' || c == '?' || c == '\n') cap = true;
  }
  return unicode::encode_utf8(result);
}

}  // namespace reference
