/*
 * Ties each key of winamp.dat to a place in TTWA, with its type, default and range rule, and moves
 * values in and out through that one table. A value given as text is parsed by the type of its
 * setting, then passes through store, which applies the range rule and picks the font slot, flag
 * bit, page switch or plain field. Defaults and numbers set directly take the same path through
 * store, while texts are owned heap copies handled apart. Defaults should be set before a file is
 * applied, since many unreadable values leave the field as it was. The decimal reader also serves
 * the Config table and the profile.
 */
#include "config/settings.h"

#include <cerrno>
#include <charconv>
#include <string>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "pages/mystify.h"
#include "pages/particles.h"

// Fills two members of an entry at once: the kind of place and the byte offset in TTWA. For the
// other kinds of place the second member is a slot, bit or page number instead.
#define F(field) SETAT_FIELD, offsetof(TTWA, field)

// Every key of winamp.dat. Lines are matched by prefix, so the order only matters for
// keys that are prefixes of each other (none are: each ends with its only "=").
static const TSETTING settings[] = {
    // fonts
    {"font_samRate=", SET_INT, SETAT_FONT, FONT_SAMRATE, 1001, RANGE_NONE, 0, 0},
    {"font_bitRate=", SET_INT, SETAT_FONT, FONT_BITRATE, 1001, RANGE_NONE, 0, 0},
    {"font_trackNumber=", SET_INT, SETAT_FONT, FONT_TRACKNUMBER, 1003, RANGE_NONE, 0, 0},
    {"font_trackPosition=", SET_INT, SETAT_FONT, FONT_TRACKPOSITION, 1003, RANGE_NONE, 0, 0},
    {"font_trackLength=", SET_INT, SETAT_FONT, FONT_TRACKLENGTH, 1003, RANGE_NONE, 0, 0},
    {"font_scroll=", SET_INT, SETAT_FONT, FONT_SCROLL, 2010, RANGE_NONE, 0, 0},
    {"font_playList=", SET_INT, SETAT_FONT, FONT_PLAYLIST, 2016, RANGE_NONE, 0, 0},
    {"font_playListHL=", SET_INT, SETAT_FONT, FONT_PLAYLISTHL, 1003, RANGE_NONE, 0, 0},
    {"font_bwclock=", SET_INT, SETAT_FONT, FONT_BWCLOCK, 1060, RANGE_NONE, 0, 0},
    {"font_bwvalue=", SET_INT, SETAT_FONT, FONT_BWVALUE, 2016, RANGE_NONE, 0, 0},
    {"font_proclist=", SET_INT, SETAT_FONT, FONT_PROCLIST, 2016, RANGE_NONE, 0, 0},
    {"font_rss=", SET_INT, SETAT_FONT, FONT_RSS, 2037, RANGE_NONE, 0, 0},
    {"font_about=", SET_INT, SETAT_FONT, FONT_ABOUT, 2036, RANGE_NONE, 0, 0},
    // display switches
    {"dis_track_pos=", SET_SWITCH, SETAT_FLAG, DF_TRACK_POS, 1, RANGE_NONE, 0, 0},
    {"dis_track_info=", SET_SWITCH, SETAT_FLAG, DF_TRACK_INFO, 1, RANGE_NONE, 0, 0},
    {"dis_track_khz=", SET_SWITCH, SETAT_FLAG, DF_TRACK_KHZ, 0, RANGE_NONE, 0, 0},
    {"dis_track_bps=", SET_SWITCH, SETAT_FLAG, DF_TRACK_BPS, 0, RANGE_NONE, 0, 0},
    {"dis_scroll=", SET_SWITCH, SETAT_FLAG, DF_SCROLL, 1, RANGE_NONE, 0, 0},
    {"dis_channel1=", SET_SWITCH, SETAT_FLAG, DF_CHANNEL1, 1, RANGE_NONE, 0, 0},
    {"dis_channel2=", SET_SWITCH, SETAT_FLAG, DF_CHANNEL2, 0, RANGE_NONE, 0, 0},
    {"dis_invert=", SET_SWITCH, SETAT_FLAG, DF_INVERT, 0, RANGE_NONE, 0, 0},
    {"dis_track_num=", SET_SWITCH, SETAT_FLAG, DF_TRACK_NUM, 1, RANGE_NONE, 0, 0},
    {"g15DancingLights=", SET_SWITCH, SETAT_FLAG, DF_DANCINGLIGHTS, 1, RANGE_NONE, 0, 0},
    {"bwclock=", SET_SWITCH, SETAT_FLAG, DF_BWCLOCK, 1, RANGE_NONE, 0, 0},
    // other settings
    {"encoding=", SET_ENCODING, F(encoding), 3006, RANGE_NONE, 0, 0},
    {"scroll_x=", SET_INT, F(scroll_x), 0, RANGE_NONE, 0, 0},
    {"scroll_y=", SET_INT, F(scroll_y), 0, RANGE_NONE, 0, 0},
    {"graph_h=", SET_IGNORED, SETAT_FIELD, 0, 0, RANGE_NONE, 0, 0},
    {"graph_type=", SET_INT, F(graph_type), 1, RANGE_NONE, 0, 0},
    {"g15_async=", SET_SWITCH, F(g15_async), 0, RANGE_NONE, 0, 0},
    {"rss_url=", SET_TEXT, F(rss_url), 0, RANGE_NONE, 0, 0},
    {"mystify_nodes=", SET_INT, F(mystify_nodes), 10, RANGE_CLAMP, 0, MYSTIFY_MAX_NODES},
    {"trackTitleScrollPeriod=", SET_INT, F(trackTitleScrollPeriod), 70, RANGE_NONE, 0, 0},
    {"rss_scrollPeriod=", SET_INT, F(rss_scrollPeriod), 70, RANGE_NONE, 0, 0},
    {"rss_updatePeriod=", SET_INT, F(rss_updatePeriod), 60000, RANGE_NONE, 0, 0},
    {"trackSkipTime=", SET_INT, F(trackSkipTime), 3000, RANGE_NONE, 0, 0},
    {"graph_falloff=", SET_INT, F(graph_falloff), 22, RANGE_NONE, 0, 0},
    {"dis_flipStep=", SET_REAL, F(dis_flipStep), 0.4, RANGE_NONE, 0, 0},
    {"tparticles=", SET_INT, F(tparticles), 3000, RANGE_CLAMP, 0, PARTICLES_MAX},
    {"dis_volumeTimeout=", SET_INT, F(dis_volumeTimeout), 1500, RANGE_NONE, 0, 0},
    {"pageSwapEffect=", SET_INT, F(pageSwapEffect), 0, RANGE_NONE, 0, 0},
    {"exitOnClose=", SET_SWITCH, F(exitOnClose), 0, RANGE_NONE, 0, 0},
    {"ATITemp=", SET_INT, F(ATITemp), 0, RANGE_NONE, 0, 0},
    {"sysInfoUnit=", SET_INT, F(sysInfoUnit), 0, RANGE_NONE, 0, 0},
    {"sysInfoShowUnit=", SET_SWITCH, F(sysInfoShowUnit), 0, RANGE_NONE, 0, 0},
    {"interfaceIndex=", SET_NUMBER, F(interfaceIndex), 0, RANGE_NONE, 0, 0},
    {"waveAudioDevice=", SET_NUMBER, F(waveAudioDevice), 0, RANGE_NONE, 0, 0},
    {"masterAudioDevice=", SET_NUMBER, F(masterAudioDevice), 0, RANGE_NONE, 0, 0},
    {"startPage=", SET_NUMBER, F(startPage), 1, RANGE_RESET, 1, PAGE_LAST},
    {"volumeCtrl=", SET_INT, F(volumeCtrl), 0, RANGE_RESET, 0, 3},
    {"deviceNumber=", SET_INT, F(deviceNumber), 1, RANGE_CLAMP, 1, 8},
    // page switches
    {"page_playlist=", SET_SWITCH, SETAT_PAGE, PAGE_PLAYLIST, 1, RANGE_NONE, 0, 0},
    {"page_bandwidth=", SET_SWITCH, SETAT_PAGE, PAGE_BANDWIDTH, 1, RANGE_NONE, 0, 0},
    {"page_rss=", SET_SWITCH, SETAT_PAGE, PAGE_RSS, 1, RANGE_NONE, 0, 0},
    {"page_mystify=", SET_SWITCH, SETAT_PAGE, PAGE_MYSTIFY, 1, RANGE_NONE, 0, 0},
    {"page_about=", SET_SWITCH, SETAT_PAGE, PAGE_ABOUT, 1, RANGE_NONE, 0, 0},
    {"page_proclist=", SET_SWITCH, SETAT_PAGE, PAGE_PROCLIST, 1, RANGE_NONE, 0, 0},
    {"page_particles=", SET_SWITCH, SETAT_PAGE, PAGE_PARTICLES, 1, RANGE_NONE, 0, 0},
    {"page_sysinfo=", SET_SWITCH, SETAT_PAGE, PAGE_SYSINFO, 1, RANGE_NONE, 0, 0},
    {"page_config=", SET_SWITCH, SETAT_PAGE, PAGE_CONFIG, 1, RANGE_NONE, 0, 0},
    {"page_att=", SET_SWITCH, SETAT_PAGE, PAGE_ATT, 1, RANGE_NONE, 0, 0},
    {"page_calendar=", SET_SWITCH, SETAT_PAGE, PAGE_CALENDAR, 1, RANGE_NONE, 0, 0},
    // dancing lights
    {"graphAudioScale=", SET_REAL, F(graphAudioScale), 4096.0, RANGE_CLAMP, 1.0, 16384.0},
    {"g15LEDUpperRange=", SET_INTBASE, F(g15LEDUpperRange), 288, RANGE_CLAMP, 5, 576},
    {"g15LEDLowerRange=", SET_INTBASE, F(g15LEDLowerRange), 1, RANGE_CLAMP, 1, 571},
    {"g15LEDScale=", SET_REAL, F(g15LEDScale), 110.0, RANGE_CLAMP, 1.0, 512.0},
    {"ledlevel0=", SET_REAL, F(ledlevel0), 0, RANGE_NONE, 0, 0},
    {"ledlevel1=", SET_REAL, F(ledlevel1), 25, RANGE_NONE, 0, 0},
    {"ledlevel2=", SET_REAL, F(ledlevel2), 50, RANGE_NONE, 0, 0},
    {"ledlevel3=", SET_REAL, F(ledlevel3), 75, RANGE_NONE, 0, 0},
    {"ledlevel4=", SET_REAL, F(ledlevel4), 98, RANGE_NONE, 0, 0},
    {"ledkblevel0=", SET_REAL, F(ledkblevel0), 0, RANGE_NONE, 0, 0},
    {"ledkblevel1=", SET_REAL, F(ledkblevel1), 55, RANGE_NONE, 0, 0},
    {"ledkblevel2=", SET_REAL, F(ledkblevel2), 95, RANGE_NONE, 0, 0},
};
static const int settingCount = (int)(sizeof(settings) / sizeof(settings[0]));

