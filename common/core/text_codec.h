// The one conversion between the programs' 8-bit Windows-1252 text and wide characters.
#pragma once

#include <string>
#include <string_view>

// Every byte maps to one character and back: the five bytes windows-1252 leaves
// undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 controls of the same value, so
// nothing read from a file is ever lost on its way to the screen and back.
std::wstring decodeCp1252(std::string_view bytes);

// The same text as UTF-8, for what leaves the programs as such (a log line).
std::string utf8FromCp1252(std::string_view bytes);

// Characters outside windows-1252 become '?'.
std::string encodeCp1252(std::wstring_view text);
