// The relay's one Range rule: a header and an answer's size in, the part to send out (or none: send it whole).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace relay {

struct ByteRange {
    std::size_t first = 0;
    std::size_t last = 0; // inclusive
};

// One byte range that lies inside an answer of `size` bytes ("bytes=0-99", "bytes=10-",
// "bytes=-5"; a suffix longer than the answer takes all of it). Anything else (several ranges,
// another unit, an end past the answer, a start past it, an unreadable header) gives nullopt:
// the whole answer goes out with its own status, as HTTP lets a server ignore a Range, and never
// a 416.
std::optional<ByteRange> singleByteRange(std::string_view header, std::size_t size);

} // namespace relay
