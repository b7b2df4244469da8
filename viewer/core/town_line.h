// Reading the lines of the department files and the numbers that tie town codes to those files.
#pragma once

#include <cstdint>
#include <string>

struct TownEntry {
    int32_t code = 0;
    std::string name; // Windows-1252 bytes, as they stand in the file
};

// Characters 1 to 5 give the code (strtol-style, so "7a093" is 7 and no digit is 0), the 6th
// is a separator of any kind, the rest is the name. A line shorter than six characters is its
// own name; no line is ever rejected.
TownEntry parseTownLine(const std::string& line);

// The department of a town code: its thousands, fraction dropped (74093 → 74, 1004 → 1).
int32_t departmentOfTown(int32_t code);

// The file-name pattern of department `number`: "%02i*.cod" (1 → "01*.cod").
std::string departmentPattern(int32_t number);

// The number of a department-list entry: its first two characters read strtol-style, 0 without
// a leading digit.
int32_t departmentNumberOfEntry(const std::string& entry);
