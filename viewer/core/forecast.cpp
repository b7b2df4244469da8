// The forecast record's data, the service addresses and the page scraper (no toolkit code here).
#include "forecast.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// A literal, so that code running during static initialisation of other files can rely on it.
constexpr const char kBuiltInBaseUrl[] = "http://www.meteofrance.com/";
constexpr const char kPagePath[] = "FR/mameteo/prevVille.jsp?LIEUID=FR";

std::string& runBaseUrl()
{
    static std::string url = kBuiltInBaseUrl;
    return url;
}

// Every replacement the clean-up makes is no longer than what it replaces, so each pass
// compacts the text in place: one read position, one write position, no second buffer.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    size_t found = text.find(from.data(), 0, from.size());
    if (found == std::string::npos)
        return;
    char* data = text.data();
    size_t write = found;
    size_t read = found;
    while (found != std::string::npos) {
        if (found != read) {
            std::memmove(data + write, data + read, found - read);
            write += found - read;
        }
        std::memcpy(data + write, to.data(), to.size());
        write += to.size();
        read = found + from.size();
        found = text.find(from.data(), read, from.size());
    }
    std::memmove(data + write, data + read, text.size() - read);
    write += text.size() - read;
    text.resize(write);
}

// Runs of spaces become one space: the fixed point of repeatedly replacing "  " by " ".
void collapseSpaces(std::string& text)
{
    size_t found = text.find("  ");
    if (found == std::string::npos)
        return;
    char* data = text.data();
    const size_t size = text.size();
    size_t write = found + 1;
    size_t read = found + 1;
    while (read < size) {
        // Drop the spaces that follow the one just kept, then move the run of text up to
        // the next doubled space in one block.
        while (read < size && data[read] == ' ')
            ++read;
        const void* next = nullptr;
        size_t end = read;
        while (end < size) {
            next = std::memchr(data + end, ' ', size - end);
            if (next == nullptr) {
                end = size;
                break;
            }
            end = static_cast<size_t>(static_cast<const char*>(next) - data) + 1;
            if (end < size && data[end] == ' ')
                break;
        }
        std::memmove(data + write, data + read, end - read);
        write += end - read;
        read = end;
    }
    text.resize(write);
}

// The forward scan of the extraction. Once something the layout promises is missing, the scan
// is lost: that field and all later ones keep their start values and the cursor stays put.
class Scanner {
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    size_t cursor() const { return cursor_; }

    // Finds label at or after the cursor and returns the position skip bytes after its start.
    bool label(std::string_view name, size_t skip, size_t& pos)
    {
        if (lost_)
            return false;
        const size_t found = text_.find(name.data(), cursor_, name.size());
        if (found == std::string::npos || found + skip > text_.size())
            return lose();
        pos = found + skip;
        return true;
    }

    // Finds "needle" at or after pos and returns the position skip bytes after its start.
    bool next(std::string_view needle, size_t skip, size_t& pos)
    {
        if (lost_)
            return false;
        const size_t found = text_.find(needle.data(), pos, needle.size());
        if (found == std::string::npos || found + skip > text_.size())
            return lose();
        pos = found + skip;
        return true;
    }

    // Moves pos just behind the next '>' at or after it.
    bool afterGt(size_t& pos) { return next(">", 1, pos); }

    // Copies from pos up to the first byte that stop() accepts and leaves the cursor on it.
    template <typename Stop>
    bool copyUntil(size_t pos, Stop stop, std::string& field)
    {
        if (lost_)
            return false;
        size_t end = pos;
        while (end < text_.size() && !stop(text_[end]))
            ++end;
        if (end == text_.size())
            return lose();
        field.append(text_, pos, end - pos);
        cursor_ = end;
        return true;
    }

    bool copyUntil(size_t pos, char stopChar, std::string& field)
    {
        if (lost_)
            return false;
        const size_t end = text_.find(stopChar, pos);
        if (end == std::string::npos)
            return lose();
        field.append(text_, pos, end - pos);
        cursor_ = end;
        return true;
    }

private:
    bool lose()
    {
        lost_ = true;
        return false;
    }

    const std::string& text_;
    size_t cursor_ = 0;
    bool lost_ = false;
};

// A field stops at '<' and at every 7-bit byte above it, letters included: "25 km/h" gives "25 ".
bool endsWindSpeed(char c)
{
    return static_cast<signed char>(c) > ';';
}

} // namespace

const std::string ServiceBaseUrl = kBuiltInBaseUrl;
const std::string PageUrlPrefix = std::string(kBuiltInBaseUrl) + kPagePath;

