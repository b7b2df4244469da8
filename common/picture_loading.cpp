// Decoding a gated picture from the very bytes the gate read, so the file cannot change in between.
#include "common/picture_loading.h"

#include "common/io/file_bytes.h"

#include <wx/image.h>
#include <wx/mstream.h>

bool DecodeGatedPicture(const std::string& bytes, wxImage& image, PictureVerdict& verdict)
{
    image = wxImage();
    verdict = checkPicture(bytes);
    if (!verdict.accepted())
        return false;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    if (!image.LoadFile(in, wxBITMAP_TYPE_ANY, -1) || !image.IsOk()) {
        image = wxImage();
        verdict.refusal = GateRefusal::NotPicture;
        verdict.reason = std::string(pictureFormatName(verdict.format)) + " : le décodage a échoué";
        return false;
    }
    const PictureSize announced = verdict.size;
    if (image.GetWidth() != announced.width || image.GetHeight() != announced.height) {
        verdict.refusal = GateRefusal::Damaged;
        verdict.reason = std::string(pictureFormatName(verdict.format)) + " : image décodée de " +
                         std::to_string(image.GetWidth()) + " × " + std::to_string(image.GetHeight()) +
                         " pixels, l'en-tête en annonçait " + std::to_string(announced.width) + " × " +
                         std::to_string(announced.height);
        image = wxImage();
        return false;
    }
    return true;
}

bool LoadGatedPicture(const std::string& path, wxImage& image, PictureVerdict& verdict)
{
    std::string bytes, why;
    if (readFileBytes(path, bytes, kMaxPictureFileBytes, &why) != FileRead::Read) {
        image = wxImage();
        verdict = PictureVerdict();
        verdict.reason = why.empty() ? "fichier absent" : why;
        return false;
    }
    return DecodeGatedPicture(bytes, image, verdict);
}
