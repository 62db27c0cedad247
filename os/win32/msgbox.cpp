// Start-up failure boxes: the system's message box, with no owner window.
#include "os/msgbox.h"

#include <windows.h>

int os_message_box(const char* text, const char* caption) {
    return MessageBoxA(nullptr, text ? text : "", caption ? caption : "", MB_OK | MB_ICONERROR);
}
