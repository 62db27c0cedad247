// Writing and reading profile.cfg.
#include "config/profile.h"
#include "config/settings.h"
#include "os/file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <climits>
#include <algorithm>

#include "config/config_apply.h"
#include "config/config_table.h"
#include "os/netif.h"

static TCONFIGITEM* rows(TTWA* ttwa) { return ttwa && ttwa->configTable ? ttwa->configTable : configopt; }

int saveProfile(TTWA* ttwa, const char* path) {
    if (!path) return 0;
    std::string text = "; All fields and values are case sensitive\r\n";
    for (TCONFIGITEM* r = rows(ttwa); r->optionCount != -1 && r->id != CFG_PROFILE; ++r) {
        if (r->optionCount == 0) {
            text += "\r\n[" + std::string(r->name) + "]\r\n";
            continue;
        }
        TCONFIGITEM* item = getConfigItem(ttwa, r->id);
        const char* option = "";
        if (item && item->current >= 0 && item->current < item->optionCount && item->current < CONFIG_MAX_OPTIONS)
            option = item->optionTexts[item->current];
        text += std::string(r->name) + "=" + option + "\r\n";
    }
    // Replaced whole, so a crash or a full disk leaves the old profile as it was.
    if (!os_write_file_atomic(path, text.data(), text.size(), 1)) {
        printf("Orvix: wa: profile %s not saved\n", path);
        return 0;
    }
    return 1;
}

// The fixed order in which item names are tried, so that abbreviations pick the same
// item every time.
static const int tryOrder[] = {1,  2,  3,  4,  5,  6,  8,  7,  9,  10, 11, 12, 13, 16, 26, 14, 15, 17, 18, 19, 20, 21,
                               22, 23, 24, 25, 31, 42, 41, 29, 28, 27, 43, 44, 33, 35, 36, 37, 38, 39, 40, 32, 34, 30};

// The lowest option whose text begins with `value` (any case), or -1.
static int matchOption(const TCONFIGITEM* item, const char* value) {
    size_t n = strlen(value);
    for (int i = 0; i < item->optionCount && i < CONFIG_MAX_OPTIONS; ++i)
        if (item->optionTexts[i] && strlen(item->optionTexts[i]) >= n &&
            strncasecmp(item->optionTexts[i], value, n) == 0)
            return i;
    return -1;
}

// Applies one item line; 1, or 0 when its value fits no option or holds no number (the
// item's rule then decides what, if anything, changes).
static int applyLine(TTWA* ttwa, TCONFIGITEM* item, const char* value) {
    const TCONFIGRULE* rule = config_rule(item->id);
    if (!rule) return 1;
    double number = 0;
    switch (rule->kind) {
    case RULE_FLAG:
    case RULE_SWITCH: config_applyValue(ttwa, rule, config_isOnYesEn(value)); return 1;
    case RULE_SEEK: {
        // Held within an int: a longer number must not wrap round to another time.
        char* end = nullptr;
        long long ms = strtoll(value, &end, 10);
        config_applyValue(ttwa, rule, (double)std::clamp<long long>(ms, INT_MIN + 1, INT_MAX));
        return end != value;
    }
    case RULE_LEDSCALE:
    case RULE_LEDLEVEL:
    case RULE_ROTATION:
        config_applyValue(ttwa, rule, config_leadingNumber(value));
        return config_readDecimal(value, &number);
    case RULE_ENCODING: config_applyValue(ttwa, rule, lEncodingAliasToID(value)); return 1;
    default: break;
    }
    int index = matchOption(item, value);
    if (index < 0) return 0;
    if (rule->kind == RULE_INTERFACE) {
        int n = netif_count();
        if (index >= n) return 0;  // no such interface here
    }
    config_applyValue(ttwa, rule, rule->kind == RULE_INDEX ? index + rule->arg : index);
    return 1;
}

int loadProfile(TTWA* ttwa, const char* path) {
    TASCIILINE* lines = path ? readFileA(path) : nullptr;
    if (!lines) {
        printf("Orvix: wa: profile %s not found\n", path ? path : "(null)");
        return 0;
    }
    for (int i = 0; i < lines->total; ++i) {
        const char* line = lines->line[i];
        if (!line || line[0] == '[' || line[0] == ';') continue;
        const char* name = line;
        while (*name == '=') ++name;
        const char* eq = strchr(name, '=');
        // One warning line for each line that is ignored or whose value is not used.
        if (!eq || eq == name || !eq[1]) {
            if (*line) printf("%s:%i: line \"%s\" has no name or no value: ignored\n", path, i + 1, line);
            continue;
        }
        std::string key(name, (size_t)(eq - name));
        const char* value = eq + 1;
        bool known = false;
        for (int id : tryOrder) {
            TCONFIGITEM* item = nullptr;
            if (configItemNameToItem(ttwa, id, key.c_str(), &item)) {
                known = true;
                if (!applyLine(ttwa, item, value))
                    printf("%s:%i: value \"%s\" of %s fits no option: ignored\n", path, i + 1, value, key.c_str());
                break;
            }
        }
        if (!known) printf("%s:%i: unknown item \"%s\": ignored\n", path, i + 1, key.c_str());
    }
    freeASCIILINE(lines);
    return 1;
}
