// The text every font id draws in the font pack tests, on Linux and under Wine: Latin,
// Greek, Cyrillic, CJK, the symbols the pages print, and a code no face has (drawn as the
// main face's '?'); 9999 is an unknown id (drawn as the default font).
#pragma once

inline constexpr const char* kFontSampleText =
    "Ampdeck 0123 \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f \xc3\x89t\xc3\xa9 \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 "
    "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0 \xe4\xb8\xad\xe6\x96\x87 \xe6\x97\xa5\xe6\x9c\xac "
    "\xed\x95\x9c\xea\xb5\xad &#9664;&#9654;&#9661;&#9651;&#8678;&#8681;&bull;&dArr;&uArr;&lt;&gt; &#x10FFFD;";
inline constexpr int kFontSampleIds[] = {1001, 1003, 1004, 1028, 1060, 2001, 2010, 2016, 2036, 2037, 9999};
