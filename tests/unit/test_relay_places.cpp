// Reading the relay's place table: a small hand-made table, its broken variants, and the generated one.
#include "relay/core/place_table.h"
#include "tests/support/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

using testsupport::readBytes;

// Real places but for 74001, whose name tries a ';' and a Windows-1252 byte.
const char kTable[] = "01120;01120;01;01262;Cordieux\n"
                      "01262;01262;01;;Montluel\n"
                      "20004;2A004;2A;;Ajaccio\n"
                      "20033;2B033;2B;;Bastia\n"
                      "74001;74001;74;;Ch\xE9ne; le bourg\n"
                      "74010;74010;74;;Annecy\n"
                      "74093;74093;74;74010;Cran-Gevrier\n"
                      "75056;75056;75;;Paris\n"
                      "75101;75101;75;75056;Paris 1er Arrondissement\n"
                      "97101;97101;971;;Les Abymes\n";

std::string withCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

void expectFixture(const relay::PlaceTable& table)
{
    ASSERT_EQ(table.size(), 10u);
    const relay::Place* cran = table.find(74093);
    ASSERT_NE(cran, nullptr);
    EXPECT_EQ(cran->official, "74093");
    EXPECT_EQ(cran->department, "74");
    EXPECT_EQ(cran->name, "Cran-Gevrier");
    EXPECT_EQ(cran->parent, 74010);

    const relay::Place* ajaccio = table.find(20004);
    ASSERT_NE(ajaccio, nullptr);
    EXPECT_EQ(ajaccio->official, "2A004");
    EXPECT_EQ(ajaccio->department, "2A");
    EXPECT_EQ(ajaccio->parent, 0);
    ASSERT_NE(table.find(20033), nullptr);
    EXPECT_EQ(table.find(20033)->official, "2B033");

    ASSERT_NE(table.find(1120), nullptr);
    EXPECT_EQ(table.find(1120)->parent, 1262);
    ASSERT_NE(table.find(74001), nullptr);
    EXPECT_EQ(table.find(74001)->name, "Ch\xE9ne; le bourg");
    ASSERT_NE(table.find(97101), nullptr);
    EXPECT_EQ(table.find(97101)->department, "971");
    EXPECT_EQ(table.find(97101)->name, "Les Abymes");

    // First, last, between two codes, outside both ends.
    EXPECT_NE(table.find(1120), nullptr);
    EXPECT_NE(table.find(97101), nullptr);
    for (int32_t unknown : {0, 1119, 1121, 20000, 74092, 97102, 99999, -74093})
        EXPECT_EQ(table.find(unknown), nullptr) << unknown;
}

TEST(RelayPlaces, ReadsTheTableWhateverTheLineEnds)
{
    const std::string lf = kTable;
    const std::pair<const char*, std::string> variants[] = {
        {"LF", lf},
        {"CR LF", withCrLf(lf)},
        {"no final line end", lf.substr(0, lf.size() - 1)},
        {"CR LF but the last line unended", withCrLf(lf).substr(0, withCrLf(lf).size() - 2)},
    };
    for (const auto& [what, bytes] : variants) {
        SCOPED_TRACE(what);
        std::string why = "stale";
        const std::optional<relay::PlaceTable> table = relay::PlaceTable::parse(bytes, why);
        ASSERT_TRUE(table.has_value()) << why;
        EXPECT_EQ(why, "");
        expectFixture(*table);
    }
}

struct BadCase {
    const char* what;
    std::string bytes;
    const char* expected; // the start of the reason, which names the line
};

