// Item rules: the bridge from config items to the settings table and the live state.
#include "config/config_apply.h"

#include <algorithm>
#include <climits>

#include "config/config_table.h"
#include "config/settings.h"
#include "state/display_setup.h"
#include "devices/hid_g15.h"
#include "orvix/orvix_display.h"
#include "pages/pages.h"
#include "state/g15_lights.h"

// Maps each config item to the state it controls and moves values both ways. A caller looks an
// item up with config_rule, then passes the rule to config_stateValue to read the running value or
// to config_applyValue to change it. Kinds with state outside the settings table have their own
// cases in both switches; the others go through the settings key. The page, flag, font and profile
// rows have no key, so they must not reach a default branch.
static const TCONFIGRULE rules[] = {
    {CFG_PLAYLIST, RULE_PAGE, nullptr, PAGE_PLAYLIST},
    {CFG_BANDWIDTH, RULE_PAGE, nullptr, PAGE_BANDWIDTH},
    {CFG_EQUALIZER, RULE_PAGE, nullptr, PAGE_EQ},
    {CFG_PROCLIST, RULE_PAGE, nullptr, PAGE_PROCLIST},
    {CFG_SYSINFO, RULE_PAGE, nullptr, PAGE_SYSINFO},
    {CFG_ATT, RULE_PAGE, nullptr, PAGE_ATT},
    {CFG_RSS, RULE_PAGE, nullptr, PAGE_RSS},
    {CFG_CALENDAR, RULE_PAGE, nullptr, PAGE_CALENDAR},
    {CFG_MYSTIFY, RULE_PAGE, nullptr, PAGE_MYSTIFY},
    {CFG_PARTICLES, RULE_PAGE, nullptr, PAGE_PARTICLES},
    {CFG_ABOUT, RULE_PAGE, nullptr, PAGE_ABOUT},
    {CFG_CONFIG, RULE_PAGE, nullptr, PAGE_CONFIG},
    {CFG_VOLUMECTRL, RULE_INDEX, "volumeCtrl=", 0},
    {CFG_GRAPH, RULE_INDEX, "graph_type=", 1},
    {CFG_PROGRESSBAR, RULE_FLAG, nullptr, DF_TRACK_POS},
    {CFG_SEEKTIME, RULE_SEEK, "trackSkipTime=", 0},
    {CFG_TRACKINFO, RULE_FLAG, nullptr, DF_TRACK_INFO},
    {CFG_TRACKKHZ, RULE_FLAG, nullptr, DF_TRACK_KHZ},
    {CFG_TRACKBPS, RULE_FLAG, nullptr, DF_TRACK_BPS},
    {CFG_SCROLL, RULE_FLAG, nullptr, DF_SCROLL},
    {CFG_INVERT, RULE_FLAG, nullptr, DF_INVERT},
    {CFG_CHANNEL2, RULE_FLAG, nullptr, DF_CHANNEL2},
    {CFG_FALLOFF, RULE_INDEX, "graph_falloff=", 12},
    {CFG_TRACKNUMBER, RULE_FLAG, nullptr, DF_TRACK_NUM},
    {CFG_FONT, RULE_FONT, nullptr, 0},
    {CFG_ENCODING, RULE_ENCODING, "encoding=", 0},
    {CFG_TEMPERATURE, RULE_INDEX, "ATITemp=", 0},
    {CFG_HDDUNIT, RULE_INDEX, "sysInfoUnit=", 0},
    {CFG_SHOWUNIT, RULE_SWITCH, "sysInfoShowUnit=", 0},
    {CFG_INTERFACE, RULE_INTERFACE, "interfaceIndex=", 0},
    {CFG_CLOCK, RULE_FLAG, nullptr, DF_BWCLOCK},
    {CFG_UPDATEMETHOD, RULE_UPDATE, "g15_async=", 0},
    {CFG_DANCINGLIGHTS, RULE_FLAG, nullptr, DF_DANCINGLIGHTS},
    {CFG_LEDSCALE, RULE_LEDSCALE, "g15LEDScale=", 0},
    {CFG_LED1, RULE_LEDLEVEL, "ledlevel1=", 10},
    {CFG_LED2, RULE_LEDLEVEL, "ledlevel2=", 15},
    {CFG_LED3, RULE_LEDLEVEL, "ledlevel3=", 20},
    {CFG_LED4, RULE_LEDLEVEL, "ledlevel4=", 25},
    {CFG_KBLED1, RULE_LEDLEVEL, "ledkblevel1=", 25},
    {CFG_KBLED2, RULE_LEDLEVEL, "ledkblevel2=", 25},
    {CFG_EXITWITHWINAMP, RULE_SWITCH, "exitOnClose=", 0},
    {CFG_DEFAULTPAGE, RULE_INDEX, "startPage=", 1},
    {CFG_SWAPEFFECT, RULE_INDEX, "pageSwapEffect=", 0},
    {CFG_ROTATION, RULE_ROTATION, "dis_flipStep=", 0},
    {CFG_PROFILE, RULE_PROFILE, nullptr, 0},
};

