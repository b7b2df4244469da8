// Walks a GRIB2 message's sections by their lengths and reads the few numbers that identify its field.
#include "relay/core/grib2_message.h"

#include <date/date.h>

#include <algorithm>
#include <chrono>

namespace relay {

bool Grib2Grid::operator==(const Grib2Grid& other) const
{
    return ni == other.ni && nj == other.nj && firstLatitude == other.firstLatitude &&
           firstLongitude == other.firstLongitude && lastLatitude == other.lastLatitude &&
           lastLongitude == other.lastLongitude && iIncrement == other.iIncrement && jIncrement == other.jIncrement &&
           scanningMode == other.scanningMode;
}

namespace {

constexpr uint64_t kIndicatorLength = 16;
constexpr uint64_t kEndLength = 4;
// Enough for sections 1 to 5 of any message this relay reads (section 2 aside): a range read of
// this size nearly always holds them.
constexpr uint64_t kTypicalHead = 512;
constexpr uint32_t kMissing4 = 0xFFFFFFFF;

// Bytes of the message; every read is checked against the bytes given and the section it is in.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    bool has(uint64_t offset, uint64_t count) const { return offset <= bytes_.size() && count <= bytes_.size() - offset; }
    uint64_t unsignedAt(uint64_t offset, int count) const
    {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes_[offset + static_cast<uint64_t>(i)]);
        return value;
    }
    uint8_t u1(uint64_t offset) const { return static_cast<uint8_t>(unsignedAt(offset, 1)); }
    uint16_t u2(uint64_t offset) const { return static_cast<uint16_t>(unsignedAt(offset, 2)); }
    uint32_t u4(uint64_t offset) const { return static_cast<uint32_t>(unsignedAt(offset, 4)); }
    // GRIB2 writes negative numbers as a sign bit over the magnitude, not in two's complement.
    int64_t s4(uint64_t offset) const
    {
        const uint32_t raw = u4(offset);
        const int64_t magnitude = raw & 0x7FFFFFFF;
        return (raw & 0x80000000u) ? -magnitude : magnitude;
    }
    int s1(uint64_t offset) const
    {
        const uint8_t raw = u1(offset);
        return (raw & 0x80) ? -(raw & 0x7F) : raw;
    }
    std::string_view text(uint64_t offset, uint64_t count) const { return bytes_.substr(offset, count); }

private:
    std::string_view bytes_;
};

// Hours in one unit of code table 4.4; 0 for a unit this relay does not take (minutes and
// seconds could give a step that is not a whole hour).
int64_t hoursPerUnit(uint8_t unit)
{
    switch (unit) {
    case 1: return 1;    // hour
    case 2: return 24;   // day
    case 10: return 3;   // 3 hours
    case 11: return 6;   // 6 hours
    case 12: return 12;  // 12 hours
    default: return 0;
    }
}

// Millionths of a degree into [-180°, 180°).
int64_t westEast(int64_t longitude)
{
    constexpr int64_t kTurn = 360000000;
    longitude %= kTurn;
    if (longitude < 0)
        longitude += kTurn;
    return longitude >= kTurn / 2 ? longitude - kTurn : longitude;
}

double surfaceValueOf(int scale, uint32_t scaled)
{
    if (scaled == kMissing4)
        return 0;
    double value = scaled;
    for (int i = 0; i < scale; ++i)
        value /= 10;
    for (int i = 0; i > scale; --i)
        value *= 10;
    return value;
}

class Reader {
public:
    Reader(std::string_view bytes, uint64_t maxLength, Grib2Reading& out) : b_(bytes), size_(bytes.size()), max_(maxLength), out_(out) {}

