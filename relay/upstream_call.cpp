// Telling upstream calls apart and saying what they came to.
#include "relay/upstream_call.h"

#include "relay/core/log_text.h"
#include "relay/core/open_meteo.h"

#include <exception>

namespace relay {

namespace {

// Open-Meteo's words for a key it does not know; the same status 400 otherwise means a request
// it could not read, which concerns that request only.
constexpr char kInvalidKeyReason[] = "API key is invalid";

} // namespace

bool isDenied(const HttpResult& result)
{
    if (result.status == 401 || result.status == 403)
        return true;
    return result.status == 400 && upstreamErrorReason(result.body).find(kInvalidKeyReason) != std::string::npos;
}

int64_t namedRestSeconds(const HttpResult& result, int64_t wallNow)
{
    return result.status == 429 ? restForLimitReason(upstreamErrorReason(result.body), wallNow) : -1;
}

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
    if (result.status >= 300 && result.status <= 399)
        return {CallEnd::HostFailure, "redirect"};
    if (isDenied(result))
        return {CallEnd::HostFailure, "denied"};
    if (result.status == 200)
        return usable ? CallKind{CallEnd::Success, "ok"} : CallKind{CallEnd::RequestFailure, "unusable"};
    return {CallEnd::RequestFailure, "4xx"};
}


std::string describeFailure(const HttpResult& result)
{
    if (result.status == 0)
        return "no answer (" + logSafe(result.error.empty() ? "unknown client error" : result.error) + ")";
    std::string text = "HTTP " + std::to_string(result.status);
    if (result.status >= 300 && result.status <= 399)
        return text + " (redirect, not followed)";
    if (result.status >= 400 && result.status <= 499) {
        const std::string reason = upstreamErrorReason(result.body);
        if (!reason.empty())
            text += " (" + logSafe(reason) + ")";
    }
    return text;
}

HttpResult guardedGet(const HttpGet& get, const HttpRequest& request)
{
    try {
        return get(request);
    } catch (const std::exception& e) {
        HttpResult result;
        result.error = "client failure: " + logSafe(e.what());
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
