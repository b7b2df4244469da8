// Page clean-up and field extraction of the forecast record, over a fixture page and small cases.
#include "viewer/core/forecast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

const std::string kBase = "http://meteo.test/";

// The page as the downloader leaves it: one line, line feeds turned into spaces.
std::string asDownloaded(std::string bytes)
{
    std::replace(bytes.begin(), bytes.end(), '\n', ' ');
    return bytes;
}

std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(CIRRANE_SOURCE_DIR) + "/tests/fixtures/pages/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return asDownloaded(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

Forecast parsed(const std::string& page, const std::string& base = kBase)
{
    Forecast f;
    f.Page = page;
    f.Parse(base);
    return f;
}

// The fields in the order the extraction fills them.
std::vector<std::string> fieldsInOrder(const Forecast& f)
{
    std::vector<std::string> v = {f.Town, f.Station, f.Update, f.Date, f.Sun, f.Temperatures, f.PictureUrl};
    for (const auto* row : {&f.Time, &f.SlotPictureUrl, &f.SlotTemp, &f.WindDir, &f.WindSpeed})
        v.insert(v.end(), row->begin(), row->end());
    return v;
}

std::vector<std::string> startValues(const std::string& base)
{
    Forecast f;
    f.PictureUrl = base;
    f.SlotPictureUrl.fill(base);
    return fieldsInOrder(f);
}

// ---------------------------------------------------------------------------

struct CleanCase {
    const char* what;
    std::string page;
    std::string cleaned;
};

TEST(ForecastClean, RulesInTheirOrder)
{
    const std::vector<CleanCase> cases = {
        {"no marker keeps all", "a<p>b", "a<p>b"},
        {"cut before the first marker", "ab PLUS DE PR&Eacute;VISIONS c PLUS DE PR&Eacute;VISIONS d", "ab "},
        {"cut runs before the collapse", "a PLUS  DE PR&Eacute;VISIONS b", "a PLUS DE PR&Eacute;VISIONS b"},
        {"five spaces become one", "a     b", "a b"},
        {"runs everywhere", "  a  b   c    ", " a b c "},
        {"only spaces collapse", "a\t\t b\r\r  c", "a\t\t b\r\r c"},
        {"entities", "&eacute;&agrave;&#39;&deg;&nbsp;", "\xE9\xE0'\xB0 "},
        {"nbsp runs are not collapsed", "a&nbsp;&nbsp;b", "a  b"},
        {"nbsp beside spaces", "a &nbsp; b", "a   b"},
        {"other entities stay", "&Eacute;&amp;&lt;&EACUTE;", "&Eacute;&amp;&lt;&EACUTE;"},
        {"layout tags go", "<strong>a</strong><b>b</b><td>c</td><tr>d</tr>e<br>f", "abcdef"},
        {"upper, mixed case and attributes stay", "<BR><Br><TD><B><td class=\"x\"><br/>",
         "<BR><Br><TD><B><td class=\"x\"><br/>"},
        {"a later tag rule sees what an earlier one left", "x<b<b>r>y", "xy"},
        {"an earlier tag rule does not see what a later one leaves", "<</tr>tr>", "<tr>"},
        {"entities are decoded before the tags go", "&e<b>acute;", "&eacute;"},
        {"tags go after the collapse", "a <b> b", "a  b"},
        {"raw bytes untouched", std::string("\xE9\x00\xFF", 3), std::string("\xE9\x00\xFF", 3)},
        {"empty", "", ""},
    };
    for (const CleanCase& c : cases)
        EXPECT_EQ(CleanForecastPage(c.page), c.cleaned) << c.what;
}

TEST(ForecastClean, CollapseMatchesRepeatedPairReplacement)
{
    // The one-pass collapse against the definition: replace "  " by " " until none is left.
    for (unsigned mask = 0; mask < (1u << 12); ++mask) {
        std::string page;
        for (int bit = 0; bit < 12; ++bit)
            page += (mask >> bit) & 1 ? ' ' : (bit % 3 == 0 ? 'x' : '\r');
        std::string expected = page;
        for (size_t at; (at = expected.find("  ")) != std::string::npos;)
            expected.erase(at, 1);
        ASSERT_EQ(CleanForecastPage(page), expected) << mask;
    }
}

