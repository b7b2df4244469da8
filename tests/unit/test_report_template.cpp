// Filling the report template: line joining, placeholder order and first-occurrence replacement.
#include "viewer/core/report_template.h"

#include "common/core/text_lines.h"
#include "viewer/core/forecast.h"

#include <gtest/gtest.h>

namespace {

Forecast sample()
{
    Forecast f;
    f.Town = "Annecy";
    f.Station = "Meythet";
    f.Update = "06h00";
    f.Date = "samedi";
    f.Sun = "lever";
    f.Temperatures = "mini 3\xB0";
    f.Time = {"t1", "t2", "t3", "t4"};
    f.SlotTemp = {"c1", "c2", "c3", "c4"};
    f.WindDir = {"d1", "d2", "d3", "d4"};
    f.WindSpeed = {"s1", "s2", "s3", "s4"};
    f.PictureUrl = "http://pictures/";
    return f;
}

TEST(ReportTemplate, JoinsLinesWithOneLineFeedEach)
{
    const struct {
        const char* what;
        std::string file;
        std::string text;
    } cases[] = {
        {"CR LF", "<html>\r\n$VILLE\r\n</html>\r\n", "<html>\n$VILLE\n</html>\n"},
        {"no end on the last line", "a\nb", "a\nb\n"},
        {"lone CR and empty lines", "a\r\rb\n\n", "a\n\nb\n\n"},
        {"bytes kept", "\xE9\xB0\x81", "\xE9\xB0\x81\n"},
        {"no line at all", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinTemplateLines(splitLines(c.file)), c.text) << c.what;
}

TEST(ReportTemplate, EveryPlaceholderOnce)
{
    const std::string text = "$VILLE|$STATION|$UPDATE|$DATE|$SOLEIL|$TEMP|"
                             "$TIME1 $TEMP1 $DIR1 $SP1|$TIME2 $TEMP2 $DIR2 $SP2|"
                             "$TIME3 $TEMP3 $DIR3 $SP3|$TIME4 $TEMP4 $DIR4 $SP4\n";
    EXPECT_EQ(FillReportTemplate(text, sample()),
              "Annecy|Meythet|06h00|samedi|lever|mini 3\xB0|t1 c1 d1 s1|t2 c2 d2 s2|t3 c3 d3 s3|t4 c4 d4 s4\n");
}

TEST(ReportTemplate, FirstOccurrenceAndOrder)
{
    Forecast trick = sample();
    trick.Town = "$STATION";
    trick.Station = "$VILLE";

    const struct {
        const char* what;
        std::string text;
        Forecast f;
        std::string report;
    } cases[] = {
        {"second occurrence stays", "$VILLE et $VILLE", sample(), "Annecy et $VILLE"},
        {"plain $TEMP takes the first text that starts like it", "$TEMP1 puis $TEMP", sample(),
         "mini 3\xB0" "1 puis $TEMP"},
        {"plain $TEMP inside a longer word", "$TEMPS $TEMP1", sample(), "mini 3\xB0S c1"},
        {"no slot 0 nor 5", "$TIME0 $TIME5 $SP0 $SP5 $DIR0 $TEMP0", sample(), "$TIME0 $TIME5 $SP0 $SP5 $DIR0 mini 3\xB0" "0"},
        {"$TIME1 matches the start of $TIME10", "$TIME10", sample(), "t10"},
        {"a value holding a later placeholder is filled in turn", "$VILLE / $STATION", trick, "$VILLE / $STATION"},
        {"a value holding an earlier placeholder stays", "$STATION $VILLE", trick, "$VILLE $STATION"},
        {"empty fields remove their placeholders", "[$VILLE][$SP4]", Forecast(), "[][]"},
        {"lower case is not a placeholder", "$ville $Temp", sample(), "$ville $Temp"},
        {"no placeholder", "<html>\n</html>\n", sample(), "<html>\n</html>\n"},
        {"empty template", "", sample(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillReportTemplate(c.text, c.f), c.report) << c.what;
}

TEST(ReportTemplate, CrLfFileFilled)
{
    const std::string file = "<p>$VILLE</p>\r\n<p>$DIR2 $SP2</p>\r\n<img src=\"img1.gif\">";
    EXPECT_EQ(FillReportTemplate(JoinTemplateLines(splitLines(file)), sample()),
              "<p>Annecy</p>\n<p>d2 s2</p>\n<img src=\"img1.gif\">\n");
}

// The page from the template file's bytes, as the viewer and the creator's sample make it.
TEST(ReportTemplate, PageFromTheFileBytes)
{
    EXPECT_EQ(ReportPage("<p>$VILLE</p>\r\n<p>$SP2</p>", sample()), "<p>Annecy</p>\n<p>s2</p>\n");
    EXPECT_EQ(ReportPage("", sample()), EmptyReportPage());
}

TEST(ReportTemplate, EmptyPageShowsTheSkinBackground)
{
    EXPECT_EQ(EmptyReportPage(), "<html><body background=\"memory:HtmlBkgrnd.bmp\"></body></html>");
}

} // namespace
