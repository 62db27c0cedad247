// A state record with the settings' defaults, the config table attached, page canvases,
// a network-interface fixture of a chosen size and a scratch working directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "config/config_table.h"
#include "config/profile.h"
#include "config/settings.h"
#include "state/ttwa.h"
#include "os/netif.h"
#include "core/keys.h"
#include "pages/pages.h"

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct ConfigFixture : ::testing::Test {
    std::unique_ptr<TTWA> owner = std::make_unique<TTWA>();
    TTWA* t = owner.get();
    std::string dir, oldCwd;

    void SetUp() override {
        setCommonKeyHandler(commonKeys);
        char tmpl[] = "/tmp/ampdeck-config-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char cwd[4096];
        oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(dir.c_str()), 0);
        settingsDefaults(t);
        t->fonts = t->fileFonts;
        t->displayFlags = t->fileDisplayFlags;
        t->displayFlags.g15DancingLights = 0;  // no G15 here
        t->configTable = configopt;
        t->configHighlight = 1;
        t->masterVol.unavailable = 1;
        t->waveVol.unavailable = 1;
        // A feed page turned on must never reach past this machine.
        t->rss_url = strdup("http://127.0.0.1:1/none.xml");
        for (int i = 1; i < PAGE_TOTAL; i++) t->pages[i].canvas = lNewFrame(nullptr, 160, 43);
        t->pages[PAGE_EQ].enabled = 1;  // the one page without a settings key
        setInterfaces(3);
    }

    void TearDown() override {
        for (int i = 1; i < PAGE_TOTAL; i++) lDeleteFrame(t->pages[i].canvas);
        free(t->rss_url);
        netif_setRoot(nullptr);
        ASSERT_EQ(chdir(oldCwd.c_str()), 0);
        std::filesystem::remove_all(dir);
    }

    // The machine seems to have `n` network interfaces.
    void setInterfaces(int n) {
        std::string root = dir + "/netroot";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/proc/net");
        std::string text = "Inter-|   Receive\n face |bytes packets\n";
        for (int i = 0; i < n; i++) text += "  eth" + std::to_string(i) + ": 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
        std::ofstream(root + "/proc/net/dev") << text;
        netif_setRoot(root.c_str());
    }

    TCONFIGITEM* item(int id) { return getConfigItem(t, id); }
    std::string shown(int id) {
        TCONFIGITEM* r = item(id);
        if (!r || r->current < 0 || r->current >= r->optionCount) return "<none>";
        return r->optionTexts[r->current];
    }
    // Chooses the option with this text for an item.
    void choose(int id, const char* text) {
        TCONFIGITEM* r = item(id);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < r->optionCount; i++)
            if (strcmp(r->optionTexts[i], text) == 0) {
                r->current = i;
                return;
            }
        FAIL() << "no option " << text << " for item " << id;
    }
    const TSETTING* setting(const char* key) { return settingFind(key); }
    double get(const char* key) { return settingGet(t, settingFind(key)); }
    void set(const char* key, double v) { settingSet(t, settingFind(key), v); }
};
