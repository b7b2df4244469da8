// Writing metric families as the Prometheus text format: the escapes its HELP lines and label values need.
#include "relay/core/metrics_text.h"

namespace relay {

namespace {

// HELP text escapes backslash and line feed; a label value escapes the double quote as well.
std::string escaped(const std::string& text, bool quoteToo)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quoteToo)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string prometheusText(const std::vector<MetricFamily>& families)
{
    std::string out;
    for (const MetricFamily& family : families) {
        out += "# HELP " + family.name + " " + escaped(family.help, false) + "\n";
        out += "# TYPE " + family.name + (family.type == MetricFamily::Type::Counter ? " counter\n" : " gauge\n");
        for (const MetricSample& sample : family.samples) {
            out += family.name;
            if (!sample.labels.empty()) {
                out += '{';
                for (size_t i = 0; i < sample.labels.size(); ++i) {
                    if (i > 0)
                        out += ',';
                    out += sample.labels[i].first + "=\"" + escaped(sample.labels[i].second, true) + "\"";
                }
                out += '}';
            }
            out += " " + std::to_string(sample.value) + "\n";
        }
    }
    return out;
}

} // namespace relay
