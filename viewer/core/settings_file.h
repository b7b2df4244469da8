// The viewer's settings record and the text of its "Cirrane.ini" file, as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SettingsRecord {
    // What ships with the program: the executable's own folder, or ../share/cirrane/ once
    // installed. Ends with the platform's path separator, as the two below.
    std::string ProgramFolder;
    // Where the settings file lives when it is not ProgramFolder (installed: the user's
    // configuration folder); not stored in the file.
    std::string SettingsFolder;
    // The user's own skins, listed with those of ProgramFolder; empty when portable.
    std::string UserSkinFolder;
    int32_t TownCode = 74093;
    std::string TownName;  // Windows-1252 bytes, as read from the town files
    int32_t WindPosX = -5000;  // -5000: no saved position
    int32_t WindPosY = -5000;
    std::string SkinName = "Default";
    // Optional address of a compatible forecast service; only kept when the file had
    // the key, so a default file keeps its eight lines.
    bool HasServiceUrl = false;
    std::string ServiceUrl;
};

constexpr int32_t kNoSavedPosition = -5000;

// The relay the package starts for each user session; an installed viewer's first settings
// file points at it.
constexpr const char kLocalRelayUrl[] = "http://127.0.0.1:8611/";

// A settings file is a few hundred bytes; anything over this was not written by the viewer.
constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

// Applies the lines of a settings file to `record`; unknown keys, comments and
// malformed lines are skipped, and the last line of a key wins.
void applySettingsText(const std::string& fileBytes, SettingsRecord& record);

// The complete file, CR LF line ends.
std::string formatSettingsText(const SettingsRecord& record);

// The one line the viewer prints when it leaves an unreadable settings file alone.
std::string unreadableSettingsNotice(const std::string& path, const std::string& reason);
