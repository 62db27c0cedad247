// Internal text decoding: bytes in the library's current encoding to code points, with
// HTML character references.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The replacement character for bytes that are invalid in the current encoding.
const uint32_t kReplacementChar = 0xFFFD;

// Decodes len bytes of text in the current encoding into out (cleared first). Unless
// literal is set, "&#N;", "&#xH;" and the named references of HTML 4 become their
// characters; a reference that is unknown or unterminated stays as written.
void charsetDecode(const char* text, size_t len, int literal, std::vector<uint32_t>& out);

// The code point of a named reference (name without '&' and ';'), 0 when unknown.
uint32_t charsetEntity(const char* name, size_t len);

// The iconv name of an encoding id; null when the id is unknown.
const char* charsetIconvName(int id);

// With the decoding lock held: len bytes in encoding id (neither UTF-8 nor ISO 8859-1)
// appended to out as code points through the system's converters (iconv, or the Windows
// code pages); invalid bytes become kReplacementChar.
void charsetDecodeSystem(int id, const char* text, size_t len, std::vector<uint32_t>& out);
