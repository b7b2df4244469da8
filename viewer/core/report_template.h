// Filling the report template with the fields of a parsed forecast (no toolkit code here).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class Forecast;

// The shipped template is a few kilobytes; a file far bigger is not a template.
constexpr std::size_t kMaxTemplateBytes = std::size_t{16} << 20;

// The template's lines, each followed by one line feed, whatever ends they had in the file.
std::string JoinTemplateLines(const std::vector<std::string>& lines);

// Replaces the first occurrence of each placeholder, in the fixed order, each on the text left
// by the previous ones: $VILLE $STATION $UPDATE $DATE $SOLEIL $TEMP, then for slots 1 to 4
// $TIMEn $TEMPn $DIRn $SPn.
std::string FillReportTemplate(std::string text, const Forecast& f);

// The report stored when the template gives nothing: the skin's background alone.
std::string EmptyReportPage();

// The report page made of the template file's bytes (Windows-1252, any line ends) and the
// forecast; the empty page when the template holds no line.
std::string ReportPage(const std::string& templateBytes, const Forecast& f);
