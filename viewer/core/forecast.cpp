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

constexpr std::string_view kCutMarker = "PLUS DE PR&Eacute;VISIONS";

struct Rewrite {
    std::string_view from;
    std::string_view to;
};

constexpr Rewrite kEntities[] = {
    {"&eacute;", "\xE9"}, {"&agrave;", "\xE0"}, {"&#39;", "'"}, {"&deg;", "\xB0"}, {"&nbsp;", " "},
};
constexpr std::string_view kTags[] = {"<strong>", "</strong>", "<b>", "</b>", "<td>",
                                      "</td>",    "<tr>",      "</tr>", "<br>"};

// ---- The clean-up by its definition: one whole-text pass per rule, in place. -------------

// Every replacement is no longer than what it replaces, so each pass compacts in place.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    size_t found = text.find(from.data(), 0, from.size());
    if (found == std::string::npos)
        return;
    char* data = text.data();
    size_t write = found;
    size_t read = found;
    while (found != std::string::npos) {
        std::memmove(data + write, data + read, found - read);
        write += found - read;
        std::memcpy(data + write, to.data(), to.size());
        write += to.size();
        read = found + from.size();
        found = text.find(from.data(), read, from.size());
    }
    std::memmove(data + write, data + read, text.size() - read);
    text.resize(write + text.size() - read);
}

void cleanRuleByRule(std::string& page)
{
    // Runs of spaces become one space: the fixed point of replacing "  " by " ".
    size_t write = 0;
    for (size_t read = 0; read < page.size(); ++read)
        if (page[read] != ' ' || write == 0 || page[write - 1] != ' ')
            page[write++] = page[read];
    page.resize(write);
    for (const Rewrite& entity : kEntities)
        replaceAll(page, entity.from, entity.to);
    for (std::string_view tag : kTags)
        replaceAll(page, tag, "");
}

// ---- The same clean-up in a single pass, for the pages met in practice. ------------------
//
// The rules hardly interact: no entity or tag contains a space, so the collapse neither makes
// nor breaks one; entities and tags never overlap one another, and what an entity decodes to
// is part of no entity or tag, so the entities can be decoded together. Only the tag rules
// can feed each other: removing a tag may join two pieces into another ("<b<b>r>"), and
// whether the new one goes depends on the order of the rules. That needs a '<' which stays,
// then, before any '>' that stays, a tag that goes. A page with no such place is cleaned in
// one pass; any other (it takes odd markup) rule by rule.

bool startsWith(const char* at, const char* end, std::string_view what)
{
    return static_cast<size_t>(end - at) >= what.size() && std::memcmp(at, what.data(), what.size()) == 0;
}

// Length of the removable tag at `at`, 0 if none.
size_t tagAt(const char* at, const char* end)
{
    if (end - at < 3)
        return 0;
    for (const std::string_view& tag : kTags)
        if (at[1] == tag[1] && at[2] == tag[2] && startsWith(at, end, tag))
            return tag.size();
    return 0;
}

bool tagsMayFeedEachOther(std::string_view page)
{
    const char* at = page.data();
    const char* const end = at + page.size();
    bool open = false; // a '<' that stays has no '>' behind it yet
    for (; at < end; ++at) {
        if (*at == '>') {
            open = false;
        } else if (*at == '<') {
            const size_t tag = tagAt(at, end);
            if (tag == 0)
                open = true;
            else if (open)
                return true;
            else
                at += tag - 1;
        }
    }
    return false;
}

void cleanInOnePass(std::string& page)
{
    static const auto special = [] {
        std::array<bool, 256> table{};
        table[' '] = table['&'] = table['<'] = true;
        return table;
    }();

    // Each step writes no more than it reads, so the output overwrites what was read.
    char* const o = page.data();
    size_t w = 0;
    const char* in = page.data();
    const char* const end = in + page.size();
    while (in < end) {
        const char* run = in;
        while (run < end && !special[static_cast<unsigned char>(*run)])
            ++run;
        if (o + w != in)
            std::memmove(o + w, in, static_cast<size_t>(run - in));
        w += static_cast<size_t>(run - in);
        in = run;
        if (in == end)
            break;

        if (*in == ' ') {
            o[w++] = ' ';
            while (++in < end && *in == ' ') {
            }
        } else if (*in == '&') {
            const Rewrite* entity = nullptr;
            for (const Rewrite& e : kEntities)
                if (end - in > 1 && in[1] == e.from[1] && startsWith(in, end, e.from))
                    entity = &e;
            if (entity != nullptr) {
                o[w++] = entity->to[0];
                in += entity->from.size();
            } else {
                o[w++] = *in++;
            }
        } else if (const size_t tag = tagAt(in, end)) {
            in += tag;
        } else {
            o[w++] = *in++;
        }
    }
    page.resize(w);
}

