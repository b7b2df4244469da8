// The forecast record, the service addresses and the scraper that cuts the record out of a town page.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Built-in address of the forecast service (scheme, host and a closing '/').
extern const std::string ServiceBaseUrl;
// ServiceBaseUrl followed by the town page path; the five-digit town code goes behind it.
extern const std::string PageUrlPrefix;

// The base address used by this run: ServiceBaseUrl unless the settings named another one.
const std::string& CurrentServiceBaseUrl();
void SetServiceBaseUrl(const std::string& baseUrl);
// CurrentServiceBaseUrl() followed by the town page path.
std::string CurrentPageUrlPrefix();

// prefix followed by the code in decimal, at least five digits, zero-padded ("%s%05d").
std::string PageAddress(const std::string& prefix, int32_t townCode);

// The page clean-up that precedes the extraction: cut at the "more forecasts" link, collapse
// runs of spaces, decode the few entities the page uses, drop the lower-case layout tags.
// Linear in the size of the page.
std::string CleanForecastPage(std::string page);

// Everything known about the current forecast; all texts are Windows-1252 bytes.
class Forecast {
public:
    std::string Page;
    std::string Town;
    std::string Station;
    std::string Update;
    std::string Date;
    std::string Sun;
    std::string Temperatures;
    std::string PictureUrl;
    std::array<std::string, 4> Time;
    std::array<std::string, 4> SlotPictureUrl;
    std::array<std::string, 4> SlotTemp;
    std::array<std::string, 4> WindSpeed;
    std::array<std::string, 4> WindDir;

    // Cleans Page and fills the fields from it; always returns non-zero.
    int Parse();
    // Same, with picture addresses made absolute against baseUrl.
    int Parse(const std::string& baseUrl);

    // Transfers and report, implemented on the toolkit side.
    int DownloadPage();
    void DownloadPictures();
    void DownloadPicture(const std::string& name, const std::string& url);
    int Render();
};

// The program's one forecast record.
extern Forecast forecast;
