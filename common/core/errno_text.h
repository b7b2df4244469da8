// The C library's words for an errno value, safe from any thread (std::strerror is not).
#pragma once

#include <string>
#include <system_error>

inline std::string errnoText(int code)
{
    return std::generic_category().message(code);
}
