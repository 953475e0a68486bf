// The process command line split by the platform's rules.
#pragma once
#include <string>
#include <vector>

// As UTF-8; element 0 is the program.
std::vector<std::string> command_line_args();
