// Skin file decoding and encoding, straight on zlib so it can be tested and fuzzed alone.
#include "common/core/skin_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kGeometryBytes = 88;
// Decompressed bytes tolerated after the content before the file counts as hostile.
constexpr size_t kMaxTrailingContent = size_t{16} << 20;

// Pulls decompressed bytes on demand, so each plane is inflated straight into its own
// buffer instead of through one big intermediate copy.
class Inflater {
public:
    explicit Inflater(std::string_view input) : input_(input)
    {
        // 15 + 32: accept both zlib and gzip framing, told apart by the header.
        initialized_ = inflateInit2(&zs_, 15 + 32) == Z_OK;
        ok_ = initialized_;
    }
    ~Inflater()
    {
        if (initialized_)
            inflateEnd(&zs_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Exactly n bytes or false.
    bool read(unsigned char* dst, size_t n)
    {
        if (!ok_)
            return false;
        while (n > 0) {
            if (ended_)
                return false;
            const uInt chunk = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
            zs_.next_out = dst;
            zs_.avail_out = chunk;
            if (!step())
                return false;
            const size_t produced = chunk - zs_.avail_out;
            dst += produced;
            n -= produced;
        }
        return true;
    }

    // The stream must end cleanly (checksum verified) within a bounded amount of
    // further content.
    bool finish()
    {
        unsigned char scratch[16384];
        size_t extra = 0;
        while (ok_ && !ended_) {
            zs_.next_out = scratch;
            zs_.avail_out = sizeof scratch;
            if (!step())
                return false;
            extra += sizeof scratch - zs_.avail_out;
            if (extra > kMaxTrailingContent)
                return false;
        }
        return ok_ && ended_;
    }

private:
    bool step()
    {
        if (zs_.avail_in == 0 && consumed_ < input_.size()) {
            const size_t chunk = std::min<size_t>(input_.size() - consumed_, 1u << 30);
            zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data() + consumed_));
            zs_.avail_in = static_cast<uInt>(chunk);
            consumed_ += chunk;
        }
        const uInt outBefore = zs_.avail_out;
        const uInt inBefore = zs_.avail_in;
        const int rc = inflate(&zs_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            ended_ = true;
            return true;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            ok_ = false;
            return false;
        }
        // No progress with all input given means the stream was cut short.
        if (zs_.avail_out == outBefore && zs_.avail_in == inBefore && consumed_ >= input_.size()) {
            ok_ = false;
            return false;
        }
        return true;
    }

    std::string_view input_;
    size_t consumed_ = 0;
    z_stream zs_{};
    bool initialized_ = false;
    bool ok_ = false;
    bool ended_ = false;
};

int32_t readLE32(const unsigned char* p)
{
    const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                       (uint32_t{p[3]} << 24);
    return static_cast<int32_t>(v);
}

void appendLE32(std::string& out, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF),
                           static_cast<char>((v >> 24) & 0xFF)};
    out.append(bytes, 4);
}

}  // namespace

bool skinSizeAccepted(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxSkinSide && height <= kMaxSkinSide &&
           width * height <= kMaxSkinPixels;
}

bool decodeSkinFile(std::string_view fileBytes, DecodedSkin& out)
{
    Inflater in(fileBytes);
    unsigned char header[kHeaderBytes];
    if (!in.read(header, sizeof header))
        return false;
    const int32_t hoverFlag = readLE32(header);
    const int32_t width = readLE32(header + 4);
    const int32_t height = readLE32(header + 8);
    if (!skinSizeAccepted(width, height))
        return false;

    const size_t planeBytes = size_t(width) * size_t(height) * 3;
    const size_t planeCount = hoverFlag > 0 ? 4 : 3;
    std::array<PlaneBuffer, 4> planes;
    for (size_t i = 0; i < planeCount; ++i) {
        planes[i].reset(static_cast<unsigned char*>(std::malloc(planeBytes)));
        if (!planes[i] || !in.read(planes[i].get(), planeBytes))
            return false;
    }

    unsigned char geometryBytes[kGeometryBytes];
    if (!in.read(geometryBytes, sizeof geometryBytes) || !in.finish())
        return false;

    SkinGeometry geometry;
    for (size_t b = 0; b < geometry.buttons.size(); ++b) {
        const unsigned char* p = geometryBytes + 16 * b;
        geometry.buttons[b] = {readLE32(p), readLE32(p + 4), readLE32(p + 8), readLE32(p + 12)};
    }
    geometry.reportX = readLE32(geometryBytes + 80);
    geometry.reportY = readLE32(geometryBytes + 84);

    out.hoverFlag = hoverFlag;
    out.width = width;
    out.height = height;
    out.planes = std::move(planes);
    out.geometry = geometry;
    return true;
}

std::string encodeSkinContent(int32_t width, int32_t height, const unsigned char* mask,
                              const unsigned char* normal, const unsigned char* active,
                              const unsigned char* hover, const SkinGeometry& geometry)
{
    const size_t planeBytes =
        width > 0 && height > 0 ? size_t(width) * size_t(height) * 3 : 0;
    std::string out;
    out.reserve(kHeaderBytes + planeBytes * (hover ? 4 : 3) + kGeometryBytes);
    appendLE32(out, hover ? 1 : 0);
    appendLE32(out, width);
    appendLE32(out, height);
    for (const unsigned char* plane : {mask, normal, active, hover}) {
        if (plane)
            out.append(reinterpret_cast<const char*>(plane), planeBytes);
    }
    for (const SkinRect& r : geometry.buttons) {
        appendLE32(out, r.x);
        appendLE32(out, r.y);
        appendLE32(out, r.width);
        appendLE32(out, r.height);
    }
    appendLE32(out, geometry.reportX);
    appendLE32(out, geometry.reportY);
    return out;
}

std::string compressZlib(std::string_view content, int level)
{
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&zs, static_cast<uLong>(content.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = static_cast<uInt>(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string();
}