// The clean-up written the way its rules read: one whole-text replacement after the other.
std::string cleanedByTheRules(std::string page)
{
    auto replaceEach = [&page](const std::string& from, const std::string& to) {
        for (size_t at = page.find(from); at != std::string::npos; at = page.find(from, at + to.size()))
            page.replace(at, from.size(), to);
    };
    const size_t cut = page.find("PLUS DE PR&Eacute;VISIONS");
    if (cut != std::string::npos)
        page.erase(cut);
    while (page.find("  ") != std::string::npos)
        replaceEach("  ", " ");
    replaceEach("&eacute;", "\xE9");
    replaceEach("&agrave;", "\xE0");
    replaceEach("&#39;", "'");
    replaceEach("&deg;", "\xB0");
    replaceEach("&nbsp;", " ");
    for (const char* tag : {"<strong>", "</strong>", "<b>", "</b>", "<td>", "</td>", "<tr>", "</tr>", "<br>"})
        replaceEach(tag, "");
    return page;
}

TEST(ForecastClean, AgreesWithTheRulesOnPiecesOfMarkup)
{
    // Pieces that make tags, entities and the marker meet in every way, nested ones included.
    const std::vector<std::string> pieces = {"<", ">", "/", "b", "r", "t", "d", "strong", "&", "eacute;", "nbsp;",
                                             "#39;", " ", "  ", "x", "<b>", "</td>", "<br>", "<tr>", "PLUS DE PR",
                                             "&Eacute;VISIONS", "\xE9"};
    std::mt19937 random(20050312);
    for (int round = 0; round < 20000; ++round) {
        std::string page;
        const size_t count = 1 + random() % 24;
        for (size_t i = 0; i < count; ++i)
            page += pieces[random() % pieces.size()];
        ASSERT_EQ(CleanForecastPage(page), cleanedByTheRules(page)) << page;
    }
}

// ---------------------------------------------------------------------------

TEST(ForecastParse, FixturePage)
{
    const Forecast f = parsed(fixture("annecy.htm"));
    EXPECT_EQ(f.Town, " Annecy");
    EXPECT_EQ(f.Station, "Annecy-Meythet ");
    EXPECT_EQ(f.Update, "12/03/2005 \xE0 06h00");
    EXPECT_EQ(f.Date, "samedi 12 mars");
    EXPECT_EQ(f.Sun, "lever 07h05 - coucher 18h52 ");
    EXPECT_EQ(f.Temperatures, "mini -2\xB0" "C / maxi 9\xB0" "C");
    // The page's address starts with '/', and nothing removes the doubled slash.
    EXPECT_EQ(f.PictureUrl, "http://meteo.test//images/prev/j_soleil.gif");
    EXPECT_EQ(f.Time, (std::array<std::string, 4>{"06h00", "12h00", "18h00", "00h00"}));
    EXPECT_EQ(f.SlotPictureUrl,
              (std::array<std::string, 4>{kBase + "images/prev/p_soleil.gif", kBase + "images/prev/p_voile.gif",
                                          kBase + "images/prev/p_nuageux.gif", kBase + "images/prev/p_nuit.gif"}));
    EXPECT_EQ(f.SlotTemp, (std::array<std::string, 4>{"-1", "8", "5", "-3"}));
    EXPECT_EQ(f.WindDir, (std::array<std::string, 4>{"N", "NE", "E", "SE"}));
    EXPECT_EQ(f.WindSpeed, (std::array<std::string, 4>{"25 ", "10-30 ", "5", "40"}));
    // What is left starts on the stop character of the last wind speed and ends at the cut.
    EXPECT_EQ(f.Page, "km/h</TR> </TABLE> <p class=\"suite\"><a href=\"prevVille.jsp?LIEUID=FR74010&amp;jours=5\">");
}

TEST(ForecastParse, PageWithoutCutMarkerIsReadWhole)
{
    std::string page = fixture("annecy.htm");
    const std::string marker = "PLUS DE PR&Eacute;VISIONS";
    page.replace(page.find(marker), marker.size(), "suite");
    const Forecast f = parsed(page);
    EXPECT_EQ(f.WindSpeed[3], "40");
    EXPECT_NE(f.Page.find("J+2 06h00"), std::string::npos);
    EXPECT_NE(f.Page.find("</html>"), std::string::npos);
}

TEST(ForecastParse, ParseUsesTheRunsBaseAddress)
{
    const std::string before = CurrentServiceBaseUrl();
    EXPECT_EQ(before, ServiceBaseUrl);
    SetServiceBaseUrl("http://127.0.0.1:8080/");
    Forecast f;
    f.Page = fixture("annecy.htm");
    f.Parse();
    SetServiceBaseUrl(before);
    EXPECT_EQ(f.SlotPictureUrl[0], "http://127.0.0.1:8080/images/prev/p_soleil.gif");
}

