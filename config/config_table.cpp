// The Config menu table and the rules that move its items to and from the running state.
#include "config/config_table.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "config/config_apply.h"
#include "config/profile.h"
#include "config/settings.h"
#include "os/netif.h"

// The switch rules read these texts back: config_isOnYesEn decides on or off from the chosen text.
// "Enabled", "On" and "Yes" must keep beginning with the words it tests for.
static const char CDISABLED[] = "Disabled", CENABLED[] = "Enabled", COFF[] = "Off", CON[] = "On", CNO[] = "No",
                  CYES[] = "Yes";

// Off comes first in both two-option macros, so a state value of 0 or 1 is also the option index
// and stateIndex needs no conversion.
#define PAGEITEM(name, id)                      \
    {                                           \
        name, id, 2, 0, { CDISABLED, CENABLED } \
    }
#define ONOFF(name, id)               \
    {                                 \
        name, id, 2, 0, { COFF, CON } \
    }
// An option count of 0 marks the row as a header, and id 0 makes setConfigItemValues pass over it.
#define HEADER(name)      \
    {                     \
        name, 0, 0, 0, {} \
    }

// Row order is both the order on the page and the section order of a saved profile. The 54 rows
// include the terminator, whose count of -1 ends the table walks, so CONFIG_ROWS must change with
// the rows. Option texts are data too: seek time, LED and rotation items are applied by parsing
// the text, while items such as Graph or Font are applied by index, so reordering their options
// changes their meaning.
TCONFIGITEM configopt[CONFIG_ROWS] = {
    HEADER("Page status"),
    PAGEITEM("Playlist", CFG_PLAYLIST),
    PAGEITEM("Equalizer", CFG_EQUALIZER),
    PAGEITEM("Bandwidth", CFG_BANDWIDTH),
    PAGEITEM("Process list", CFG_PROCLIST),
    PAGEITEM("System info", CFG_SYSINFO),
    PAGEITEM("ATI Tray Tools", CFG_ATT),
    PAGEITEM("RSS 2.0", CFG_RSS),
    PAGEITEM("Calendar", CFG_CALENDAR),
    PAGEITEM("Mystify", CFG_MYSTIFY),
    PAGEITEM("Particles", CFG_PARTICLES),
    PAGEITEM("About", CFG_ABOUT),
    PAGEITEM("Config", CFG_CONFIG),
    HEADER("Winamp"),
    {"Volume control", CFG_VOLUMECTRL, 3, 0, {"Master", "Wave", "Winamp"}},
    {"Graph", CFG_GRAPH, 7, 0, {"Spectrum", "Bar", "Osc 1", "Osc 2", "Osc 3", "VU", "None"}},
    {"Track seek time",
     CFG_SEEKTIME,
     11,
     0,
     {"500ms", "1000ms", "1500ms", "2000ms", "3000ms", "4000ms", "5000ms", "6000ms", "7000ms", "10000ms", "20000ms"}},
    ONOFF("Progress bar", CFG_PROGRESSBAR),
    ONOFF("Track info", CFG_TRACKINFO),
    ONOFF("Track Khz", CFG_TRACKKHZ),
    ONOFF("Track Bps", CFG_TRACKBPS),
    ONOFF("Scrolling title", CFG_SCROLL),
    ONOFF("Invert", CFG_INVERT),
    ONOFF("Channel 2", CFG_CHANNEL2),
    {"Peak falloff rate", CFG_FALLOFF, 21, 0, {"12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22",
                                               "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"}},
    HEADER("Playlist"),
    ONOFF("Track number", CFG_TRACKNUMBER),
    {"Font", CFG_FONT, 3, 0, {"Small", "Medium", "CJKV"}},
    {"Encoding", CFG_ENCODING, 26, 0, {"BIG5",    "GBK",     "GB-2312", "ZH_CN",   "EUC-JP", "SJIS",   "EUC-KR",
                                       "UTF8",    "KOI8-U",  "KOI8-R",  "TIS-620", "8859-1", "8859-2", "8859-3",
                                       "8859-4",  "8859-5",  "8859-6",  "8859-7",  "8859-8", "8859-9", "8859-10",
                                       "8859-11", "8859-13", "8859-14", "8859-15", "8859-16"}},
    HEADER("ATi Tray Tools"),
    {"Temperature", CFG_TEMPERATURE, 2, 0, {"Celsius", "Fahrenheit"}},
    HEADER("System info"),
    {"HDD free space unit", CFG_HDDUNIT, 2, 0, {"Megabyte", "Gigabyte"}},
    {"Display unit", CFG_SHOWUNIT, 2, 0, {CNO, CYES}},
    HEADER("Bandwidth"),
    {"Interface", CFG_INTERFACE, 10, 0, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    ONOFF("Clock", CFG_CLOCK),
    HEADER("G15"),
    PAGEITEM("Dancing Lights", CFG_DANCINGLIGHTS),
    {"LED scale", CFG_LEDSCALE, 20, 0, {"10",  "20",  "30",  "40",  "50",  "60",  "70",  "80",  "90",  "100",
                                        "110", "120", "130", "140", "150", "160", "170", "180", "190", "200"}},
    {"M1 LED level", CFG_LED1, 21, 0, {"10", "15", "20", "25", "30", "35", "40", "45",  "50",  "55", "60",
                                       "65", "70", "75", "80", "85", "90", "95", "100", "105", "110"}},
    {"M2 LED level", CFG_LED2, 21, 0, {"15", "20", "25", "30", "35", "40", "45",  "50",  "55",  "60", "65",
                                       "70", "75", "80", "85", "90", "95", "100", "105", "110", "115"}},
    {"M3 LED level", CFG_LED3, 21, 0, {"20", "25", "30", "35", "40", "45",  "50",  "55",  "60",  "65", "70",
                                       "75", "80", "85", "90", "95", "100", "105", "110", "115", "120"}},
    {"MR LED level", CFG_LED4, 21, 0, {"25", "30", "35", "40", "45",  "50",  "55",  "60",  "65",  "70", "75",
                                       "80", "85", "90", "98", "100", "105", "110", "115", "120", "125"}},
    {"KB LED level 1", CFG_KBLED1, 21, 0, {"25", "30", "35", "40", "45",  "50",  "55",  "60",  "65",  "70", "75",
                                           "80", "85", "90", "95", "100", "105", "110", "115", "120", "125"}},
    {"KB LED level 2", CFG_KBLED2, 21, 0, {"25", "30", "35", "40", "45",  "50",  "55",  "60",  "65",  "70", "75",
                                           "80", "85", "90", "95", "100", "105", "110", "115", "120", "125"}},
    {"Update method", CFG_UPDATEMETHOD, 2, 0, {"Sync", "Async"}},
    HEADER("General"),
    {"Default page",
     CFG_DEFAULTPAGE,
     PAGE_LAST,
     0,
     {"Winamp", "Playlist", "Equalizer", "Bandwidth", "Proclist", "Sysinfo", "ATT", "RSS", "Calendar", "Mystify",
      "Particles", "About", "Config"}},
    {"Page swap effect",
     CFG_SWAPEFFECT,
     7,
     0,
     {"Rotate 1", "Line fade", "Direct", "Rotate 2", "Slide left", "Slide up", "Drag"}},
    {"Rotatation degree", CFG_ROTATION, 20, 0, {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0",
                                                "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "1.9", "2.0"}},
    {"Exit with Winamp", CFG_EXITWITHWINAMP, 2, 0, {CNO, CYES}},
    {"Profile", CFG_PROFILE, 3, 0, {"->", "Save now", "Reload"}},
    {"", 0, -1, 0, {}},
};

// A null state or a null configTable falls back to the static table, so the lookups also work
// before the pointer is set.
static TCONFIGITEM* table(TTWA* ttwa) { return ttwa && ttwa->configTable ? ttwa->configTable : configopt; }

// Returns the live row, so a change through the pointer changes the menu. The first match wins,
// and id 0 would give the first header.
TCONFIGITEM* getConfigItem(TTWA* ttwa, int id) {
    for (TCONFIGITEM* r = table(ttwa); r->optionCount != -1; ++r)
        if (r->id == id) return r;
    printf("getConfigItem(): invalid id %i\n", id);
    return nullptr;
}

// Only the beginning is compared, so "Enabled" and "on, please" both count as on. Null and every
// other text count as off.
int config_isOnYesEn(const char* t) {
    if (!t) return 0;
    return strncasecmp(t, "on", 2) == 0 || strncasecmp(t, "yes", 3) == 0 || strncasecmp(t, "enabled", 7) == 0;
}

// Trailing units are ignored: "1500ms" gives 1500 and "0.4" gives 0.4. A text without a number
// gives 0, the same as a real zero, so a caller that must tell them apart calls config_readDecimal
// itself.
double config_leadingNumber(const char* text) {
    if (!text) return 0;
    double v = 0;
    return config_readDecimal(text, &v) ? v : 0;
}

// The chosen option's text; null for headers or an index outside the options.
static const char* chosenText(const TCONFIGITEM* r) {
    // The last test guards the text array itself, in case a count is larger than the array. A
    // count of 0 fails for every index, which covers headers and an interface row with no
    // interfaces.
    if (!r || r->current < 0 || r->current >= r->optionCount || r->current >= CONFIG_MAX_OPTIONS) return nullptr;
    return r->optionTexts[r->current];
}

int getConfigItemIsOnYesEn(TTWA* ttwa, int id) {
    TCONFIGITEM* r = getConfigItem(ttwa, id);
    return r ? config_isOnYesEn(chosenText(r)) : 0;
}

// The record is stored even when the name does not match. Since a prefix is enough, a short name
// can fit several items and the caller's order of ids decides: loadProfile tries id 16 before 17
// to 19, so "Track" means "Track seek time". An empty name matches any item that exists.
int configItemNameToItem(TTWA* ttwa, int id, const char* name, TCONFIGITEM** item) {
    TCONFIGITEM* r = nullptr;
    for (TCONFIGITEM* p = table(ttwa); p->optionCount != -1; ++p)
        if (p->id == id) {
            r = p;
            break;
        }
    if (item) *item = r;
    if (!r || !name) return 0;
    size_t n = strlen(name);
    return strlen(r->name) >= n && strncasecmp(r->name, name, n) == 0;
}

int config_encodingIndex(int id) {
    // Positions here must follow the first eleven texts of the Encoding row: 3001 stands at index
    // 7, where the row has "UTF8".
    static const int ids[] = {3006, 3007, 3009, 3010, 3016, 3015, 3012, 3001, 3024, 3023, 3019};
    for (int i = 0; i < (int)(sizeof ids / sizeof ids[0]); ++i)
        if (ids[i] == id) return i;
    // The remaining options are numbered in sequence: 3049 gives 11, shown as "8859-1", and 3063
    // gives 25, the last option. Other ids can land outside the row, and the caller corrects them.
    return id - 3038;
}

// The index of the largest seek-time option not above `ms`.
static int seekIndex(int ms) {
    // Each step is one below an option's time, from the longest down, so the first one exceeded
    // gives the option. 1700 exceeds 1499 at i = 8 and gives index 2, "1500ms".
    static const int steps[] = {19999, 9999, 6999, 5999, 4999, 3999, 2999, 1999, 1499, 999};
    for (int i = 0; i < 10; ++i)
        if (ms > steps[i]) return 10 - i;
    // All times under 1000 end here, even those below 500, and show as "500ms".
    return 0;
}

// The option index that shows the running value of item `id`.
static int stateIndex(TTWA* ttwa, int id) {
    // This is the reverse of the switch in getConfigItemValues, so a change to one rule kind must
    // be made in both. The result may still be out of range.
    const TCONFIGRULE* rule = config_rule(id);
    if (!rule) return 0;
    double v = config_stateValue(ttwa, rule);
    // A value far outside any option (from a hand-edited file) must not overflow the index
    // arithmetic; the range rule then moves it to an option.
    if (!(v == v)) v = 0;
    // NaN has to be replaced before this, because clamp would let it through to the integer casts.
    // At the limit, the largest product below is 1e9, which still fits an int.
    v = std::clamp(v, -1e8, 1e8);
    switch (rule->kind) {
    case RULE_SEEK: return seekIndex((int)v);
    // Options run from 10 in steps of 10, so 110 gives index 10, and 115 shows as "110" too.
    case RULE_LEDSCALE: return (int)v / 10 - 1;
    // The rule's arg is the level of the first option, with steps of 5 after it. With an arg of
    // 25, level 55 gives 30 / 5 = 6, and 98 gives 73 / 5 = 14, where the MR row has "98".
    case RULE_LEDLEVEL: return ((int)v - rule->arg) / 5;
    // Rounding is needed because 0.7 held in a float is slightly less than 0.7. Truncating
    // 6.9999999 would show "0.6"; rounding gives 7 - 1 = 6, "0.7".
    case RULE_ROTATION: return (int)std::lround(v * 10) - 1;
    case RULE_ENCODING: return config_encodingIndex((int)v);
    // The Profile row is a command, not a setting, so each refresh from the state puts it back to
    // "->".
    case RULE_PROFILE: return 0;
    // Here arg is the distance between the stored value and the option index; getConfigItemValues
    // adds it back.
    case RULE_INDEX: return (int)v - rule->arg;
    default: return (int)v;  // pages, flags, switches, font, interface, update method
    }
}

int setConfigItemValues(TTWA* ttwa) {
    for (TCONFIGITEM* r = table(ttwa); r->optionCount != -1; ++r) {
        if (r->id == 0) continue;
        if (r->id == CFG_INTERFACE) {
            // The number of options follows the interfaces present at each refresh, up to the ten
            // texts the row has. With none, current becomes -1, chosenText gives null and
            // getConfigItemValues leaves the stored interface alone.
            int n = netif_count();
            r->optionCount = n < 0 ? 0 : n > 10 ? 10 : n;
        }
        // Too low and too high both go to the last option: with 10 options, -1 and 30 each become
        // 9.
        int index = stateIndex(ttwa, r->id);
        // Index range rule: nothing ever points past an item's options.
        if (index < 0 || index > r->optionCount - 1) index = r->optionCount - 1;
        r->current = index;
    }
    return 1;
}

// Application order of the items; the Profile item comes last.
static const int applyOrder[] = {
    CFG_PLAYLIST,      CFG_BANDWIDTH,   CFG_EQUALIZER, CFG_PROCLIST, CFG_SYSINFO,    CFG_ATT,        CFG_CALENDAR,
    CFG_MYSTIFY,       CFG_PARTICLES,   CFG_CONFIG,    CFG_ABOUT,    CFG_RSS,        CFG_VOLUMECTRL, CFG_SEEKTIME,
    CFG_ENCODING,      CFG_PROGRESSBAR, CFG_TRACKINFO, CFG_TRACKKHZ, CFG_TRACKBPS,   CFG_SCROLL,     CFG_INVERT,
    CFG_CHANNEL2,      CFG_TRACKNUMBER, CFG_FONT,      CFG_CLOCK,    CFG_FALLOFF,    CFG_GRAPH,      CFG_EXITWITHWINAMP,
    CFG_DEFAULTPAGE,   CFG_TEMPERATURE, CFG_HDDUNIT,   CFG_SHOWUNIT, CFG_SWAPEFFECT, CFG_ROTATION,   CFG_LEDSCALE,
    CFG_LED1,          CFG_LED2,        CFG_LED3,      CFG_LED4,     CFG_KBLED1,     CFG_KBLED2,     CFG_UPDATEMETHOD,
    CFG_DANCINGLIGHTS, CFG_INTERFACE,
};

// Walks applyOrder rather than the table, so row order on the page does not affect the order of
// side effects. A new item must be added to that list or its choice is never applied.
int getConfigItemValues(TTWA* ttwa) {
    for (int id : applyOrder) {
        TCONFIGITEM* r = getConfigItem(ttwa, id);
        const TCONFIGRULE* rule = config_rule(id);
        const char* text = chosenText(r);
        // An item without a rule or a valid choice is passed over and its state stays as it was.
        if (!r || !rule || !text) continue;
        int index = r->current;
        switch (rule->kind) {
        case RULE_PAGE:
        case RULE_FLAG:
        case RULE_SWITCH: config_applyValue(ttwa, rule, config_isOnYesEn(text)); break;
        // The number in the text is applied, not the index: "1500ms" stores 1500.
        case RULE_SEEK: config_applyValue(ttwa, rule, (int)config_leadingNumber(text)); break;
        case RULE_LEDSCALE:
        case RULE_LEDLEVEL:
        case RULE_ROTATION: config_applyValue(ttwa, rule, config_leadingNumber(text)); break;
        // The option text itself is looked up as the encoding name, so renaming an option changes
        // what is looked up.
        case RULE_ENCODING: config_applyValue(ttwa, rule, lEncodingAliasToID(text)); break;
        case RULE_INDEX: config_applyValue(ttwa, rule, index + rule->arg); break;
        default:  // font, interface, update method
            config_applyValue(ttwa, rule, index);
            break;
        }
    }
    // Profile is read after the other items are applied, so a save follows the changes it records.
    TCONFIGITEM* profile = getConfigItem(ttwa, CFG_PROFILE);
    if (profile && profile->current == 1) {
        saveProfile(ttwa, "profile.cfg");
        return 0;
    }
    // A reload is only requested here. displayInput_Config then loads the file, refreshes the
    // table, which resets this row to "->", and applies the table again, so the second call cannot
    // ask for another reload.
    return profile && profile->current == 2 ? 1 : 0;
}
