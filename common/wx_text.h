// The single crossing between the programs' Windows-1252 bytes and the toolkit's strings.
#pragma once

#include "common/core/text_codec.h"

#include <wx/string.h>

#include <string>

inline wxString ToWx(const std::string& cp1252Bytes)
{
    return wxString(decodeCp1252(cp1252Bytes));
}

inline std::string FromWx(const wxString& text)
{
    return encodeCp1252(text.ToStdWstring());
}
