// Times skin generation against zlib level 9 alone on the same content, in one run, and
// prints the ratios: generating from decoded pictures (encode, compress, write beside,
// flush, rename), and the whole button press, which also decodes the four pictures.
// Usage: skin_generation_bench <folder with mask/normal/active/hover.png> <scratch folder> [runs]

#include "creator/skin_writer.h"

#include "common/core/skin_format.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 700;
const char* const kPictures[4] = {"mask", "normal", "active", "hover"};

wxString pathOf(const std::string& folder, const char* name, const char* extension)
{
    return wxString::FromUTF8((folder + "/" + name + "." + extension).c_str());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The default skin's art stretched to the benchmark size, so zlib sees real picture
// content rather than flat colours or noise; saved as PNG and as BMP.
bool preparePictures(const std::string& source, const std::string& scratch)
{
    for (const char* name : kPictures) {
        wxImage image;
        if (!image.LoadFile(pathOf(source, name, "png"), wxBITMAP_TYPE_PNG))
            return false;
        image.Rescale(kWidth, kHeight, wxIMAGE_QUALITY_BILINEAR);
        if (!image.SaveFile(pathOf(scratch, name, "png"), wxBITMAP_TYPE_PNG) ||
            !image.SaveFile(pathOf(scratch, name, "bmp"), wxBITMAP_TYPE_BMP))
            return false;
    }
    return true;
}

bool loadPictures(const std::string& folder, const char* extension, wxImage (&images)[4])
{
    for (int i = 0; i < 4; ++i)
        if (!images[i].LoadFile(pathOf(folder, kPictures[i], extension), wxBITMAP_TYPE_ANY, -1) ||
            images[i].GetSize() != images[0].GetSize())
            return false;
    return true;
}

// Plain zlib, level 9 with the skin parameters, output drained through a small buffer:
// the cheapest way to compress the bytes, so the baseline flatters nothing.
size_t deflateOnly(const std::string& content)
{
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = static_cast<uInt>(content.size());
    unsigned char buffer[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = buffer;
        zs.avail_out = sizeof buffer;
        rc = deflate(&zs, Z_FINISH);
    }
    const size_t total = zs.total_out;
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? total : 0;
}

std::string encode(const wxImage (&images)[4], const SkinGeometry& geometry)
{
    return encodeSkinContent(images[0].GetWidth(), images[0].GetHeight(), images[0].GetData(),
                             images[1].GetData(), images[2].GetData(), images[3].GetData(), geometry);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s picture-folder scratch-folder [runs]\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1], scratch = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;

    wxInitializer toolkit;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    if (!preparePictures(source, scratch)) {
        std::fprintf(stderr, "cannot prepare the pictures\n");
        return 1;
    }

    SkinGeometry geometry;
    for (int i = 0; i < kSkinButtonCount; ++i)
        geometry.buttons[size_t(i)] = {20 + 40 * i, 10, 30, 30};
    geometry.reportX = 300;
    geometry.reportY = 200;
    const wxString output = wxString::FromUTF8((scratch + "/bench.hab").c_str());

    wxImage loaded[4];
    if (!loadPictures(scratch, "png", loaded))
        return 1;
    const std::string content = encode(loaded, geometry);
    size_t compressedSize = 0;

    // What "Générer la Skin" does once the form is filled, from pictures of one format.
    const auto generateFrom = [&](const char* extension) {
        wxImage images[4];
        return loadPictures(scratch, extension, images) &&
               WriteSkinFile(output, encode(images, geometry));
    };
    const struct {
        const char* label;
        std::function<bool()> work;
    } cases[] = {
        {"zlib level 9 alone on the same content",
         [&] { compressedSize = deflateOnly(content); return compressedSize > 0; }},
        {"compressZlib (one call, whole buffer)", [&] { return !compressZlib(content, 9).empty(); }},
        {"generation from decoded pictures",
         [&] { return WriteSkinFile(output, encode(loaded, geometry)); }},
        {"whole press, decoding 4 BMP pictures", [&] { return generateFrom("bmp"); }},
        {"whole press, decoding 4 PNG pictures", [&] { return generateFrom("png"); }},
    };
    constexpr size_t kCases = std::size(cases);

    // Interleaved, so a busy moment of the machine hits every case alike.
    std::vector<double> times[kCases];
    for (int run = 0; run < runs; ++run)
        for (size_t c = 0; c < kCases; ++c) {
            const auto start = std::chrono::steady_clock::now();
            if (!cases[c].work()) {
                std::fprintf(stderr, "%s failed\n", cases[c].label);
                return 1;
            }
            times[c].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }

    std::printf("skin %dx%d with hover: content %zu bytes, compressed %zu bytes; medians of %d runs\n",
                kWidth, kHeight, content.size(), compressedSize, runs);
    const double baseline = median(times[0]);
    for (size_t c = 0; c < kCases; ++c)
        std::printf("  %-42s %8.1f ms  %5.2fx\n", cases[c].label, median(times[c]),
                    median(times[c]) / baseline);
    std::printf("target: generation at most 1.2x zlib alone (picture decoding is the toolkit's)\n");
    return 0;
}
