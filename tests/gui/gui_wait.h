// Waiting for the toolkit in GUI tests: poll with yields, never sleep a fixed time.
#pragma once

#include <wx/app.h>
#include <wx/utils.h>

#include <chrono>
#include <functional>

namespace guitest {

// Lets the event loop run until `done` holds or the time is up.
inline bool yieldUntil(const std::function<bool()>& done, int milliseconds = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        wxYield();
        wxMilliSleep(5);
    }
    return true;
}

}  // namespace guitest
