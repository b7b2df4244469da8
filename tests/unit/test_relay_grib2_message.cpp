// GRIB2 messages framed and identified without a decoder: whole, as any prefix, and refused when malformed.
#include "relay/core/arome_run.h"
#include "relay/core/grib2_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using relay::Grib2Status;

// A field as the test writes it; the defaults are a 3 × 2 slice of the AROME grid holding hour 7
// of the precipitation accumulated since the run's start, CCSDS-packed.
struct Field {
    uint8_t edition = 2;
    uint8_t discipline = 0;
    uint8_t category = 1;
    uint8_t number = 52;
    uint16_t productTemplate = 8;
    uint8_t timeUnit = 1; // hours
    uint32_t forecastTime = 0;
    uint8_t surfaceType = 1;
    uint8_t surfaceScale = 0;
    uint32_t surfaceValue = 0;
    uint8_t statistics = 1;
    uint8_t ranges = 1;
    uint8_t rangeUnit = 1;
    uint32_t rangeLength = 7;
    uint16_t gridTemplate = 0;
    uint32_t ni = 3;
    uint32_t nj = 2;
    uint32_t points = 6;
    int64_t firstLatitude = 55400000;
    int64_t firstLongitude = 348000000; // 12° W written the usual way, east of Greenwich
    int64_t lastLatitude = 55375000;
    int64_t lastLongitude = 348050000;
    uint16_t representation = 42;
    uint32_t packed = 6;
    uint8_t bitmap = 255;
    int fields = 1;
};