void cleanInPlace(std::string& page)
{
    const size_t cut = page.find(kCutMarker.data(), 0, kCutMarker.size());
    if (cut != std::string::npos)
        page.resize(cut);
    if (tagsMayFeedEachOther(page))
        cleanRuleByRule(page);
    else
        cleanInOnePass(page);
}

// The forward scan of the extraction. Once something the layout promises is missing, the scan
// is lost: that field and all later ones keep their start values and the cursor stays put.
class Scanner {
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    size_t cursor() const { return cursor_; }

    // Finds label at or after the cursor and returns the position just behind it, and behind
    // the `extra` bytes that the layout always puts there (a space, a quote).
    bool label(std::string_view name, size_t& pos, size_t extra = 0)
    {
        return find(name, cursor_, extra, pos);
    }

    // Finds needle at or after pos and moves pos just behind it and its `extra` bytes.
    bool next(std::string_view needle, size_t& pos, size_t extra = 0) { return find(needle, pos, extra, pos); }

    // Moves pos just behind the next '>' at or after it.
    bool afterGt(size_t& pos) { return next(">", pos); }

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
    bool find(std::string_view what, size_t from, size_t extra, size_t& pos)
    {
        if (lost_)
            return false;
        const size_t found = text_.find(what.data(), from, what.size());
        const size_t behind = found + what.size() + extra;
        if (found == std::string::npos || behind > text_.size())
            return lose();
        pos = behind;
        return true;
    }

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
    cleanInPlace(page);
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
    cleanInPlace(Page);
    const std::string& text = Page;

    Town.clear();
    Station.clear();
    Update.clear();
    Date.clear();
    Sun.clear();
    Temperatures.clear();
    PictureUrl = base;
    for (size_t slot = 0; slot < 4; ++slot) {
        Time[slot].clear();
        SlotPictureUrl[slot] = base;
        SlotTemp[slot].clear();
        WindSpeed[slot].clear();
        WindDir[slot].clear();
    }

    Scanner scan(text);
    size_t pos = 0;

    if (scan.label("<title>Meteo France - Pr\xE9visions ville:", pos))
        scan.copyUntil(pos, '<', Town);

    if (scan.label("Station de r\xE9" "f\xE9rence :", pos) && scan.afterGt(pos))
        scan.copyUntil(pos, '(', Station);

    if (scan.label("Mis \xE0 jour le", pos, 1))
        scan.copyUntil(pos, '<', Update);

    if (scan.label("Pr\xE9vision pour le", pos, 1) && scan.afterGt(pos))
        scan.copyUntil(pos, '<', Date);

    if (scan.label("Soleil :", pos) && scan.afterGt(pos))
        scan.copyUntil(pos, '(', Sun);

    if (scan.label("Temp\xE9ratures :", pos) && scan.afterGt(pos))
        scan.copyUntil(pos, '<', Temperatures);

    if (scan.label("img src=", pos, 1))
        scan.copyUntil(pos, '"', PictureUrl);

    if (scan.label("Heure locale :", pos)) {
        for (size_t slot = 0; slot < 4; ++slot) {
            if (!scan.afterGt(pos) || !scan.copyUntil(pos, '<', Time[slot]))
                break;
            pos = scan.cursor();
        }
    }

    if (scan.label("Temps sensible", pos)) {
        for (size_t slot = 0; slot < 4; ++slot) {
            if (!scan.next("img src=", pos, 1) || !scan.copyUntil(pos, '"', SlotPictureUrl[slot]))
                break;
            pos = scan.cursor();
        }
    }

    if (scan.label("Temp\xE9rature (\xB0" "C)", pos)) {
        for (size_t slot = 0; slot < 4; ++slot) {
            if (!scan.afterGt(pos) || !scan.copyUntil(pos, '<', SlotTemp[slot]))
                break;
            pos = scan.cursor();
        }
    }

    if (scan.label("Direction du vent", pos)) {
        for (size_t slot = 0; slot < 4; ++slot) {
            if (!scan.next("<BR>", pos) || !scan.copyUntil(pos, '<', WindDir[slot]))
                break;
            pos = scan.cursor();
        }
    }

    if (scan.label("Vitesse du vent (km/h)", pos)) {
        for (size_t slot = 0; slot < 4; ++slot) {
            if (!scan.afterGt(pos) || !scan.copyUntil(pos, endsWindSpeed, WindSpeed[slot]))
                break;
            pos = scan.cursor();
        }
    }

    Page.erase(0, scan.cursor());
    return 1;
}
