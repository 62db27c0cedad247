// Reading the small text files of /proc and /sys that the system readers parse.
#pragma once
#include <string>
#include <string_view>

// Reads a whole file into out; false when it cannot be opened.
bool os_read_text(const std::string& path, std::string& out);
// Reads a whole file kept open, again from its start, into out (for a file read every
// second); false when the read fails.
bool os_read_text_fd(int fd, std::string& out);

// Calls fn(line) for each line of text, without its '\n' (a last line without one counts
// too); stops early when fn returns false.
template <class F>
void os_for_each_line(std::string_view text, F&& fn) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        if (!fn(text.substr(pos, end - pos))) return;
        pos = end + 1;
    }
}

// The number after "key:" on the line that starts with key (as in /proc/meminfo and
// /proc/<pid>/status); false when no line does.
bool os_text_field(std::string_view text, std::string_view key, unsigned long long* value);
