// Telling upstream calls apart and saying what they came to.
#include "relay/upstream_call.h"

#include "relay/core/open_meteo.h"

#include <exception>

namespace relay {

namespace {

// Upstream texts (error reasons, client errors) are cut here so that one failure stays one readable line.
constexpr std::size_t kMaxQuotedBytes = 200;

} // namespace

CallKind kindOf(const HttpResult& result, bool usable)
{
    if (result.status == 0) {
        switch (result.noAnswer) {
        case HttpResult::NoAnswer::TimedOut:
            return {CallEnd::HostFailure, "timeout"};
        case HttpResult::NoAnswer::Refused:
            return {CallEnd::HostFailure, "refused"};
        case HttpResult::NoAnswer::TooLarge:
            return {CallEnd::RequestFailure, "unusable"};
        case HttpResult::NoAnswer::Network:
            break;
        }
        return {CallEnd::HostFailure, "network"};
    }
    if (result.status == 429)
        return {CallEnd::HostFailure, "429"};
    if (result.status >= 500 && result.status <= 599)
        return {CallEnd::HostFailure, "5xx"};
    if (result.status == 200)
        return usable ? CallKind{CallEnd::Success, "ok"} : CallKind{CallEnd::RequestFailure, "unusable"};
    return {CallEnd::RequestFailure, "4xx"};
}


std::string quoted(std::string text)
{
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    if (text.size() > kMaxQuotedBytes) {
        std::size_t cut = kMaxQuotedBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
        text += "...";
    }
    return text;
}

std::string describeFailure(const HttpResult& result)
{
    if (result.status == 0)
        return "no answer (" + quoted(result.error.empty() ? "unknown client error" : result.error) + ")";
    std::string text = "HTTP " + std::to_string(result.status);
    if (result.status == 400 || result.status == 429) {
        const std::string reason = upstreamErrorReason(result.body);
        if (!reason.empty())
            text += " (" + quoted(reason) + ")";
    }
    return text;
}

HttpResult guardedGet(const HttpGet& get, const std::string& url)
{
    try {
        return get(url);
    } catch (const std::exception& e) {
        HttpResult result;
        result.error = std::string("client failure: ") + e.what();
        return result;
    } catch (...) {
        HttpResult result;
        result.error = "client failure";
        return result;
    }
}

std::string describeStatus(const HttpResult& result)
{
    return result.status == 0 ? "no answer" : "HTTP " + std::to_string(result.status);
}

} // namespace relay
