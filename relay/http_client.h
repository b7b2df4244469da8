// The relay's way out: one HTTPS GET toward an upstream, bounded in time and size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace relay {

struct HttpResult {
    // Why no answer arrived: the host's fault (it let the time run out, refused the connection,
    // or the network failed on the way) or the answer's (larger than the relay takes).
    enum class NoAnswer { Network, TimedOut, Refused, TooLarge };

    long status = 0;   // HTTP status; 0 when no answer arrived (error says why)
    std::string body;
    std::string error; // one line, empty on an answer
    NoAnswer noAnswer = NoAnswer::Network; // meaningful when status is 0
    std::string retryAfter; // the Retry-After header as sent, empty when none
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
