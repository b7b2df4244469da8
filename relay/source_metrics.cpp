// The pages' sources as metric families.
#include "relay/source_metrics.h"

#include <limits>

namespace relay {

namespace {

int64_t figure(uint64_t count)
{
    return count > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                               : static_cast<int64_t>(count);
}

} // namespace

std::vector<MetricFamily> sourceFamilies(const ServiceStats& stats)
{
    using Type = MetricFamily::Type;
    std::vector<MetricFamily> families = {
        {"cirrane_relais_pages_total", "Pages served, by the source their forecast came from.", Type::Counter,
         {{{{"source", "open-meteo"}}, figure(stats.pagesFromOpenMeteo)},
          {{{"source", "meteo-france"}}, figure(stats.pagesFromModel)}}},
    };
    if (!stats.modelEnabled)
        return families;
    families.push_back({"cirrane_relais_model_run_time_seconds",
                        "The time (Unix) of the Météo-France AROME run in use; 0 while none is.", Type::Gauge,
                        {{{}, stats.model.runTime}}});
    families.push_back({"cirrane_relais_model_run_age_seconds",
                        "Seconds since the time of the AROME run in use; 0 while none is.", Type::Gauge,
                        {{{}, stats.model.runAge}}});
    families.push_back({"cirrane_relais_model_places", "Places' points the AROME run in use serves.", Type::Gauge,
                        {{{}, figure(stats.model.placesSampled)}}});
    families.push_back({"cirrane_relais_model_bytes_downloaded_total",
                        "Bytes received from the model files' host since the start.", Type::Counter,
                        {{{}, figure(stats.model.bytes)}}});
    return families;
}

} // namespace relay
