// Reading and writing the settings file's text byte for byte.
#include "viewer/core/settings_file.h"

#include "common/core/number.h"
#include "common/core/text_lines.h"

#include <cstdio>

namespace {
std::string formatInt(const char* format, int32_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, static_cast<int>(value));
    return buffer;
}
}  // namespace

void applySettingsText(const std::string& fileBytes, SettingsRecord& record)
{
    for (const std::string& raw : splitLines(fileBytes)) {
        size_t start = 0;
        while (start < raw.size() && isCSpace(raw[start]))
            ++start;
        const size_t eq = raw.find('=', start);
        if (eq == std::string::npos)
            continue;
        const std::string key = raw.substr(start, eq - start);
        const std::string value = raw.substr(eq + 1);
        if (key == "TownCode") {
            const int32_t code = parseInt32(value);
            if (code > 0)
                record.TownCode = code;
        } else if (key == "TownName") {
            record.TownName = value;
        } else if (key == "WindPosX") {
            record.WindPosX = parseInt32(value);
        } else if (key == "WindPosY") {
            record.WindPosY = parseInt32(value);
        } else if (key == "SkinName") {
            record.SkinName = value;
        } else if (key == "ServiceUrl") {
            record.HasServiceUrl = true;
            record.ServiceUrl = value;
        }
    }
}

std::string formatSettingsText(const SettingsRecord& record)
{
    const char* eol = "\r\n";
    std::string out;
    out += "// Cirrane settings file";
    out += eol;
    out += "// Please, do not manually edit this file";
    out += eol;
    out += "TownCode=" + formatInt("%05d", record.TownCode) + eol;
    out += "TownName=" + record.TownName + eol;
    out += "WindPosX=" + formatInt("%0d", record.WindPosX) + eol;
    out += "WindPosY=" + formatInt("%0d", record.WindPosY) + eol;
    out += "SkinName=" + record.SkinName + eol;
    if (record.HasServiceUrl)
        out += "ServiceUrl=" + record.ServiceUrl + eol;
    out += "// End of configuration file";
    out += eol;
    return out;
}

std::string unreadableSettingsNotice(const std::string& path, const std::string& reason)
{
    return "cirrane: cannot read " + path + ": " + reason + "; using the default settings";
}
