// Each place's time zone, from its department: every department of the place table has one the tz database knows.
#include "relay/core/place_table.h"
#include "relay/core/place_zones.h"
#include "tests/support/scratch_files.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(RelayPlaceZones, DepartmentsToZones)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"01", "Europe/Paris"},       {"19", "Europe/Paris"},          {"2A", "Europe/Paris"},
        {"2B", "Europe/Paris"},       {"21", "Europe/Paris"},          {"75", "Europe/Paris"},
        {"95", "Europe/Paris"},       {"971", "America/Guadeloupe"},   {"972", "America/Martinique"},
        {"973", "America/Cayenne"},   {"974", "Indian/Reunion"},       {"975", "America/Miquelon"},
        {"976", "Indian/Mayotte"},    {"977", "America/St_Barthelemy"}, {"978", "America/Marigot"},
        // Nothing else is given Paris time by default.
        {"", ""},    {"00", ""},  {"96", ""},  {"97", ""},  {"970", ""}, {"979", ""}, {"2C", ""},
        {"2a", ""},  {"7", ""},   {"750", ""}, {"9711", ""}, {"97 ", ""},
    };
    for (const auto& [department, zone] : cases)
        EXPECT_EQ(relay::placeZone(department), zone) << department;
}

// The shipped table against the system's tz database: a zone missing from either would make every
// page of that department unusable.
TEST(RelayPlaceZones, EveryPlaceOfTheShippedTableHasAKnownZone)
{
    std::string why;
    const std::optional<relay::PlaceTable> table = relay::PlaceTable::parse(
        testsupport::readBytes(std::filesystem::path(CIRRANE_SOURCE_DIR) / "data" / "relais" / "places.txt"), why);
    ASSERT_TRUE(table) << why;
    std::set<std::string> departments;
    for (const relay::Place& place : table->places())
        departments.insert(place.department);
    EXPECT_GE(departments.size(), 100u);
    for (const std::string& department : departments) {
        const std::string zone = relay::placeZone(department);
        ASSERT_FALSE(zone.empty()) << department;
        EXPECT_NO_THROW(date::locate_zone(zone)) << department << " " << zone;
    }
}

} // namespace
