// The one assertion of the fuzz targets: a broken property ends the run, so libFuzzer keeps the input.
#pragma once

#include <cstdlib>

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}
