// Shared fixtures of the viewer's GUI tests: a throw-away program folder and small skins.
#pragma once

#include "common/core/skin_format.h"
#include "viewer/settings.h"

#include "gui_wait.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

namespace fs = std::filesystem;

// A fresh program folder; `Settings` is pointed at it and restored afterwards.
class ProgramFolder {
public:
    ProgramFolder() : saved_(Settings)
    {
        char pattern[] = "/tmp/cirrane-test-XXXXXX";
        path_ = mkdtemp(pattern);
        Settings = SettingsRecord{};
        Settings.ProgramFolder = path_ + "/";
        fs::create_directories(path_ + "/Skins");
    }
    ~ProgramFolder()
    {
        Settings = saved_;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string skinPath(const std::string& name) const { return path_ + "/Skins/" + name + ".hab"; }

private:
    SettingsRecord saved_;
    std::string path_;
};

// Makes `path` the working folder until the end of the scope; the viewer looks for a
// default skin there.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path) : saved_(wxGetCwd())
    {
        wxSetWorkingDirectory(wxString::FromUTF8(path.c_str()));
    }
    ~WorkingFolder() { wxSetWorkingDirectory(saved_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    wxString saved_;
};

struct Rgb {
    unsigned char r, g, b;
};

// Builds a skin whose pictures come from per-pixel functions.
struct SkinPictures {
    int width = 0, height = 0;
    std::function<Rgb(int, int)> mask, normal, active, hover;  // hover may be empty
    SkinGeometry geometry;

    std::vector<unsigned char> plane(const std::function<Rgb(int, int)>& f) const
    {
        std::vector<unsigned char> out;
        out.reserve(size_t(width) * size_t(height) * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb c = f(x, y);
                out.insert(out.end(), {c.r, c.g, c.b});
            }
        return out;
    }

    std::string fileBytes() const
    {
        const auto m = plane(mask), n = plane(normal), a = plane(active);
        const std::vector<unsigned char> h = hover ? plane(hover) : std::vector<unsigned char>{};
        return compressZlib(encodeSkinContent(width, height, m.data(), n.data(), a.data(),
                                              hover ? h.data() : nullptr, geometry));
    }

    void writeTo(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string bytes = fileBytes();
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

// Report area 400 x 280 at (10, 40) inside a 420 x 330 window; buttons along the top.
inline SkinPictures standardSkin(bool withHover)
{
    SkinPictures s;
    s.width = 420;
    s.height = 330;
    s.mask = [](int x, int y) { return (x < 8 && y < 8) ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; };
    s.normal = [](int x, int y) { return Rgb{200, static_cast<unsigned char>(y % 256), static_cast<unsigned char>(x % 256)}; };
    s.active = [](int x, int y) { return y < 30 ? Rgb{0, 200, 0} : Rgb{200, static_cast<unsigned char>(y % 256), static_cast<unsigned char>(x % 256)}; };
    if (withHover)
        s.hover = [](int x, int y) { return y < 30 ? Rgb{0, 0, 250} : Rgb{200, static_cast<unsigned char>(y % 256), static_cast<unsigned char>(x % 256)}; };
    for (int i = 0; i < 5; ++i)
        s.geometry.buttons[size_t(i)] = {10 + 30 * i, 5, 20, 20};
    s.geometry.reportX = 10;
    s.geometry.reportY = 40;
    return s;
}

// A skin file cut short: it exists but cannot be decoded.
inline void writeDamagedSkin(const std::string& path)
{
    const std::string bytes = standardSkin(false).fileBytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size() / 2));
}

using guitest::yieldUntil;

}  // namespace fixtures
