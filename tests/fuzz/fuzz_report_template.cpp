// Fuzzes the template line joining and the placeholder filling with arbitrary templates and field values.
#include "common/core/text_lines.h"
#include "viewer/core/forecast.h"
#include "viewer/core/report_template.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

size_t dollars(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '$'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The template comes first; the field values follow, each behind a zero byte.
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = input.find('\0', from)) != std::string::npos; from = at + 1)
        parts.push_back(input.substr(from, at - from));
    parts.push_back(input.substr(from));

    Forecast f;
    std::vector<std::string*> fields = {&f.Town, &f.Station, &f.Update, &f.Date, &f.Sun, &f.Temperatures};
    for (size_t slot = 0; slot < 4; ++slot)
        for (auto* row : {&f.Time, &f.SlotTemp, &f.WindDir, &f.WindSpeed})
            fields.push_back(&(*row)[slot]);
    size_t valueBytes = 0;
    bool valuesHaveDollar = false;
    for (size_t i = 0; i < fields.size() && i + 1 < parts.size(); ++i) {
        *fields[i] = parts[i + 1];
        valueBytes += parts[i + 1].size();
        valuesHaveDollar = valuesHaveDollar || parts[i + 1].find('$') != std::string::npos;
    }

    const std::vector<std::string> lines = splitLines(parts[0]);
    const std::string text = JoinTemplateLines(lines);
    check(text.find('\r') == std::string::npos);
    check(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) == lines.size());
    check(text.empty() == parts[0].empty());
    check(text.empty() || text.back() == '\n');

    const std::string report = FillReportTemplate(text, f);
    check(report.size() <= text.size() + valueBytes);
    if (text.find('$') == std::string::npos)
        check(report == text);
    if (!valuesHaveDollar) {
        // Each of the 22 placeholders is replaced at most once, and nothing adds a '$'.
        check(dollars(report) <= dollars(text));
        check(dollars(report) + 22 >= dollars(text));
    }
    return 0;
}
