// Reading the relay's place table; the layout is described in place_table.h.
#include "relay/core/place_table.h"

#include <algorithm>

namespace relay {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Exactly five ASCII digits, -1 for anything else: the viewer's own lenient reading would let a sign, a blank or
// a sixth digit through, and a generated table never holds one.
int32_t fiveDigits(std::string_view text)
{
    if (text.size() != 5)
        return -1;
    int32_t value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The viewer code an INSEE code travels under; -1 if it is not an INSEE code. Corsica has been 2A and 2B since
// 1976, so an official 20xxx would be a viewer code copied over, which the coordinates service does not know.
int32_t viewerCodeOf(std::string_view official)
{
    if (official.size() == 5 && official[0] == '2' && (official[1] == 'A' || official[1] == 'B')) {
        int32_t value = 20000;
        for (int32_t i = 2, unit = 100; i < 5; ++i, unit /= 10) {
            if (!isDigit(official[size_t(i)]))
                return -1;
            value += (official[size_t(i)] - '0') * unit;
        }
        return value;
    }
    if (official.substr(0, 2) == "20")
        return -1;
    return fiveDigits(official);
}

bool isDepartment(std::string_view text)
{
    if (text.size() == 2)
        return (isDigit(text[0]) && isDigit(text[1])) || text == "2A" || text == "2B";
    return text.size() == 3 && text[0] == '9' && text[1] == '7' && isDigit(text[2]);
}

// A control byte in a name would end up inside a page line; the generator never writes one.
bool isName(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

std::string fiveDigitText(int32_t code)
{
    std::string text = std::to_string(code);
    return std::string(text.size() < 5 ? 5 - text.size() : 0, '0') + text;
}

std::string atLine(size_t line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// Splits off the field before the next ';'; false when there is none.
bool takeField(std::string_view& rest, std::string_view& field)
{
    const size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos)
        return false;
    field = rest.substr(0, semicolon);
    rest.remove_prefix(semicolon + 1);
    return true;
}

} // namespace

std::optional<PlaceTable> PlaceTable::parse(std::string_view bytes, std::string& why)
{
    PlaceTable table;
    std::vector<Place>& places = table.places_;
    places.reserve(size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1);

    size_t lineNumber = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = std::min(bytes.find('\n', pos), bytes.size());
        std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            why = atLine(lineNumber, "empty line");
            return std::nullopt;
        }

        std::string_view fields[4];
        std::string_view rest = line;
        for (std::string_view& field : fields) {
            if (!takeField(rest, field)) {
                why = atLine(lineNumber, "fewer than five fields separated by ';'");
                return std::nullopt;
            }
        }
        const auto& [codeText, official, department, parentText] = fields;

        Place place;
        place.code = fiveDigits(codeText);
        if (place.code <= 0) {
            why = atLine(lineNumber, "the code is not five digits other than 00000");
            return std::nullopt;
        }
        const std::string code = std::string(codeText);
        if (viewerCodeOf(official) != place.code) {
            why = atLine(lineNumber, "the official code does not match code " + code);
            return std::nullopt;
        }
        if (!isDepartment(department)) {
            why = atLine(lineNumber, "the department of " + code + " is not two digits, 2A, 2B or 97x");
            return std::nullopt;
        }
        if (!parentText.empty()) {
            place.parent = fiveDigits(parentText);
            if (place.parent <= 0) {
                why = atLine(lineNumber, "the parent of " + code + " is neither empty nor five digits other than 00000");
                return std::nullopt;
            }
            if (place.parent == place.code) {
                why = atLine(lineNumber, code + " is its own parent");
                return std::nullopt;
            }
        }
        if (!isName(rest)) {
            why = atLine(lineNumber, "the name of " + code + " is empty or holds a control byte");
            return std::nullopt;
        }
        // Sorted input lets lookups use the lines as they come, and puts any duplicate right behind its first.
        if (!places.empty() && place.code <= places.back().code) {
            why = atLine(lineNumber, place.code == places.back().code
                                         ? "code " + code + " repeats the line before"
                                         : "code " + code + " comes after a greater code");
            return std::nullopt;
        }
        place.official = std::string(official);
        place.department = std::string(department);
        place.name = std::string(rest);
        places.push_back(std::move(place));
    }
    if (places.empty()) {
        why = "the table holds no place";
        return std::nullopt;
    }

    // The relay follows a parent once to reach a current commune, so a parent must not lead further.
    // No line is empty, so place i stands on line i + 1.
    for (size_t i = 0; i < places.size(); ++i) {
        if (places[i].parent == 0)
            continue;
        const Place* parent = table.find(places[i].parent);
        const std::string parentCode = fiveDigitText(places[i].parent);
        if (parent == nullptr) {
            why = atLine(i + 1, "parent " + parentCode + " is not in the table");
            return std::nullopt;
        }
        if (parent->parent != 0) {
            why = atLine(i + 1, "parent " + parentCode + " has a parent itself");
            return std::nullopt;
        }
    }
    why.clear();
    return table;
}

const Place* PlaceTable::find(int32_t code) const
{
    const auto it = std::lower_bound(places_.begin(), places_.end(), code,
                                     [](const Place& place, int32_t wanted) { return place.code < wanted; });
    return it != places_.end() && it->code == code ? &*it : nullptr;
}

size_t PlaceTable::size() const
{
    return places_.size();
}

const std::vector<Place>& PlaceTable::places() const
{
    return places_;
}

} // namespace relay