TEST(RelayPlaces, RefusesMalformedTables)
{
    const std::string good = "01262;01262;01;;Montluel\n";
    const BadCase cases[] = {
        {"nothing", "", "the table holds no place"},
        {"only a line end", "\n", "line 1: empty line"},
        {"empty line inside", good + "\n74010;74010;74;;Annecy\n", "line 2: empty line"},
        {"two line ends at the end", good + "\r\n", "line 2: empty line"},
        {"four fields", good + "74010;74010;74;Annecy\n", "line 2: fewer than five fields"},
        {"no separator", "Montluel\n", "line 1: fewer than five fields"},
        {"code of four digits", "1262;01262;01;;Montluel\n", "line 1: the code"},
        {"code of six digits", "012620;01262;01;;Montluel\n", "line 1: the code"},
        {"code with a sign", "+1262;01262;01;;Montluel\n", "line 1: the code"},
        {"code with a blank", " 1262;01262;01;;Montluel\n", "line 1: the code"},
        {"code 00000", "00000;00000;00;;Nowhere\n", "line 1: the code"},
        {"official of another code", "01262;01263;01;;Montluel\n", "line 1: the official code"},
        {"official left empty", "01262;;01;;Montluel\n", "line 1: the official code"},
        {"Corsica under its viewer code", "20004;20004;2A;;Ajaccio\n", "line 1: the official code"},
        {"Corsica under another number", "20004;2A005;2A;;Ajaccio\n", "line 1: the official code"},
        {"Corsica with a letter", "20004;2C004;2A;;Ajaccio\n", "line 1: the official code"},
        {"Corsica lower case", "20004;2a004;2A;;Ajaccio\n", "line 1: the official code"},
        {"Corsica with a non-digit", "20004;2A0x4;2A;;Ajaccio\n", "line 1: the official code"},
        {"department empty", "01262;01262;;;Montluel\n", "line 1: the department"},
        {"department of one digit", "01262;01262;1;;Montluel\n", "line 1: the department"},
        {"department 2C", "20004;2A004;2C;;Ajaccio\n", "line 1: the department"},
        {"department 98x", "97101;97101;988;;Les Abymes\n", "line 1: the department"},
        {"department of four characters", "97101;97101;9710;;Les Abymes\n", "line 1: the department"},
        {"parent of four digits", good + "01120;01120;01;1262;Cordieux\n", "line 2: the parent"},
        {"parent 00000", good + "01120;01120;01;00000;Cordieux\n", "line 2: the parent"},
        {"own parent", "01262;01262;01;01262;Montluel\n", "line 1: 01262 is its own parent"},
        {"parent unknown", good + "74093;74093;74;74010;Cran-Gevrier\n",
         "line 2: parent 74010 is not in the table"},
        {"parent that has a parent",
         "01120;01120;01;01262;Cordieux\n01262;01262;01;01300;Montluel\n01300;01300;01;;Other\n",
         "line 1: parent 01262 has a parent itself"},
        {"name empty", "01262;01262;01;;\n", "line 1: the name"},
        {"name with a tab", "01262;01262;01;;Mont\tluel\n", "line 1: the name"},
        {"name with a NUL", std::string("01262;01262;01;;Mont") + '\0' + "luel\n", "line 1: the name"},
        {"name with DEL", "01262;01262;01;;Montluel\x7F\n", "line 1: the name"},
        {"CR alone ends lines", "01120;01120;01;01262;Cordieux\r01262;01262;01;;Montluel\r", "line 1: the name"},
        {"CR CR LF", "01262;01262;01;;Montluel\r\r\n", "line 1: the name"},
        {"duplicate code", good + "01262;01262;01;;Montluel\n", "line 2: code 01262 repeats"},
        {"codes out of order", "74010;74010;74;;Annecy\n" + good, "line 2: code 01262 comes after"},
        {"fault far down, CR LF", withCrLf(good + "01300;01300;01;;A\n01400;01400;01;;B\n01500;01500;1;;C\n"),
         "line 4: the department"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(relay::PlaceTable::parse(c.bytes, why).has_value());
        EXPECT_EQ(why.rfind(c.expected, 0), 0u) << why;
    }
}

// The generated table must answer for every town the viewer can pick, under the name the viewer shows.
TEST(RelayPlaces, GeneratedTableCoversTheViewerTowns)
{
    const fs::path root(CIRRANE_SOURCE_DIR);
    std::string why;
    const std::optional<relay::PlaceTable> table =
        relay::PlaceTable::parse(readBytes(root / "data" / "relais" / "places.txt"), why);
    ASSERT_TRUE(table.has_value()) << why;

    size_t towns = 0;
    for (const fs::directory_entry& item : fs::directory_iterator(root / "data" / "Datas")) {
        if (item.path().extension() != ".cod")
            continue;
        const std::string bytes = readBytes(item.path());
        size_t pos = 0;
        while (pos < bytes.size()) {
            const size_t end = std::min(bytes.find("\r\n", pos), bytes.size());
            const std::string line = bytes.substr(pos, end - pos);
            pos = end + 2;
            ASSERT_GE(line.size(), 7u) << item.path() << ": " << line;
            ++towns;
            const relay::Place* place = table->find(std::stoi(line.substr(0, 5)));
            ASSERT_NE(place, nullptr) << item.path() << ": " << line;
            EXPECT_EQ(place->name, line.substr(6)) << item.path() << ": " << line;
        }
    }
    // Equal counts with every town found means the table has no place the viewer cannot ask for.
    EXPECT_EQ(towns, table->size());

    struct Known {
        int32_t code;
        const char* official;
        const char* department;
        int32_t parent;
        const char* parentName;
    };
    const Known known[] = {
        {74093, "74093", "74", 74010, "Annecy"},                       // commune déléguée, the default town
        {20004, "2A004", "2A", 0, nullptr},                            // Corse-du-Sud
        {20033, "2B033", "2B", 0, nullptr},                            // Haute-Corse
        {75101, "75101", "75", 75056, "Paris"},                        // municipal arrondissement
        {1120, "01120", "01", 1262, "Montluel"},                       // commune associée
        {2285, "02285", "59", 59545, "Saint-Souplet"},                 // associée to a commune of another department
        {97101, "97101", "971", 0, nullptr},                           // overseas
        {1015, "01015", "01", 0, nullptr},                             // current commune sharing a code with a déléguée
    };
    for (const Known& k : known) {
        SCOPED_TRACE(k.code);
        const relay::Place* place = table->find(k.code);
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->official, k.official);
        EXPECT_EQ(place->department, k.department);
        EXPECT_EQ(place->parent, k.parent);
        if (k.parentName != nullptr) {
            const relay::Place* parent = table->find(k.parent);
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(parent->name, k.parentName);
        }
    }
}

} // namespace
