// Decoding a GRIB2 message with ecCodes: one handle a message, made from the bytes in memory, freed at once.
#include "relay/grib_decode.h"

#include <eccodes.h>

#include <cmath>
#include <limits>
#include <memory>

namespace relay {

namespace {

struct HandleFree {
    void operator()(codes_handle* handle) const { codes_handle_delete(handle); }
};

} // namespace

std::optional<std::vector<std::optional<double>>> decodeAt(std::string_view message, const std::vector<size_t>& indices,
                                                           std::string& why)
{
    // The handle reads the caller's bytes in place, without a copy; they outlive it here.
    std::unique_ptr<codes_handle, HandleFree> handle(
        codes_handle_new_from_message(nullptr, message.data(), message.size()));
    if (!handle) {
        why = "the decoder refused the message";
        return std::nullopt;
    }
    size_t count = 0;
    if (codes_get_size(handle.get(), "values", &count) != CODES_SUCCESS || count == 0) {
        why = "the decoder found no values in the message";
        return std::nullopt;
    }
    double missing = 9999;
    codes_get_double(handle.get(), "missingValue", &missing);

    std::vector<int> wanted;
    wanted.reserve(indices.size());
    for (size_t index : indices) {
        if (index >= count || index > static_cast<size_t>(std::numeric_limits<int>::max())) {
            why = "a point lies beyond the message's " + std::to_string(count) + " values";
            return std::nullopt;
        }
        wanted.push_back(static_cast<int>(index));
    }
    std::vector<double> read(wanted.size());
    if (!wanted.empty() &&
        codes_get_double_elements(handle.get(), "values", wanted.data(), static_cast<long>(wanted.size()),
                                  read.data()) != CODES_SUCCESS) {
        why = "the decoder could not unpack the values";
        return std::nullopt;
    }
    std::vector<std::optional<double>> values;
    values.reserve(read.size());
    for (double value : read)
        values.push_back(std::isfinite(value) && value != missing ? std::optional<double>(value) : std::nullopt);
    return values;
}

} // namespace relay
