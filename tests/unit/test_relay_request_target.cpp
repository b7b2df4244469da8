// The relay's routes and its percent-decoding, as tables of targets a client may send.
#include "relay/core/request_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Kind = relay::Route::Kind;

TEST(RelayRequestTarget, EachTargetGoesToItsRouteWithItsValueDecoded)
{
    const struct {
        std::string target;
        Kind kind;
        std::string value; // a page's LIEUID, a picture's name, or a refusal's reason
    } cases[] = {
        {"/FR/mameteo/prevVille.jsp?LIEUID=FR74093", Kind::Page, "FR74093"},
        {"/FR/mameteo/prevVille.jsp?x=1&&LIEUID=FR%37%34093&y", Kind::Page, "FR74093"},
        {"/FR/mameteo/prevVille.jsp?LIEUID=FR+74093", Kind::Page, "FR 74093"}, // the service refuses it
        {"/FR/mameteo/prevVille.jsp?LIEUID", Kind::Page, ""},
        {"/FR%2fmameteo/prevVille.jsp?LIEUID=FR74093", Kind::Page, "FR74093"},
        {"/FR/mameteo/prevVille.jsp", Kind::NotFound, "no such page: one LIEUID expected"},
        {"/FR/mameteo/prevVille.jsp?LIEUID=FR74093&LIEUID=FR74010", Kind::NotFound,
         "no such page: one LIEUID expected"},
        {"/FR/mameteo/prevVille.jsp?lieuid=FR74093", Kind::NotFound, "no such page: one LIEUID expected"},
        {"/FR/mameteo/prevVille.jsp?LIEUID=FR74093%00", Kind::NotFound, "no such page"},
        {"/FR/mameteo/prevVille.jsp?LIEUID=FR7409%3", Kind::NotFound, "no such page"},
        {"/FR/mameteo/prevVille.jsp?LIEUID=%0d%0aX-Forged:%201", Kind::NotFound, "no such page"},
        {"/FR/mameteo/prevVille.jsp%3FLIEUID=FR74093", Kind::NotFound, "no such page"},
        {"/pictos/p-pluie.gif", Kind::Picture, "p-pluie.gif"},
        {"/pictos/p%2Dpluie.gif?v=2", Kind::Picture, "p-pluie.gif"},
        {"/pictos/", Kind::NotFound, "no such picture"},
        {"/pictos/../x.gif", Kind::NotFound, "no such picture"},
        {"/pictos/a%2Fb.gif", Kind::NotFound, "no such picture"},
        {"/pictos/p-pluie.gif%00.txt", Kind::NotFound, "no such page"},
        {"/metrics", Kind::Metrics, ""},
        {"/metrics?name=x", Kind::Metrics, ""},
        {"/metrics/", Kind::NotFound, "no such page"},
        {"/", Kind::NotFound, "no such page"},
        {"", Kind::NotFound, "no such page"},
        {"/prevVille.jsp?LIEUID=FR74093", Kind::NotFound, "no such page"},
        {"*", Kind::NotFound, "no such page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const relay::Route route = relay::routeOf(c.target);
        EXPECT_EQ(route.kind, c.kind);
        EXPECT_EQ(route.value, c.value);
    }
}

TEST(RelayRequestTarget, PercentDecodingRefusesBrokenEscapesAndControlBytes)
{
    const struct {
        std::string text;
        bool plusIsSpace;
        std::optional<std::string> decoded;
    } cases[] = {
        {"a%41b", false, "aAb"},
        {"%4a%4A", false, "JJ"},
        {"%C3%A9t%C3%A9", false, "\xC3\xA9t\xC3\xA9"},
        {"a+b%20c", true, "a b c"},
        {"a+b", false, "a+b"},
        {"%2B", true, "+"},
        {"", false, ""},
        {"%", false, std::nullopt},
        {"ab%4", false, std::nullopt},
        {"%G1", false, std::nullopt},
        {"%1G", false, std::nullopt},
        {"%00", false, std::nullopt},
        {"%1F", false, std::nullopt},
        {"%7F", false, std::nullopt},
        {"%0A", true, std::nullopt},
        {std::string("a\tb"), false, std::nullopt},
        {"%7E%80%FF", false, "~\x80\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + (c.plusIsSpace ? " (query)" : " (path)"));
        EXPECT_EQ(relay::percentDecoded(c.text, c.plusIsSpace), c.decoded);
    }
}

} // namespace
