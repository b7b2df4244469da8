// Where the viewer and the creator find what ships with them and where they keep the user's own files.
#pragma once

#include <optional>
#include <string>

// Every folder ends with '/'.
struct ProgramPlaces {
    bool installed = false;
    std::string dataFolder;      // the template, Skins/ and Datas/ that ship with the program
    std::string settingsFolder;  // where Cirrane.ini lives; empty when no home folder is known
    std::string userSkinFolder;  // the user's own skins; empty when portable or without a home
};

// What the program can see of its surroundings, gathered by the caller.
struct PlaceFacts {
    std::string programFolder;          // the running executable's folder, ending with '/'
    bool programFolderHoldsData = false; // Skins/ or Datas/ lies beside the executable
    bool sharedDataExists = false;      // programFolder + "../share/cirrane/" is a folder
    std::optional<std::string> xdgConfigHome;
    std::optional<std::string> xdgDataHome;
    std::optional<std::string> home;
};

// Portable when the executable's own folder holds the data, or when nothing is installed
// next to it: everything then stays beside the executable. Installed otherwise: the data
// come from ../share/cirrane/ (so the prefix may move), the user's files from the XDG base
// folders, whose values count only when they are absolute paths.
ProgramPlaces chooseProgramPlaces(const PlaceFacts& facts);

// "../share/cirrane/" relative to a folder that ends with '/', written without the "..":
// "/usr/bin/" gives "/usr/share/cirrane/".
std::string sharedDataFolder(const std::string& programFolder);

// Where the creator finds what ships with the viewer (its template, its skins): the shared
// data folder when installed; staged, the viewer's own folder "Cirrane/" beside the
// creator's; empty when the creator's folder has no parent.
std::string viewerDataFolder(const ProgramPlaces& creatorPlaces, const std::string& creatorFolder);
