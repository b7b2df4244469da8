// Benchmark: loading a large skin into the record against inflating the same file with
// zlib alone. Prints figures; judges nothing.
#include "common/core/skin_format.h"
#include "common/skin.h"

#include <wx/image.h>
#include <wx/init.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

std::vector<unsigned char> picture(int w, int h, unsigned seed)
{
    // Gradients with a little noise: compresses like a drawn skin, not like random bytes.
    std::mt19937 rng(seed);
    std::vector<unsigned char> p(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* px = &p[(size_t(y) * size_t(w) + size_t(x)) * 3];
            px[0] = static_cast<unsigned char>(x / 4 + (rng() & 3));
            px[1] = static_cast<unsigned char>(y / 3);
            px[2] = static_cast<unsigned char>((x + y) / 7 + seed);
        }
    return p;
}

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main()
{
    wxInitializer toolkit;
    const int w = 1000, h = 700;
    const auto mask = picture(w, h, 1), normal = picture(w, h, 2), active = picture(w, h, 3),
               hover = picture(w, h, 4);
    const std::string file = compressZlib(
        encodeSkinContent(w, h, mask.data(), normal.data(), active.data(), hover.data(), {}));
    const std::string path = "/tmp/cirrane-bench-skin.hab";
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    const size_t contentSize = 12 + size_t(w) * h * 3 * 4 + 88;

    const int runs = 15;
    std::vector<double> loadMs, inflateMs;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        {
            Skin skin;
            if (!skin.Load(wxString::FromUTF8(path.c_str()))) {
                std::fprintf(stderr, "load failed\n");
                return 1;
            }
        }
        auto t1 = Clock::now();
        {
            // Baseline: read the same file and inflate it into one buffer.
            std::ifstream in(path, std::ios::binary | std::ios::ate);
            std::string bytes(size_t(in.tellg()), '\0');
            in.seekg(0);
            in.read(bytes.data(), std::streamsize(bytes.size()));
            std::vector<unsigned char> out(contentSize);
            uLongf outLen = uLongf(out.size());
            if (uncompress(out.data(), &outLen, reinterpret_cast<const Bytef*>(bytes.data()),
                           uLong(bytes.size())) != Z_OK)
                return 1;
        }
        auto t2 = Clock::now();
        loadMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        inflateMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::remove(path.c_str());
    const double l = medianMs(loadMs), z = medianMs(inflateMs);
    std::printf("skin 1000x700 with hover, file %zu bytes, content %zu bytes, %d runs\n",
                file.size(), contentSize, runs);
    std::printf("Skin::Load median      %8.2f ms\n", l);
    std::printf("zlib inflate median    %8.2f ms\n", z);
    std::printf("ratio load/inflate     %8.2f  (target <= 1.3)\n", l / z);
    return 0;
}