// A page whose day part is complete, with one-letter values, so the slot rows can vary.
std::string dayPart()
{
    return "<title>Meteo France - Pr\xE9visions ville:T</title>"
           "Station de r\xE9" "f\xE9rence :>S(Mis \xE0 jour le U<Pr\xE9vision pour le <i>D<"
           "Soleil :>L(Temp\xE9ratures :>M<img src=\"p.gif\"";
}

struct SmallPage {
    const char* what;
    std::string page;
    std::vector<std::pair<std::string Forecast::*, std::string>> fields;
};

TEST(ForecastParse, SmallPages)
{
    const std::string title = "<title>Meteo France - Pr&eacute;visions ville:";
    const std::vector<SmallPage> cases = {
        {"title with a space after the colon", title + " Lyon</title>", {{&Forecast::Town, " Lyon"}}},
        {"title without it", title + "Lyon</title>", {{&Forecast::Town, "Lyon"}}},
        {"raw accent in the title", "<title>Meteo France - Pr\xE9visions ville:Z</title>", {{&Forecast::Town, "Z"}}},
        {"a label in another case is not found", "<TITLE>Meteo France - Pr\xE9visions ville:Z</TITLE>",
         {{&Forecast::Town, ""}}},
        {"station skips to the next tag and stops at '('",
         title + "T<Station de r\xE9" "f\xE9rence :<td x=1>Nice A\xE9roport (06)",
         {{&Forecast::Station, "Nice A\xE9roport "}}},
        {"update starts one byte after the label", title + "T<Station de r\xE9" "f\xE9rence :>S(Mis \xE0 jour le_12h<",
         {{&Forecast::Station, "S"}, {&Forecast::Update, "12h"}}},
        {"date starts one byte after the label, then after '>'",
         title + "T<Station de r\xE9" "f\xE9rence :>S(Mis \xE0 jour le U<Pr\xE9vision pour le>X<i>lundi<",
         {{&Forecast::Date, "lundi"}}},
        {"a picture address is copied as is behind the base",
         title + "T<Station de r\xE9" "f\xE9rence :>S(Mis \xE0 jour le U<Pr\xE9vision pour le <i>D<Soleil :>L(Temp\xE9ratures :>M<"
                 "<img src=\"../x y.gif\">",
         {{&Forecast::Sun, "L"}, {&Forecast::Temperatures, "M"}, {&Forecast::PictureUrl, kBase + "../x y.gif"}}},
        {"labels are searched from the cursor, not from the start", "Soleil :>early(" + dayPart(),
         {{&Forecast::Town, "T"}, {&Forecast::Sun, "L"}, {&Forecast::PictureUrl, kBase + "p.gif"}}},
    };
    for (const SmallPage& c : cases) {
        const Forecast f = parsed(c.page);
        for (const auto& [member, value] : c.fields)
            EXPECT_EQ(f.*member, value) << c.what;
    }
}

std::string slotRows(const std::string& dirCell, const std::array<std::string, 4>& speeds)
{
    std::string p = "Heure locale :<i>1<i>2<i>3<i>4<Temps sensible<img src=\"a\"<img src=\"b\"<img src=\"c\"<img "
                    "src=\"d\"Temp\xE9rature (\xB0" "C)<i>5<i>6<i>7<i>8<Direction du vent";
    for (int i = 0; i < 4; ++i)
        p += dirCell + std::to_string(i) + "<";
    p += "Vitesse du vent (km/h)";
    for (const std::string& s : speeds)
        p += "<i>" + s;
    return p;
}

TEST(ForecastParse, WindRows)
{
    const Forecast f = parsed(dayPart() + slotRows("<BR>", {"25 km/h", "10 \xE0 30 km/h", "7;:.,-+9z", "3\x7F"}));
    EXPECT_EQ(f.WindDir, (std::array<std::string, 4>{"0", "1", "2", "3"}));
    // The copy ends at the first byte above ';' that is 7-bit: letters and '<' stop it,
    // accented bytes and the punctuation below ';' do not.
    EXPECT_EQ(f.WindSpeed, (std::array<std::string, 4>{"25 ", "10 \xE0 30 ", "7;:.,-+9", "3"}));
    EXPECT_EQ(f.Page, "\x7F");
    EXPECT_EQ(f.SlotPictureUrl[3], kBase + "d");
    EXPECT_EQ(f.SlotTemp[3], "8");

    // The lower-case break is removed by the clean-up, so the direction row finds nothing.
    const Forecast lower = parsed(dayPart() + slotRows("<br>", {"1<", "2<", "3<", "4<"}));
    EXPECT_EQ(lower.WindDir, (std::array<std::string, 4>{}));
    EXPECT_EQ(lower.WindSpeed, (std::array<std::string, 4>{}));
    EXPECT_EQ(lower.SlotTemp[3], "8");
}

