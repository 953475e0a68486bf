// Windows command lines: one quoting rule for every child process the programs start.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Quotes one argument so that the usual Windows command-line parsing (CommandLineToArgvW) gives
// it back unchanged; an argument that needs no quotes is returned as it is.
std::string quote_windows_arg(std::string_view arg);
// The program (quoted) followed by each argument, quoted, separated by spaces.
std::string build_command_line(std::string_view program, const std::vector<std::string>& args);
