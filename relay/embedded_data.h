// Data built into the relay program: the place table and the weather pictures.
#pragma once

#include <cstddef>
#include <string_view>

// The generated place table (data/relais/places.txt).
extern const unsigned char places_txt[];
extern const std::size_t places_txt_size;

namespace relay {

struct EmbeddedFile {
    const char* name; // file name, e.g. "p-pluie.gif"
    const unsigned char* data;
    std::size_t size;
};

// Every picture of data/relais/pictos, sorted by name.
extern const EmbeddedFile kEmbeddedPictures[];
extern const std::size_t kEmbeddedPictureCount;

inline std::string_view placeTableBytes()
{
    return {reinterpret_cast<const char*>(places_txt), places_txt_size};
}

} // namespace relay
