// The Config menu table: every setting the user can change on the LCD, with the texts of
// its options and the option now chosen, and the moves between the table and the state.
#pragma once
#include <cstdint>

#include "state/ttwa.h"

enum { CONFIG_MAX_OPTIONS = 32 };

// One row: a section header (optionCount 0), an item, or the terminator (optionCount -1).
struct TCONFIGITEM {
    const char* name;
    int32_t id;  // 1..45 for items, 0 otherwise
    int32_t optionCount;
    int32_t current;  // chosen option, 0..optionCount-1
    const char* optionTexts[CONFIG_MAX_OPTIONS];
};

// Item ids.
enum {
    CFG_PLAYLIST = 1,
    CFG_BANDWIDTH,
    CFG_EQUALIZER,
    CFG_PROCLIST,
    CFG_SYSINFO,
    CFG_ATT,
    CFG_RSS,
    CFG_CALENDAR,
    CFG_MYSTIFY,
    CFG_PARTICLES,
    CFG_ABOUT,
    CFG_CONFIG,
    CFG_VOLUMECTRL,
    CFG_GRAPH,
    CFG_PROGRESSBAR,
    CFG_SEEKTIME,
    CFG_TRACKINFO,
    CFG_TRACKKHZ,
    CFG_TRACKBPS,
    CFG_SCROLL,
    CFG_INVERT,
    CFG_CHANNEL2,
    CFG_FALLOFF,
    CFG_TRACKNUMBER,
    CFG_FONT,
    CFG_ENCODING,
    CFG_TEMPERATURE,
    CFG_HDDUNIT,
    CFG_SHOWUNIT,
    CFG_INTERFACE,
    CFG_CLOCK,
    CFG_UPDATEMETHOD,
    CFG_DANCINGLIGHTS,
    CFG_LEDSCALE,
    CFG_LED1,
    CFG_LED2,
    CFG_LED3,
    CFG_LED4,
    CFG_KBLED1,
    CFG_KBLED2,
    CFG_EXITWITHWINAMP,
    CFG_DEFAULTPAGE,
    CFG_SWAPEFFECT,
    CFG_ROTATION,
    CFG_PROFILE,
};
enum { CONFIG_ROWS = 54 };

// The table itself (static, changed in place); ttwa->configTable points at it.
extern TCONFIGITEM configopt[CONFIG_ROWS];

// The record of item `id`, or null after printing "getConfigItem(): invalid id %i".
TCONFIGITEM* getConfigItem(TTWA* ttwa, int id);
// 1 when the item's chosen text begins (any case) with "on", "yes" or "enabled"; 0 when
// not, or when the id is absent.
int getConfigItemIsOnYesEn(TTWA* ttwa, int id);
// Stores the record of `id` (or null) in *item; 1 when `name` is a case-insensitive prefix
// of its name.
int configItemNameToItem(TTWA* ttwa, int id, const char* name, TCONFIGITEM** item);
// State -> table: every item's chosen option from the running state. Returns 1.
int setConfigItemValues(TTWA* ttwa);
// Table -> state, with the side effects that must happen at once. Returns 1 when the
// Profile item asks for a reload, else 0 ("Save now" writes profile.cfg first).
int getConfigItemValues(TTWA* ttwa);

// Shared with the profile reader: the on-test of a text, and the leading number of one.
int config_isOnYesEn(const char* text);
double config_leadingNumber(const char* text);
// The option index an encoding id is shown as (before the index range rule).
int config_encodingIndex(int encodingId);
