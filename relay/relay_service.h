// What the relay answers: town pages from the forecast upstream (cached, shared, backed off) and its pictures.
#pragma once

#include "relay/http_client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace relay {

class PlaceTable;
class DiskCache;

struct ServiceConfig {
    std::string forecastBase; // ends with '/'
    std::string geoBase;      // ends with '/'
    int64_t freshSeconds = 30 * 60;
    int64_t staleSeconds = 24 * 60 * 60;
    int64_t backoffSeconds = 60;
};

using Clock = std::function<int64_t()>;                   // seconds since the epoch
using LogLine = std::function<void(const std::string&)>; // one line, no newline

struct Answer {
    int status = 200;
    std::string contentType;
    std::string body;
    int64_t maxAge = -1; // Cache-Control max-age in seconds; -1: no header
};

class RelayService {
public:
    RelayService(ServiceConfig config, const PlaceTable& places, HttpGet get, DiskCache& cache, Clock clock,
                 LogLine log);
    ~RelayService();
    RelayService(const RelayService&) = delete;
    RelayService& operator=(const RelayService&) = delete;

    // The page for the LIEUID query value as the viewer sends it ("FR74093"). Safe to call from
    // many threads at once.
    Answer page(std::string_view lieuId);
    // A weather picture by file name ("p-pluie.gif").
    Answer picture(std::string_view fileName) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace relay
