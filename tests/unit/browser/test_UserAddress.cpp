// What a user types to open a page: each kind of text, the address it becomes, and the
// texts that are refused with a message rather than sent to the browser.
#include "browser/UserAddress.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* typed;
    const char* url; // expected address; null when refused
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << '"' << c.typed << '"';
}

class Typed : public ::testing::TestWithParam<Case> {};

TEST_P(Typed, BecomesTheAddressOrIsRefused) {
    const Case& c = GetParam();
    const browser::UserAddress a =
        browser::ParseUserAddress(QString::fromUtf8(c.typed), QStringLiteral("/home/ann"));
    if (c.url) {
        EXPECT_EQ(a.url.toString(), QString::fromUtf8(c.url));
        EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    } else {
        EXPECT_FALSE(a.url.isValid()) << a.url.toString().toStdString();
        EXPECT_TRUE(a.error.startsWith(QStringLiteral("Not an address Trawlex can open: ")))
            << a.error.toStdString();
        EXPECT_TRUE(a.error.contains(QString::fromUtf8(c.typed).trimmed()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Typed,
    ::testing::Values(
        // Full addresses pass as they are (the scheme in any case).
        Case{"https://www.example.com/results?q=plumbers&p=2",
             "https://www.example.com/results?q=plumbers&p=2"},
        Case{"  HTTP://Example.com/a  ", "http://example.com/a"},
        Case{"http://intranet/list", "http://intranet/list"},
        Case{"file:///tmp/page.html", "file:///tmp/page.html"},
        // Without a scheme: https for a host on the web, http for this machine and IPs.
        Case{"example.com/list", "https://example.com/list"},
        Case{"www.example.co.uk", "https://www.example.co.uk"},
        Case{"example.com:8080/x", "https://example.com:8080/x"},
        Case{"localhost:8080/list", "http://localhost:8080/list"},
        Case{"127.0.0.1:8765/index.html", "http://127.0.0.1:8765/index.html"},
        Case{"[::1]:8000/", "http://[::1]:8000/"},
        // Local files, the home folder spelt ~.
        Case{"/srv/pages/list.html", "file:///srv/pages/list.html"},
        Case{"~/pages/list.html", "file:///home/ann/pages/list.html"},
        // Refused: other schemes, words, broken addresses.
        Case{"javascript:alert(1)", nullptr}, Case{"data:text/html,<b>x</b>", nullptr},
        Case{"mailto:ann@example.com", nullptr}, Case{"ftp://example.com/", nullptr},
        Case{"plumbers leeds", nullptr}, Case{"plumbers", nullptr}, Case{"http://", nullptr},
        Case{"https://exa mple.com", nullptr}, Case{"http://[::1/", nullptr}));

TEST(UserAddress, EmptyTextIsNeitherAnAddressNorAnError) {
    for (const char* typed : {"", "   ", "\t\n"}) {
        const browser::UserAddress a = browser::ParseUserAddress(QString::fromUtf8(typed), {});
        EXPECT_TRUE(a.url.isEmpty()) << typed;
        EXPECT_TRUE(a.error.isEmpty()) << typed;
    }
}

} // namespace
