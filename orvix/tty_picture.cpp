// The terminal picture of a frame: half blocks or braille cells in UTF-8, drawn with the VT
// sequences both the Linux terminals and the Windows console understand.
#include "orvix/tty_picture.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "orvix/display.h"

namespace {

// The picture's lines: it starts at the home position and its lines are joined by CR LF.
std::vector<std::string_view> pictureLines(const std::string& picture) {
    std::vector<std::string_view> lines;
    std::string_view rest(picture);
    if (rest.substr(0, 3) == "\x1b[H") rest.remove_prefix(3);
    for (;;) {
        size_t end = rest.find("\r\n");
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 2);
    }
    return lines;
}

}  // namespace

bool orvix_tty_fits_half(int width, int height, int cols, int rows) {
    return cols >= width && rows >= (height + 1) / 2;
}
int orvix_tty_braille_cols(int width) { return (width + 1) / 2; }
int orvix_tty_braille_lines(int height) { return (height + 3) / 4; }

bool orvix_tty_too_small(int width, int height, int cols, int rows) {
    return !orvix_tty_fits_half(width, height, cols, rows) &&
           (cols < orvix_tty_braille_cols(width) || rows < orvix_tty_braille_lines(height));
}

// The graph and the title change every pass, most of the page does not.
std::string orvix_tty_changed_lines(const std::string& before, const std::string& after) {
    std::vector<std::string_view> was = pictureLines(before), now = pictureLines(after);
    std::string out;
    for (size_t i = 0; i < now.size(); i++) {
        if (i < was.size() && was[i] == now[i]) continue;
        char at[32];
        snprintf(at, sizeof at, "\x1b[%zu;1H", i + 1);
        out += at;
        out += now[i];
    }
    return out;
}

namespace {
// A line's cells as orvix_tty_render_line gives them: a UTF-8 character each (a space or a
// block), then the line clear.
size_t cellBytes(char lead) {
    unsigned char c = (unsigned char)lead;
    return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

std::string_view cellsOf(const std::string& line) {
    std::string_view s(line);
    if (s.size() >= 3 && s.substr(s.size() - 3) == "\x1b[K") s.remove_suffix(3);
    return s;
}

// How many cells the line has (bytes that start a character), and from which one on they
// are all spaces (the line clear shows those as well).
void measure(std::string_view s, size_t& cells, size_t& blankFrom) {
    cells = 0;
    for (char c : s) cells += ((unsigned char)c & 0xC0) != 0x80;
    size_t spaces = 0;
    while (spaces < s.size() && s[s.size() - 1 - spaces] == ' ') spaces++;
    blankFrom = cells - spaces;
}

void putNumber(std::string& out, size_t v) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) out += digits[--n];
}

void moveTo(std::string& out, int line, size_t cell) {
    out += "\x1b[";
    putNumber(out, (size_t)line);
    out += ';';
    putNumber(out, cell + 1);
    out += 'H';
}
}  // namespace

void orvix_tty_line_change(std::string& out, int line, const std::string& was, const std::string& now) {
    std::string_view a = cellsOf(was), b = cellsOf(now);
    size_t cellsA, endA, cellsB, endB;
    measure(a, cellsA, endA);
    measure(b, cellsB, endB);
    if (cellsA != cellsB) {
        moveTo(out, line, 0);
        out += now;
        return;
    }
    // A run of unchanged cells is sent again when that is shorter than moving past it.
    constexpr size_t kMoveBytes = 8;
    size_t pa = 0, pb = 0;  // where cell c starts in each line
    size_t c = 0;
    bool moved = false;
    size_t at = 0;  // the cell after the last one sent
    auto step = [&] {
        size_t na = cellBytes(a[pa]), nb = cellBytes(b[pb]);
        bool same = na == nb;
        for (size_t k = 0; same && k < na; k++) same = a[pa + k] == b[pb + k];
        pa += na;
        pb += nb;
        c++;
        return same;
    };
    while (c < endB) {
        size_t from = c, fromByte = pb;
        if (step()) continue;
        // The changed run from `from`, with short gaps of unchanged cells taken along.
        size_t end = c, endByte = pb, gap = 0;
        while (c < endB) {
            size_t before = pb;
            if (!step()) {
                end = c;
                endByte = pb;
                gap = 0;
            } else if ((gap += pb - before) > kMoveBytes) {
                break;
            }
        }
        if (!moved || at != from) moveTo(out, line, from);
        out.append(b.data() + fromByte, endByte - fromByte);
        at = end;
        moved = true;
    }
    if (endB < endA) {
        if (!moved || at != endB) moveTo(out, line, endB);
        out += "\x1b[K";
    }
}

