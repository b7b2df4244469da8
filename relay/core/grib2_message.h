// Frames a GRIB2 message and reads the identity of its one field, without ecCodes, so that every
// message is checked before a decoder sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

// A regular latitude/longitude grid (template 3.0). Angles in millionths of a degree, as the
// message stores them; longitudes brought into [-180°, 180°).
struct Grib2Grid {
    uint32_t ni = 0; // points along a parallel
    uint32_t nj = 0; // points along a meridian
    int64_t firstLatitude = 0;
    int64_t firstLongitude = 0;
    int64_t lastLatitude = 0;
    int64_t lastLongitude = 0;
    int64_t iIncrement = 0; // millionths of a degree
    int64_t jIncrement = 0;
    uint8_t scanningMode = 0;

    bool operator==(const Grib2Grid& other) const;
    bool operator!=(const Grib2Grid& other) const { return !(*this == other); }
};

// What a field is, as runs are matched: by numbers, never by a decoder's short names, which
// depend on the tables it ships (Météo-France's local ones are not in every ecCodes).
struct Grib2Identity {
    uint8_t discipline = 0;
    uint8_t category = 0;        // parameterCategory
    uint8_t number = 0;          // parameterNumber
    uint8_t surfaceType = 0;     // typeOfFirstFixedSurface (1 ground, 103 height above ground, 101 sea level...)
    double surfaceValue = 0;     // the surface's value once its scale is applied (2 for 2 m); 0 when missing
    int statistics = -1;         // typeOfStatisticalProcessing (0 average, 1 accumulation, 2 max, 3 min); -1 for template 4.0
    // The step in hours from the reference time: the forecast time for an instant (template 4.0),
    // the end of the statistical range for a processed field (template 4.8).
    int32_t endHour = 0;
    int32_t startHour = 0;       // the range's start (template 4.8); equal to endHour otherwise
};

// Everything read from one message's sections 0 to 8.
struct Grib2Head {
    uint64_t totalLength = 0;    // from section 0
    Grib2Identity identity;
    int64_t referenceTime = 0;   // section 1, Unix seconds (UTC)
    uint8_t productionStatus = 0;
    uint8_t typeOfData = 0;
    Grib2Grid grid;
    uint16_t productTemplate = 0;        // 0 or 8
    uint16_t representationTemplate = 0; // 5.x: 0 simple, 40 JPEG 2000, 42 CCSDS...
    uint32_t dataPoints = 0;             // section 3's count
    uint32_t packedValues = 0;           // section 5's count of values actually stored
    bool bitmap = false;                 // section 6 carries a bitmap: some points are missing
    // Where sections 1 to 5 end within the message: a range read of this many bytes is enough to
    // know the field.
    uint64_t headLength = 0;
};

enum class Grib2Status {
    NeedMore,  // a prefix without sections 0 to 5 whole: read at least `needed` bytes
    HeadOnly,  // sections 0 to 5 read; the rest of the message is beyond the bytes given
    Complete,  // the whole message read and its end "7777" found where section 0 said
    Refused,   // not a message this relay reads; `why` says why in one line
};

struct Grib2Reading {
    Grib2Status status = Grib2Status::Refused;
    Grib2Head head;       // filled as far as the bytes went
    uint64_t needed = 0;  // for NeedMore: the length of prefix worth asking for next
    std::string why;
};

// Reads the message starting at the first byte of `bytes`, which may be the whole message or any
// prefix of it (an HTTP range read). A message longer than maxLength, of another edition, with a
// grid other than regular latitude/longitude, a product template other than 4.0/4.8, a range unit
// not convertible to whole hours, more than one field, or sections that overlap or overrun the
// total length is refused. Never reads past bytes.size().
Grib2Reading readGrib2(std::string_view bytes, uint64_t maxLength);

} // namespace relay
