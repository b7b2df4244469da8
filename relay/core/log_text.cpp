// The one way a foreign text enters a log line.
#include "relay/core/log_text.h"

namespace relay {

std::string logSafe(std::string_view text, std::size_t maxBytes)
{
    bool cut = false;
    if (maxBytes > 0 && text.size() > maxBytes) {
        std::size_t end = maxBytes;
        // Back to the first byte of the sequence the limit falls in.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
        cut = true;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 3);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    if (cut)
        out += "...";
    return out;
}

} // namespace relay