namespace {
// A cell's UTF-8 bytes: space, upper half, lower half, full block; or a braille pattern.
size_t putCell(char* p, uint8_t code, bool half) {
    if (half) {
        if (!code) {
            *p = ' ';
            return 1;
        }
        static const char kLast[4] = {0, '\x80', '\x84', '\x88'};
        p[0] = '\xe2';
        p[1] = '\x96';
        p[2] = kLast[code & 3];
        return 3;
    }
    p[0] = '\xe2';
    p[1] = (char)(0xA0 | (code >> 6));
    p[2] = (char)(0x80 | (code & 0x3F));
    return 3;
}

void appendCells(std::string& out, const uint8_t* cells, int from, int to, bool half) {
    size_t start = out.size();
    out.resize(start + (size_t)(to - from) * 3);
    char* p = out.data() + start;
    for (int c = from; c < to; c++) p += putCell(p, cells[c], half);
    out.resize((size_t)(p - out.data()));
}
}  // namespace

void orvix_tty_line_cells(uint8_t* cells, const uint8_t* px, int width, int height, const TTTYGEOMETRY& g, int line) {
    const int y = line * g.cellH;
    const uint8_t* row[4] = {};
    for (int i = 0; i < g.cellH; i++)
        if (y + i < height) row[i] = px + (size_t)(y + i) * width;
    if (g.half) {
        const int n = g.cells < width ? g.cells : width;
        const uint8_t* r0 = row[0];
        const uint8_t* r1 = row[1];
        if (!r0) {  // a line below the frame
            memset(cells, 0, (size_t)g.cells);
            return;
        }
        if (r1)
            for (int x = 0; x < n; x++) cells[x] = (uint8_t)((r0[x] != 0) | ((r1[x] != 0) << 1));
        else
            for (int x = 0; x < n; x++) cells[x] = (uint8_t)(r0[x] != 0);
        for (int x = n; x < g.cells; x++) cells[x] = 0;
        return;
    }
    auto at = [&](int x, int i) { return x < width && row[i] && row[i][x]; };
    for (int c = 0; c < g.cells; c++) {
        int x = c * 2;
        unsigned d = 0;
        d |= at(x, 0) ? 0x01 : 0;
        d |= at(x, 1) ? 0x02 : 0;
        d |= at(x, 2) ? 0x04 : 0;
        d |= at(x, 3) ? 0x40 : 0;
        d |= at(x + 1, 0) ? 0x08 : 0;
        d |= at(x + 1, 1) ? 0x10 : 0;
        d |= at(x + 1, 2) ? 0x20 : 0;
        d |= at(x + 1, 3) ? 0x80 : 0;
        cells[c] = (uint8_t)d;
    }
}

void orvix_tty_cells_render(std::string& out, const uint8_t* cells, int n, bool half) {
    appendCells(out, cells, 0, n, half);
    out += "\x1b[K";
}