    bool read()
    {
        if (!readIndicator())
            return false;
        uint64_t offset = kIndicatorLength;
        int last = 0;
        for (;;) {
            if (offset == out_.head.totalLength - kEndLength || (b_.has(offset, 4) && b_.text(offset, 4) == "7777")) {
                if (offset != out_.head.totalLength - kEndLength)
                    return refuse("\"7777\" before the length section 0 gives");
                if (last != 7)
                    return refuse("the message ends before its data section");
                if (!b_.has(offset, kEndLength))
                    return headOnly();
                if (b_.text(offset, kEndLength) != "7777")
                    return refuse("no \"7777\" at the end section 0 gives");
                out_.status = Grib2Status::Complete;
                return true;
            }
            if (!b_.has(offset, 5)) {
                if (last >= 5)
                    return headOnly();
                return needMore(offset + kTypicalHead);
            }
            const uint64_t length = b_.u4(offset);
            const int number = b_.u1(offset + 4);
            if (length < 5 || length > out_.head.totalLength - kEndLength - offset)
                return refuse("section " + std::to_string(number) + " overruns the message");
            if (number <= last || number > 7 || (number != last + 1 && !(last == 1 && number == 3)))
                return refuse(number <= last ? "more than one field in the message" : "sections out of order");
            if (number == 6 || number == 7) {
                if (number == 6) {
                    if (!b_.has(offset, 6))
                        return headOnly();
                    const uint8_t indicator = b_.u1(offset + 5);
                    if (indicator != 0 && indicator != 255)
                        return refuse("a bitmap defined elsewhere");
                    out_.head.bitmap = indicator == 0;
                    // Without a bitmap every point has a packed value; a count that differs would
                    // leave the decoder to guess which points the values belong to.
                    if (!out_.head.bitmap && out_.head.packedValues != out_.head.dataPoints)
                        return refuse("fewer packed values than grid points and no bitmap");
                }
            } else {
                if (!b_.has(offset, length))
                    return needMore(offset + length + kTypicalHead);
                if (!readSection(number, offset, length))
                    return false;
                if (number == 5)
                    out_.head.headLength = offset + length;
            }
            last = number;
            offset += length;
        }
    }

private:
    bool readIndicator()
    {
        if (!b_.has(0, kIndicatorLength)) {
            if (size_ >= 4 && b_.text(0, 4) != "GRIB")
                return refuse("not a GRIB message");
            return needMore(kTypicalHead);
        }
        if (b_.text(0, 4) != "GRIB")
            return refuse("not a GRIB message");
        if (b_.u1(7) != 2)
            return refuse("GRIB edition " + std::to_string(b_.u1(7)) + ", not 2");
        out_.head.identity.discipline = b_.u1(6);
        const uint64_t total = b_.unsignedAt(8, 8);
        if (total < kIndicatorLength + kEndLength)
            return refuse("a total length shorter than a message can be");
        if (total > max_)
            return refuse("a message of " + std::to_string(total) + " bytes, over the bound of " + std::to_string(max_));
        out_.head.totalLength = total;
        return true;
    }

    bool readSection(int number, uint64_t at, uint64_t length)
    {
        switch (number) {
        case 1: return identification(at, length);
        case 2: return true;
        case 3: return grid(at, length);
        case 4: return product(at, length);
        case 5: return representation(at, length);
        default: return true;
        }
    }

    bool identification(uint64_t at, uint64_t length)
    {
        if (length < 21)
            return refuse("section 1 too short");
        const int year = b_.u2(at + 12);
        const unsigned month = b_.u1(at + 14), day = b_.u1(at + 15);
        const unsigned hour = b_.u1(at + 16), minute = b_.u1(at + 17), second = b_.u1(at + 18);
        const date::year_month_day ymd{date::year(year), date::month(month), date::day(day)};
        if (!ymd.ok() || hour > 23 || minute > 59 || second > 59)
            return refuse("section 1's reference time is not a time");
        const auto instant = date::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                             std::chrono::seconds(second);
        out_.head.referenceTime = std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
        out_.head.productionStatus = b_.u1(at + 19);
        out_.head.typeOfData = b_.u1(at + 20);
        return true;
    }

