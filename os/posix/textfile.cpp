#include "os/posix/textfile.h"

#include <cstdio>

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
