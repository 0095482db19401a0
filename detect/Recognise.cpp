#include "detect/Detect.h"

#include <phonenumbers/phonenumberutil.h>

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace detect {

namespace {

bool isPhone(const QString& text) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    // A label before the number is common ("Tel: ...", "Telefon: ...", "Tél. : ..."); the
    // rest must be nothing but the characters numbers are written with. A fax number's
    // label is none of these: a fax is no number to call.
    static const QRegularExpression label(
        QStringLiteral("^(tel(ephone|efon|éfono|efono)?|tél(éphone)?|phone|ph|fon|tlf|"
                       "mob(ile?)?|mobil|handy|cell|móvil|t)\\.?\\s*:?\\s*"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression shape(QStringLiteral("^\\+?[0-9()\\s./-]{6,24}$"));
    QString t = text.trimmed();
    if (t.size() > 40)
        return false;
    t.remove(label);
    if (!shape.match(t).hasMatch())
        return false;
    int digits = 0;
    for (const QChar c : t)
        digits += c.isDigit() ? 1 : 0;
    if (digits < 7 || digits > 15)
        return false;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    // Without a country code the number is tried as a North American one, then as one
    // of the larger European plans; a possible number in any of them counts.
    for (const char* region : {"US", "GB", "DE", "FR"}) {
        if (util->Parse(t.toStdString(), region, &number) == PhoneNumberUtil::NO_PARSING_ERROR &&
            util->IsPossibleNumber(number))
            return true;
        if (t.startsWith(u'+'))
            break;
    }
    return false;
}

} // namespace

std::vector<QString> regionHints(const QString& pageUrl, const QString& lang) {
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    std::vector<QString> out;
    const auto add = [&](const QString& region) {
        if (region.size() == 2 && util->GetCountryCodeForRegion(region.toStdString()) != 0 &&
            std::find(out.begin(), out.end(), region) == out.end())
            out.push_back(region);
    };
    // "en-GB", "de-AT", "pt_BR": the region part; a language spoken mostly in one country
    // stands for it.
    const QStringList parts = lang.trimmed().split(QRegularExpression(QStringLiteral("[-_]")));
    if (parts.size() >= 2 && parts.at(1).size() == 2)
        add(parts.at(1).toUpper());
    else if (!parts.isEmpty()) {
        static const QHash<QString, QString> single = {
            {QStringLiteral("de"), QStringLiteral("DE")},
            {QStringLiteral("fr"), QStringLiteral("FR")},
            {QStringLiteral("it"), QStringLiteral("IT")},
            {QStringLiteral("nl"), QStringLiteral("NL")},
            {QStringLiteral("es"), QStringLiteral("ES")},
            {QStringLiteral("pl"), QStringLiteral("PL")},
            {QStringLiteral("sv"), QStringLiteral("SE")},
            {QStringLiteral("da"), QStringLiteral("DK")},
            {QStringLiteral("fi"), QStringLiteral("FI")},
            {QStringLiteral("nb"), QStringLiteral("NO")},
            {QStringLiteral("cs"), QStringLiteral("CZ")},
            {QStringLiteral("ja"), QStringLiteral("JP")}};
        add(single.value(parts.at(0).toLower()));
    }
    // The country domain; those sold as generic names say nothing of the country.
    const QString host = QUrl(pageUrl).host().toLower();
    const QString tld = host.section(u'.', -1);
    static const QStringList generic = {
        QStringLiteral("io"), QStringLiteral("co"), QStringLiteral("tv"), QStringLiteral("me"),
        QStringLiteral("ai"), QStringLiteral("ly"), QStringLiteral("fm"), QStringLiteral("to"),
        QStringLiteral("cc"), QStringLiteral("ws"), QStringLiteral("gg"), QStringLiteral("sh")};
    if (host.contains(u'.') && tld.size() == 2 && !generic.contains(tld))
        add(tld == u"uk" ? QStringLiteral("GB") : tld.toUpper());
    return out;
}

QString phoneRegion(const std::vector<QString>& numbers, const std::vector<QString>& hints) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    std::vector<QString> regions = hints;
    if (regions.empty())
        regions = {QStringLiteral("US"), QStringLiteral("GB"), QStringLiteral("DE"),
                   QStringLiteral("FR")};
    std::vector<int> valid(regions.size(), 0);
    int national = 0;
    for (const QString& n : numbers) {
        const QString t = n.trimmed();
        if (t.isEmpty() || t.startsWith(u'+') || t.startsWith(QStringLiteral("00")) ||
            t.size() > 40)
            continue;
        ++national;
        for (std::size_t r = 0; r < regions.size(); ++r) {
            PhoneNumber number;
            if (util->Parse(t.toStdString(), regions[r].toStdString(), &number) ==
                    PhoneNumberUtil::NO_PARSING_ERROR &&
                util->IsValidNumber(number))
                ++valid[r];
        }
    }
    if (national == 0)
        return {};
    // The page's own countries in their order: the first that most numbers fit.
    if (!hints.empty()) {
        for (std::size_t r = 0; r < regions.size(); ++r)
            if (valid[r] * 10 >= national * 6)
                return regions[r];
        return {};
    }
    // Otherwise one country for most numbers, and no other as likely: a guess either way
    // is worse than numbers left as written.
    std::size_t best = 0;
    for (std::size_t r = 1; r < regions.size(); ++r)
        if (valid[r] > valid[best])
            best = r;
    int tied = 0;
    for (std::size_t r = 0; r < regions.size(); ++r)
        tied += valid[r] == valid[best] ? 1 : 0;
    if (tied > 1 || valid[best] * 10 < national * 6)
        return {};
    return regions[best];
}

Kind recognise(const QString& value) {
    const QString t = value.trimmed();
    if (t.isEmpty() || t.size() > 300)
        return Kind::Text;
    // With its label ("E-Mail:", "Courriel :"), and in any script: an address may hold
    // letters beyond ASCII on both sides of the "@" (kontakt@könig.example.de).
    static const QRegularExpression email(
        QStringLiteral("^((e-?mail|courriel|correo( electrónico)?|mail)\\s*:\\s*)?(mailto:)?"
                       "[\\p{L}\\p{N}._%+-]+@[\\p{L}\\p{N}.-]+\\.\\p{L}{2,}$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression web(
        QStringLiteral("^(https?://|www\\.)[^\\s]+$|^[a-z0-9-]+(\\.[a-z0-9-]+)*\\.(com|net|org|"
                       "io|de|co\\.uk|fr|es|it|nl|info|biz)(/[^\\s]*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    // A currency sign or code beside an amount, either way round.
    static const QRegularExpression price(
        QStringLiteral("^(from\\s+|ab\\s+)?([$€£¥]|usd|eur|gbp|chf)\\s?[0-9][0-9.,' ]*(\\s?[-–]"
                       "\\s?[$€£¥]?\\s?[0-9][0-9.,' ]*)?$|^[0-9][0-9.,' ]*\\s?([$€£¥]|usd|eur|gbp|"
                       "chf|kr)$"),
        QRegularExpression::CaseInsensitiveOption);
    // US ZIP (+4), UK postcode, five-digit European codes on their own (four digits alone
    // are more often a year), four digits after an Australian state ("NSW 2000").
    static const QRegularExpression postal(
        QStringLiteral("^([0-9]{5}(-[0-9]{4})?|[A-Z]{1,2}[0-9][0-9A-Z]?\\s?[0-9][A-Z]{2})$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression statePostcode(
        QStringLiteral("^(NSW|VIC|QLD|SA|WA|TAS|NT|ACT)\\s+[0-9]{4}$"));
    // A house number and a street word, in English, German, French or Spanish order.
    static const QRegularExpression street(
        QStringLiteral("(^|\\s)[0-9]+[a-z]?\\s+([\\w.'-]+\\s+){0,4}(st|street|ave|avenue|rd|road|"
                       "blvd|boulevard|ln|lane|dr|drive|way|ct|court|pl|place|sq|square|hwy|"
                       "pkwy|ter|terrace)\\.?(\\s|,|$)|\\w+(straße|strasse|str\\.|weg|gasse|"
                       "platz|allee)\\s+[0-9]+|^[0-9]+,?\\s+(rue|avenue|boulevard|chemin|"
                       "place|calle)\\s|^(calle|avenida|via|piazza)\\s+\\w+.*[0-9]"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (email.match(t).hasMatch())
        return Kind::Email;
    if (price.match(t).hasMatch())
        return Kind::Price;
    if (postal.match(t).hasMatch() || statePostcode.match(t).hasMatch())
        return Kind::PostalCode;
    if (isPhone(t))
        return Kind::Phone;
    if (web.match(t).hasMatch())
        return Kind::Web;
    if (street.match(t).hasMatch())
        return Kind::Address;
    return Kind::Text;
}

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::Phone:
        return QStringLiteral("Phone");
    case Kind::Email:
        return QStringLiteral("E-mail");
    case Kind::Web:
        return QStringLiteral("Web");
    case Kind::Address:
        return QStringLiteral("Address");
    case Kind::PostalCode:
        return QStringLiteral("Postal Code");
    case Kind::Price:
        return QStringLiteral("Price");
    case Kind::Text:
        break;
    }
    return QStringLiteral("Text");
}

} // namespace detect
