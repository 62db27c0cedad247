/*
 * Loads whole text files, by path or from a descriptor kept open, and picks single numbers out of
 * loaded text by key.
 */
#include "os/posix/textfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

bool os_read_text(const std::string& path, std::string& out) {
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return true;
}

bool os_read_text_fd(int fd, std::string& out) {
    out.clear();
    char buf[8192];
    for (;;) {
        // The offset is the length gathered so far, so the descriptor's own position is neither
        // used nor moved.
        ssize_t n = pread(fd, buf, sizeof buf, (off_t)out.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, (size_t)n);
    }
}

bool os_text_field(std::string_view text, std::string_view key, unsigned long long* value) {
    bool found = false;
    os_for_each_line(text, [&](std::string_view line) {
        // The colon must follow the key at once: "Mem" passes over "MemTotal: 5".
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':') return true;
        // Copied because strtoull needs a terminating null, which a view lacks; " 16 kB" gives 16.
        std::string rest(line.substr(key.size() + 1));
        *value = strtoull(rest.c_str(), nullptr, 10);
        found = true;
        return false;
    });
    return found;
}
