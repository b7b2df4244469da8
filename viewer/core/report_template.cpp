// Filling the report template with the fields of a parsed forecast.
#include "report_template.h"

#include "forecast.h"

#include "common/core/text_lines.h"

#include <string_view>

namespace {

void replaceFirst(std::string& text, std::string_view placeholder, const std::string& value)
{
    const size_t found = text.find(placeholder.data(), 0, placeholder.size());
    if (found != std::string::npos)
        text.replace(found, placeholder.size(), value);
}

} // namespace

std::string JoinTemplateLines(const std::vector<std::string>& lines)
{
    size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::string FillReportTemplate(std::string text, const Forecast& f)
{
    replaceFirst(text, "$VILLE", f.Town);
    replaceFirst(text, "$STATION", f.Station);
    replaceFirst(text, "$UPDATE", f.Update);
    replaceFirst(text, "$DATE", f.Date);
    replaceFirst(text, "$SOLEIL", f.Sun);
    replaceFirst(text, "$TEMP", f.Temperatures);
    for (size_t slot = 0; slot < 4; ++slot) {
        const std::string n = std::to_string(slot + 1);
        replaceFirst(text, "$TIME" + n, f.Time[slot]);
        replaceFirst(text, "$TEMP" + n, f.SlotTemp[slot]);
        replaceFirst(text, "$DIR" + n, f.WindDir[slot]);
        replaceFirst(text, "$SP" + n, f.WindSpeed[slot]);
    }
    return text;
}

std::string EmptyReportPage()
{
    return "<html><body background=\"memory:HtmlBkgrnd.bmp\"></body></html>";
}

std::string ReportPage(const std::string& templateBytes, const Forecast& f)
{
    const std::vector<std::string> lines = splitLines(templateBytes);
    return lines.empty() ? EmptyReportPage() : FillReportTemplate(JoinTemplateLines(lines), f);
}
