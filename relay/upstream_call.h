// What one upstream call came to: made safely, told apart (the host's fault or the request's), said on one line.
#pragma once

#include "relay/core/upstream_gate.h"
#include "relay/http_client.h"

#include <cstdint>
#include <string>

namespace relay {

// How a call ended, for the host's gate and for /metrics ("ok", "timeout", "refused", "network",
// "5xx", "429", "redirect", "denied", "4xx", "unusable"). `usable` only matters for a 200. A
// redirect (the relay follows none) and a denial (401, 403, or 400 saying the key is invalid)
// concern every call to the host, like a 5xx.
struct CallKind {
    CallEnd end;
    const char* outcome;
};
CallKind kindOf(const HttpResult& result, bool usable);

// An HTTP client that throws must not leave the callers sharing its call waiting for ever: the
// exception becomes a failure without an answer.
HttpResult guardedGet(const HttpGet& get, const HttpRequest& request);

// A refusal of the relay itself rather than of one request: 401, 403, or a 400 whose reason says
// the key is invalid.
bool isDenied(const HttpResult& result);

// The rest a 429 names by its reason (restForLimitReason), or -1 for any other answer.
int64_t namedRestSeconds(const HttpResult& result, int64_t wallNow);

// Why an answer other than a usable 200 was refused, for the log ("HTTP 429 (reason)"); the
// service's or the client's words pass through logSafe.
std::string describeFailure(const HttpResult& result);
// The same in two words, for a client's 502 line ("HTTP 503", "no answer").
std::string describeStatus(const HttpResult& result);

} // namespace relay
