// Reading whole files and replacing them so that no reader ever sees half of one.
#include "common/io/file_bytes.h"
#include "tests/support/scratch_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

using testsupport::entriesOf;
using testsupport::readBytes;
using testsupport::writeBytes;
using TempFolder = testsupport::ScratchFolder;

TEST(FileBytes, ReadingTellsAMissingFileFromOneThatCannotBeRead)
{
    TempFolder folder;
    writeBytes(folder / "plain", "TownCode=1004\r\n");
    writeBytes(folder / "empty", "");
    writeBytes(folder / "huge", std::string((1 << 20) + 1, 'x'));
    fs::create_directory(folder / "folder");
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    writeBytes(folder / "locked", "TownCode=1004\r\n");
    chmod((folder / "locked").c_str(), 0);
    writeBytes(folder / "file", "x");

    struct Case {
        const char* name;
        FileRead state;
        std::string bytes;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"plain", FileRead::Read, "TownCode=1004\r\n", ""},
        {"empty", FileRead::Read, "", ""},
        {"absent", FileRead::Missing, "", ""},
        {"folder", FileRead::Unreadable, "", "Is a directory"},
        {"pipe", FileRead::Unreadable, "", "not a regular file"},
        {"huge", FileRead::Unreadable, "", "larger than 1048576 bytes"},
        {"file/Cirrane.ini", FileRead::Unreadable, "", "Not a directory"},
    };
    // Permission bits do not stop root.
    if (geteuid() != 0)
        cases.push_back({"locked", FileRead::Unreadable, "", "Permission denied"});
    for (const Case& c : cases) {
        std::string bytes = "stale";
        std::string reason = "stale";
        EXPECT_EQ(readFileBytes(folder / c.name, bytes, size_t{1} << 20, &reason), c.state) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

// Only the start of a file, for its header: a longer file is no error, the rest as for a whole read.
TEST(FileBytes, ReadingTheStartOfAFile)
{
    TempFolder folder;
    writeBytes(folder / "long", std::string(70000, 'a') + "tail");
    writeBytes(folder / "short", "GIF89a");
    fs::create_directory(folder / "folder");
    const struct {
        const char* name;
        FileRead state;
        std::string bytes;
    } cases[] = {
        {"long", FileRead::Read, std::string(65537, 'a')},  // past the first read's block
        {"short", FileRead::Read, "GIF89a"},
        {"absent", FileRead::Missing, ""},
        {"folder", FileRead::Unreadable, ""},
    };
    for (const auto& c : cases) {
        std::string bytes = "stale";
        EXPECT_EQ(readFileStart(folder / c.name, bytes, 65537), c.state) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

TEST(FileBytes, ReplacingWritesTheWholeFileAndLeavesNothingElse)
{
    TempFolder folder;
    const std::string path = folder / "Cirrane.ini";
    std::string reason;
    ASSERT_TRUE(replaceFileBytes(path, "first\r\n", true, &reason)) << reason;
    ASSERT_TRUE(replaceFileBytes(path, "second\r\n", true, &reason)) << reason;
    EXPECT_EQ(readBytes(path), "second\r\n");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"Cirrane.ini"});

    // The new file is made like any other file of the user's, not private to them.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(FileBytes, AFailedReplaceKeepsWhatWasThereAndCleansUp)
{
    // Both fail for root too: a folder cannot be renamed over, and nothing can be created
    // under a plain file.
    TempFolder folder;
    fs::create_directory(folder / "Cirrane.ini");
    writeBytes(folder / "Cirrane.ini/keep", "mine");
    writeBytes(folder / "file", "x");
    struct Case {
        std::string path;
        const char* reasonStart;
        const char* reasonEnd;
    } cases[] = {
        {folder / "Cirrane.ini", "cannot rename ", ": Is a directory"},
        {folder / "file/Cirrane.ini", "cannot create ", ": Not a directory"},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(replaceFileBytes(c.path, "new", true, &reason)) << c.path;
        EXPECT_EQ(reason.rfind(c.reasonStart + c.path + ".tmp.", 0), 0u) << reason;
        EXPECT_EQ(reason.substr(reason.size() - std::string(c.reasonEnd).size()), c.reasonEnd) << reason;
    }
    EXPECT_EQ(readBytes(folder / "Cirrane.ini/keep"), "mine");
    std::vector<std::string> left = entriesOf(folder.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Cirrane.ini", "file"}));
}

TEST(FileBytes, SavesRacingEachOtherNeverShowAMixedFile)
{
    // Two savers in one process share a process id: the hardest case for the temporary
    // names. A reader watches the file the whole time.
    TempFolder folder;
    const std::string path = folder / "Cirrane.ini";
    const std::string a(3000, 'a');
    const std::string b(5000, 'b');
    std::string reason;
    ASSERT_TRUE(replaceFileBytes(path, a, true, &reason));

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> oddReads{0};
    auto saver = [&](const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            std::string why;
            if (!replaceFileBytes(path, text, true, &why))
                ++failures;
        }
    };
    std::thread reader([&] {
        while (!done) {
            const std::string seen = readBytes(path);
            if (seen != a && seen != b)
                ++oddReads;
        }
    });
    std::thread first(saver, a);
    std::thread second(saver, b);
    first.join();
    second.join();
    done = true;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(oddReads, 0);
    const std::string last = readBytes(path);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"Cirrane.ini"});
}

