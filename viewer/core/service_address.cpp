// Reading the service address the settings name, without the toolkit.
#include "viewer/core/service_address.h"

#include "viewer/core/settings_file.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(text[i]) != prefix[i])
            return false;
    return true;
}

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Characters a base path may hold: no space, no query or fragment (the page path is appended
// to the base), nothing that needs quoting.
bool isPathChar(char c)
{
    return c > ' ' && c < 0x7F && std::strchr("?#\\\"<>`^{|}", c) == nullptr;
}

// "[v6]" or a plain name; a port, when present, is 1 to 5 digits up to 65535.
bool isAuthority(const std::string& host, const std::string& port)
{
    if (host.empty())
        return false;
    if (host.front() == '[') {
        in6_addr address;
        if (host.size() < 3 || host.back() != ']' ||
            inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) != 1)
            return false;
    } else {
        for (char c : host)
            if (!isNameChar(c))
                return false;
    }
    if (port.empty())
        return true;
    if (port.size() > 5)
        return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    const long value = std::strtol(port.c_str(), nullptr, 10);
    return value >= 1 && value <= 65535;
}

// The value as the notice shows it: bytes outside printable ASCII as \xNN, so a stray byte
// cannot disturb the terminal.
std::string shown(const std::string& value)
{
    std::string out;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

// Splits "http://authority/path" into its parts; false when not of that form.
bool splitHttpAddress(const std::string& address, std::string& host, std::string& port, std::string& path)
{
    const char* scheme = "http://";
    if (!startsWithNoCase(address, scheme))
        return false;
    const size_t start = std::strlen(scheme);
    const size_t slash = address.find('/', start);
    const std::string authority = address.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    path = slash == std::string::npos ? std::string() : address.substr(slash);
    const size_t close = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty())
            return false;
    } else {
        host = authority;
        port.clear();
    }
    return true;
}

}  // namespace

std::string hostOfAddress(const std::string& address)
{
    const size_t mark = address.find("://");
    if (mark == std::string::npos)
        return {};
    const size_t start = mark + 3;
    const size_t end = address.find_first_of("/?#", start);
    std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        return close == std::string::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool isLoopbackHost(const std::string& host)
{
    std::string name;
    for (char c : host)
        name += lower(c);
    if (!name.empty() && name.back() == '.' && name != ".")
        name.pop_back();  // the fully qualified form of the same name
    if (name == "localhost")
        return true;
    in_addr v4;
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        in6_addr v6;
        if (inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &v6) != 1)
            return false;
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

bool needsOnlineCheck(const std::string& baseAddress)
{
    return !isLoopbackHost(hostOfAddress(baseAddress));
}

ServiceAddressChoice chooseServiceBaseUrl(bool hasServiceUrl, const std::string& serviceUrl)
{
    if (!hasServiceUrl)
        return {kLocalRelayUrl, {}};
    std::string host;
    std::string port;
    std::string path;
    bool usable = splitHttpAddress(serviceUrl, host, port, path) && isAuthority(host, port);
    for (char c : path)
        usable = usable && isPathChar(c);
    if (!usable)
        return {kLocalRelayUrl, "cirrane: ServiceUrl=" + shown(serviceUrl) +
                                    " is not a plain-HTTP base address (http://host[:port]/); using " +
                                    kLocalRelayUrl};
    std::string base = serviceUrl;
    if (base.back() != '/')
        base += '/';
    return {base, {}};
}