Forecast forecast;

const std::string& CurrentServiceBaseUrl()
{
    return runBaseUrl();
}

void SetServiceBaseUrl(const std::string& baseUrl)
{
    runBaseUrl() = baseUrl;
}

std::string CurrentPageUrlPrefix()
{
    return runBaseUrl() + kPagePath;
}

std::string PageAddress(const std::string& prefix, int32_t townCode)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(townCode));
    return prefix + digits;
}

std::string CleanForecastPage(std::string page)
{
    const size_t cut = page.find("PLUS DE PR&Eacute;VISIONS");
    if (cut != std::string::npos)
        page.resize(cut);

    collapseSpaces(page);

    replaceAll(page, "&eacute;", "\xE9");
    replaceAll(page, "&agrave;", "\xE0");
    replaceAll(page, "&#39;", "'");
    replaceAll(page, "&deg;", "\xB0");
    replaceAll(page, "&nbsp;", " ");

    static const char* const tags[] = {"<strong>", "</strong>", "<b>", "</b>", "<td>",
                                       "</td>", "<tr>", "</tr>", "<br>"};
    for (const char* tag : tags)
        replaceAll(page, tag, "");
    return page;
}

int Forecast::Parse()
{
    return Parse(CurrentServiceBaseUrl());
}

int Forecast::Parse(const std::string& baseUrl)
{
    // The base may be one of our own fields; keep it before the fields are reset.
    const std::string base = baseUrl;
    const std::string text = CleanForecastPage(std::move(Page));

    Town.clear();
    Station.clear();
    Update.clear();
    Date.clear();
    Sun.clear();
    Temperatures.clear();
    PictureUrl = base;
    for (int slot = 0; slot < 4; ++slot) {
        Time[slot].clear();
        SlotPictureUrl[slot] = base;
        SlotTemp[slot].clear();
        WindSpeed[slot].clear();
        WindDir[slot].clear();
    }

    Scanner scan(text);
    size_t pos = 0;

    if (scan.label("<title>Meteo France - Pr\xE9visions ville:", 39, pos))
        scan.copyUntil(pos, '<', Town);

    if (scan.label("Station de r\xE9" "f\xE9rence :", 22, pos) && scan.afterGt(pos))
        scan.copyUntil(pos, '(', Station);

    if (scan.label("Mis \xE0 jour le", 14, pos))
        scan.copyUntil(pos, '<', Update);

    if (scan.label("Pr\xE9vision pour le", 18, pos) && scan.afterGt(pos))
        scan.copyUntil(pos, '<', Date);

    if (scan.label("Soleil :", 8, pos) && scan.afterGt(pos))
        scan.copyUntil(pos, '(', Sun);

    if (scan.label("Temp\xE9ratures :", 14, pos) && scan.afterGt(pos))
        scan.copyUntil(pos, '<', Temperatures);

    if (scan.label("img src=", 9, pos))
        scan.copyUntil(pos, '"', PictureUrl);

    if (scan.label("Heure locale :", 14, pos)) {
        for (int slot = 0; slot < 4; ++slot) {
            if (!scan.afterGt(pos) || !scan.copyUntil(pos, '<', Time[slot]))
                break;
            pos = scan.cursor();
        }
    }

    if (scan.label("Temps sensible", 13, pos)) {
        for (int slot = 0; slot < 4; ++slot) {
            if (!scan.next("img src=", 9, pos) || !scan.copyUntil(pos, '"', SlotPictureUrl[slot]))
                break;
            pos = scan.cursor();
        }
    }

    if (scan.label("Temp\xE9rature (\xB0" "C)", 16, pos)) {
        for (int slot = 0; slot < 4; ++slot) {
            if (!scan.afterGt(pos) || !scan.copyUntil(pos, '<', SlotTemp[slot]))
                break;
            pos = scan.cursor();
        }
    }

    if (scan.label("Direction du vent", 17, pos)) {
        for (int slot = 0; slot < 4; ++slot) {
            if (!scan.next("<BR>", 4, pos) || !scan.copyUntil(pos, '<', WindDir[slot]))
                break;
            pos = scan.cursor();
        }
    }

    if (scan.label("Vitesse du vent (km/h)", 22, pos)) {
        for (int slot = 0; slot < 4; ++slot) {
            if (!scan.afterGt(pos) || !scan.copyUntil(pos, endsWindSpeed, WindSpeed[slot]))
                break;
            pos = scan.cursor();
        }
    }

    Page.assign(text, scan.cursor(), std::string::npos);
    return 1;
}
