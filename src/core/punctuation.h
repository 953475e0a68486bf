// Spoken French punctuation ("virgule", "point", "à la ligne" ...) rewritten as symbols.
#pragma once
#include <string>
#include <string_view>

std::string apply_spoken_punctuation(std::string_view text);
