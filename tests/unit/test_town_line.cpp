// Reading department-file lines and the department arithmetic around town codes.
#include "viewer/core/town_line.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* what;
    std::string line;
    int32_t code;
    std::string name;
};

TEST(TownLine, ParsesCodeSeparatorAndName)
{
    const LineCase cases[] = {
        {"leading zero", "01004;Name", 1004, "Name"},
        {"any separator", "74093 Cran-Gevrier", 74093, "Cran-Gevrier"},
        {"separator may be a digit", "7409312", 74093, "2"},
        {"separator may be a letter", "12345xRest of line", 12345, "Rest of line"},
        {"five characters: whole line is the name", "12345", 12345, "12345"},
        {"empty line", "", 0, ""},
        {"digits stop at a letter", "7a093 X", 7, "X"},
        {"no digit", "abcde;Nom", 0, "Nom"},
        {"short line", "12", 12, "12"},
        {"four characters", "1234", 1234, "1234"},
        {"exactly six characters", "12345;", 12345, ""},
        {"leading blanks skipped", "  123;Nom", 123, "Nom"},
        {"sign taken", "-0012;Nom", -12, "Nom"},
        {"only five characters read", "123456789", 12345, "789"},
        {"name keeps its spaces", "75056;Paris ", 75056, "Paris "},
        {"Windows-1252 bytes kept", "74002;Alby-sur-Ch\xE9ran", 74002, "Alby-sur-Ch\xE9ran"},
        {"control and high bytes kept", std::string("01001;A\0\x9D\xFF", 10), 1001,
         std::string("A\0\x9D\xFF", 4)},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TownEntry entry = parseTownLine(c.line);
        EXPECT_EQ(entry.code, c.code);
        EXPECT_EQ(entry.name, c.name);
    }
}

TEST(TownLine, DepartmentOfTownIsItsThousands)
{
    EXPECT_EQ(departmentOfTown(74093), 74);
    EXPECT_EQ(departmentOfTown(1004), 1);
    EXPECT_EQ(departmentOfTown(999), 0);
    EXPECT_EQ(departmentOfTown(97411), 97);
    EXPECT_EQ(departmentOfTown(-1500), -1); // truncated toward zero, as integer division does
}

TEST(TownLine, DepartmentPatternIsTwoDigitsAtLeast)
{
    EXPECT_EQ(departmentPattern(1), "01*.cod");
    EXPECT_EQ(departmentPattern(74), "74*.cod");
    EXPECT_EQ(departmentPattern(0), "00*.cod");
    EXPECT_EQ(departmentPattern(974), "974*.cod");
    EXPECT_EQ(departmentPattern(-1), "-1*.cod");
}

TEST(TownLine, DepartmentNumberComesFromTheFirstTwoCharacters)
{
    const std::pair<std::string, int32_t> cases[] = {
        {"74 Haute-Savoie", 74}, {"01 Ain", 1},  {"7a", 7}, {"974 La R\xE9union", 97},
        {"Corse", 0},            {"", 0},        {"5", 5},  {" 7 Ardeche", 7},
        {"-3 Nowhere", -3},      {".cod", 0},
    };
    for (const auto& [entry, number] : cases) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(departmentNumberOfEntry(entry), number);
    }
}

} // namespace
