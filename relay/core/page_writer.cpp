// The town page in the layout the viewer's scraper reads.
#include "relay/core/page_writer.h"

#include <cstdio>

namespace relay {

const char kPagePathPrefix[] = "/FR/mameteo/prevVille.jsp?LIEUID=FR";

namespace {

// The page writes some values with the entities the scraper decodes, as the original pages
// did; a reader that forgot one would show "&eacute;" to the user.
std::string entities(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (static_cast<unsigned char>(c)) {
        case 0xE9: out += "&eacute;"; break;
        case 0xE0: out += "&agrave;"; break;
        case '\'': out += "&#39;"; break;
        case 0xB0: out += "&deg;"; break;
        default: out += c;
        }
    }
    return out;
}

// The scraper ends the station at the first '('; a few commune names hold one ("Bors (Canton de
// Charente-Sud)"). Written as character references, the parentheses pass the scraper and the
// report, which is HTML, still shows them.
std::string stationText(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '(')
            out += "&#40;";
        else if (c == ')')
            out += "&#41;";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string fiveDigits(int32_t code)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(code));
    return digits;
}

std::string pagePath(int32_t code)
{
    return kPagePathPrefix + fiveDigits(code);
}

std::string writePage(const PageValues& v)
{
    std::string p;
    p.reserve(4096);
    p += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";
    p += "<html>\n<head>\n";
    p += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\n";
    p += "<title>Meteo France - Pr&eacute;visions ville:" + entities(v.town) + "</title>\n";
    p += "</head>\n<BODY bgcolor=\"#FFFFFF\">\n";
    p += "<p class=\"chemin\">Accueil &gt; Pr&eacute;visions<br>France</p>\n";
    p += "<TABLE width=\"100%\" cellspacing=\"0\">\n";
    p += "  <tr>\n    <td class=\"libelle\"><strong>Station de r\xE9" "f\xE9rence :</strong></td>\n";
    p += "    <td class=\"valeur\">" + stationText(v.station) + " (" + v.department + ")</td>\n  </tr>\n";
    p += "  <tr>\n    <td><font size=\"1\">Mis &agrave; jour le " + entities(v.update) + "</font></td>\n  </tr>\n";
    p += "</TABLE>\n";
    p += "<h2>Pr\xE9vision pour le <span class=\"date\">" + v.date + "</span></h2>\n";
    p += "<TABLE width=\"100%\" cellspacing=\"0\">\n";
    p += "  <tr>\n    <td class=\"libelle\"><b>Soleil&nbsp;:</b></td>\n";
    p += "    <td class=\"valeur\">" + v.sun + " (heure l\xE9gale)</td>\n  </tr>\n";
    p += "  <tr>\n    <td class=\"libelle\"><b>Temp&eacute;ratures :</b></td>\n";
    p += "    <td class=\"valeur\">" + entities(v.temperatures) + "</TD>\n  </tr>\n";
    p += "  <tr>\n    <td colspan=\"2\"><img src=\"" + v.picture + "\" alt=\"Temps du jour\" width=\"60\"></td>\n";
    p += "  </tr>\n</TABLE>\n";

    p += "<TABLE class=\"echeances\">\n  <tr>\n    <td class=\"libelle\">Heure locale :</td>\n    ";
    for (const std::string& t : v.time)
        p += "<td class=\"heure\">" + t + "</td>";
    p += "</TR>\n  <tr>\n    <td class=\"libelle\">Temps sensible</td>\n    ";
    for (const std::string& t : v.slotPicture)
        p += "<td class=\"picto\"><img src=\"" + t + "\" alt=\"\"></td>";
    p += "</TR>\n  <tr>\n    <td class=\"libelle\">Temp\xE9rature (\xB0" "C)</td>\n    ";
    for (const std::string& t : v.slotTemp)
        p += "<td class=\"temp\">" + t + "</td>";
    p += "</TR>\n  <tr>\n    <td class=\"libelle\">Direction du vent</td>\n    ";
    for (const std::string& t : v.windDir)
        p += "<td class=\"vent\"><img src=\"images/meteo/vent/" + t + ".gif\" alt=\"\"><BR>" + t + "</td>";
    p += "</TR>\n  <tr>\n    <td class=\"libelle\">Vitesse du vent (km/h)</td>\n    ";
    for (const std::string& t : v.windSpeed)
        p += "<td class=\"vent\">" + t + "</td>";
    p += "</TR>\n</TABLE>\n";

    // Everything behind the link belongs to the next days and must not reach the fields.
    p += "<p class=\"suite\"><a href=\"" + pagePath(v.code).substr(1) + "&amp;jours=5\">PLUS DE PR&Eacute;VISIONS</a></p>\n";
    p += "<TABLE class=\"echeances\">\n  <tr>\n    <td>Heure locale :</td>\n    ";
    for (const std::string& t : v.time)
        p += "<td class=\"heure\">J+2 " + t + "</td>";
    p += "\n  </tr>\n</TABLE>\n</BODY>\n</html>\n";
    return p;
}

} // namespace relay