// The entries are static and stay owned here; count may be null.
const TSETTING* settingsTable(int* count) {
    if (count) *count = settingCount;
    return settings;
}

// Takes a bare key or a whole "key=value" line, since only the part before "=" is compared. The
// length test demands the full name, so "font_play" does not find "font_playList=". Case matters,
// and null or an unknown key gives null.
const TSETTING* settingFind(const char* key) {
    if (!key) return nullptr;
    size_t n = strcspn(key, "=");
    for (const TSETTING& s : settings)
        if (strlen(s.key) == n + 1 && strncmp(s.key, key, n) == 0) return &s;
    return nullptr;
}

// The type alone decides how a plain field is accessed: a SET_REAL entry must name a float member
// and the other numeric types an int member, or store and settingGet would misread its bytes.
static bool isFloatField(const TSETTING* s) { return s->type == SET_REAL; }

// Valid only for SETAT_FIELD entries, where the second member is a byte offset.
static void* fieldAt(TTWA* ttwa, const TSETTING* s) { return (char*)ttwa + s->where; }

// Clamping moves a value to the nearest limit, so deviceNumber 12 becomes 8. Resetting goes back
// to the default, so startPage 0 becomes 1 and volumeCtrl 7 becomes 0. RANGE_NONE passes the value
// unchanged.
static double applyRange(const TSETTING* s, double v) {
    if (s->range == RANGE_CLAMP) {
        if (v < s->lo) return s->lo;
        if (v > s->hi) return s->hi;
    } else if (s->range == RANGE_RESET) {
        if (v < s->lo || v > s->hi) return s->def;
    }
    return v;
}

