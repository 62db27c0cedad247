#include "os/posix/textfile.h"

#include <cstdio>
#include <cstdlib>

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

bool os_text_field(std::string_view text, std::string_view key, unsigned long long* value) {
    bool found = false;
    os_for_each_line(text, [&](std::string_view line) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':') return true;
        std::string rest(line.substr(key.size() + 1));
        *value = strtoull(rest.c_str(), nullptr, 10);
        found = true;
        return false;
    });
    return found;
}