TEST(ForecastParse, EveryTruncationLeavesAPrefixOfTheFields)
{
    // Cut the page after every byte: the fields found are those of the whole page up to some
    // field, which may hold the start of its value; every later field keeps its start value.
    const std::string page = fixture("annecy.htm");
    const std::vector<std::string> full = fieldsInOrder(parsed(page));
    const std::vector<std::string> start = startValues(kBase);
    std::vector<bool> reached(full.size() + 1, false);

    for (size_t length = 0; length <= page.size(); ++length) {
        const std::string prefix = page.substr(0, length);
        const Forecast f = parsed(prefix);
        const std::vector<std::string> got = fieldsInOrder(f);
        size_t done = 0;
        while (done < got.size() && got[done] == full[done] && got[done] != start[done])
            ++done;
        reached[done] = true;
        for (size_t i = done; i < got.size(); ++i) {
            if (i == done)
                ASSERT_EQ(full[i].compare(0, got[i].size(), got[i]), 0) << "length " << length << " field " << i;
            else
                ASSERT_EQ(got[i], start[i]) << "length " << length << " field " << i;
        }
        const std::string cleaned = CleanForecastPage(prefix);
        ASSERT_LE(f.Page.size(), cleaned.size());
        ASSERT_EQ(cleaned.compare(cleaned.size() - f.Page.size(), std::string::npos, f.Page), 0);
    }
    for (size_t i = 0; i < reached.size(); ++i)
        EXPECT_TRUE(reached[i]) << "no cut stopped the scan at field " << i;
}

TEST(ForecastParse, ASecondParseKeepsNothingOfTheFirst)
{
    Forecast f;
    f.Page = fixture("annecy.htm");
    f.Parse(kBase);
    ASSERT_EQ(f.WindSpeed[3], "40");

    f.Page = "<title>Meteo France - Pr\xE9visions ville:Autre</title> rien d'autre";
    f.Parse("http://other/");
    std::vector<std::string> expected = startValues("http://other/");
    expected[0] = "Autre";
    EXPECT_EQ(fieldsInOrder(f), expected);
    EXPECT_EQ(f.Page, "</title> rien d'autre");
}

TEST(ForecastParse, BaseAddressMayBeOneOfTheFields)
{
    Forecast f;
    f.PictureUrl = "http://self/";
    f.Page = fixture("annecy.htm");
    f.Parse(f.PictureUrl);
    EXPECT_EQ(f.SlotPictureUrl[1], "http://self/images/prev/p_voile.gif");
}

TEST(ForecastAddress, ConstantsAndTownCodes)
{
    EXPECT_EQ(ServiceBaseUrl, "http://www.meteofrance.com/");
    EXPECT_EQ(PageUrlPrefix, "http://www.meteofrance.com/FR/mameteo/prevVille.jsp?LIEUID=FR");
    const struct {
        int32_t code;
        const char* tail;
    } cases[] = {{1004, "FR01004"}, {12345, "FR12345"}, {74093, "FR74093"}, {0, "FR00000"},
                 {-12, "FR-0012"}, {123456, "FR123456"}, {INT32_MIN, "FR-2147483648"}};
    for (const auto& c : cases)
        EXPECT_EQ(PageAddress(PageUrlPrefix, c.code), "http://www.meteofrance.com/FR/mameteo/prevVille.jsp?LIEUID=" +
                                                          std::string(c.tail));

    const std::string before = CurrentServiceBaseUrl();
    SetServiceBaseUrl("http://127.0.0.1:9/");
    EXPECT_EQ(CurrentPageUrlPrefix(), "http://127.0.0.1:9/FR/mameteo/prevVille.jsp?LIEUID=FR");
    SetServiceBaseUrl(before);
    EXPECT_EQ(CurrentPageUrlPrefix(), PageUrlPrefix);
}

} // namespace
