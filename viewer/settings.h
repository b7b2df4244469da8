// The viewer's one settings record and its file, beside the program or in the user's configuration folder.
#pragma once

#include "common/io/file_bytes.h"
#include "viewer/core/settings_file.h"

extern SettingsRecord Settings;

// Path of "Cirrane.ini": in the record's settings folder, else in its program folder.
std::string SettingsFilePath(const SettingsRecord& record);

// Reads the record's settings file into it. A file that exists but cannot be read leaves
// the record as it was and is named once on standard error; the caller must then not
// save over it.
FileRead LoadSettings(SettingsRecord& record);
// Replaces the settings file atomically, so a failed write never loses the previous
// settings; a failure is told to the user in a message box, and gives false.
bool SaveSettings(const SettingsRecord& record);
