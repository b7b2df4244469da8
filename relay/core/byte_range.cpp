// Reading a Range header down to the one shape the relay cuts answers for.
#include "relay/core/byte_range.h"

#include <cstdint>

namespace relay {

namespace {

// Digits only, at most 18 of them (no overflow); nullopt for anything else, empty included.
std::optional<std::size_t> readNumber(std::string_view text)
{
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return static_cast<std::size_t>(value);
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<ByteRange> singleByteRange(std::string_view header, std::size_t size)
{
    header = trimmed(header);
    constexpr std::string_view unit = "bytes=";
    if (size == 0 || header.substr(0, unit.size()) != unit)
        return std::nullopt;
    const std::string_view spec = trimmed(header.substr(unit.size()));
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos)
        return std::nullopt;
    const std::string_view from = trimmed(spec.substr(0, dash));
    const std::string_view to = trimmed(spec.substr(dash + 1));
    if (from.empty()) {
        const std::optional<std::size_t> suffix = readNumber(to);
        if (!suffix || *suffix == 0)
            return std::nullopt;
        return ByteRange{*suffix >= size ? 0 : size - *suffix, size - 1};
    }
    const std::optional<std::size_t> first = readNumber(from);
    if (!first || *first >= size)
        return std::nullopt;
    if (to.empty())
        return ByteRange{*first, size - 1};
    const std::optional<std::size_t> last = readNumber(to);
    if (!last || *last < *first || *last >= size)
        return std::nullopt;
    return ByteRange{*first, *last};
}

} // namespace relay
