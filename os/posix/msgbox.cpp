// Start-up failure boxes: with no desktop to show them on, the caption and text go to
// standard error, where the user who started the program sees them.
#include "os/msgbox.h"

#include <cstdio>

int os_message_box(const char* text, const char* caption) {
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    return 1;  // the OK button
}
