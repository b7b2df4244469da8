// Portable or installed, and the folders that follow from it.
#include "common/core/program_places.h"

namespace {

std::optional<std::string> absoluteFolder(const std::optional<std::string>& value)
{
    if (!value || value->empty() || value->front() != '/')
        return std::nullopt;
    std::string folder = *value;
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// The XDG variable's folder, else the one under the home folder, else nothing.
std::optional<std::string> baseFolder(const std::optional<std::string>& variable,
                                      const std::optional<std::string>& home, const char* underHome)
{
    if (const auto folder = absoluteFolder(variable))
        return folder;
    if (const auto homeFolder = absoluteFolder(home))
        return *homeFolder + underHome;
    return std::nullopt;
}

}  // namespace

std::string sharedDataFolder(const std::string& programFolder)
{
    // Drop the trailing separator, then the last name: what is left is the prefix.
    std::string folder = programFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos)
        return programFolder + "../share/cirrane/";
    return folder.substr(0, slash + 1) + "share/cirrane/";
}

ProgramPlaces chooseProgramPlaces(const PlaceFacts& facts)
{
    ProgramPlaces places;
    if (facts.programFolderHoldsData || !facts.sharedDataExists) {
        places.dataFolder = facts.programFolder;
        places.settingsFolder = facts.programFolder;
        return places;
    }
    places.installed = true;
    places.dataFolder = sharedDataFolder(facts.programFolder);
    if (const auto config = baseFolder(facts.xdgConfigHome, facts.home, ".config/"))
        places.settingsFolder = *config + "cirrane/";
    if (const auto data = baseFolder(facts.xdgDataHome, facts.home, ".local/share/"))
        places.userSkinFolder = *data + "cirrane/Skins/";
    return places;
}

std::string viewerDataFolder(const ProgramPlaces& creatorPlaces, const std::string& creatorFolder)
{
    if (creatorPlaces.installed)
        return creatorPlaces.dataFolder;
    if (creatorFolder.size() < 2)
        return std::string();
    const std::size_t parentEnd = creatorFolder.rfind('/', creatorFolder.size() - 2);
    if (parentEnd == std::string::npos)
        return std::string();
    return creatorFolder.substr(0, parentEnd + 1) + "Cirrane/";
}
