// What a field holds, told by its text: the names the detected columns get.
#include "detect/Detect.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    detect::Kind kind;
};

TEST(Recognise, NamesWhatAFieldHolds) {
    const Case cases[] = {
        {"(319) 555-0192", detect::Kind::Phone},
        {"+44 20 7946 0958", detect::Kind::Phone},
        {"Tel: 030 1234567", detect::Kind::Phone},
        {"319.555.0192", detect::Kind::Phone},
        {"info@acme-plumbing.example", detect::Kind::Email},
        {"mailto:a.b@example.org", detect::Kind::Email},
        {"https://acme.example/about", detect::Kind::Web},
        {"www.acme.com", detect::Kind::Web},
        {"$1,299.00", detect::Kind::Price},
        {"€ 45", detect::Kind::Price},
        {"12,50 €", detect::Kind::Price},
        {"From $20", detect::Kind::Price},
        {"52402", detect::Kind::PostalCode},
        {"52402-1234", detect::Kind::PostalCode},
        {"SW1A 1AA", detect::Kind::PostalCode},
        {"NSW 2000", detect::Kind::PostalCode},
        {"VIC 3121", detect::Kind::PostalCode},
        {"1200 Main St", detect::Kind::Address},
        {"45 Oak Avenue, Suite 2", detect::Kind::Address},
        {"Hauptstraße 12", detect::Kind::Address},
        {"12 rue de la Paix", detect::Kind::Address},
        // Labels in the page's language.
        {"Telefon: 01 512100", detect::Kind::Phone},
        {"Tel.: 030 2400 1000", detect::Kind::Phone},
        {"Tél. : 01 23 45 67 89", detect::Kind::Phone},
        {"Teléfono: 91 123 45 67", detect::Kind::Phone},
        {"Tlf. 22 33 44 55", detect::Kind::Phone},
        {"E-Mail: kontakt@praxis.example.de", detect::Kind::Email},
        {"Courriel : info@exemple.fr", detect::Kind::Email},
        {"Email:office@firm.example", detect::Kind::Email},
        {"kontakt@könig.example.de", detect::Kind::Email},
        {"müller@straße.example", detect::Kind::Email},
        // A fax is no number to call.
        {"Fax: 030 2400 1001", detect::Kind::Text},
        {"Telefax 030 2400 1001", detect::Kind::Text},
        {"E-Mail: none", detect::Kind::Text},
        // Near misses stay text.
        {"Acme Plumbing & Heating", detect::Kind::Text},
        {"Open 24 hours", detect::Kind::Text},
        {"Call us today", detect::Kind::Text},
        {"2024", detect::Kind::Text}, // four digits alone are more often a year
        {"12", detect::Kind::Text},
        {"", detect::Kind::Text},
        {"a@b", detect::Kind::Text},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect::recognise(QString::fromUtf8(c.text)), c.kind) << c.text;
}

TEST(Recognise, LongOrStrangeTextIsText) {
    EXPECT_EQ(detect::recognise(QString(100000, u'9')), detect::Kind::Text);
    EXPECT_EQ(detect::recognise(QString(50, u'(')), detect::Kind::Text);
    EXPECT_EQ(detect::recognise(QStringLiteral("++++++++++++")), detect::Kind::Text);
}

TEST(Recognise, TheCountryOfNumbersWithoutACountryCode) {
    const struct {
        std::vector<const char*> numbers;
        std::vector<const char*> hints;
        const char* region;
    } cases[] = {
        {{"(319) 362-4100", "319-363-2211", "(515) 281-5011"}, {}, "US"},
        {{"020 7946 0018", "0161 496 0000", "020 7946 0123"}, {}, "GB"},
        {{"030 1234567", "089 12345678", "040 2233445"}, {}, "DE"},
        // With the country code the numbers need no region.
        {{"+1 319-362-4100", "+44 20 7946 0018"}, {}, ""},
        // No country for most of them.
        {{"12", "hello", ""}, {}, ""},
        {{}, {}, ""},
        // The page's own country, when the numbers fit it.
        {{"020 7946 0018", "0161 496 0000"}, {"GB"}, "GB"},
        {{"06 12 34 56 78", "01 23 45 67 89"}, {"FR"}, "FR"},
        {{"0612 345678", "020 555 1234"}, {"NL"}, "NL"},
        // The first of the page's countries that fits: language, then domain.
        {{"030 1234567", "089 12345678"}, {"AT", "DE"}, "DE"},
        // Numbers of a British page that are no valid British numbers (the range kept for
        // drama) fit the German plan: left as written, never made German.
        {{"01632 961000", "01632 961001", "01632 961002"}, {}, "DE"},
        {{"01632 961000", "01632 961001", "01632 961002"}, {"GB"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<QString> numbers, hints;
        for (const char* n : c.numbers)
            numbers.push_back(QString::fromUtf8(n));
        for (const char* h : c.hints)
            hints.push_back(QString::fromUtf8(h));
        EXPECT_EQ(detect::phoneRegion(numbers, hints).toStdString(), c.region)
            << (c.numbers.empty() ? "" : c.numbers.front());
    }
}

TEST(Recognise, ThePagesOwnCountries) {
    const struct {
        const char* url;
        const char* lang;
        std::vector<const char*> hints;
    } cases[] = {
        {"https://www.example.com/list", "en-GB", {"GB"}},
        {"https://www.example.co.uk/list", "en", {"GB"}},
        {"https://www.example.de/liste", "de-AT", {"AT", "DE"}},
        {"https://www.example.fr/liste", "fr", {"FR"}},
        {"https://example.ch/", "de_CH", {"CH"}},
        {"https://www.example.com/", "", {}},
        {"https://startup.io/", "en", {}},  // sold as a generic name
        {"http://127.0.0.1:8080/", "", {}}, // no domain at all
        {"file:///tmp/page.html", "xx-QQ", {}},
        {"https://example.zz/", "en-US-x-private", {"US"}},
    };
    for (const auto& c : cases) {
        std::vector<QString> want;
        for (const char* h : c.hints)
            want.push_back(QString::fromUtf8(h));
        EXPECT_EQ(detect::regionHints(QString::fromUtf8(c.url), QString::fromUtf8(c.lang)), want)
            << c.url << " " << c.lang;
    }
}

} // namespace
