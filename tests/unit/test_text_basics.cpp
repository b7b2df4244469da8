// Number reading, line splitting and the Windows-1252 codec shared by every text file.
#include "common/core/number.h"
#include "common/core/text_codec.h"
#include "common/core/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ParseInt32, ReadsLikeStrtolWithClamp)
{
    const struct {
        std::string text;
        int32_t expected;
    } cases[] = {
        {"12px", 12},          {"abc", 0},          {"-3", -3},
        {"+5", 5},             {"0x1F", 0},         {"  7", 7},
        {"\t\n 8", 8},         {"", 0},             {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},          {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},           {"2147483648", 2147483647},
        {"00012", 12},         {"- 5", 0},          {"12 34", 12},
        {"999999999999999999999999999999", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInt32(c.text), c.expected) << '"' << c.text << '"';
}

TEST(SplitLines, FollowsTextFileRules)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(splitLines(""), Lines{});
    EXPECT_EQ(splitLines("a"), (Lines{"a"}));
    EXPECT_EQ(splitLines("a\r\nb\r\n"), (Lines{"a", "b"}));
    EXPECT_EQ(splitLines("a\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(splitLines("a\rb\r"), (Lines{"a", "b"}));
    EXPECT_EQ(splitLines("a\r\n\r\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(splitLines("\n\n"), (Lines{"", ""}));
    EXPECT_EQ(splitLines("a\n\rb"), (Lines{"a", "", "b"}));
}

TEST(TextCodec, RoundTripsEveryByte)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::wstring wide = decodeCp1252(all);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(encodeCp1252(wide), all);
}

TEST(TextCodec, MapsTheCodePage)
{
    EXPECT_EQ(decodeCp1252("\xE9\xB0\x80\x9C\x81"), std::wstring(L"\u00E9\u00B0\u20AC\u0153\u0081"));
    EXPECT_EQ(encodeCp1252(L"R\u00E9glages \u20AC"), "R\xE9glages \x80");
    EXPECT_EQ(encodeCp1252(L"\u4E2D"), "?");
}

TEST(TextCodec, WritesUtf8)
{
    // One, two and three UTF-8 bytes: ASCII, Latin-1, the code page's own 0x80..0x9F.
    EXPECT_EQ(utf8FromCp1252("A\xE9\x80\x9C\x81"), "A\xC3\xA9\xE2\x82\xAC\xC5\x93\xC2\x81");
    EXPECT_EQ(utf8FromCp1252(""), "");
}
