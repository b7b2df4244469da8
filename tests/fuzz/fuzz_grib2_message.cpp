// Fuzzes the GRIB2 framing: no crash or read past the bytes on any input, a one-line reason for every refusal, and answers consistent with each other.
// Seed: a 4 × 3 CCSDS-packed accumulation written by ecCodes' grib_filter from its
// regular_ll_sfc_grib2 sample (Ni, Nj, the grid's corners, twelve values, template 4.8 with
// typeOfStatisticalProcessing 1 from step 0 to 7, packingType grid_ccsds).
#include "relay/core/arome_run.h"
#include "relay/core/grib2_message.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input is copied to a buffer of its exact size, so that AddressSanitizer sees any read past it.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    constexpr uint64_t kBound = 1 << 16;
    const relay::Grib2Reading r = relay::readGrib2(bytes, kBound);
    switch (r.status) {
    case relay::Grib2Status::Refused:
        check(!r.why.empty() && r.why.find('\n') == std::string::npos);
        break;
    case relay::Grib2Status::NeedMore:
        check(r.needed > size && r.needed <= kBound);
        break;
    case relay::Grib2Status::HeadOnly:
        check(r.head.headLength <= size && size < r.head.totalLength && r.head.totalLength <= kBound);
        break;
    case relay::Grib2Status::Complete:
        check(r.head.totalLength <= size && r.head.headLength < r.head.totalLength);
        check(static_cast<uint64_t>(r.head.grid.ni) * r.head.grid.nj == r.head.dataPoints);
        break;
    }
    if (r.status == relay::Grib2Status::HeadOnly || r.status == relay::Grib2Status::Complete) {
        // What is known from a prefix does not change with the rest of the message.
        const relay::Grib2Reading head = relay::readGrib2(std::string_view(bytes).substr(0, r.head.headLength), kBound);
        check(head.status == relay::Grib2Status::HeadOnly || head.head.headLength == r.head.totalLength);
        check(head.head.identity.endHour == r.head.identity.endHour && head.head.grid == r.head.grid);
        relay::aromeFieldOf(r.head.identity);
    }
    return 0;
}
