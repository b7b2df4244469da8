// Which service address a run uses, and which addresses lie on this machine.
#include "viewer/core/service_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ServiceAddress, TheSettingsValueOrTheLocalRelay)
{
    const std::string relay = "http://127.0.0.1:8611/";
    struct Case {
        bool present;
        const char* value;
        const char* base;  // nullptr: refused, the local relay is used
    };
    const Case cases[] = {
        {false, "", "http://127.0.0.1:8611/"},  // no line: the local relay, nothing said
        {true, "http://127.0.0.1:8611", "http://127.0.0.1:8611/"},
        {true, "http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {true, "http://meteo.example.org/cirrane", "http://meteo.example.org/cirrane/"},
        {true, "http://meteo.example.org/cirrane/", "http://meteo.example.org/cirrane/"},
        {true, "http://[::1]:9000", "http://[::1]:9000/"},
        {true, "HTTP://Example.org/", "HTTP://Example.org/"},
        {true, "https://meteo.example.org/", nullptr},
        {true, "", nullptr},
        {true, "meteo.example.org", nullptr},
        {true, "http://", nullptr},
        {true, "http:///", nullptr},
        {true, "http://host:/", nullptr},
        {true, "http://host:99999/", nullptr},
        {true, "http://host:80x/", nullptr},
        {true, "http://user@host/", nullptr},
        {true, "http://[::1/", nullptr},
        {true, "http://host/page?x=1", nullptr},
        {true, "http://host/a b/", nullptr},
        {true, " http://host/", nullptr},
        {true, "file:///etc/", nullptr},
        {true, "\x01garbage\xE9", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ServiceAddressChoice choice = chooseServiceBaseUrl(c.present, c.value);
        if (c.base) {
            EXPECT_EQ(choice.baseUrl, c.base);
            EXPECT_EQ(choice.notice, "");
        } else {
            EXPECT_EQ(choice.baseUrl, relay);
            EXPECT_EQ(choice.notice.find('\n'), std::string::npos);
            EXPECT_EQ(choice.notice.rfind("cirrane: ServiceUrl=", 0), 0u) << choice.notice;
            EXPECT_NE(choice.notice.find("using " + relay), std::string::npos) << choice.notice;
        }
    }
    // The refused value is named, unprintable bytes spelt out.
    EXPECT_EQ(chooseServiceBaseUrl(true, "https://meteo.example.org/").notice,
              "cirrane: ServiceUrl=https://meteo.example.org/ is not a plain-HTTP base address "
              "(http://host[:port]/); using http://127.0.0.1:8611/");
    EXPECT_NE(chooseServiceBaseUrl(true, "\x01garbage\xE9").notice.find("=\\x01garbage\\xE9 is not"),
              std::string::npos);
}

TEST(ServiceAddress, LoopbackHostsSkipTheOnlineCheck)
{
    struct Case {
        const char* address;
        bool checked;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8611/", false},
        {"http://127.0.0.1/", false},
        {"http://127.255.3.4:80/", false},
        {"http://localhost:8611/", false},
        {"http://LocalHost/", false},
        {"http://localhost./", false},
        {"http://[::1]:8611/", false},
        {"http://[0:0:0:0:0:0:0:1]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://user@127.0.0.1:8611/", false},
        {"http://128.0.0.1/", true},
        {"http://10.0.0.1:8611/", true},
        {"http://[::2]/", true},
        {"http://[::ffff:10.0.0.1]/", true},
        {"http://localhost.example.org/", true},
        {"http://127.0.0.1.example.org/", true},
        {"http://www.meteofrance.com/", true},
        {"http://meteo.example.org/", true},
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(needsOnlineCheck(c.address), c.checked) << c.address;

    EXPECT_EQ(hostOfAddress("http://[::1]:8611/x"), "[::1]");
    EXPECT_EQ(hostOfAddress("http://a.b:80/x"), "a.b");
    EXPECT_EQ(hostOfAddress("http://a.b"), "a.b");
    EXPECT_FALSE(isLoopbackHost("127.1"));  // shorthand forms are left to the on-line test
}

}  // namespace
