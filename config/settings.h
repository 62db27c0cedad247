// The settings of winamp.dat: each one declared once (key, where it lives, conversion,
// default, range), used by the settings reader, the Config menu table and the profile.
#pragma once
#include <cstddef>

#include "state/ttwa.h"

// Conversion rules of a value.
enum {
    SET_INT,  // decimal integer; no number keeps the previous value
    SET_INTBASE,  // as SET_INT, with 0x (hexadecimal) and 0 (octal) prefixes
    SET_NUMBER,  // as SET_INT, but no number stores 0
    SET_REAL,  // decimal floating point; no number keeps the previous value
    SET_SWITCH,  // 1 when the value begins with on / yes / enabled (any case), else 0
    SET_TEXT,  // a heap copy of the value (char* field)
    SET_ENCODING,  // an encoding alias, stored as the display library's id
    SET_IGNORED,  // recognised, no effect
};

// Where a setting is stored.
enum {
    SETAT_FIELD,  // an int, float or char* field of TTWA at `where`
    SETAT_FONT,  // slot `where` of fileFonts
    SETAT_FLAG,  // bit `where` of fileDisplayFlags
    SETAT_PAGE,  // enabled of page record `where`
};

// Range rules, applied to the stored value right after a conversion.
enum {
    RANGE_NONE,
    RANGE_CLAMP,  // kept within lo .. hi
    RANGE_RESET,  // outside lo .. hi becomes the default
};

struct TSETTING {
    const char* key;  // as written in the file, "=" included
    int type;  // SET_*
    int at;  // SETAT_*
    size_t where;  // field offset, font slot, flag bit or page id
    double def;  // default (0 / 1 for switches); texts default to null
    int range;  // RANGE_*
    double lo, hi;
};

// The whole table, in file-key order; *count receives its length.
const TSETTING* settingsTable(int* count);
// The setting of `key` (with or without its "="), or null.
const TSETTING* settingFind(const char* key);
// Stores every setting's default in ttwa (the display switches and page switches too).
void settingsDefaults(TTWA* ttwa);
// Converts `value` by the setting's rule, stores it and applies its range rule. Returns 1,
// or 0 when the value could not be read as the rule asks (the rule's fallback applied).
int settingApply(TTWA* ttwa, const TSETTING* s, const char* value);
// The stored value as a number (switches 0/1, texts 0 or 1 for set); for the Config table.
double settingGet(const TTWA* ttwa, const TSETTING* s);
// Stores a number (not for texts), applying the range rule.
void settingSet(TTWA* ttwa, const TSETTING* s, double value);

// Reads a decimal real from the start of text (sign, digits, point, exponent; no
// hexadecimal, inf or nan), as both the settings file and the profile ask: 1 with *out,
// 0 when none can be read. "0x20" reads 0.
int config_readDecimal(const char* text, double* out);

// Reads the settings file into ttwa and runs the post-processing (working copies of fonts
// and switches, start page, G15 update mode, volume overlay, dancing-lights device).
// Returns 1 when the file was read, 0 when it was not found.
int configLoad(TTWA* ttwa, const char* path);
