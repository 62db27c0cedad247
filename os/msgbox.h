// Start-up failure boxes: the caption and text on standard error.
#pragma once
int os_message_box(const char* text, const char* caption);
