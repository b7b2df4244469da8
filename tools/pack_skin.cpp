// Build tool: packs four pictures and a geometry file into a skin file.
// Usage: pack_skin mask normal active hover|- geometry.txt out.hab
#include "common/core/skin_format.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {
bool loadRgb(const char* path, wxImage& image)
{
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_ANY)) {
        std::cerr << "pack_skin: cannot read picture " << path << '\n';
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::cerr << "usage: pack_skin mask normal active hover|- geometry.txt out.hab\n";
        return 2;
    }
    wxInitializer toolkit;
    wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();

    wxImage images[4];
    const bool hasHover = std::string(argv[4]) != "-";
    for (int i = 0; i < (hasHover ? 4 : 3); ++i) {
        if (!loadRgb(argv[1 + i], images[i]))
            return 1;
        if (images[i].GetSize() != images[0].GetSize()) {
            std::cerr << "pack_skin: " << argv[1 + i] << " is not the mask's size\n";
            return 1;
        }
    }

    SkinGeometry geometry;
    std::ifstream in(argv[5]);
    for (SkinRect& r : geometry.buttons)
        in >> r.x >> r.y >> r.width >> r.height;
    in >> geometry.reportX >> geometry.reportY;
    if (!in) {
        std::cerr << "pack_skin: " << argv[5] << " needs 22 integers\n";
        return 1;
    }

    const std::string content = encodeSkinContent(
        images[0].GetWidth(), images[0].GetHeight(), images[0].GetData(), images[1].GetData(),
        images[2].GetData(), hasHover ? images[3].GetData() : nullptr, geometry);
    const std::string file = compressZlib(content);
    std::ofstream out(argv[6], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    if (file.empty() || !out) {
        std::cerr << "pack_skin: cannot write " << argv[6] << '\n';
        std::remove(argv[6]);
        return 1;
    }
    return 0;
}
