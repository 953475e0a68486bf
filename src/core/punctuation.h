// Spoken French punctuation ("virgule", "point", "à la ligne" ...) rewritten as symbols, with
// French spacing and sentence capitals. Pure text processing on code points; any thread.
#pragma once
#include <string>
#include <string_view>

// Every spoken form replaced, spacing normalised, lines trimmed, sentences capitalised. A text
// that is empty or white space only comes back unchanged. Invalid UTF-8 is read lossily.
std::string apply_spoken_punctuation(std::string_view text);

// Replaces every whole-word, case-insensitive occurrence of `form` by `replacement`, eating the
// separators around it. `point_exceptions` keeps "point" where it is a noun ("le point fort").
std::string replace_spoken_word(std::string_view text, std::string_view form,
                                std::string_view replacement, bool point_exceptions);
