// Reading the lines of the department files and the numbers that tie town codes to those files.
#include "viewer/core/town_line.h"

#include <cstdio>
#include <string_view>

#include "common/core/number.h"

namespace {
constexpr std::size_t codeLength = 5;
constexpr std::size_t nameStart = 6;
constexpr std::size_t entryNumberLength = 2;
} // namespace

TownEntry parseTownLine(const std::string& line)
{
    TownEntry entry;
    entry.code = parseInt32(std::string_view(line).substr(0, codeLength));
    entry.name = line.size() >= nameStart ? line.substr(nameStart) : line;
    return entry;
}

int32_t departmentOfTown(int32_t code)
{
    return code / 1000;
}

std::string departmentPattern(int32_t number)
{
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "%02i*.cod", static_cast<int>(number));
    return pattern;
}

int32_t departmentNumberOfEntry(const std::string& entry)
{
    return parseInt32(std::string_view(entry).substr(0, entryNumberLength));
}
