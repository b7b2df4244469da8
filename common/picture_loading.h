// Pictures from outside (downloaded, or named by the user) decoded by the toolkit only once the gate has let them through.
#pragma once

#include "common/core/picture_gate.h"

#include <string>

class wxImage;

// Gates `bytes` and decodes them from memory when the gate accepts them; a picture that
// decodes to another size than its header announced is refused too. On false `image` is
// empty and `verdict` says why (NotPicture also when the toolkit could not decode it).
bool DecodeGatedPicture(const std::string& bytes, wxImage& image, PictureVerdict& verdict);

// The same for a file, read whole within kMaxPictureFileBytes.
bool LoadGatedPicture(const std::string& path, wxImage& image, PictureVerdict& verdict);
