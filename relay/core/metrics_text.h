// The Prometheus text exposition format (version 0.0.4): metric families in, the page a scraper reads out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace relay {

// What /metrics is answered with.
inline constexpr const char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

struct MetricSample {
    std::vector<std::pair<std::string, std::string>> labels; // name, value (any text: escaped on output)
    int64_t value = 0; // every figure the relay exposes is a whole number
};

struct MetricFamily {
    enum class Type { Counter, Gauge };
    std::string name; // [a-zA-Z_:][a-zA-Z0-9_:]*; a counter's ends with _total
    std::string help; // any text: escaped on output
    Type type = Type::Gauge;
    std::vector<MetricSample> samples;
};

// One HELP and one TYPE line per family, then its samples, LF line ends, the last line ended too.
// A family without samples keeps its HELP and TYPE lines, so a scraper learns it exists.
std::string prometheusText(const std::vector<MetricFamily>& families);

} // namespace relay