void put(std::string& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// GRIB2's signed numbers: a sign bit over the magnitude.
void putSigned(std::string& out, int64_t value)
{
    put(out, value < 0 ? (0x80000000u | static_cast<uint64_t>(-value)) : static_cast<uint64_t>(value), 4);
}

std::string section(int number, const std::string& body)
{
    std::string out;
    put(out, body.size() + 5, 4);
    put(out, static_cast<uint64_t>(number), 1);
    return out + body;
}

std::string fieldSections(const Field& f)
{
    std::string grid;
    put(grid, 0, 1);
    put(grid, f.points, 4);
    put(grid, 0, 1);
    put(grid, 0, 1);
    put(grid, f.gridTemplate, 2);
    grid += std::string(16, '\0'); // shape of the Earth and its radii
    put(grid, f.ni, 4);
    put(grid, f.nj, 4);
    put(grid, 0, 4); // basic angle
    put(grid, 0xFFFFFFFF, 4);
    putSigned(grid, f.firstLatitude);
    putSigned(grid, f.firstLongitude);
    put(grid, 48, 1);
    putSigned(grid, f.lastLatitude);
    putSigned(grid, f.lastLongitude);
    put(grid, 25000, 4);
    put(grid, 25000, 4);
    put(grid, 0, 1); // scanning mode

    std::string product;
    put(product, 0, 2);
    put(product, f.productTemplate, 2);
    put(product, f.category, 1);
    put(product, f.number, 1);
    put(product, 2, 1);
    put(product, 0, 1);
    put(product, 0, 1);
    put(product, 0, 2);
    put(product, 0, 1);
    put(product, f.timeUnit, 1);
    put(product, f.forecastTime, 4);
    put(product, f.surfaceType, 1);
    put(product, f.surfaceScale, 1);
    put(product, f.surfaceValue, 4);
    put(product, 255, 1);
    put(product, 0, 1);
    put(product, 0, 4);
    if (f.productTemplate == 8) {
        put(product, 2026, 2);
        product += std::string("\x0C\x11\x0A\x00\x00", 5);
        put(product, f.ranges, 1);
        put(product, 0, 4);
        put(product, f.statistics, 1);
        put(product, 2, 1);
        put(product, f.rangeUnit, 1);
        put(product, f.rangeLength, 4);
        put(product, 1, 1);
        put(product, 0, 4);
    }
    std::string representation;
    put(representation, f.packed, 4);
    put(representation, f.representation, 2);
    representation += std::string(12, '\0');
    std::string bitmap;
    put(bitmap, f.bitmap, 1);
    if (f.bitmap == 0)
        bitmap += std::string(1, '\xFC');
    return section(3, grid) + section(4, product) + section(5, representation) + section(6, bitmap) +
           section(7, std::string(9, '\x5A'));
}

std::string message(const Field& f)
{
    std::string identification;
    put(identification, 84, 2); // Toulouse
    put(identification, 0, 2);
    put(identification, 2, 1);
    put(identification, 0, 1);
    put(identification, 1, 1);
    put(identification, 2026, 2);
    identification += std::string("\x0C\x11\x03\x00\x00", 5); // 17 December, 03:00:00
    put(identification, 0, 1);
    put(identification, 1, 1);
    std::string body = section(1, identification);
    for (int i = 0; i < f.fields; ++i)
        body += fieldSections(f);
    std::string out = "GRIB";
    put(out, 0, 2);
    put(out, f.discipline, 1);
    put(out, f.edition, 1);
    put(out, 16 + body.size() + 4, 8);
    return out + body + "7777";
}

constexpr uint64_t kBound = 1 << 20;

TEST(Grib2Message, AnAccumulationIsKnownByItsNumbersItsRangeAndItsGrid)
{
    const std::string bytes = message(Field{});
    const relay::Grib2Reading r = relay::readGrib2(bytes, kBound);
    ASSERT_EQ(r.status, Grib2Status::Complete) << r.why;
    EXPECT_EQ(r.head.totalLength, bytes.size());
    EXPECT_EQ(r.head.referenceTime, 1797476400); // 2026-12-17T03:00:00Z
    EXPECT_EQ(r.head.identity.discipline, 0);
    EXPECT_EQ(r.head.identity.category, 1);
    EXPECT_EQ(r.head.identity.number, 52);
    EXPECT_EQ(r.head.identity.surfaceType, 1);
    EXPECT_EQ(r.head.identity.statistics, 1);
    EXPECT_EQ(r.head.identity.startHour, 0);
    EXPECT_EQ(r.head.identity.endHour, 7);
    EXPECT_EQ(r.head.grid.ni, 3u);
    EXPECT_EQ(r.head.grid.nj, 2u);
    EXPECT_EQ(r.head.grid.firstLatitude, 55400000);
    EXPECT_EQ(r.head.grid.firstLongitude, -12000000);
    EXPECT_EQ(r.head.grid.lastLongitude, -11950000);
    EXPECT_EQ(r.head.grid.iIncrement, 25000);
    EXPECT_EQ(r.head.representationTemplate, 42);
    EXPECT_EQ(r.head.dataPoints, 6u);
    EXPECT_FALSE(r.head.bitmap);
}

// The fuzzer's seed, written by ecCodes itself (see tests/fuzz/fuzz_grib2_message.cpp): the
// reader and the test's own writer agree with the real encoder.
TEST(Grib2Message, AMessageWrittenByEcCodesReadsAlike)
{
    std::ifstream file(CIRRANE_SOURCE_DIR "/tests/fuzz/seeds/fuzz_grib2_message/ccsds_accumulation.grib2",
                       std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const relay::Grib2Reading r = relay::readGrib2(bytes, kBound);
    ASSERT_EQ(r.status, Grib2Status::Complete) << r.why;
    EXPECT_EQ(r.head.totalLength, bytes.size());
    EXPECT_EQ(r.head.referenceTime, 1174651200); // the sample's 2007-03-23T12:00:00Z
    EXPECT_EQ(r.head.grid.ni, 4u);
    EXPECT_EQ(r.head.grid.nj, 3u);
    EXPECT_EQ(r.head.grid.firstLatitude, 49000000);
    EXPECT_EQ(r.head.grid.firstLongitude, -1000000);
    EXPECT_EQ(r.head.grid.lastLongitude, -925000);
    EXPECT_EQ(r.head.representationTemplate, 42);
    EXPECT_EQ(r.head.identity.startHour, 0);
    EXPECT_EQ(r.head.identity.endHour, 7);
    EXPECT_EQ(relay::aromeFieldOf(r.head.identity), relay::AromeField::Precipitation);
}

TEST(Grib2Message, StepsAndSurfacesComeInTheirUnits)
{
    struct Case {
        const char* what;
        std::function<void(Field&)> set;
        int32_t start, end;
        double surface;
        int statistics;
    };
    const std::vector<Case> cases = {
        {"an instant at 2 m, hour 13", [](Field& f) { f.productTemplate = 0; f.forecastTime = 13; f.surfaceType = 103; f.surfaceValue = 2; },
         13, 13, 2.0, -1},
        {"the same height written in tenths", [](Field& f) { f.productTemplate = 0; f.surfaceScale = 1; f.surfaceValue = 20; },
         0, 0, 2.0, -1},
        {"a maximum over the hour after hour 12", [](Field& f) { f.forecastTime = 12; f.statistics = 2; f.rangeLength = 1; },
         12, 13, 0.0, 2},
        {"a range of one day from hour 6", [](Field& f) { f.forecastTime = 6; f.rangeUnit = 2; f.rangeLength = 1; },
         6, 30, 0.0, 1},
        {"a forecast time in 3-hour units", [](Field& f) { f.productTemplate = 0; f.timeUnit = 10; f.forecastTime = 4; },
         12, 12, 0.0, -1},
    };
    for (const Case& c : cases) {
        Field f;
        c.set(f);
        const relay::Grib2Reading r = relay::readGrib2(message(f), kBound);
        ASSERT_EQ(r.status, Grib2Status::Complete) << c.what << ": " << r.why;
        EXPECT_EQ(r.head.identity.startHour, c.start) << c.what;
        EXPECT_EQ(r.head.identity.endHour, c.end) << c.what;
        EXPECT_DOUBLE_EQ(r.head.identity.surfaceValue, c.surface) << c.what;
        EXPECT_EQ(r.head.identity.statistics, c.statistics) << c.what;
    }
}

// A range read may stop anywhere: before sections 1 to 5 are whole the reader asks for more
// (never for less than it had, never past the message), from then on it knows the field, and only
// the whole message with its "7777" is complete. No prefix is refused.
TEST(Grib2Message, EveryPrefixAsksForMoreKnowsTheFieldOrIsWhole)
{
    Field f;
    f.bitmap = 0;
    f.packed = 5;
    const std::string bytes = message(f);
    const relay::Grib2Reading whole = relay::readGrib2(bytes, kBound);
    ASSERT_EQ(whole.status, Grib2Status::Complete) << whole.why;
    EXPECT_TRUE(whole.head.bitmap);
    const uint64_t head = whole.head.headLength;
    ASSERT_GT(head, 16u);
    ASSERT_LT(head, bytes.size());
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const relay::Grib2Reading r = relay::readGrib2(std::string_view(bytes).substr(0, n), kBound);
        if (n < head) {
            ASSERT_EQ(r.status, Grib2Status::NeedMore) << n << ": " << r.why;
            EXPECT_GT(r.needed, n);
            EXPECT_LE(r.needed, n < 16 ? kBound : bytes.size());
        } else if (n < bytes.size()) {
            ASSERT_EQ(r.status, Grib2Status::HeadOnly) << n << ": " << r.why;
            EXPECT_EQ(r.head.identity.number, 52);
            EXPECT_EQ(r.head.identity.endHour, 7);
            EXPECT_EQ(r.head.headLength, head);
            EXPECT_EQ(r.head.totalLength, bytes.size());
        } else {
            EXPECT_EQ(r.status, Grib2Status::Complete) << r.why;
        }
    }
}

TEST(Grib2Message, WhatTheRelayDoesNotReadIsRefusedWithAReason)
{
    struct Case {
        const char* what;
        std::function<void(Field&)> field;
        std::function<void(std::string&)> bytes;
        const char* reason;
    };
    const auto same = [](Field&) {};
    const auto whole = [](std::string&) {};
    const std::vector<Case> cases = {
        {"an HTML error page", same, [](std::string& b) { b = "<html><body>404</body></html>"; }, "not a GRIB"},
        {"edition 1", [](Field& f) { f.edition = 1; }, whole, "edition 1"},
        {"over the bound", same, [](std::string& b) { b[13] = 1; }, "over the bound"},
        {"a length shorter than its sections", same, [](std::string& b) { b[15] = static_cast<char>(b[15] - 8); },
         "overruns"},
        {"a Lambert grid", [](Field& f) { f.gridTemplate = 30; }, whole, "grid template 3.30"},
        {"an ensemble product", [](Field& f) { f.productTemplate = 1; }, whole, "product template 4.1"},
        {"a step in minutes", [](Field& f) { f.timeUnit = 0; }, whole, "unit other than hours"},
        {"two statistical ranges", [](Field& f) { f.ranges = 2; }, whole, "more than one statistical"},
        {"points that are not Ni × Nj", [](Field& f) { f.points = 7; f.packed = 7; }, whole, "Ni × Nj"},
        {"values missing without a bitmap", [](Field& f) { f.packed = 5; }, whole, "no bitmap"},
        {"two fields in one message", [](Field& f) { f.fields = 2; }, whole, "more than one field"},
        {"a damaged end", same, [](std::string& b) { b.back() = '6'; }, "7777"},
    };
    for (const Case& c : cases) {
        Field f;
        c.field(f);
        std::string bytes = message(f);
        c.bytes(bytes);
        const relay::Grib2Reading r = relay::readGrib2(bytes, 1 << 12);
        EXPECT_EQ(r.status, Grib2Status::Refused) << c.what;
        EXPECT_NE(r.why.find(c.reason), std::string::npos) << c.what << ": " << r.why;
        EXPECT_EQ(r.why.find('\n'), std::string::npos) << c.what;
    }
}

} // namespace
