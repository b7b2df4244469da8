// AROME run names and file paths, and which messages of a file the pages read.
#include "relay/core/arome_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int64_t kRun = 1797476400; // 2026-12-17T03:00:00Z

TEST(AromeRun, NamesAndPathsFollowTheServersLayout)
{
    EXPECT_EQ(relay::aromeRunName(kRun), "2026-12-17T03:00:00Z");
    EXPECT_EQ(relay::parseAromeRunName("2026-12-17T03:00:00Z"), kRun);
    EXPECT_EQ(relay::aromeRunAtOrBefore(kRun + 3 * 3600 - 1), kRun);
    EXPECT_EQ(relay::aromeRunAtOrBefore(kRun), kRun);
    EXPECT_EQ(relay::aromeFilePath(kRun, relay::AromePackage::SP2, *relay::aromeHourGroupOf(8)),
              "2026-12-17T03:00:00Z/arome/0025/SP2/arome__0025__SP2__07H12H__2026-12-17T03:00:00Z.grib2");
    for (const char* name : {"2026-12-17T04:00:00Z", "2026-12-17T03:00:00", "2026-12-17T03:30:00Z",
                             "2026-02-30T03:00:00Z", "2026-12-17 03:00:00Z", "2026-12-17T03:00:00Z/..", ""})
        EXPECT_FALSE(relay::parseAromeRunName(name)) << name;
}

TEST(AromeRun, EveryHourToTheLastHasOneGroup)
{
    int next = 0;
    for (const relay::AromeHourGroup& group : relay::aromeHourGroups()) {
        EXPECT_EQ(group.first, next) << group.name;
        next = group.last + 1;
    }
    EXPECT_EQ(next, relay::kAromeLastHour + 1);
    EXPECT_STREQ(relay::aromeHourGroupOf(0)->name, "00H06H");
    EXPECT_STREQ(relay::aromeHourGroupOf(51)->name, "49H51H");
    EXPECT_EQ(relay::aromeHourGroupOf(52), nullptr);
    EXPECT_EQ(relay::aromeHourGroupOf(-1), nullptr);
}

relay::Grib2Identity identityOf(const relay::AromeFieldSpec& spec, int hour)
{
    relay::Grib2Identity id;
    id.discipline = spec.discipline;
    id.category = spec.category;
    id.number = spec.number;
    id.surfaceType = spec.surfaceType == relay::kAnySurface ? 1 : spec.surfaceType;
    id.surfaceValue = spec.surfaceValue;
    id.statistics = spec.statistics == relay::kAnyStatistics ? -1 : spec.statistics;
    id.startHour = spec.fromRunStart ? 0 : hour;
    id.endHour = hour;
    return id;
}

TEST(AromeRun, EachFieldIsKnownByItsNumbersAtEveryHourItHas)
{
    for (const relay::AromeFieldSpec& spec : relay::aromeFieldSpecs()) {
        for (int hour = 0; hour <= relay::kAromeLastHour; ++hour) {
            const std::optional<relay::AromeField> field = relay::aromeFieldOf(identityOf(spec, hour));
            if (hour == 0 && !spec.atHourZero)
                EXPECT_FALSE(field) << static_cast<int>(spec.field);
            else
                EXPECT_EQ(field, spec.field) << static_cast<int>(spec.field) << " at " << hour;
        }
    }
}

TEST(AromeRun, OtherMessagesOfTheFilesAreSkipped)
{
    using relay::AromeField;
    struct Case {
        const char* what;
        AromeField like;
        std::function<void(relay::Grib2Identity&)> change;
    };
    const std::vector<Case> cases = {
        {"the temperature at 20 m", AromeField::Temperature, [](auto& id) { id.surfaceValue = 20; }},
        {"the dew point", AromeField::Temperature, [](auto& id) { id.number = 6; }},
        {"a mean temperature", AromeField::Temperature, [](auto& id) { id.statistics = 0; id.startHour = id.endHour - 1; }},
        {"the wind at 100 m", AromeField::WindU, [](auto& id) { id.surfaceValue = 100; }},
        {"precipitation over the past hour only", AromeField::Precipitation, [](auto& id) { id.startHour = id.endHour - 1; }},
        {"a precipitation rate", AromeField::Precipitation, [](auto& id) { id.statistics = 0; }},
        {"rain alone", AromeField::Snow, [](auto& id) { id.number = 65; }},
        {"low cloud cover", AromeField::CloudCover, [](auto& id) { id.number = 3; }},
        {"another discipline", AromeField::Cape, [](auto& id) { id.discipline = 2; }},
        {"a step past the run's end", AromeField::Temperature, [](auto& id) { id.startHour = id.endHour = 52; }},
    };
    for (const Case& c : cases) {
        relay::Grib2Identity id = identityOf(relay::aromeFieldSpec(c.like), 7);
        ASSERT_EQ(relay::aromeFieldOf(id), c.like) << c.what;
        c.change(id);
        EXPECT_FALSE(relay::aromeFieldOf(id)) << c.what;
    }
}

} // namespace
