// Portable or installed, and where each finds the shipped data, the settings and the user's skins.
#include "common/core/program_places.h"
#include "common/io/file_bytes.h"
#include "common/io/program_location.h"
#include "tests/support/scratch_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using testsupport::ScratchFolder;
using testsupport::writeBytes;

TEST(ProgramPlaces, PortableOrInstalledWithTheXdgFolders)
{
    const std::optional<std::string> unset;
    struct Case {
        const char* what;
        PlaceFacts facts;
        ProgramPlaces expected;
    };
    const Case cases[] = {
        {"staged folder: everything beside the executable",
         {"/home/u/build/Cirrane/", true, false, unset, unset, "/home/u"},
         {false, "/home/u/build/Cirrane/", "/home/u/build/Cirrane/", ""}},
        {"a copy of the staged folder beside an installed prefix stays portable",
         {"/usr/local/bin/", true, true, unset, unset, "/home/u"},
         {false, "/usr/local/bin/", "/usr/local/bin/", ""}},
        {"a lone executable with nothing installed stays portable",
         {"/tmp/x/", false, false, unset, unset, "/home/u"},
         {false, "/tmp/x/", "/tmp/x/", ""}},
        {"installed, defaults under the home folder",
         {"/usr/bin/", false, true, unset, unset, "/home/u"},
         {true, "/usr/share/cirrane/", "/home/u/.config/cirrane/", "/home/u/.local/share/cirrane/Skins/"}},
        {"installed, XDG folders win, with or without their final slash",
         {"/opt/c/bin/", false, true, "/cfg", "/data/", "/home/u/"},
         {true, "/opt/c/share/cirrane/", "/cfg/cirrane/", "/data/cirrane/Skins/"}},
        {"relative or empty XDG values do not count",
         {"/usr/bin/", false, true, "cfg", "", "/home/u"},
         {true, "/usr/share/cirrane/", "/home/u/.config/cirrane/", "/home/u/.local/share/cirrane/Skins/"}},
        {"no home anywhere: no user folders",
         {"/usr/bin/", false, true, unset, unset, "relative"},
         {true, "/usr/share/cirrane/", "", ""}},
    };
    for (const Case& c : cases) {
        const ProgramPlaces places = chooseProgramPlaces(c.facts);
        EXPECT_EQ(places.installed, c.expected.installed) << c.what;
        EXPECT_EQ(places.dataFolder, c.expected.dataFolder) << c.what;
        EXPECT_EQ(places.settingsFolder, c.expected.settingsFolder) << c.what;
        EXPECT_EQ(places.userSkinFolder, c.expected.userSkinFolder) << c.what;
    }
    EXPECT_EQ(sharedDataFolder("/"), "/share/cirrane/");
    EXPECT_EQ(sharedDataFolder("/usr/games//"), "/usr/share/cirrane/");
}

TEST(ProgramPlaces, FoundOnDiskFromThePrefixLayout)
{
    ScratchFolder root;
    fs::create_directories(root / "prefix/bin");
    fs::create_directories(root / "prefix/share/cirrane");
    fs::create_directories(root / "portable/Datas");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    const ProgramPlaces installed = findProgramPlaces(root / "prefix/bin/");
    EXPECT_TRUE(installed.installed);
    EXPECT_EQ(installed.dataFolder, root / "prefix/share/cirrane/");
    EXPECT_EQ(installed.settingsFolder, root / "config/cirrane/");
    EXPECT_EQ(installed.userSkinFolder, root / "data/cirrane/Skins/");

    const ProgramPlaces portable = findProgramPlaces(root / "portable/");
    EXPECT_FALSE(portable.installed);
    EXPECT_EQ(portable.settingsFolder, root / "portable/");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");

    // The test binary itself lives in a build folder, never beside a share/cirrane.
    EXPECT_FALSE(executableFolder().empty());
    EXPECT_EQ(executableFolder().back(), '/');
}

TEST(MakeFolders, CreatesEveryMissingParentAndRefusesAFileInTheWay)
{
    ScratchFolder root;
    const std::string deep = root / "a/b/c/";
    ASSERT_TRUE(makeFolders(deep, 0700));
    EXPECT_TRUE(fs::is_directory(deep));
    struct stat info {};
    ASSERT_EQ(stat((root / "a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << "created folders are private";
    EXPECT_TRUE(makeFolders(deep, 0700)) << "an existing folder is fine";

    writeBytes(root / "file", "x");
    std::string reason;
    EXPECT_FALSE(makeFolders(root / "file/sub", 0700, &reason));
    EXPECT_NE(reason.find("file"), std::string::npos) << reason;
    EXPECT_FALSE(makeFolders(root / "file", 0700, &reason));
}

// The creator finds the viewer's template and skins: beside it when staged, in the shared
// data folder when installed.
TEST(ProgramPlaces, TheViewerDataSeenFromTheCreator)
{
    ProgramPlaces installed;
    installed.installed = true;
    installed.dataFolder = "/usr/share/cirrane/";
    const ProgramPlaces staged;
    struct Case {
        const ProgramPlaces& places;
        std::string creatorFolder, expected;
    } cases[] = {
        {staged, "/home/a/build/Vestora/", "/home/a/build/Cirrane/"},
        {staged, "/Vestora/", "/Cirrane/"},
        {staged, "/", ""},
        {staged, "", ""},
        {staged, "Vestora/", ""},
        {installed, "/usr/bin/", "/usr/share/cirrane/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(viewerDataFolder(c.places, c.creatorFolder), c.expected) << c.creatorFolder;
}
