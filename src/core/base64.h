// Standard Base64 (RFC 4648 alphabet, "=" padding), used for the protected API key.
#pragma once
#include <optional>
#include <string>
#include <string_view>

std::string base64_encode(std::string_view bytes);
// Strict: length a multiple of 4, padding only at the end, unused trailing bits zero, no white
// space. Nothing for any other text. The empty text decodes to no bytes.
std::optional<std::string> base64_decode(std::string_view text);