TEST(FileBytes, ReplacingKeepsTheFilesModeAndTheUsersLinks)
{
    TempFolder folder;
    fs::create_directories(folder / "dotfiles/cirrane");
    fs::create_directory(folder / "config");
    // A relative link to a link, as a dotfiles manager makes them.
    writeBytes(folder / "dotfiles/cirrane/real.ini", "old\r\n");
    ASSERT_EQ(chmod((folder / "dotfiles/cirrane/real.ini").c_str(), 0600), 0);
    fs::create_symlink("cirrane/real.ini", folder / "dotfiles/Cirrane.ini");
    fs::create_symlink("../dotfiles/Cirrane.ini", folder / "config/Cirrane.ini");
    writeBytes(folder / "config/private.ini", "old\r\n");
    ASSERT_EQ(chmod((folder / "config/private.ini").c_str(), 0640), 0);

    std::string reason;
    ASSERT_TRUE(replaceLinkedFileBytes(folder / "config/Cirrane.ini", "new\r\n", true, &reason)) << reason;
    ASSERT_TRUE(replaceLinkedFileBytes(folder / "config/private.ini", "new\r\n", true, &reason)) << reason;

    EXPECT_EQ(fs::read_symlink(folder / "config/Cirrane.ini"), "../dotfiles/Cirrane.ini");
    EXPECT_EQ(fs::read_symlink(folder / "dotfiles/Cirrane.ini"), "cirrane/real.ini");
    EXPECT_EQ(readBytes(folder / "dotfiles/cirrane/real.ini"), "new\r\n");
    EXPECT_EQ(readBytes(folder / "config/private.ini"), "new\r\n");
    const struct {
        std::string path;
        mode_t mode;
    } kept[] = {{folder / "dotfiles/cirrane/real.ini", 0600}, {folder / "config/private.ini", 0640}};
    for (const auto& k : kept) {
        struct stat info {};
        ASSERT_EQ(lstat(k.path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << k.path;
        EXPECT_EQ(info.st_mode & 0777, k.mode) << k.path;
    }
    // The temporary file was made beside the target, and nothing is left of it anywhere.
    EXPECT_EQ(entriesOf(folder / "dotfiles/cirrane"), std::vector<std::string>{"real.ini"});
    EXPECT_EQ(entriesOf(folder / "config"), (std::vector<std::string>{"Cirrane.ini", "private.ini"}));
}

TEST(FileBytes, ALinkThatLeadsNowhereWritableFailsAndChangesNothing)
{
    TempFolder folder;
    fs::create_symlink("gone/Cirrane.ini", folder / "dangling.ini");
    // No one, root included, creates a file in /proc.
    fs::create_symlink("/proc/version", folder / "system.ini");
    struct Case {
        std::string path;
        std::string reasonStart;
    };
    std::vector<Case> cases = {
        {folder / "dangling.ini", "cannot follow the link " + folder / "dangling.ini" + ": No such file or directory"},
        {folder / "system.ini", "cannot create /proc/version.tmp."},
    };
    if (geteuid() != 0) {
        fs::create_directory(folder / "locked");
        writeBytes(folder / "locked/real.ini", "mine");
        fs::create_symlink("locked/real.ini", folder / "locked.ini");
        chmod((folder / "locked").c_str(), 0500);
        cases.push_back({folder / "locked.ini", "cannot create " + folder / "locked/real.ini.tmp."});
    }
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(replaceLinkedFileBytes(c.path, "new", true, &reason)) << c.path;
        EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << reason;
        EXPECT_TRUE(fs::is_symlink(c.path)) << c.path;
    }
    EXPECT_FALSE(fs::exists(folder / "gone"));
    if (geteuid() != 0) {
        chmod((folder / "locked").c_str(), 0700);
        EXPECT_EQ(readBytes(folder / "locked/real.ini"), "mine");
        EXPECT_EQ(entriesOf(folder / "locked"), std::vector<std::string>{"real.ini"});
    }
}

// Several files replaced as one: all of them, or none and nothing left beside them.
TEST(FileBytes, FilesReplacedTogetherAreAllNewOrAllOld)
{
    TempFolder folder;
    const std::string base = folder.path() + "/";
    writeBytes(base + "b.png", "old b");
    ASSERT_TRUE(replaceFilesTogether(base, {{"a.png", "new a"}, {"b.png", "new b"}}));
    EXPECT_EQ(readBytes(base + "a.png"), "new a");
    EXPECT_EQ(readBytes(base + "b.png"), "new b");

    // The last name is taken by a folder: the first file is not replaced either.
    fs::create_directory(base + "c.png");
    std::string reason;
    EXPECT_FALSE(replaceFilesTogether(base, {{"a.png", "newer a"}, {"c.png", "c"}}, &reason));
    EXPECT_NE(reason.find("c.png"), std::string::npos) << reason;
    EXPECT_EQ(readBytes(base + "a.png"), "new a");

    // The second file cannot be created (its name is too long for the file system) after
    // the first was written: the first stays old and no temporary is left.
    EXPECT_FALSE(replaceFilesTogether(base, {{"a.png", "newer a"}, {std::string(300, 'n'), "n"}}, &reason));
    EXPECT_EQ(readBytes(base + "a.png"), "new a");
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}
