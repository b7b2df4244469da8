// Loading and saving "Cirrane.ini" byte for byte.
#include "viewer/settings.h"

#include <wx/msgdlg.h>
#include <wx/string.h>

#include <cstdio>

SettingsRecord Settings;

std::string SettingsFilePath(const SettingsRecord& record)
{
    const std::string& folder = record.SettingsFolder.empty() ? record.ProgramFolder : record.SettingsFolder;
    return folder + "Cirrane.ini";
}

FileRead LoadSettings(SettingsRecord& record)
{
    const std::string path = SettingsFilePath(record);
    std::string bytes;
    std::string reason;
    const FileRead state = readFileBytes(path, bytes, kMaxSettingsFileBytes, &reason);
    if (state == FileRead::Read)
        applySettingsText(bytes, record);
    else if (state == FileRead::Unreadable)
        std::fprintf(stderr, "%s\n", unreadableSettingsNotice(path, reason).c_str());
    return state;
}

bool SaveSettings(const SettingsRecord& record)
{
    const std::string path = SettingsFilePath(record);
    std::string reason;
    // The user's configuration folder may not exist yet; private, as the base folders are.
    const bool folderReady = record.SettingsFolder.empty() || makeFolders(record.SettingsFolder, 0700, &reason);
    if (folderReady && replaceLinkedFileBytes(path, formatSettingsText(record), true, &reason))
        return true;
    // The box names the file in the creator's words; the system's reason goes to
    // standard error for whoever looks into it.
    std::fprintf(stderr, "cirrane: %s\n", reason.c_str());
    wxMessageBox(wxString::Format(wxString::FromUTF8("Impossible d'écrire le fichier \"%s\"."),
                                  wxString::FromUTF8(path.c_str())),
                 wxString::FromUTF8("Erreur"), wxOK | wxICON_ERROR);
    return false;
}
