// Fuzzes the display configuration reader: any bytes as orvix.cfg. Devices that would reach
// the machine's terminal, keyboard or window system are pointed at the file driver, so every
// section that selects one still exercises the reader and the selection path.
#include <string>

#include "fuzz/harness.h"

// "displaydriver=g15" (the exact driver name) becomes the file driver; the rest stands.
static std::string neutralise(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    const std::string key = "displaydriver=g15";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if (at != 0 && text[at - 1] != '\n') continue;
        size_t end = at + key.size();
        if (end == text.size() || strchr(" \t\r\n", text[end])) text.replace(at, key.size(), "displaydriver=file");
    }
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzh::InScratch in;
    fuzzh::scratch();
    std::string text = neutralise(data, size);
    fuzzh::writeFile("orvix.cfg", (const uint8_t*)text.data(), text.size());
    int count = initDemoConfig("orvix.cfg");
    if (count > 0) {
        // A display opened: its frame has a size the pages can draw into.
        if (!frame || frame->width <= 0 || frame->height <= 0) abort();
        if (frame->width > 4096 || frame->height > 4096) abort();
        lRefresh(frame);
    } else if (hw || frame) {
        abort();  // a failed set-up leaves nothing open
    }
    demoCleanup();
    DWIDTH = 160;
    DHEIGHT = 43;
    return 0;
}
