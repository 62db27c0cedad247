// The profile file profile.cfg: the Config table's choices as readable text.
#pragma once
#include "state/ttwa.h"

// Writes the table's items with their chosen options under their section names. The new
// text goes to a temporary file beside `path` that then replaces it, so a failed write
// never loses the old profile. 1 when written; 0 (with its message) when not.
int saveProfile(TTWA* ttwa, const char* path);

// Reads a profile and applies every item line to the state at once (not to the table).
// 0 (with its message) when the file cannot be read, else 1.
int loadProfile(TTWA* ttwa, const char* path);