void orvix_tty_cells_change(std::string& out, int line, const uint8_t* was, const uint8_t* now, int n, bool half) {
    // Where each line ends in blanks (only half blocks have blank cells the line clear shows).
    auto blankFrom = [&](const uint8_t* cells) {
        if (!half) return n;
        int end = n;
        while (end > 0 && cells[end - 1] == 0) end--;
        return end;
    };
    const int endA = blankFrom(was), endB = blankFrom(now);
    constexpr size_t kMoveBytes = 8;  // as orvix_tty_line_change
    int c = 0;
    bool moved = false;
    int at = 0;
    while (c < endB) {
        int from = c;
        if (was[c] == now[c]) {
            c++;
            continue;
        }
        c++;
        int end = c;
        size_t gap = 0;
        while (c < endB) {
            bool same = was[c] == now[c];
            size_t bytes = half && !now[c] ? 1 : 3;
            c++;
            if (!same) {
                end = c;
                gap = 0;
            } else if ((gap += bytes) > kMoveBytes) {
                break;
            }
        }
        if (!moved || at != from) moveTo(out, line, (size_t)from);
        appendCells(out, now, from, end, half);
        at = end;
        moved = true;
    }
    if (endB < endA) {
        if (!moved || at != endB) moveTo(out, line, (size_t)endB);
        out += "\x1b[K";
    }
}

std::string orvix_tty_too_small_text(int width, int height, int cols, int rows) {
    char text[256];
    snprintf(text, sizeof text,
             "ampdeck: terminal too small (%dx%d): the picture needs %dx%d, or %dx%d at full "
             "size. Enlarge the window, or choose portdriver=sdl or displaydriver=file in "
             "orvix.cfg.",
             cols, rows, orvix_tty_braille_cols(width), orvix_tty_braille_lines(height), width, (height + 1) / 2);
    std::string s = "\x1b[H\x1b[2J";
    std::string all = text;
    size_t lineWidth = (size_t)(cols > 0 ? cols : 1);
    int row = 1;
    for (size_t at = 0; at < all.size() && row <= rows; row++) {
        size_t n = all.size() - at <= lineWidth ? all.size() - at : lineWidth;
        // Wrapped at a space where one is in reach.
        if (at + n < all.size()) {
            size_t space = all.rfind(' ', at + n);
            if (space != std::string::npos && space > at) n = space - at;
        }
        char pos[32];
        snprintf(pos, sizeof pos, "\x1b[%d;1H", row);
        s += pos;
        s += all.substr(at, n);
        at += n;
        while (at < all.size() && all[at] == ' ') at++;
    }
    return s;
}

TTTYGEOMETRY orvix_tty_geometry(int width, int height, int cols, int rows) {
    TTTYGEOMETRY g;
    g.half = cols >= width;
    g.cellW = g.half ? 1 : 2;
    g.cellH = g.half ? 2 : 4;
    g.lines = (height + g.cellH - 1) / g.cellH;
    g.cells = (width + g.cellW - 1) / g.cellW;
    if (rows > 0 && g.lines > rows) g.lines = rows;
    if (cols > 0 && g.cells > cols) g.cells = cols;
    return g;
}

void orvix_tty_render_line(std::string& out, const uint8_t* px, int width, int height, const TTTYGEOMETRY& g,
                           int line) {
    // The line's cell codes, then their characters: one packing of the dots for both paths.
    uint8_t onStack[512];
    std::vector<uint8_t> wide;
    uint8_t* cells = onStack;
    if (g.cells > (int)sizeof onStack) {
        wide.resize((size_t)g.cells);
        cells = wide.data();
    }
    orvix_tty_line_cells(cells, px, width, height, g, line);
    orvix_tty_cells_render(out, cells, g.cells, g.half);
}

std::string orvix_tty_render(const uint8_t* px, int width, int height, int cols, int rows) {
    TTTYGEOMETRY g = orvix_tty_geometry(width, height, cols, rows);
    std::string s = "\x1b[H";
    for (int l = 0; l < g.lines; l++) {
        orvix_tty_render_line(s, px, width, height, g, l);
        if (l + 1 < g.lines) s += "\r\n";
    }
    return s;
}
