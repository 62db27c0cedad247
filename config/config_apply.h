// How each config item reaches the running state: its kind, the setting it stands for,
// and the side effects of a change. Shared by the Config table and the profile reader.
#pragma once
#include "state/ttwa.h"

enum {
    RULE_PAGE,  // enabled of page `arg`
    RULE_FLAG,  // bit `arg` of the live display switches
    RULE_SWITCH,  // 0/1 setting `key`
    RULE_INDEX,  // setting `key` = option index + `arg`
    RULE_SEEK,  // setting `key` in ms
    RULE_LEDSCALE,  // real setting `key`, options in steps of 10
    RULE_LEDLEVEL,  // real setting `key`, options from `arg` in steps of 5
    RULE_ROTATION,  // dis_flipStep and swapStep
    RULE_ENCODING,  // setting `key`, a display library encoding id
    RULE_FONT,  // playlist font choice and its two font slots
    RULE_INTERFACE,  // network interface of the Bandwidth page
    RULE_UPDATE,  // G15 update method
    RULE_PROFILE,  // a command, no state
};

struct TCONFIGRULE {
    int id;
    int kind;
    const char* key;  // the settings key (config/settings.h) for kinds that store a setting
    int arg;
};

// The rule of item `id`, or null.
const TCONFIGRULE* config_rule(int id);
// The running value an item shows (before it is turned into an option index).
double config_stateValue(TTWA* ttwa, const TCONFIGRULE* rule);
// Stores `value` (0/1, an index, a number or an encoding id, by the kind) and runs the
// item's side effects: feed start, HID open, bandwidth restart, display option, encoding.
void config_applyValue(TTWA* ttwa, const TCONFIGRULE* rule, double value);
