// /metrics' figures of the pages' two sources: pages each served, the model run in use, its age and the bytes it cost.
#pragma once

#include "relay/core/metrics_text.h"
#include "relay/relay_service.h"

#include <vector>

namespace relay {

std::vector<MetricFamily> sourceFamilies(const ServiceStats& stats);

} // namespace relay
