// Splitting 8-bit text files into lines the way the toolkit's text-file reader does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lines end at CR LF, a lone LF or a lone CR; the end bytes are dropped, a last line
// without an end counts, and a final line end adds no empty line.
std::vector<std::string> splitLines(std::string_view bytes);
