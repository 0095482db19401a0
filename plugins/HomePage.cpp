/*
 * Builds the start page that lists the template files. The program's folder and the user's folder
 * are read into sorted file lists. BuildTemplateList turns them into HTML grouped under country
 * headings taken from each name's first two letters. FillPageTemplate puts that list into the page
 * read from index.tpl.html, and WriteIndexToDisk saves the result as index.html in a temporary
 * folder. Paths placed in links and image sources pass through urlPath and HTML escaping, and
 * display names through HTML escaping alone.
 */
#include "HomePage.h"

#include "platform/HtmlEscape.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

// Searched by CountryName; a two-letter prefix not listed here gets no country name.
const std::array<TCountryCode, 13> CountryCodes = {{
    {u"Australia", u"au"},
    {u"Argentina", u"ar"},
    {u"France", u"fr"},
    {u"USA", u"us"},
    {u"Brazil", u"br"},
    {u"Germany", u"de"},
    {u"Egypt", u"eg"},
    {u"Spain", u"es"},
    {u"Portugal", u"pt"},
    {u"Sweden", u"se"},
    {u"Italy", u"it"},
    {u"Turkey", u"tr"},
    {u"South Africa", u"za"},
}};

namespace {

// Only A–Z are changed, so the result does not depend on the locale, and other letters are left
// alone.
QString asciiLower(QString s) {
    for (QChar& c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return s;
}

QString asciiUpper(QString s) {
    for (QChar& c : s)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return s;
}

// A path written into a link target or image source is read by the browser as a URL
// relative to the page: these characters would end the path or start an escape there.
QString urlPath(const QString& path) {
    QString out;
    out.reserve(path.size());
    // E.g. "a#1\b.orp" becomes "a%231%5Cb.orp". '%' is escaped too, so escapes already in a name
    // stay literal.
    for (QChar c : path) {
        switch (c.unicode()) {
        case u'%':
            out += u"%25"_s;
            break;
        case u'#':
            out += u"%23"_s;
            break;
        case u'?':
            out += u"%3F"_s;
            break;
        case u'\\':
            out += u"%5C"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A template file's name without ".orp.json" (or ".orp", or ".json"); a name that is
// nothing but the suffix stays as it is.
QString withoutTemplateSuffix(QString name) {
    // The suffixes are taken in this order, so "shop.orp.json" loses both while "shop.json.orp"
    // keeps ".json". A name of just ".json" is kept whole.
    for (const QString& suffix : {u".json"_s, u".orp"_s})
        if (name.endsWith(suffix, Qt::CaseInsensitive) && name.size() > suffix.size())
            name.chop(suffix.size());
    return name;
}

QString attributePath(const QString& path) {
    return platform::HtmlEscape(urlPath(path));
}

} // namespace

QStringList TemplateFileList(const QString& folder) {
    QDir dir(folder);
    dir.setNameFilters(QString::fromUtf16(kTemplateMasks).split(u';', Qt::SkipEmptyParts));
    // ".o*" names hidden files; the name filters ignore letter case by default.
    dir.setFilter(QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::Unsorted);
    QStringList files = dir.entryList();
    // Letter case is ignored first, and only ties fall back to a case-sensitive compare, so
    // "A.orp" and "a.orp" always come in one fixed order.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return files;
}

QString UserTemplateFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative value is not used, as the XDG rules say; the home folder's .local/share
    // is used instead.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/trawlex/templates"));
}

QString OwnTemplatePath(const QString& chosen) {
    // E.g. "shop.json" or "shop" becomes "shop.orp.json".
    return withoutTemplateSuffix(chosen) + u".orp.json"_s;
}

QString ProposedTemplateName(const QString& host) {
    QString name = host.trimmed().toLower();
    if (name.startsWith(u"www."_s))
        name.remove(0, 4);
    QString out;
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            out += c;
        else if (!out.isEmpty() && !out.endsWith(u'-'))
            out += u'-';
    }
    while (out.endsWith(u'-'))
        out.chop(1);
    return out.isEmpty() ? u"my-template"_s : out;
}

QString CountryCode(const QString& fileName) {
    // The first two characters, lowered; a shorter name gives a shorter code.
    return asciiLower(fileName.left(2));
}

QString CountryName(const QString& code) {
    for (const TCountryCode& c : CountryCodes)
        if (code == QStringView(c.Code))
            return QString::fromUtf16(c.Name);
    return {};
}

QString DateStamp(const QDateTime& modified) {
    // An invalid time gives the same fixed stamp that FileDateStamp gives for a missing file.
    if (!modified.isValid())
        return QStringLiteral("18991230");
    const QDate date = modified.toLocalTime().date();
    // A year outside four digits gives an empty stamp.
    if (date.year() < 1 || date.year() > 9999)
        return {};
    return date.toString(u"yyyyMMdd"_s);
}

QString FileDateStamp(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("18991230");
    return DateStamp(info.lastModified());
}

QString TemplateDisplayName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Only the last extension is dropped, so "fr_shops.orp.json" shows as "fr_shops.orp" before
    // its underscores are replaced.
    const QString bare = dot < 0 ? fileName : fileName.left(dot);
    // Escaped first, so the entities put in for "_" stay entities.
    return platform::HtmlEscape(bare).replace(u'_', u"&nbsp;&nbsp;"_s);
}

QString BuildTemplateList(const QStringList& files, const QString& programDir,
                          const std::function<QString(const QString& fileName)>& dateStamp) {
    // The single folder is the program's own. dateStamp is given the path with programDir cut off,
    // which is the bare file name.
    return BuildTemplateList(
        QList<TemplateFolder>{{programDir, files}}, programDir, [&](const QString& path) {
            return dateStamp ? dateStamp(path.mid(programDir.size())) : QString();
        });
}

namespace {

// A user's file goes under a country only when named as the program's files are: a known
// country's code, then "_". Any other name ("madrid-shops") would invent a country.
bool namedByCountry(const QString& file) {
    // E.g. "fr_shops" qualifies, while "madrid-shops" and "xx_shops" do not.
    return file.size() > 2 && file.at(2) == u'_' && !CountryName(CountryCode(file)).isEmpty();
}

QString ownDisplayName(const QString& file) {
    return platform::HtmlEscape(withoutTemplateSuffix(file));
}

} // namespace

QString BuildTemplateList(const QList<TemplateFolder>& folders, const QString& programDir,
                          const std::function<QString(const QString& path)>& dateStamp) {
    QString list = QStringLiteral(R"(<div id="list3"><ul>)");
    // No file's code equals this value, so the first file always opens a heading.
    QString previous = QStringLiteral("yy");
    qsizetype count = 0;
    const auto link = [&](const QString& path, const QString& shown) {
        list += QStringLiteral(R"(<li class="lien"><a href=")");
        list += attributePath(path);
        list += u"\">"_s;
        list += shown;
        list += u"</a>&nbsp;&nbsp;&nbsp;[datestamp: "_s;
        list += platform::HtmlEscape(dateStamp ? dateStamp(path) : QString());
        list += u"]</li><br>"_s;
    };
    for (const TemplateFolder& folder : folders) {
        QStringList others;
        for (const QString& file : folder.files) {
            if (folder.own && !namedByCountry(file)) {
                others.append(file);
                continue;
            }
            const QString code = CountryCode(file);
            // A heading is written whenever the code differs from the previous file's, so the
            // files must come grouped by code. A code seen again after another one gets a second
            // heading.
            if (code != previous) {
                list += QStringLiteral(R"(<br><h2><img src=")");
                // programDir and folder.path are joined without a separator, so each needs its
                // trailing one.
                list += attributePath(programDir + u"flags/"_s + code + u".png"_s);
                list += QStringLiteral(
                    R"(" width="30" height="20" border="1">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;)");
                list += platform::HtmlEscape(asciiUpper(code));
                list += u" = "_s;
                list += platform::HtmlEscape(CountryName(code));
                list += u"</h2>"_s;
            }
            previous = code;
            link(folder.path + file, folder.own
                                         ? ownDisplayName(file).replace(u'_', u"&nbsp;&nbsp;"_s)
                                         : TemplateDisplayName(file));
        }
        // Own files not named by country are listed after the rest of their folder under one
        // heading. previous is reset so that the next folder's first file opens a heading again.
        if (!others.isEmpty()) {
            list += u"<br><h2>"_s + QString::fromUtf16(kOwnTemplatesHeading) + u"</h2>"_s;
            previous = QStringLiteral("yy");
            for (const QString& file : others)
                link(folder.path + file, ownDisplayName(file));
        }
        // Every file is counted, those under the own heading included.
        count += folder.files.size();
    }
    list += u"<hr><strong>"_s;
    list += QString::number(count);
    list += u" templates found</strong><br></ul></div>"_s;
    return list;
}

QString FillPageTemplate(QString page, const QString& listText, const QString& programDir) {
    const QString folder = platform::HtmlEscape(programDir);
    const QString image = attributePath(programDir + u"index.png"_s);
    // Each marker comes in a § form and a $ form, and both are replaced.
    page.replace(u"<\u00A7LIST\u00A7>"_s, listText);
    page.replace(u"<$LIST$>"_s, listText);
    page.replace(u"<\u00A7ProgDir\u00A7>"_s, folder);
    page.replace(u"<$ProgDir$>"_s, folder);
    page.replace(u"<\u00A7IMAGE\u00A7>"_s, image);
    page.replace(u"<$IMAGE$>"_s, image);
    return page;
}

QString DecodePageTemplate(const QByteArray& bytes) {
    return platform::IniFile::decode(bytes);
}

IndexPage WriteIndexToDisk(const QStringList& files, const QString& programDir,
                           const QString& distrib, const QString& tempFolder,
                           const TemplateFolder& user) {
    IndexPage result;
    // A configured sub-folder may be written with Windows separators.
    QString prefix = distrib;
    prefix.replace(u'\\', u'/');
    QFile source(programDir + prefix + u"index.tpl.html"_s);
    if (!source.open(QIODevice::ReadOnly)) {
        result.error = {IndexErrorCode::TemplateUnreadable, source.errorString()};
        return result;
    }
    const QByteArray bytes = source.readAll();
    // readAll can fail after a good open, so the device's error is checked again.
    if (source.error() != QFileDevice::NoError) {
        result.error = {IndexErrorCode::TemplateUnreadable, source.errorString()};
        return result;
    }

    QList<TemplateFolder> folders{{programDir, files}};
    // The user's folder is listed only when it holds files.
    if (!user.files.isEmpty())
        folders.append(user);
    const QString list = BuildTemplateList(folders, programDir, FileDateStamp);
    result.html = FillPageTemplate(DecodePageTemplate(bytes), list, programDir);

    result.path = QDir(tempFolder).filePath(QStringLiteral("index.html"));
    // QSaveFile writes to a temporary file and replaces index.html only on commit, so a failed
    // write leaves any earlier page whole.
    QSaveFile page(result.path);
    if (!page.open(QIODevice::WriteOnly)) {
        result.error = {IndexErrorCode::PageUnwritable, page.errorString()};
        return result;
    }
    // A UTF-8 byte order mark goes first, then the page as UTF-8.
    page.write("\xEF\xBB\xBF");
    page.write(result.html.toUtf8());
    if (!page.commit())
        result.error = {IndexErrorCode::PageUnwritable, page.errorString()};
    // On a write error, html and path are still set, with the error beside them.
    return result;
}
