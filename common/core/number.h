// Reading decimal numbers out of user-edited text the way the C library's strtol does.
#pragma once

#include <cstdint>
#include <string_view>

// White space as the C locale's isspace sees it, whatever the process's locale.
constexpr bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips leading white space, takes an optional sign and the longest run of decimal digits,
// ignores the rest; no digit gives 0 and values beyond int32 clamp to the nearest limit.
int32_t parseInt32(std::string_view text);
