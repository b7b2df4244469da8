// The settings file at start and exit: an unreadable one is left alone, a failed save is told.
#include "forecast_fixtures.h"
#include "tests/support/scratch_files.h"
#include "viewer/my_app.h"
#include "viewer/settings.h"

#include <wx/testing.h>

#include <algorithm>
#include <iterator>

using namespace fixtures;

using testsupport::entriesOf;
using testsupport::readBytes;

TEST(SettingsAtStartAndExit, OnlyAFileThatCouldBeReadIsWrittenBack)
{
    SettingsRecord defaults;
    defaults.WindPosX = 7;  // what the run changed: it must reach a file that was read
    const std::string written = formatSettingsText(defaults);
    const std::string ours = "TownCode=1004\r\nSkinName=Nuit\r\n";
    const struct {
        const char* what;
        bool asFolder;  // fails for root too, unlike permission bits
        const char* content;
        std::string afterExit;  // of the file, or of the file inside the folder
        bool notice;
    } cases[] = {
        {"folder in the file's place", true, "mine", "mine", true},
        {"missing file", false, nullptr, written, false},
        {"readable file", false, ours.c_str(), [&] {
             SettingsRecord r = defaults;
             applySettingsText(ours, r);
             return formatSettingsText(r);
         }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder;
        const std::string path = SettingsFilePath(Settings);
        const std::string inner = c.asFolder ? path + "/keep" : path;
        if (c.asFolder)
            fs::create_directory(path);
        if (c.content)
            std::ofstream(inner, std::ios::binary) << c.content;

        testing::internal::CaptureStderr();
        wxGetApp().ReadSettingsFile();
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.notice) {
            EXPECT_EQ(said, "cirrane: cannot read " + path + ": Is a directory; using the default settings\n");
            EXPECT_EQ(formatSettingsText(Settings), formatSettingsText(SettingsRecord{}));
        } else {
            EXPECT_EQ(said, "");
        }

        Settings.WindPosX = 7;
        wxGetApp().WriteSettingsFile();
        EXPECT_EQ(readBytes(inner), c.afterExit);
        EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"Cirrane.ini", "Skins"}));
    }
    // Leaves the application ready to save again, as a readable file does.
    ProgramFolder folder;
    wxGetApp().ReadSettingsFile();
}

TEST(SettingsAtStartAndExit, AFailedSaveIsToldAndLeavesNothingBehind)
{
    // Both fail for root too: a folder cannot be renamed over, and nothing can be created
    // under a plain file.
    ProgramFolder folder;
    fs::create_directory(folder.path() + "/Cirrane.ini");
    std::ofstream(folder.path() + "/plain") << "x";
    for (const std::string& programFolder : {folder.path() + "/", folder.path() + "/plain/"}) {
        SCOPED_TRACE(programFolder);
        SettingsRecord record;
        record.ProgramFolder = programFolder;
        const std::string text = "Impossible d'\xC3\xA9" "crire le fichier \"" + programFolder + "Cirrane.ini\".";
        bool saved = true;
        testing::internal::CaptureStderr();
        wxTEST_DIALOG(saved = SaveSettings(record), ExpectBox(text.c_str(), "Erreur", wxICON_ERROR));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(saved);
        EXPECT_EQ(said.rfind("cirrane: cannot ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    EXPECT_TRUE(fs::is_empty(folder.path() + "/Cirrane.ini"));
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"Cirrane.ini", "Skins", "plain"}));
}

TEST(SettingsAtStartAndExit, InstalledKeepsTheFileInTheUsersFolderAndStartsOnTheLocalRelay)
{
    struct Installed {
        Installed() { wxGetApp().installed = true; }
        ~Installed() { wxGetApp().installed = false; }
    } installed;
    ProgramFolder folder;
    const std::string config = folder.path() + "/home/.config/cirrane/";
    Settings.SettingsFolder = config;

    // First start: no file yet, so the local relay; written at exit in a new private folder.
    wxGetApp().ReadSettingsFile();
    EXPECT_TRUE(Settings.HasServiceUrl);
    EXPECT_EQ(Settings.ServiceUrl, "http://127.0.0.1:8611/");
    wxGetApp().WriteSettingsFile();
    EXPECT_EQ(readBytes(config + "Cirrane.ini"), formatSettingsText(Settings));
    EXPECT_NE(readBytes(config + "Cirrane.ini").find("ServiceUrl=http://127.0.0.1:8611/\r\n"), std::string::npos);
    EXPECT_EQ(fs::status(config).permissions() & fs::perms::group_all, fs::perms::none);
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"Skins", "home"}));

    // A file the user already has keeps its own choice, even without the key.
    std::ofstream(config + "Cirrane.ini", std::ios::binary) << "TownCode=1004\r\n";
    Settings = SettingsRecord{};
    Settings.ProgramFolder = folder.path() + "/";
    Settings.SettingsFolder = config;
    wxGetApp().ReadSettingsFile();
    EXPECT_FALSE(Settings.HasServiceUrl);
    EXPECT_EQ(Settings.TownCode, 1004);
}

TEST(SettingsAtStartAndExit, PortableFirstStartAddsNoServiceAddress)
{
    ProgramFolder folder;
    wxGetApp().ReadSettingsFile();
    EXPECT_FALSE(Settings.HasServiceUrl);
}

TEST(SettingsAtStartAndExit, ALinkedSettingsFileStaysLinkedAndADanglingOneIsTold)
{
    ProgramFolder folder;
    const std::string path = SettingsFilePath(Settings);
    fs::create_directory(folder.path() + "/dotfiles");
    const std::string kept = folder.path() + "/dotfiles/Cirrane.ini";
    std::ofstream(kept, std::ios::binary) << "TownCode=1004\r\n";
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("dotfiles/Cirrane.ini", path);

    wxGetApp().ReadSettingsFile();
    EXPECT_EQ(Settings.TownCode, 1004);
    Settings.WindPosX = 7;
    wxGetApp().WriteSettingsFile();
    EXPECT_EQ(fs::read_symlink(path), "dotfiles/Cirrane.ini");
    EXPECT_EQ(readBytes(kept), formatSettingsText(Settings));
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The file the link named has gone: the link is not replaced by a file of its own.
    fs::remove(kept);
    const std::string text = "Impossible d'\xC3\xA9" "crire le fichier \"" + path + "\".";
    bool saved = true;
    testing::internal::CaptureStderr();
    wxTEST_DIALOG(saved = SaveSettings(Settings), ExpectBox(text.c_str(), "Erreur", wxICON_ERROR));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cirrane: cannot follow the link " + path + ": No such file or directory\n");
    EXPECT_FALSE(saved);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(fs::is_empty(folder.path() + "/dotfiles"));
}
