// The relay's way out: one HTTPS GET toward an upstream, bounded in time and size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace relay {

struct HttpResult {
    long status = 0;   // HTTP status; 0 when no answer arrived (error says why)
    std::string body;
    std::string error; // one line, empty on an answer
};

// Services take their client as a parameter, so tests hand them a fake one.
using HttpGet = std::function<HttpResult(const std::string& url)>;

struct ClientLimits {
    long connectSeconds = 10;
    long totalSeconds = 20;
    std::size_t maxBytes = 2 * 1024 * 1024;
    std::string userAgent; // "cirrane-relais/<version>"
};

// A libcurl client: certificates verified, proxy variables honoured, redirects not followed,
// an answer over maxBytes is a failure. Thread-safe (one handle per call).
HttpGet makeCurlClient(ClientLimits limits);

} // namespace relay
