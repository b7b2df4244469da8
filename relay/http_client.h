// The relay's way out: one HTTPS GET toward an upstream, bounded in time and size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace relay {

struct HttpResult {
    // Why no answer arrived: the host's fault (it let the time run out, refused the connection,
    // or the network failed on the way) or the answer's (larger than the relay takes).
    enum class NoAnswer { Network, TimedOut, Refused, TooLarge };

    long status = 0;   // HTTP status; 0 when no answer arrived (error says why)
    std::string body;
    std::string error; // one line naming the host and the reason, never the address's path or query; empty on an answer
    NoAnswer noAnswer = NoAnswer::Network; // meaningful when status is 0
    std::string retryAfter; // the Retry-After header as sent, empty when none
    std::string contentRange; // the Content-Range header of a partial answer as sent, empty when none
};

// One GET: its address and the header lines sent with it ("X-Api-Key: ..."). A secret goes in a
// header, never in the address, which error texts and logs may name.
struct HttpRequest {
    HttpRequest(std::string address = std::string(), std::vector<std::string> headerLines = {})
        : url(std::move(address)), headers(std::move(headerLines))
    {
    }
    std::string url;
    std::vector<std::string> headers;
};

// Services take their client as a parameter, so tests hand them a fake one.
using HttpGet = std::function<HttpResult(const HttpRequest& request)>;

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
