// The relay's routes: its three paths, the query's LIEUID, and the percent-decoding both go through.
#include "relay/core/request_target.h"

#include "relay/core/page_writer.h"
#include "relay/core/weather_pictures.h"

#include <algorithm>
#include <map>

namespace relay {

const char kMetricsPath[] = "/metrics";

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A target's decoded path and its query's values by name.
struct Target {
    std::string path;
    std::multimap<std::string, std::string> query;
};

std::optional<Target> readTarget(std::string_view raw)
{
    const std::size_t mark = raw.find('?');
    Target target;
    const std::optional<std::string> path = percentDecoded(raw.substr(0, mark), false);
    if (!path)
        return std::nullopt;
    target.path = *path;
    if (mark == std::string_view::npos)
        return target;
    const std::string_view query = raw.substr(mark + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            const std::optional<std::string> name = percentDecoded(pair.substr(0, equals), true);
            const std::optional<std::string> value =
                percentDecoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
            if (!name || !value)
                return std::nullopt;
            target.query.emplace(*name, *value);
        }
        start = end + 1;
    }
    return target;
}

Route notFound(std::string why)
{
    return Route{Route::Kind::NotFound, std::move(why)};
}

} // namespace

std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
            if (low < 0)
                return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return std::nullopt;
        out += c;
    }
    return out;
}

Route routeOf(std::string_view raw)
{
    static const std::string pagePath = std::string(kPagePathPrefix).substr(0, std::string(kPagePathPrefix).find('?'));
    static const std::string picturePrefix = std::string("/") + kPictureFolder;
    const std::optional<Target> target = readTarget(raw);
    if (!target)
        return notFound("no such page");
    if (target->path == pagePath) {
        if (target->query.count("LIEUID") != 1)
            return notFound("no such page: one LIEUID expected");
        return Route{Route::Kind::Page, target->query.find("LIEUID")->second};
    }
    if (target->path.compare(0, picturePrefix.size(), picturePrefix) == 0) {
        const std::string name = target->path.substr(picturePrefix.size());
        if (name.empty() || name.find('/') != std::string::npos)
            return notFound("no such picture");
        return Route{Route::Kind::Picture, name};
    }
    if (target->path == kMetricsPath)
        return Route{Route::Kind::Metrics, std::string()};
    return notFound("no such page");
}

} // namespace relay
