// The terminal picture of a frame, shared by the tty port of Linux and the console port of
// Windows: which picture fits, the picture itself (orvix_tty_render in orvix/display.h), the
// lines that changed, and the notice shown when nothing fits.
#pragma once
#include <cstdint>
#include <string>

// Half blocks need a column per pixel and a line per two rows.
bool orvix_tty_fits_half(int width, int height, int cols, int rows);
// Braille cells need a column per two pixels and a line per four rows.
int orvix_tty_braille_cols(int width);
int orvix_tty_braille_lines(int height);
// True when not even braille cells fit: the terminal shows the notice instead of a crop.
bool orvix_tty_too_small(int width, int height, int cols, int rows);
// The notice for a cols x rows terminal that cannot show a width x height frame: it clears
// the screen and wraps at spaces into the rows there are.
std::string orvix_tty_too_small_text(int width, int height, int cols, int rows);
// Only the lines of picture `after` that differ from `before` (both as orvix_tty_render gives
// them), each moved to its own row.
std::string orvix_tty_changed_lines(const std::string& before, const std::string& after);

// How a width x height frame lies on a cols x rows terminal: half blocks (a cell is one
// pixel wide, two high) or braille cells (two by four), and how many of them are shown.
struct TTTYGEOMETRY {
    bool half = true;
    int cellW = 1, cellH = 2;
    int lines = 0, cells = 0;
};
TTTYGEOMETRY orvix_tty_geometry(int width, int height, int cols, int rows);
// Appends line `line` of the picture (as orvix_tty_render has it, without the line break):
// it draws only from the frame's rows line * cellH to line * cellH + cellH - 1.
void orvix_tty_render_line(std::string& out, const uint8_t* px, int width, int height, const TTTYGEOMETRY& g, int line);
// Appends what turns terminal line `line` (from 1) showing `was` into `now` (both lines of
// orvix_tty_render_line of the same geometry): only the changed cells, each run moved to
// with the cursor, a short unchanged gap sent again where that is shorter than a move, and
// the line clear where the line now ends in blanks sooner. Nothing when they look the same.
void orvix_tty_line_change(std::string& out, int line, const std::string& was, const std::string& now);

// The same picture line as one code per cell (g.cells of them): for half blocks bit 0 the
// upper and bit 1 the lower pixel, for braille the dot bits. The terminal port keeps the
// shown picture so, without rendering and measuring strings for every changed line.
void orvix_tty_line_cells(uint8_t* cells, const uint8_t* px, int width, int height, const TTTYGEOMETRY& g, int line);
// Appends a line of codes as orvix_tty_render_line has it (with the line clear).
void orvix_tty_cells_render(std::string& out, const uint8_t* cells, int n, bool half);
// What orvix_tty_line_change appends for the two lines these codes render to, byte for byte.
void orvix_tty_cells_change(std::string& out, int line, const uint8_t* was, const uint8_t* now, int n, bool half);
