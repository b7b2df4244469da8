// Fuzzes the page clean-up and the field extraction: no read out of bounds, stop characters never copied.
#include "viewer/core/forecast.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The clean-up as its rules read, pass after pass, to hold the one-pass version to them.
void replaceEach(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string referenceClean(std::string page)
{
    const size_t cut = page.find("PLUS DE PR&Eacute;VISIONS");
    if (cut != std::string::npos)
        page.erase(cut);
    while (page.find("  ") != std::string::npos)
        replaceEach(page, "  ", " ");
    replaceEach(page, "&eacute;", "\xE9");
    replaceEach(page, "&agrave;", "\xE0");
    replaceEach(page, "&#39;", "'");
    replaceEach(page, "&deg;", "\xB0");
    replaceEach(page, "&nbsp;", " ");
    for (const char* tag : {"<strong>", "</strong>", "<b>", "</b>", "<td>", "</td>", "<tr>", "</tr>", "<br>"})
        replaceEach(page, tag, "");
    return page;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkField(const std::string& field, const std::string& cleaned, const char* stops)
{
    check(field.size() <= cleaned.size());
    check(field.find_first_of(stops) == std::string::npos);
    check(cleaned.find(field) != std::string::npos);
}

void checkPicture(const std::string& url, const std::string& base, const std::string& cleaned)
{
    check(url.compare(0, base.size(), base) == 0);
    checkField(url.substr(base.size()), cleaned, "\"");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = CleanForecastPage(page);
    check(cleaned.size() <= page.size());
    // The reference is quadratic on long runs of spaces; keep it to small inputs.
    if (size <= 4096)
        check(cleaned == referenceClean(page));

    const std::string base = "http://b/";
    Forecast f;
    f.Page = page;
    f.Town = "stale";
    f.SlotPictureUrl[2] = "stale";
    check(f.Parse(base) != 0);

    // What is left of the page is the cleaned text from the cursor on.
    check(f.Page.size() <= cleaned.size());
    check(cleaned.compare(cleaned.size() - f.Page.size(), std::string::npos, f.Page) == 0);

    for (const std::string* field : {&f.Town, &f.Update, &f.Date, &f.Temperatures})
        checkField(*field, cleaned, "<");
    checkField(f.Station, cleaned, "(");
    checkField(f.Sun, cleaned, "(");
    checkPicture(f.PictureUrl, base, cleaned);
    static const std::string windStops = [] {
        std::string s;
        for (int c = '<'; c < 128; ++c)
            s += static_cast<char>(c);
        return s;
    }();
    for (size_t slot = 0; slot < 4; ++slot) {
        checkField(f.Time[slot], cleaned, "<");
        checkField(f.SlotTemp[slot], cleaned, "<");
        checkField(f.WindDir[slot], cleaned, "<");
        checkField(f.WindSpeed[slot], cleaned, windStops.c_str());
        checkPicture(f.SlotPictureUrl[slot], base, cleaned);
    }
    return 0;
}
