// vis_relay.dll as the player loads it: what it exports and which libraries it needs. Its
// behaviour under the stand-in player is the Linux suite's, built into this program too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <windows.h>

#include "host/vis_loader.h"

TEST(PluginLibrary, ExportsOnlyTheHeaderAndNeedsOnlySystemLibraries) {
    HMODULE lib = LoadLibraryA(host_defaultPluginPath().c_str());
    ASSERT_NE(lib, nullptr);
    // The import table names only DLLs of the system.
    const unsigned char* base = (const unsigned char*)lib;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& exp = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY* ed = (const IMAGE_EXPORT_DIRECTORY*)(base + exp.VirtualAddress);
    ASSERT_EQ(ed->NumberOfNames, 1u);
    const DWORD* names = (const DWORD*)(base + ed->AddressOfNames);
    EXPECT_STREQ((const char*)(base + names[0]), "winampVisGetHeader");
    const IMAGE_DATA_DIRECTORY& imp = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> dlls;
    for (const IMAGE_IMPORT_DESCRIPTOR* d = (const IMAGE_IMPORT_DESCRIPTOR*)(base + imp.VirtualAddress); d->Name; ++d) {
        std::string n = (const char*)(base + d->Name);
        std::transform(n.begin(), n.end(), n.begin(), ::tolower);
        dlls.push_back(n);
    }
    const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll"};
    for (const std::string& d : dlls)
        EXPECT_TRUE(std::find(system.begin(), system.end(), d) != system.end() || d.rfind("api-ms-win-", 0) == 0) << d;
    FreeLibrary(lib);
}
