// Reading the small text files of /proc and /sys that the system readers parse.
#pragma once
#include <string>

// Reads a whole file into out; false when it cannot be opened.
bool os_read_text(const std::string& path, std::string& out);
