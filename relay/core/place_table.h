// The relay's table of places: what a viewer town code stands for when the relay asks for its forecast.
#pragma once

// The table is data/relais/places.txt, written by tools/gen_towns/gen_towns.js in the same run as the viewer's
// department files, so that both know the same codes under the same names. One line per place, by increasing code,
// Windows-1252, ended by LF or CR LF:
//
//     CCCCC;OFFICIAL;DEPT;PARENT;Name
//     74093;74093;74;74010;Cran-Gevrier
//     20004;2A004;2A;;Ajaccio
//
// CCCCC   the code as the viewer sends it, five digits, never 00000;
// OFFICIAL the INSEE code: the same five digits, or 2A/2B and the last three for a Corsican code 20xxx;
// DEPT    the department a page shows: two digits, 2A, 2B, or 97 and a digit;
// PARENT  empty, or the five-digit code of the current commune that the coordinates service knows the place by
//         (chef-lieu of a commune déléguée or associée, commune of a municipal arrondissement); that commune
//         is in the table and has no parent itself;
// Name    the rest of the line, not empty, no control byte (it may hold ';').

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

struct Place {
    int32_t code = 0;        // as the viewer sends it (20004 for 2A004)
    std::string official;    // INSEE code: "74093", "2A004", "97101"
    std::string department;  // "74", "2A", "971"
    std::string name;        // Windows-1252, exactly as in the viewer's town files
    int32_t parent = 0;      // viewer code of the chef-lieu (delegated/associated) or commune (arrondissement); 0 if none
};

class PlaceTable {
public:
    // Reads the generated table; returns nullopt and says why (line number and what is wrong) for any malformed
    // line, a duplicate code, or a parent that is not in the table.
    static std::optional<PlaceTable> parse(std::string_view bytes, std::string& why);

    const Place* find(int32_t code) const; // nullptr if unknown
    size_t size() const;
    const std::vector<Place>& places() const; // by increasing code

private:
    std::vector<Place> places_;
};

} // namespace relay
