// What the service is told of the model source, and what it tells of it: kept apart so the service's header needs no more.
#pragma once

#include "relay/http_client.h"
#include "relay/model_run_reader.h"

#include <cstdint>
#include <string>

namespace relay {

struct ModelConfig {
    bool enabled = false;
    std::string base;                    // the files' base address, ending with "pnt/"
    HttpGet get;                         // a client that takes a whole message (empty: the service's own)
    int64_t freshSeconds = 12 * 60 * 60; // past its run time by more than this, a run serves no page
    int64_t checkSeconds = 10 * 60;      // between two looks for a newer run
    RunReadLimits limits;
};

struct ModelStats {
    int64_t runTime = 0;        // the newest run in use, Unix seconds; 0 when none
    int64_t runAge = 0;         // seconds since that run's time; 0 when none
    uint64_t bytes = 0;         // received from the model host since the start
    uint64_t placesSampled = 0; // points the run in use serves
};

} // namespace relay
