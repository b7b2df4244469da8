// The settings file's text: what is read from it and the exact bytes written back.
#include "viewer/core/settings_file.h"

#include <gtest/gtest.h>


TEST(SettingsFile, DefaultsWriteTheEightLines)
{
    EXPECT_EQ(formatSettingsText(SettingsRecord{}),
              "// Cirrane settings file\r\n"
              "// Please, do not manually edit this file\r\n"
              "TownCode=74093\r\n"
              "TownName=\r\n"
              "WindPosX=-5000\r\n"
              "WindPosY=-5000\r\n"
              "SkinName=Default\r\n"
              "// End of configuration file\r\n");
}

TEST(SettingsFile, WritesNumbersAndAccentedNamesByteForByte)
{
    SettingsRecord r;
    r.TownCode = 1004;
    r.TownName = "Amb\xE9rieu-en-Bugey";
    r.WindPosX = 120;
    r.WindPosY = -12;
    r.SkinName = "Bleu ";
    const std::string text = formatSettingsText(r);
    EXPECT_NE(text.find("\r\nTownCode=01004\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nTownName=Amb\xE9rieu-en-Bugey\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nWindPosX=120\r\nWindPosY=-12\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nSkinName=Bleu \r\n"), std::string::npos);
    r.TownCode = -12;
    EXPECT_NE(formatSettingsText(r).find("TownCode=-0012\r\n"), std::string::npos);
}

TEST(SettingsFile, ReadsValuesAsSpecified)
{
    const struct {
        const char* what;
        std::string text;
        SettingsRecord expected;
    } cases[] = {
        {"1004 is read", "TownCode=1004\r\n", [] { SettingsRecord r; r.TownCode = 1004; return r; }()},
        {"0 ignored", "TownCode=0\n", SettingsRecord{}},
        {"-3 ignored", "TownCode=-3\n", SettingsRecord{}},
        {"abc ignored", "TownCode=abc\n", SettingsRecord{}},
        {"last positive code wins", "TownCode=1004\nTownCode=0\nTownCode=12abc\n",
         [] { SettingsRecord r; r.TownCode = 12; return r; }()},
        {"abc position is 0", "WindPosX=abc\n", [] { SettingsRecord r; r.WindPosX = 0; return r; }()},
        {"spaces before a number", "WindPosX=  250\r\nWindPosY=-7\r\n",
         [] { SettingsRecord r; r.WindPosX = 250; r.WindPosY = -7; return r; }()},
        {"spaces before the key, trailing space kept", "  \tSkinName=Nuit \r\n",
         [] { SettingsRecord r; r.SkinName = "Nuit "; return r; }()},
        {"lower-case key ignored", "skinname=Nuit\n", SettingsRecord{}},
        {"space before = ignored", "TownName = Lyon\n", SettingsRecord{}},
        {"= inside the value", "TownName=a=b==c\n",
         [] { SettingsRecord r; r.TownName = "a=b==c"; return r; }()},
        {"empty value", "TownName=Lyon\nTownName=\n", SettingsRecord{}},
        {"second skin wins", "SkinName=A\r\nSkinName=B\r\n",
         [] { SettingsRecord r; r.SkinName = "B"; return r; }()},
        {"comments, blanks and other keys", "// x=1\r\n\r\n   \r\nColour=red\r\nnothing\r\n",
         [] { SettingsRecord r; r.TownName = ""; return r; }()},
        {"lone CR line ends", "TownCode=1004\rSkinName=Z\r",
         [] { SettingsRecord r; r.TownCode = 1004; r.SkinName = "Z"; return r; }()},
    };
    for (const auto& c : cases) {
        SettingsRecord r;
        applySettingsText(c.text, r);
        EXPECT_EQ(r.TownCode, c.expected.TownCode) << c.what;
        EXPECT_EQ(r.TownName, c.expected.TownName) << c.what;
        EXPECT_EQ(r.WindPosX, c.expected.WindPosX) << c.what;
        EXPECT_EQ(r.WindPosY, c.expected.WindPosY) << c.what;
        EXPECT_EQ(r.SkinName, c.expected.SkinName) << c.what;
        EXPECT_FALSE(r.HasServiceUrl) << c.what;
    }
}

TEST(SettingsFile, LfAndCrLfFilesReadTheSameAndRoundTrip)
{
    SettingsRecord written;
    written.TownCode = 1004;
    written.TownName = "Saint-\xC9tienne";
    written.WindPosX = 33;
    written.WindPosY = 44;
    written.SkinName = "Nuit";
    const std::string crlf = formatSettingsText(written);
    std::string lf;
    for (const char c : crlf)
        if (c != '\r')
            lf.push_back(c);
    SettingsRecord a, b;
    applySettingsText(crlf, a);
    applySettingsText(lf, b);
    EXPECT_EQ(formatSettingsText(a), crlf);
    EXPECT_EQ(formatSettingsText(b), crlf);
}

TEST(SettingsFile, ServiceUrlIsKeptOnlyWhenPresent)
{
    SettingsRecord r;
    applySettingsText("TownCode=1004\r\nServiceUrl=http://127.0.0.1:8080/\r\n", r);
    EXPECT_TRUE(r.HasServiceUrl);
    EXPECT_EQ(r.ServiceUrl, "http://127.0.0.1:8080/");
    const std::string text = formatSettingsText(r);
    EXPECT_NE(text.find("SkinName=Default\r\nServiceUrl=http://127.0.0.1:8080/\r\n// End of configuration file\r\n"),
              std::string::npos);
}

TEST(SettingsFile, UnreadableFileNoticeIsOneLineNamingTheFileAndTheReason)
{
    EXPECT_EQ(unreadableSettingsNotice("/opt/Cirrane/Cirrane.ini", "Is a directory"),
              "cirrane: cannot read /opt/Cirrane/Cirrane.ini: Is a directory; using the default settings");
}