    bool grid(uint64_t at, uint64_t length)
    {
        if (length < 14)
            return refuse("section 3 too short");
        if (b_.u1(at + 5) != 0)
            return refuse("a grid not defined by a template");
        if (b_.u1(at + 10) != 0)
            return refuse("a grid with a list of point counts");
        const uint16_t templateNumber = b_.u2(at + 12);
        if (templateNumber != 0)
            return refuse("grid template 3." + std::to_string(templateNumber) + ", not a regular latitude/longitude grid");
        if (length < 72)
            return refuse("section 3 too short for template 3.0");
        out_.head.dataPoints = b_.u4(at + 6);
        Grib2Grid& g = out_.head.grid;
        g.ni = b_.u4(at + 30);
        g.nj = b_.u4(at + 34);
        const uint32_t basicAngle = b_.u4(at + 38);
        const uint32_t subdivisions = b_.u4(at + 42);
        if ((basicAngle != 0 && basicAngle != kMissing4) || (subdivisions != 0 && subdivisions != kMissing4))
            return refuse("angles in other units than millionths of a degree");
        g.firstLatitude = b_.s4(at + 46);
        g.firstLongitude = westEast(b_.s4(at + 50));
        g.lastLatitude = b_.s4(at + 55);
        g.lastLongitude = westEast(b_.s4(at + 59));
        g.iIncrement = b_.u4(at + 63);
        g.jIncrement = b_.u4(at + 67);
        g.scanningMode = b_.u1(at + 71);
        if (g.ni == 0 || g.nj == 0 || static_cast<uint64_t>(g.ni) * g.nj != out_.head.dataPoints)
            return refuse("section 3's point count is not Ni × Nj");
        return true;
    }

    bool product(uint64_t at, uint64_t length)
    {
        if (length < 9)
            return refuse("section 4 too short");
        if (b_.u2(at + 5) != 0)
            return refuse("a product with vertical coordinates");
        const uint16_t templateNumber = b_.u2(at + 7);
        out_.head.productTemplate = templateNumber;
        if (templateNumber != 0 && templateNumber != 8)
            return refuse("product template 4." + std::to_string(templateNumber) + ", not 4.0 or 4.8");
        if (length < (templateNumber == 0 ? 34u : 58u))
            return refuse("section 4 too short for its template");
        Grib2Identity& id = out_.head.identity;
        id.category = b_.u1(at + 9);
        id.number = b_.u1(at + 10);
        const int64_t unit = hoursPerUnit(b_.u1(at + 17));
        if (unit == 0)
            return refuse("a forecast time in a unit other than hours or days");
        const int64_t forecast = b_.s4(at + 18) * unit;
        id.surfaceType = b_.u1(at + 22);
        id.surfaceValue = surfaceValueOf(b_.s1(at + 23), b_.u4(at + 24));
        id.statistics = -1;
        id.startHour = static_cast<int32_t>(forecast);
        id.endHour = static_cast<int32_t>(forecast);
        if (templateNumber == 8) {
            if (b_.u1(at + 41) != 1)
                return refuse("more than one statistical time range");
            id.statistics = b_.u1(at + 46);
            const int64_t rangeUnit = hoursPerUnit(b_.u1(at + 48));
            if (rangeUnit == 0)
                return refuse("a statistical range in a unit other than hours or days");
            id.endHour = static_cast<int32_t>(forecast + static_cast<int64_t>(b_.u4(at + 49)) * rangeUnit);
        }
        if (forecast < 0 || id.endHour < id.startHour || id.endHour > 100000)
            return refuse("a step out of range");
        return true;
    }

    bool representation(uint64_t at, uint64_t length)
    {
        if (length < 11)
            return refuse("section 5 too short");
        out_.head.packedValues = b_.u4(at + 5);
        out_.head.representationTemplate = b_.u2(at + 9);
        if (out_.head.packedValues > out_.head.dataPoints)
            return refuse("more packed values than grid points");
        return true;
    }

    bool refuse(std::string why)
    {
        out_.status = Grib2Status::Refused;
        out_.why = std::move(why);
        return false;
    }

    // The read stops here either way; false says the message is not whole in the bytes given.
    bool needMore(uint64_t wanted)
    {
        out_.status = Grib2Status::NeedMore;
        const uint64_t limit = out_.head.totalLength != 0 ? out_.head.totalLength : max_;
        out_.needed = std::max<uint64_t>(std::min(wanted, limit), size_ + 1);
        return false;
    }

    bool headOnly()
    {
        out_.status = Grib2Status::HeadOnly;
        return false;
    }

    Bytes b_;
    uint64_t size_;
    uint64_t max_;
    Grib2Reading& out_;
};

} // namespace

Grib2Reading readGrib2(std::string_view bytes, uint64_t maxLength)
{
    Grib2Reading reading;
    Reader(bytes, maxLength, reading).read();
    return reading;
}

} // namespace relay