// Linear search that returns the first match. The pointer refers to the static table, so it stays
// valid and must not be freed.
const TCONFIGRULE* config_rule(int id) {
    for (const TCONFIGRULE& r : rules)
        if (r.id == id) return &r;
    return nullptr;
}

// The rule must not be null, so a failed config_rule lookup has to be caught first. A key the
// settings table does not know reads as 0.
double config_stateValue(TTWA* ttwa, const TCONFIGRULE* rule) {
    switch (rule->kind) {
    case RULE_PAGE: return ttwa->pages[rule->arg].enabled;
    // Channel 2 is cleared in the live switches while a mono track plays; the user's
    // choice is the settings' copy, which applying the item also writes.
    case RULE_FLAG:
        if (rule->arg == DF_CHANNEL2) return ttwa->fileDisplayFlags.dis_channel2;
        // Bit arg of the word is moved to the bottom and masked, so the result is 0 or 1.
        return (ttwa->displayFlags.word >> rule->arg) & 1u;
    case RULE_FONT: return ttwa->playlistFontChoice;
    case RULE_PROFILE: return 0;
    default: {
        const TSETTING* s = settingFind(rule->key);
        return s ? settingGet(ttwa, s) : 0;
    }
    }
}

// An unknown key is dropped silently; the caller gets no sign that nothing was stored.
static void setting(TTWA* ttwa, const char* key, double value) {
    const TSETTING* s = settingFind(key);
    if (s) settingSet(ttwa, s, value);
}

// Any nonzero on sets the bit, and the other bits keep their values. The bit number must be below
// 32 for the shift to be defined.
static void setFlag(TDISPLAYFLAGS* flags, int bit, int on) {
    if (on)
        flags->word |= 1u << bit;
    else
        flags->word &= ~(1u << bit);
}

// The value is stored as given: the arg of an index or level rule is not added here, so the caller
// must have counted it in already.
void config_applyValue(TTWA* ttwa, const TCONFIGRULE* rule, double value) {
    // A profile may hold any number: one outside an int would not convert.
    if (!(value == value)) value = 0;
    // NaN has to be replaced before this, since clamp would pass it through. After it, 1e12
    // becomes 2147483647, and the cast cuts 2.9 to 2.
    value = std::clamp(value, (double)INT_MIN, (double)INT_MAX);
    int v = (int)value;
    switch (rule->kind) {
    case RULE_PAGE:
        // Turning the feed page on starts its feed; it is not fetched while the page is off.
        if (rule->arg == PAGE_RSS && !ttwa->pages[PAGE_RSS].enabled && v)
            rssInit(ttwa->rss_url, ttwa->pages[PAGE_RSS].canvas, ttwa->fonts.slot[FONT_RSS], ttwa->rss_updatePeriod);
        // Written after the feed check above, which needs the old state to tell switching on from
        // staying on.
        ttwa->pages[rule->arg].enabled = v ? 1 : 0;
        break;
    case RULE_FLAG:
        // The device is opened only when switching on; if that fails, the switch is stored as off.
        if (rule->arg == DF_DANCINGLIGHTS && v && !g15LightsEnsureOpen(ttwa)) v = 0;
        setFlag(&ttwa->displayFlags, rule->arg, v);
        // The track upkeep restores channel 2 from the settings' copy on every stereo
        // track, so the user's choice must reach that copy too or it would not last.
        if (rule->arg == DF_CHANNEL2) setFlag(&ttwa->fileDisplayFlags, rule->arg, v);
        break;
    case RULE_ROTATION:
        setting(ttwa, rule->key, value);
        // The page swap works from this copy, which configLoad also fills from the setting, so
        // both must change together.
        ttwa->swapStep = (float)value;
        break;
    case RULE_ENCODING:
        setting(ttwa, rule->key, v);
        // The setting is stored first because the library is given the field, not v.
        lSetCharacterEncoding(ttwa->encoding);
        break;
    case RULE_FONT: {
        static const int fontOf[3] = {2016, 2036, 2001};
        // An option outside 0 to 2 would index past the table; it is ignored and the current font
        // stays.
        if (v < 0 || v > 2) break;
        ttwa->fonts.slot[FONT_PLAYLIST] = fontOf[v];
        ttwa->fonts.slot[FONT_PLAYLISTHL] = fontOf[v];
        ttwa->playlistFontChoice = v;
        break;
    }
    case RULE_INTERFACE:
        // Choosing the current interface again does not restart the page's measurement. On a
        // change, the new index is stored before bandwidthInit reads it, and the old state is
        // cleaned up first.
        if (v != ttwa->interfaceIndex) {
            setting(ttwa, rule->key, v);
            bandwidthCleanup();
            bandwidthInit(ttwa->pages[PAGE_BANDWIDTH].canvas, ttwa->interfaceIndex);
        }
        break;
    case RULE_UPDATE:
        setting(ttwa, rule->key, v);
        // Without a driver only the setting changes.
        if (ttwa->g15Driver) lSetDisplayOption(hw, ttwa->g15Driver, 1, v ? LUPDATE_ASYNC : LUPDATE_SYNC);
        break;
    case RULE_PROFILE: break;
    // Passes the double, not v, so that real settings such as the LED levels keep their fraction.
    default: setting(ttwa, rule->key, value); break;
    }
}
