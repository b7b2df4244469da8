// Checks the department files shipped in data/Datas against what the settings dialog expects of them.
#include "common/core/text_codec.h"
#include "common/core/text_lines.h"
#include "viewer/core/town_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path dataFolder = fs::path(CIRRANE_SOURCE_DIR) / "data" / "Datas";

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DepartmentFile {
    fs::path path;
    std::string entry; // the name less ".cod", as the department list shows it
    int32_t number = 0;
};

std::vector<DepartmentFile> departmentFiles()
{
    std::vector<DepartmentFile> files;
    for (const fs::directory_entry& item : fs::directory_iterator(dataFolder)) {
        const std::string name = item.path().filename().string();
        const std::string entry = name.size() >= 4 ? name.substr(0, name.size() - 4) : name;
        files.push_back({item.path(), entry, departmentNumberOfEntry(entry)});
    }
    std::sort(files.begin(), files.end(),
              [](const DepartmentFile& a, const DepartmentFile& b) { return a.path < b.path; });
    return files;
}

// First letter of a name with accents and case dropped, enough to see the alphabetical order.
wchar_t foldedInitial(const std::wstring& name)
{
    static const std::wstring accented = L"\u00C0\u00C2\u00C4\u00C7\u00C8\u00C9\u00CA\u00CB\u00CE\u00CF"
                                         L"\u00D4\u00D6\u00D9\u00DB\u00DC\u0152\u0178";
    static const std::wstring plain = L"AAACEEEEIIOOUUUOY";
    wchar_t c = name.empty() ? L'\0' : name[0];
    const std::size_t at = accented.find(c);
    if (at != std::wstring::npos)
        c = plain[at];
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

TEST(TownData, FileNamesAreTwoDigitsASpaceAndAPlainName)
{
    const std::regex shape(R"(\d\d [A-Za-z0-9' -]+\.cod)");
    std::map<int32_t, std::string> byNumber;
    for (const DepartmentFile& file : departmentFiles()) {
        const std::string name = file.path.filename().string();
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_regular_file(file.path));
        EXPECT_TRUE(std::regex_match(name, shape));
        // SelectDepartment takes the first file its pattern finds: one file per number.
        const auto [it, added] = byNumber.emplace(file.number, name);
        EXPECT_TRUE(added) << "same number as " << it->second;
    }

    std::set<int32_t> expected;
    for (int32_t n = 1; n <= 95; ++n)
        expected.insert(n); // 20 stands for both Corsican departments
    expected.insert(97);
    std::set<int32_t> found;
    for (const auto& [number, name] : byNumber)
        found.insert(number);
    EXPECT_EQ(found, expected);
}

TEST(TownData, EveryLineIsAWellFormedTownOfItsFile)
{
    std::map<int32_t, std::string> seen; // code → file, across all files
    for (const DepartmentFile& file : departmentFiles()) {
        const std::string fileName = file.path.filename().string();
        SCOPED_TRACE(fileName);
        const std::string bytes = readBytes(file.path);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r') {
                ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at byte " << i;
            }
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "lone LF at byte " << i;
            }
        }

        wchar_t previousInitial = L'\0';
        for (const std::string& line : splitLines(bytes)) {
            SCOPED_TRACE(line);
            const TownEntry town = parseTownLine(line);
            char written[16];
            std::snprintf(written, sizeof written, "%05d;", static_cast<int>(town.code));
            EXPECT_EQ(line.substr(0, 6), written); // five digits, then the separator
            EXPECT_EQ(departmentOfTown(town.code), file.number);
            const auto [it, added] = seen.emplace(town.code, fileName);
            EXPECT_TRUE(added) << "code also in " << it->second;

            const std::wstring name = decodeCp1252(town.name);
            ASSERT_FALSE(name.empty());
            EXPECT_NE(name.front(), L' ');
            EXPECT_NE(name.back(), L' ');
            for (const wchar_t c : name)
                EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F)) << "control character " << int(c);

            const wchar_t initial = foldedInitial(name);
            EXPECT_LE(previousInitial, initial) << "out of alphabetical order";
            previousInitial = initial;
            if (HasFailure())
                return; // the first faulty line tells enough; a wholesale fault would flood the log
        }
    }
}

// Two entries of one list under one name look the same in the dialog and in the saved setting.
TEST(TownData, NoNameIsListedTwiceInAFile)
{
    for (const DepartmentFile& file : departmentFiles()) {
        std::map<std::string, int32_t> codeOfName;
        for (const std::string& line : splitLines(readBytes(file.path))) {
            const TownEntry town = parseTownLine(line);
            const auto [it, added] = codeOfName.emplace(town.name, town.code);
            EXPECT_TRUE(added) << file.path.filename() << ": " << town.name << " for " << it->second
                               << " and " << town.code;
        }
    }
}

TEST(TownData, KnownTownsAreWhereTheSettingsDialogLooks)
{
    // The default town, a code below 10000, a Corsican and an overseas one, and accents in the bytes.
    const std::map<int32_t, std::string> expected = {
        {74093, "Cran-Gevrier"},
        {74002, "Alby-sur-Ch\xE9ran"},
        {1004, "Amb\xE9rieu-en-Bugey"},
        {20004, "Ajaccio"},
        {97411, "Saint-Denis"},
        {75056, "Paris"},
        {69381, "Lyon 1er Arrondissement"},
        // Names a file holds twice, told apart by territory overseas and by kind elsewhere.
        {97416, "Saint-Pierre (La R\xE9union)"},
        {97502, "Saint-Pierre (Saint-Pierre-et-Miquelon)"},
        {68006, "Bernwiller (commune)"},
        {68031, "Bernwiller (commune d\xE9" "l\xE9" "gu\xE9" "e)"},
    };
    std::map<int32_t, std::string> found;
    for (const DepartmentFile& file : departmentFiles()) {
        if (file.number != 1 && file.number != 20 && file.number != 68 && file.number != 69 &&
            file.number != 74 && file.number != 75 && file.number != 97)
            continue;
        EXPECT_EQ(file.path.filename().string().substr(0, 2), departmentPattern(file.number).substr(0, 2));
        for (const std::string& line : splitLines(readBytes(file.path))) {
            const TownEntry town = parseTownLine(line);
            if (expected.count(town.code))
                found[town.code] = town.name;
        }
    }
    EXPECT_EQ(found, expected);
}

} // namespace
