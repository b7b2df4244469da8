// The viewer's one settings record and its file beside the program.
#pragma once

#include "viewer/core/settings_file.h"

extern SettingsRecord Settings;

// Path of "Cirrane.ini" for a record's program folder.
std::string SettingsFilePath(const SettingsRecord& record);

void LoadSettings(SettingsRecord& record);
// Writes a temporary file beside the settings file and renames it over the old one, so
// a failed write never loses the previous settings.
void SaveSettings(const SettingsRecord& record);
