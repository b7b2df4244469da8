// Weather codes (WMO) to the relay's own pictures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

enum class PictureSize { Day, Slot }; // "j-" 56 px for the day, "p-" 48 px for the slots

// The picture's file name ("p-averses-nuit.gif"); an absent or unknown code gives the neutral
// picture, and night forms exist only where the sky shows (the day form is used otherwise).
std::string pictureFile(std::optional<int> weatherCode, PictureSize size, bool night);

// How severe a code's weather is, in the table's order from clear sky to thunderstorm; -1 for an
// absent or unknown code, which never outweighs a known one.
int severityOf(std::optional<int> weatherCode);

// Where pages point at a picture, relative to the service's base address ("pictos/").
extern const char kPictureFolder[];

// Every name pictureFile can give, sorted, each once: the set of pictures the service must have.
const std::vector<std::string>& allPictureFiles();

// Whether name is exactly one of allPictureFiles() (no folder, no suffix), so that a requested
// name is checked against the table before anything is looked up by it.
bool isPictureFile(std::string_view name);

} // namespace relay