// Stores a number in the setting's place, with its range rule applied.
static void store(TTWA* ttwa, const TSETTING* s, double v) {
    // The range is applied while the value is still a double, before any cast narrows it.
    v = applyRange(s, v);
    switch (s->at) {
    // Casts to int drop the fraction.
    case SETAT_FONT: ttwa->fileFonts.slot[s->where] = (int)v; break;
    case SETAT_FLAG:
        // The setting's place is a bit number here, and only that bit changes; the other flags in
        // the word are kept.
        if (v != 0)
            ttwa->fileDisplayFlags.word |= 1u << s->where;
        else
            ttwa->fileDisplayFlags.word &= ~(1u << s->where);
        break;
    case SETAT_PAGE: ttwa->pages[s->where].enabled = v != 0; break;
    default:
        // Neither kind may be written as a number. A text field holds an owned pointer, and the
        // ignored graph_h entry has offset 0, so a write would hit the start of TTWA.
        if (s->type == SET_TEXT || s->type == SET_IGNORED) break;
        if (isFloatField(s))
            *(float*)fieldAt(ttwa, s) = (float)v;
        else
            *(int*)fieldAt(ttwa, s) = (int)v;
        break;
    }
}

// Reads from the same places store writes to, with every kind returned as a double. The cast
// exists only because fieldAt takes a non-const pointer; nothing is changed.
double settingGet(const TTWA* ttwa, const TSETTING* s) {
    TTWA* t = const_cast<TTWA*>(ttwa);
    switch (s->at) {
    case SETAT_FONT: return ttwa->fileFonts.slot[s->where];
    case SETAT_FLAG: return (ttwa->fileDisplayFlags.word >> s->where) & 1u;
    case SETAT_PAGE: return ttwa->pages[s->where].enabled;
    default:
        // An ignored entry has no field of its own, so its offset must not be followed.
        if (s->type == SET_IGNORED) return 0;
        // For a text only its presence is reported: 1 when a string is set, even an empty one, and
        // 0 for null.
        if (s->type == SET_TEXT) return *(char**)fieldAt(t, s) ? 1 : 0;
        if (isFloatField(s)) return *(float*)fieldAt(t, s);
        return *(int*)fieldAt(t, s);
    }
}

