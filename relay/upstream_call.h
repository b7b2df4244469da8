// What one upstream call came to: made safely, told apart (the host's fault or the request's), said on one line.
#pragma once

#include "relay/core/upstream_gate.h"
#include "relay/http_client.h"

#include <string>

namespace relay {

// How a call ended, for the host's gate and for /metrics ("ok", "timeout", "refused", "network",
// "5xx", "429", "4xx", "unusable"). `usable` only matters for a 200.
struct CallKind {
    CallEnd end;
    const char* outcome;
};
CallKind kindOf(const HttpResult& result, bool usable);

// An HTTP client that throws must not leave the callers sharing its call waiting for ever: the
// exception becomes a failure without an answer.
HttpResult guardedGet(const HttpGet& get, const std::string& url);

// Whatever an upstream or the client says goes into the log on one line and within 200 bytes
// (cut on a UTF-8 boundary).
std::string quoted(std::string text);

// Why an answer other than a usable 200 was refused, for the log ("HTTP 429 (reason)").
std::string describeFailure(const HttpResult& result);
// The same in two words, for a client's 502 line ("HTTP 503", "no answer").
std::string describeStatus(const HttpResult& result);

} // namespace relay
