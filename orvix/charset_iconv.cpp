// Character encodings through iconv: converters by encoding id, opened on first use and
// kept for the run.
#include "orvix/charset.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace {

struct TCONVERTERS {
    std::map<int, iconv_t> byId;
    ~TCONVERTERS() {
        for (auto& c : byId)
            if (c.second != (iconv_t)-1) iconv_close(c.second);
    }
};
TCONVERTERS gConverters;

}  // namespace

void charsetDecodeSystem(int id, const char* s, size_t n, std::vector<uint32_t>& out) {
    auto it = gConverters.byId.find(id);
    iconv_t cd;
    if (it == gConverters.byId.end()) {
        const char* name = charsetIconvName(id);
        cd = iconv_open("UTF-32LE", name ? name : "ISO-8859-1");
        gConverters.byId[id] = cd;
    } else {
        cd = it->second;
    }
    if (cd == (iconv_t)-1) {  // no converter on this system: take the bytes as Latin-1
        for (size_t i = 0; i < n; i++) out.push_back((unsigned char)s[i]);
        return;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(s);
    size_t inLeft = n;
    uint32_t buf[256];
    while (inLeft > 0) {
        char* o = (char*)buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        size_t got = (sizeof buf - oLeft) / 4;
        for (size_t k = 0; k < got; k++) {
            const unsigned char* b = (const unsigned char*)&buf[k];
            out.push_back((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
        }
        if (r == (size_t)-1) {
            if (errno == E2BIG) continue;
            // An invalid or cut-off sequence: mark it and go on after its first byte.
            out.push_back(kReplacementChar);
            in++;
            inLeft--;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Converters that combine characters (CP1258, BIG5-HKSCS) hold the last one back until
    // the end of the input is signalled.
    char* o = (char*)buf;
    size_t oLeft = sizeof buf;
    if (iconv(cd, nullptr, nullptr, &o, &oLeft) != (size_t)-1)
        for (size_t k = 0; k < (sizeof buf - oLeft) / 4; k++) {
            const unsigned char* b = (const unsigned char*)&buf[k];
            out.push_back((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
        }
}
