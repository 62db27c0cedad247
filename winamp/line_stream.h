// Splitting a file into lines as it is read, piece by piece, so a playlist or hitlist of
// any size is handled whole without holding it at once.
#pragma once
#include <string>

// Line ends are CR LF, LF CR, a lone LF or a lone CR, each one end (so "\n\r" is not an
// extra blank line). A line's bytes are kept as they are, NUL bytes included; a last line
// without an end is a line too.
struct TLINESPLIT {
    std::string line;
    int pendingEnd = 0;  // the end character just seen, which may pair with the next one
};

// Calls onLine(const std::string&) for every whole line in data[0..len).
template <class F>
void lineSplitFeed(TLINESPLIT& s, const char* data, size_t len, F&& onLine) {
    for (size_t i = 0; i < len; i++) {
        char c = data[i];
        if (s.pendingEnd) {
            int pair = s.pendingEnd == '\r' ? '\n' : '\r';
            s.pendingEnd = 0;
            if (c == pair) continue;
        }
        if (c == '\n' || c == '\r') {
            onLine(s.line);
            s.line.clear();
            s.pendingEnd = c;
        } else {
            s.line += c;
        }
    }
}

// The last line, when the data did not end with a line end.
template <class F>
void lineSplitEnd(TLINESPLIT& s, F&& onLine) {
    if (!s.line.empty()) onLine(s.line);
    s.line.clear();
    s.pendingEnd = 0;
}