// Numbers only; a text must go through settingApply, which copies it. An integer setting without a
// range rule is cast as it is, so the value must fit an int.
void settingSet(TTWA* ttwa, const TSETTING* s, double value) {
    if (s->type == SET_TEXT || s->type == SET_IGNORED) return;
    store(ttwa, s, value);
}

// A decimal (or, with base 0, prefixed) integer from the start of text, saturated to the
// int range; false when no number can be read.
static bool readInt(const char* text, int base, int* out) {
    // Reading stops at the first character that is no digit, so "70ms" gives 70. Base 0 also
    // accepts prefixes: "0x120" gives 288, while base 10 reads it as 0.
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, base);
    if (end == text) return false;
    // Parsing in a wider type lets a long number stop at the limit instead of wrapping:
    // "99999999999" becomes 2147483647.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *out = (int)v;
    return true;
}

// Scans the number by hand first, then converts just that span. Leading blanks are skipped and
// text after the number is ignored. On a return of 0, *out is untouched, so callers keep the value
// they had set.
int config_readDecimal(const char* text, double* out) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    const char* start = p;
    if (*p == '+' || *p == '-') p++;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') p++;
    // A digit on either side of the point is enough: ".5" and "5." are numbers.
    bool any = p > digits;
    if (*p == '.') {
        p++;
        const char* frac = p;
        while (*p >= '0' && *p <= '9') p++;
        any = any || p > frac;
    }
    if (!any) return 0;  // no digit: "x", ".", "inf", "nan"
    if (*p == 'e' || *p == 'E') {
        // The exponent is scanned with a second pointer, and p moves over it only once a digit has
        // been found.
        const char* q = p + 1;
        if (*q == '+' || *q == '-') q++;
        const char* exp = q;
        while (*q >= '0' && *q <= '9') q++;
        if (q > exp) p = q;  // "1e" reads as 1
    }
    // Only the span read above is converted, in the C locale's notation whatever the
    // program's locale: "0x20" stops at the x and reads 0.
    std::string span(start, p);
    // from_chars accepts a leading minus but not a plus, so "+5" would fail without this.
    if (span[0] == '+') span.erase(0, 1);
    double v = 0;
    auto r = std::from_chars(span.data(), span.data() + span.size(), v, std::chars_format::general);
    // from_chars leaves v unchanged in this case, so the result is built from the sign: "1e999"
    // becomes 3.0e38.
    if (r.ec == std::errc::result_out_of_range)
        v = span[0] == '-' ? -3.0e38 : 3.0e38;
    else if (r.ec != std::errc())
        return 0;
    if (!std::isfinite(v)) return 0;
    // The limit lies just under the largest float, about 3.4e38, so the cast to float in store
    // stays finite.
    if (v > 3.0e38) v = 3.0e38;
    if (v < -3.0e38) v = -3.0e38;
    *out = v;
    return 1;
}

