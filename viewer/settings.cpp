// Loading and saving "Cirrane.ini" byte for byte.
#include "viewer/settings.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/string.h>

SettingsRecord Settings;

namespace {
wxString toPath(const std::string& utf8)
{
    return wxString::FromUTF8(utf8.c_str());
}
}  // namespace

std::string SettingsFilePath(const SettingsRecord& record)
{
    return record.ProgramFolder + "Cirrane.ini";
}

void LoadSettings(SettingsRecord& record)
{
    const wxString path = toPath(SettingsFilePath(record));
    if (!wxFileExists(path))
        return;
    wxFFile file(path, "rb");
    if (!file.IsOpened())
        return;
    const wxFileOffset length = file.Length();
    // A settings file is a few hundred bytes; anything huge is not ours to parse.
    if (length <= 0 || length > (1 << 20))
        return;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (file.Read(bytes.data(), bytes.size()) != bytes.size())
        return;
    applySettingsText(bytes, record);
}

void SaveSettings(const SettingsRecord& record)
{
    const wxString path = toPath(SettingsFilePath(record));
    const wxString temp = path + ".tmp";
    const std::string text = formatSettingsText(record);
    {
        wxFFile file(temp, "wb");
        if (!file.IsOpened())
            return;
        const bool written = file.Write(text.data(), text.size()) == text.size();
        if (!file.Close() || !written) {
            wxRemoveFile(temp);
            return;
        }
    }
    if (!wxRenameFile(temp, path, true))
        wxRemoveFile(temp);
}
