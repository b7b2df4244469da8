// The table from WMO weather codes to the relay's picture files.
#include "relay/core/weather_pictures.h"

#include <algorithm>
#include <array>

namespace relay {

const char kPictureFolder[] = "pictos/";

namespace {

struct Kind {
    const char* name;
    bool hasNight; // only kinds where the sky shows get a night picture
};

constexpr Kind kClear{"clair", true};
constexpr Kind kFewClouds{"peu-nuageux", true};
constexpr Kind kCloudy{"nuageux", true};
constexpr Kind kOvercast{"couvert", false};
constexpr Kind kFog{"brouillard", false};
constexpr Kind kDrizzle{"bruine", false};
constexpr Kind kFreezingRain{"pluie-verglacante", false};
constexpr Kind kRain{"pluie", false};
constexpr Kind kSnow{"neige", false};
constexpr Kind kShowers{"averses", true};
constexpr Kind kSnowShowers{"averses-neige", true};
constexpr Kind kStorm{"orage", false};
constexpr Kind kUnknown{"inconnu", false};

constexpr std::array<Kind, 13> kKinds = {kClear, kFewClouds, kCloudy, kOvercast, kFog,   kDrizzle, kFreezingRain,
                                         kRain,  kSnow,      kShowers, kSnowShowers, kStorm, kUnknown};

const Kind& kindOf(std::optional<int> code)
{
    if (!code)
        return kUnknown;
    switch (*code) {
    case 0: return kClear;
    case 1: return kFewClouds;
    case 2: return kCloudy;
    case 3: return kOvercast;
    case 45: case 48: return kFog;
    case 51: case 53: case 55: return kDrizzle;
    case 56: case 57: case 66: case 67: return kFreezingRain;
    case 61: case 63: case 65: return kRain;
    case 71: case 73: case 75: case 77: return kSnow;
    case 80: case 81: case 82: return kShowers;
    case 85: case 86: return kSnowShowers;
    case 95: case 96: case 99: return kStorm;
    default: return kUnknown;
    }
}

} // namespace

int severityOf(std::optional<int> weatherCode)
{
    const Kind& kind = kindOf(weatherCode);
    if (&kind == &kUnknown)
        return -1;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (kKinds[i].name == kind.name)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

std::string fileName(const Kind& kind, PictureSize size, bool night)
{
    std::string name = size == PictureSize::Day ? "j-" : "p-";
    name += kind.name;
    if (night && size == PictureSize::Slot && kind.hasNight)
        name += "-nuit";
    return name + ".gif";
}

} // namespace

std::string pictureFile(std::optional<int> weatherCode, PictureSize size, bool night)
{
    return fileName(kindOf(weatherCode), size, night);
}

const std::vector<std::string>& allPictureFiles()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const Kind& kind : kKinds) {
            all.push_back(fileName(kind, PictureSize::Day, false));
            all.push_back(fileName(kind, PictureSize::Slot, false));
            if (kind.hasNight)
                all.push_back(fileName(kind, PictureSize::Slot, true));
        }
        std::sort(all.begin(), all.end());
        return all;
    }();
    return names;
}

bool isPictureFile(std::string_view name)
{
    const std::vector<std::string>& all = allPictureFiles();
    return std::binary_search(all.begin(), all.end(), name,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

} // namespace relay