// A decimal real; false when none can be read (inf and nan would defeat every range rule).
static bool readReal(const char* text, double* out) { return config_readDecimal(text, out) != 0; }

// The same word test as config_isOnYesEn, but without its null check: value must not be null.
static int readSwitch(const char* v) {
    return strncasecmp(v, "on", 2) == 0 || strncasecmp(v, "yes", 3) == 0 || strncasecmp(v, "enabled", 7) == 0;
}

// A switch value that says on or off in one of the words the rule knows.
static int switchWord(const char* v) {
    // Lets settingApply tell a real "off" from an unknown word, since readSwitch gives 0 for both.
    return readSwitch(v) || strncasecmp(v, "off", 3) == 0 || strncasecmp(v, "no", 2) == 0 ||
           strncasecmp(v, "disabled", 8) == 0;
}

// Returns 0 when the value could not be used as written, but what the field then holds depends on
// the type: SET_INT, SET_INTBASE and SET_REAL keep the old value, whereas SET_NUMBER and
// SET_SWITCH are stored anyway.
int settingApply(TTWA* ttwa, const TSETTING* s, const char* value) {
    if (!s || !value) return 0;
    int i = 0;
    double d = 0;
    switch (s->type) {
    case SET_INT:
        if (!readInt(value, 10, &i)) return 0;
        store(ttwa, s, i);
        break;
    case SET_INTBASE:
        if (!readInt(value, 0, &i)) return 0;
        store(ttwa, s, i);
        break;
    case SET_NUMBER: {
        bool ok = readInt(value, 10, &i);
        // An unreadable number is stored as 0 and still meets the range rule. For startPage, "abc"
        // becomes 0, which is below 1, so the default of 1 is stored and the call returns 0.
        store(ttwa, s, ok ? i : 0);
        return ok;
    }
    case SET_REAL:
        if (!readReal(value, &d)) return 0;
        store(ttwa, s, d);
        break;
    // An unknown word such as "maybe" turns the switch off and returns 0.
    case SET_SWITCH: store(ttwa, s, readSwitch(value)); return switchWord(value);
    case SET_TEXT: {
        char** field = (char**)fieldAt(ttwa, s);
        // The copy is made before the old text is freed, so value may even point into the old
        // text.
        char* copy = strdup(value);
        if (!copy) break;  // out of memory: keep the old text
        free(*field);
        *field = copy;
        break;
    }
    // The id is stored as it comes from the lookup and 1 is returned, so an unknown name is not
    // reported here.
    case SET_ENCODING: store(ttwa, s, lEncodingAliasToID(value)); break;
    default: break;
    }
    return 1;
}

// Text fields are freed, so each must be null or a heap string on entry; a TTWA with uninitialised
// pointers must not be passed. Running it again on a state in use is fine and drops its texts.
void settingsDefaults(TTWA* ttwa) {
    for (const TSETTING& s : settings) {
        if (s.type == SET_TEXT) {
            char** field = (char**)fieldAt(ttwa, &s);
            free(*field);
            *field = nullptr;
        } else if (s.type != SET_IGNORED) {
            // Defaults go through the range rules as well, so a default outside its own range
            // would be corrected here.
            store(ttwa, &s, s.def);
        }
    }
    // Bits that no key sets start clear: seek mode, rating and volume overlays.
    ttwa->fileDisplayFlags.seekMode = 0;
    ttwa->fileDisplayFlags.ratingOverlay = 0;
    ttwa->fileDisplayFlags.volumeOverlay = 0;
    // No key in the table sets this field, so it starts from this value whatever the file holds.
    ttwa->playlistFontChoice = 2;
    // The file's graph_h key is accepted but ignored, so the height comes from here.
    ttwa->graph_h = 25;
}
