// The Prometheus text format the relay's /metrics answers with: line shapes, escapes, families without samples.
#include "relay/core/metrics_text.h"

#include <gtest/gtest.h>

namespace {

using relay::MetricFamily;
using relay::prometheusText;

TEST(MetricsText, FamiliesComeWithTheirHelpTypeAndSamples)
{
    const std::vector<MetricFamily> families = {
        {"relay_requests_total", "Requests answered, by status.", MetricFamily::Type::Counter,
         {{{{"status", "200"}}, 12}, {{{"status", "404"}}, 0}}},
        {"relay_budget_left", "Calls left today.", MetricFamily::Type::Gauge, {{{}, -3}}},
        {"relay_calls_total", "Upstream calls.", MetricFamily::Type::Counter,
         {{{{"host", "forecast"}, {"outcome", "ok"}}, 9007199254740993}}},
        // Known before anything happened: a scraper still learns the name and its type.
        {"relay_nothing_yet_total", "Nothing yet.", MetricFamily::Type::Counter, {}},
    };
    EXPECT_EQ(prometheusText(families), "# HELP relay_requests_total Requests answered, by status.\n"
                                        "# TYPE relay_requests_total counter\n"
                                        "relay_requests_total{status=\"200\"} 12\n"
                                        "relay_requests_total{status=\"404\"} 0\n"
                                        "# HELP relay_budget_left Calls left today.\n"
                                        "# TYPE relay_budget_left gauge\n"
                                        "relay_budget_left -3\n"
                                        "# HELP relay_calls_total Upstream calls.\n"
                                        "# TYPE relay_calls_total counter\n"
                                        "relay_calls_total{host=\"forecast\",outcome=\"ok\"} 9007199254740993\n"
                                        "# HELP relay_nothing_yet_total Nothing yet.\n"
                                        "# TYPE relay_nothing_yet_total counter\n");
    EXPECT_EQ(prometheusText({}), "");
}

TEST(MetricsText, TextThatWouldBreakALineOrAQuoteIsEscaped)
{
    const std::vector<MetricFamily> families = {
        {"m", "a \\ b\nc \"d\"", MetricFamily::Type::Gauge, {{{{"l", "x\\y\"z\nw"}}, 1}}},
    };
    // HELP escapes backslash and line feed only; label values the double quote too.
    EXPECT_EQ(prometheusText(families), "# HELP m a \\\\ b\\nc \"d\"\n"
                                        "# TYPE m gauge\n"
                                        "m{l=\"x\\\\y\\\"z\\nw\"} 1\n");
}

} // namespace
