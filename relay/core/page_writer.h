// The town page in the layout the viewer's scraper reads; the relay and the test service both write it here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace relay {

// The texts of one page, Windows-1252 bytes. The writer adds the layout around them (the space
// and parentheses behind the station and the sun line, the entities the page uses), so the
// viewer reads back each value as given, with the layout's trailing space where it has one.
struct PageValues {
    int32_t code = 0;         // as the viewer sends it, Corsica as 20xxx
    std::string department;   // shown in parentheses behind the station ("74", "2A")
    std::string town;
    std::string station;
    std::string update;       // "17/12/2026 à 14h15"
    std::string date;         // "jeudi 17 décembre"
    std::string sun;          // "lever 08h31 - coucher 16h52"
    std::string temperatures; // "mini -2°C / maxi 9°C"
    std::string picture;      // picture address relative to the service's base address
    std::array<std::string, 4> time;
    std::array<std::string, 4> slotPicture;
    std::array<std::string, 4> slotTemp;
    std::array<std::string, 4> windDir;
    std::array<std::string, 4> windSpeed; // the cell as shown ("25 km/h")
};

// A code as the viewer sends it: at least five digits, zero-padded ("01004").
std::string fiveDigits(int32_t code);

// "/FR/mameteo/prevVille.jsp?LIEUID=FR" followed by the code in five digits.
std::string pagePath(int32_t code);
// The path without its five digits, as requests are matched against it.
extern const char kPagePathPrefix[];

// The whole page, lines ended by LF.
std::string writePage(const PageValues& values);

} // namespace relay
