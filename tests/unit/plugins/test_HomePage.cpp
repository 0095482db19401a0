/*
 * Tests the helpers that turn template files into the program's home page: they list the template
 * files of a folder, find the per-user template folder, map a file name to a country, render the
 * HTML list, fill the page template and write it to disk. The data path runs from TemplateFileList
 * (file names) into BuildTemplateList, which asks a stamp callback for each file's date. Its text
 * then goes into FillPageTemplate. WriteIndexToDisk chains these steps: it reads index.tpl.html
 * from the program folder, fills it and writes index.html into an output folder. Expected HTML is
 * assembled from the small builders below, so each case states only which pieces appear and in
 * what order. Tests touch only QTemporaryDir folders and restore XDG_DATA_HOME after each case.
 */
#include "HomePage.h"
#include "PrintQt.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// Ignores the path and returns one fixed stamp, so expected list text never depends on real file
// times.
QString stamp(const QString&) {
    return QStringLiteral("20240131");
}

// ASSERT_TRUE in a void helper returns only from this helper, so a failed open is reported but the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Gives an empty array when the file cannot be opened, so a comparison with expected bytes then
// fails instead of crashing.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Markup every rendered list starts with, even when no template is listed.
const QString kOpening = QStringLiteral(R"(<div id="list3"><ul>)");

// Closes the list with the total count of listed entries, e.g. closing(2) reads "2 templates
// found".
QString closing(int n) {
    return QStringLiteral("<hr><strong>%1 templates found</strong><br></ul></div>").arg(n);
}

// Expected country heading: the flag comes from dir + "flags/" + code + ".png", and the text shows
// the code upper-cased, then the name, e.g. "AU = Australia".
QString heading(const QString& dir, const QString& code, const QString& name) {
    return QStringLiteral(R"(<br><h2><img src=")") + dir + u"flags/"_s + code +
           QStringLiteral(
               R"(.png" width="30" height="20" border="1">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;)") +
           code.toUpper() + u" = "_s + name + u"</h2>"_s;
}

// Expected list entry: link target, display text, then the date stamp in brackets.
QString line(const QString& href, const QString& display, const QString& stampText) {
    return QStringLiteral(R"(<li class="lien"><a href=")") + href + u"\">"_s + display +
           u"</a>&nbsp;&nbsp;&nbsp;[datestamp: "_s + stampText + u"]</li><br>"_s;
}

// The names mix letter cases and near-miss suffixes; the expected list drops "readme.txt", "orp",
// "es_x.or" and the folder, and keeps the rest, sorted ignoring case.
TEST(TemplateFileList, MatchesTheMasksIgnoringCaseAndSortsIgnoringCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name :
         {"us_b.orp", "AU_z.ORP", "au_a.orp", "fr.op", "de.opx", ".orp", ".other",
          "it_shop.orp.bak", "readme.txt", "orp", "es_x.or", "Us_a.orp", "us_c.orp.json"})
        writeFile(dir.filePath(QString::fromUtf8(name)), "x");
    // A folder whose name looks like a template must not be listed, so only files count.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.orp")));

    // "." sorts before letters, so ".orp" and ".other" come first; case is ignored, so "au_a.orp"
    // precedes "AU_z.ORP" and "Us_a.orp" precedes "us_b.orp".
    const QStringList expected = {QStringLiteral(".orp"),
                                  QStringLiteral(".other"),
                                  QStringLiteral("au_a.orp"),
                                  QStringLiteral("AU_z.ORP"),
                                  QStringLiteral("de.opx"),
                                  QStringLiteral("fr.op"),
                                  QStringLiteral("it_shop.orp.bak"),
                                  QStringLiteral("Us_a.orp"),
                                  QStringLiteral("us_b.orp"),
                                  QStringLiteral("us_c.orp.json")};
    EXPECT_EQ(TemplateFileList(dir.path()), expected);
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(TemplateFileList(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// One XDG_DATA_HOME setting and the folder UserTemplateFolder must return for it.
struct DataHomeCase {
    const char* xdgDataHome; // null: unset
    const char* expected;    // "~" stands for the home folder
};
// Saves XDG_DATA_HOME before each case and restores it afterwards, so no case leaks its value into
// other tests.
class UserFolder : public ::testing::TestWithParam<DataHomeCase> {
protected:
    void SetUp() override {
        // qgetenv alone cannot tell an unset variable from an empty one, hence the separate flag;
        // TearDown unsets it again instead of setting it empty.
        hadValue = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        saved = qgetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        if (hadValue)
            qputenv("XDG_DATA_HOME", saved);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QByteArray saved;
    bool hadValue = false;
};
TEST_P(UserFolder, FollowsTheXdgDataHome) {
    if (GetParam().xdgDataHome)
        qputenv("XDG_DATA_HOME", GetParam().xdgDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    // The "~" in the expected text becomes the real home folder at run time, so the cases need no
    // fixed home path.
    QString expected = QString::fromUtf8(GetParam().expected);
    expected.replace(u'~', QDir::homePath());
    EXPECT_EQ(UserTemplateFolder(), expected);
}
// A trailing slash is dropped, and an unset, empty or relative value falls back to
// "~/.local/share", so only an absolute value is followed.
INSTANTIATE_TEST_SUITE_P(
    HomePage, UserFolder,
    ::testing::Values(DataHomeCase{"/data/me", "/data/me/trawlex/templates"},
                      DataHomeCase{"/data/me/", "/data/me/trawlex/templates"},
                      DataHomeCase{nullptr, "~/.local/share/trawlex/templates"},
                      DataHomeCase{"", "~/.local/share/trawlex/templates"},
                      DataHomeCase{"relative/dir", "~/.local/share/trawlex/templates"}));

// The code is the part of the name before the first "_" or ".", with ASCII letters lower-cased:
// "AU_shops.orp" gives "au".
TEST(CountryTable, CodesAndNames) {
    EXPECT_EQ(CountryCode(QStringLiteral("AU_shops.orp")), u"au"_s);
    // Non-ASCII letters keep their case, so "És.orp" gives "És".
    EXPECT_EQ(CountryCode(QStringLiteral("\u00C9s.orp")), QStringLiteral("\u00C9s"));
    EXPECT_EQ(CountryName(QStringLiteral("za")), u"South Africa"_s);
    EXPECT_EQ(CountryName(QStringLiteral("us")), u"USA"_s);
    // Names are looked up only by lower-case codes: "ZA" and the unknown "xx" both give an empty
    // name.
    EXPECT_TRUE(CountryName(QStringLiteral("ZA")).isEmpty());
    EXPECT_TRUE(CountryName(QStringLiteral("xx")).isEmpty());
}

// One rendering case: a label printed on failure, the input names and the whole expected fragment.
struct ListCase {
    const char* what;
    QStringList files;
    QString expected; // built with dir "/opt/trawlex/" and every stamp 20240131
};

class BuildTemplateListCases : public ::testing::TestWithParam<ListCase> {};

// Every case uses the fixed stamp, so the cases differ only in the naming and grouping rules.
TEST_P(BuildTemplateListCases, ListText) {
    EXPECT_EQ(BuildTemplateList(GetParam().files, QStringLiteral("/opt/trawlex/"), stamp),
              GetParam().expected)
        << GetParam().what;
}

// Must match the folder passed in ListText and the value returned by stamp, since the expected
// strings are built from these.
const QString kDir = QStringLiteral("/opt/trawlex/");
const QString kStamp = QStringLiteral("20240131");

// Consecutive files with the same code, in any letter case, share one heading. In the display text
// each "_" becomes two "&nbsp;" and only the last extension is dropped, so "xx.shop.orp" shows
// "xx.shop".
INSTANTIATE_TEST_SUITE_P(
    Fragments, BuildTemplateListCases,
    ::testing::Values(
        ListCase{"no templates", {}, kOpening + closing(0)},
        ListCase{"upper and lower case codes share one heading",
                 {QStringLiteral("AU_north.orp"), QStringLiteral("au_south.orp")},
                 kOpening + heading(kDir, QStringLiteral("au"), QStringLiteral("Australia")) +
                     line(kDir + u"AU_north.orp"_s, QStringLiteral("AU&nbsp;&nbsp;north"), kStamp) +
                     line(kDir + u"au_south.orp"_s, QStringLiteral("au&nbsp;&nbsp;south"), kStamp) +
                     closing(2)},
        ListCase{"a first file starting yy gets no heading, the next country does",
                 {QStringLiteral("YY_test.orp"), QStringLiteral("za_cape.orp")},
                 kOpening +
                     line(kDir + u"YY_test.orp"_s, QStringLiteral("YY&nbsp;&nbsp;test"), kStamp) +
                     heading(kDir, QStringLiteral("za"), QStringLiteral("South Africa")) +
                     line(kDir + u"za_cape.orp"_s, QStringLiteral("za&nbsp;&nbsp;cape"), kStamp) +
                     closing(2)},
        ListCase{"each underscore becomes two entities and the extension goes",
                 {QStringLiteral("au_shops_north.orp")},
                 kOpening + heading(kDir, QStringLiteral("au"), QStringLiteral("Australia")) +
                     line(kDir + u"au_shops_north.orp"_s,
                          QStringLiteral("au&nbsp;&nbsp;shops&nbsp;&nbsp;north"), kStamp) +
                     closing(1)},
        ListCase{"an unknown code gets an empty name; only the last extension goes",
                 {QStringLiteral("xx.shop.orp"), QStringLiteral("us.orp")},
                 kOpening + heading(kDir, QStringLiteral("xx"), QString()) +
                     line(kDir + u"xx.shop.orp"_s, QStringLiteral("xx.shop"), kStamp) +
                     heading(kDir, QStringLiteral("us"), QStringLiteral("USA")) +
                     line(kDir + u"us.orp"_s, QStringLiteral("us"), kStamp) + closing(2)}));

TEST(BuildTemplateList, FileNamesAndFolderCannotBreakOutOfThePage) {
    // The folder holds "&", quotes and angle brackets, which must come out as entities both in the
    // link and in the flag source.
    const QString dir = QStringLiteral("/home/a&b/\"q\" <x>/");
    const QString file = QStringLiteral("us_<script>alert('x')</script>&_\"#1?.orp");
    const QString list = BuildTemplateList({file}, dir, stamp);
    EXPECT_FALSE(list.contains(u"<script>"_s));
    EXPECT_FALSE(list.contains(u"<x>"_s));
    const QString escapedDir = QStringLiteral("/home/a&amp;b/&quot;q&quot; &lt;x&gt;/");
    // The link target stays one attribute value; "#" and "?" cannot cut the path short.
    EXPECT_TRUE(list.contains(
        u"<a href=\""_s + escapedDir +
        u"us_&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;_&quot;%231%3F.orp\">"_s))
        << list.toStdString();
    // The entities for "_" are put in after escaping, so they stay entities.
    EXPECT_TRUE(list.contains(
        u"\">us&nbsp;&nbsp;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&nbsp;&nbsp;&quot;#1?</a>"_s))
        << list.toStdString();
    // The flag source uses the escaped folder too, while the code "us" is taken from the name
    // before its first "_".
    EXPECT_TRUE(list.contains(u"<img src=\""_s + escapedDir + u"flags/us.png\""_s));
}

TEST(BuildTemplateList, UserFolderFollowsTheProgramFolderUnderOneCount) {
    const QString user = QStringLiteral("/home/u/.local/share/trawlex/templates/");
    // Only the second folder sets the third field; its "us_mine.orp.json" is shown as "us  mine",
    // with the whole ".orp.json" removed.
    const QList<TemplateFolder> folders{
        {kDir, {QStringLiteral("au_a.orp"), QStringLiteral("us_b.orp")}},
        {user, {QStringLiteral("us_mine.orp.json"), QStringLiteral("za_x.orp")}, true}};
    // Each link names its own folder; the stamp is asked for the full path; flags always
    // come from the program folder; a user file of the country just listed joins its
    // heading.
    QStringList asked;
    // The callback records every path it is given, so the order of stamp requests can be checked.
    const QString list = BuildTemplateList(folders, kDir, [&](const QString& path) {
        asked << path;
        return kStamp;
    });
    // The count 4 covers both folders together, and "us_mine" joins the program folder's "us"
    // heading without a second heading.
    EXPECT_EQ(list,
              kOpening + heading(kDir, QStringLiteral("au"), QStringLiteral("Australia")) +
                  line(kDir + u"au_a.orp"_s, QStringLiteral("au&nbsp;&nbsp;a"), kStamp) +
                  heading(kDir, QStringLiteral("us"), QStringLiteral("USA")) +
                  line(kDir + u"us_b.orp"_s, QStringLiteral("us&nbsp;&nbsp;b"), kStamp) +
                  line(user + u"us_mine.orp.json"_s, QStringLiteral("us&nbsp;&nbsp;mine"), kStamp) +
                  heading(kDir, QStringLiteral("za"), QStringLiteral("South Africa")) +
                  line(user + u"za_x.orp"_s, QStringLiteral("za&nbsp;&nbsp;x"), kStamp) +
                  closing(4));
    // Files are stamped once each in listing order, program folder first, always by full path.
    EXPECT_EQ(asked, (QStringList{kDir + u"au_a.orp"_s, kDir + u"us_b.orp"_s,
                                  user + u"us_mine.orp.json"_s, user + u"za_x.orp"_s}));
    // One folder through either form gives the same text.
    EXPECT_EQ(BuildTemplateList(QList<TemplateFolder>{folders[0]}, kDir,
                                [](const QString&) { return kStamp; }),
              BuildTemplateList(folders[0].files, kDir, stamp));
}

// The user's own names are no country codes: "madrid-shops" is no Madagascar ("ma"),
// "se-studios" no Sweden. They go under a heading of their own, after the files named
// by country, shown without ".orp.json"; a name made only of the suffix stays whole.
TEST(BuildTemplateList, UserFilesNotNamedByCountryAreListedAsTheUsersOwn) {
    const QString user = QStringLiteral("/home/u/.local/share/trawlex/templates/");
    // "xx_other.orp" starts with a code that has no country name, so in the user folder it goes
    // under the user's own heading; the suffix is matched ignoring case, as "se-studios.ORP.JSON"
    // shows.
    const QList<TemplateFolder> folders{
        {kDir, {QStringLiteral("us_b.orp")}},
        {user,
         {QStringLiteral("a<b>.orp.json"), QStringLiteral("madrid-shops.orp.json"),
          QStringLiteral("se-studios.ORP.JSON"), QStringLiteral("us_mine.orp.json"),
          QStringLiteral("xx_other.orp"), QStringLiteral(".orp.json")},
         true}};
    const QString list = BuildTemplateList(folders, kDir, [&](const QString&) { return kStamp; });
    const QString own = u"<br><h2>Your templates</h2>"_s;
    // Under the own heading, names keep their underscores, are escaped and stay in input order;
    // the count 7 covers every file of both folders.
    EXPECT_EQ(list,
              kOpening + heading(kDir, QStringLiteral("us"), QStringLiteral("USA")) +
                  line(kDir + u"us_b.orp"_s, QStringLiteral("us&nbsp;&nbsp;b"), kStamp) +
                  line(user + u"us_mine.orp.json"_s, QStringLiteral("us&nbsp;&nbsp;mine"), kStamp) +
                  own +
                  line(user + u"a&lt;b&gt;.orp.json"_s, QStringLiteral("a&lt;b&gt;"), kStamp) +
                  line(user + u"madrid-shops.orp.json"_s, QStringLiteral("madrid-shops"), kStamp) +
                  line(user + u"se-studios.ORP.JSON"_s, QStringLiteral("se-studios"), kStamp) +
                  line(user + u"xx_other.orp"_s, QStringLiteral("xx_other"), kStamp) +
                  line(user + u".orp.json"_s, QStringLiteral(".orp"), kStamp) + closing(7));
}

TEST(OwnTemplates, PathAndProposedName) {
    // The written path always ends in lower-case ".orp.json": a bare name, ".orp" or ".json" is
    // completed, an upper-case suffix is lower-cased, and another extension stays in front, e.g.
    // "berlin.html" becomes "berlin.html.orp.json".
    const std::vector<std::pair<QString, QString>> paths = {
        {u"/t/berlin"_s, u"/t/berlin.orp.json"_s},
        {u"/t/berlin.orp"_s, u"/t/berlin.orp.json"_s},
        {u"/t/berlin.json"_s, u"/t/berlin.orp.json"_s},
        {u"/t/berlin.orp.json"_s, u"/t/berlin.orp.json"_s},
        {u"/t/Berlin.ORP.JSON"_s, u"/t/Berlin.orp.json"_s},
        {u"/t/berlin.html"_s, u"/t/berlin.html.orp.json"_s},
    };
    for (const auto& [chosen, written] : paths)
        EXPECT_EQ(OwnTemplatePath(chosen), written) << chosen.toStdString();
    const std::vector<std::pair<QString, QString>> names = {
        {u"www.shop.example.com"_s, u"shop-example-com"_s},
        {u"127.0.0.1"_s, u"127-0-0-1"_s},
        {u"Bücher.example"_s, u"bücher-example"_s},
        {u"[::1]"_s, u"1"_s},
        {u""_s, u"my-template"_s},
        {u"..."_s, u"my-template"_s},
    };
    for (const auto& [host, name] : names)
        EXPECT_EQ(ProposedTemplateName(host), name) << host.toStdString();
}

TEST(FillPageTemplate, ReplacesEveryPlaceholderInBothForms) {
    const QString page = QStringLiteral(
        "<html><§LIST§>|<$LIST$>|<§LIST§>|<§ProgDir§>|<$ProgDir$>|<§IMAGE§>|<$IMAGE$>"
        "|<$IMAGE$>|<§list§></html>");
    // Both the "§" and the "$" form of LIST, ProgDir and IMAGE are replaced at every place; IMAGE
    // becomes the program folder plus "index.png", and markers are case-sensitive, so "<§list§>"
    // stays.
    EXPECT_EQ(FillPageTemplate(page, QStringLiteral("L"), QStringLiteral("/opt/t x/")),
              QStringLiteral("<html>L|L|L|/opt/t x/|/opt/t x/|/opt/t x/index.png|/opt/t "
                             "x/index.png|/opt/t x/index.png|<§list§></html>"));
}

TEST(FillPageTemplate, PageWithoutPlaceholdersStaysUnchanged) {
    // Unclosed or partial markers are left as they are.
    const QString page = QStringLiteral("<html><body>No list here: <$LIST <§ $></body></html>");
    EXPECT_EQ(FillPageTemplate(page, QStringLiteral("L"), QStringLiteral("/opt/")), page);
}

TEST(FillPageTemplate, AFileNamedLikeAPlaceholderIsNotExpandedLater) {
    const QString list =
        BuildTemplateList({QStringLiteral("<$ProgDir$>.orp")}, QStringLiteral("/p/"), stamp);
    // The list goes in through one replacement pass, so a file named "<$ProgDir$>.orp" in the list
    // text is not expanded afterwards.
    const QString page = FillPageTemplate(QStringLiteral("<$LIST$>"), list, QStringLiteral("/p/"));
    EXPECT_EQ(page, list);
}

TEST(DateStamp, LocalDateOfTheModificationTime) {
    EXPECT_EQ(DateStamp(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59))), u"20240131"_s);
    // Stamps are eight digits, yyyyMMdd, with the year zero-padded, so year 987 gives "0987".
    EXPECT_EQ(DateStamp(QDateTime(QDate(987, 5, 6), QTime(12, 0))), u"09870506"_s);
    // An invalid moment gives this fixed stamp instead of an empty string.
    EXPECT_EQ(DateStamp(QDateTime()), u"18991230"_s);
    // A year past 9999 no longer fits eight digits, and the stamp is empty.
    EXPECT_TRUE(DateStamp(QDateTime(QDate(10000, 1, 1), QTime(12, 0))).isEmpty());
    // A moment is written as the local calendar date it falls on.
    const QDateTime utc(QDate(2023, 6, 30), QTime(23, 30), QTimeZone::utc());
    // The expected text uses the same local conversion, so the check holds in any time zone.
    EXPECT_EQ(DateStamp(utc), utc.toLocalTime().date().toString(u"yyyyMMdd"_s));
}

TEST(DateStamp, OfAFileAndOfAMissingFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("us_x.orp"));
    writeFile(path, "x");
    // The modification time is set through an open QFile, because setFileTime works on an open
    // file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(10, 0)),
                              QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(FileDateStamp(path), u"20210304"_s);
    // A file that does not exist gets the same fixed stamp as an invalid moment.
    EXPECT_EQ(FileDateStamp(dir.filePath(QStringLiteral("gone.orp"))), u"18991230"_s);
}

// Gives each test a fresh program folder and output folder.
class WriteIndexToDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(temp.isValid());
        // The trailing "/" lets file names be appended directly, as WriteIndexToDisk expects its
        // folder arguments.
        programDir = program.path() + u'/';
        tempDir = temp.path() + u'/';
    }
    QTemporaryDir program;
    QTemporaryDir temp;
    QString programDir;
    QString tempDir;
};

TEST_F(WriteIndexToDiskTest, WritesTheFilledPageAsUtf8WithByteOrderMark) {
    writeFile(programDir + u"index.tpl.html"_s,
              QStringLiteral("<p>Caf\u00E9 <§LIST§></p><img src=\"<$IMAGE$>\">").toUtf8());
    writeFile(programDir + u"au_x.orp"_s, "x");
    // An earlier, longer index.html is present, so the byte comparison below shows the file is
    // fully replaced, with no leftover tail.
    writeFile(tempDir + u"index.html"_s, "an earlier page, longer than the new one will be ....");

    // Arguments are the program file names, the program folder, a prefix (empty here) and the
    // output folder; the result carries the path, the HTML and an error.
    const IndexPage page = WriteIndexToDisk({QStringLiteral("au_x.orp")}, programDir, {}, tempDir);
    ASSERT_TRUE(page.ok()) << page.error.message.toStdString();
    EXPECT_EQ(page.path, tempDir + u"index.html"_s);
    // The expected list stamps each file from its real modification time, as the written page
    // does.
    const QString list =
        BuildTemplateList({QStringLiteral("au_x.orp")}, programDir,
                          [&](const QString& f) { return FileDateStamp(programDir + f); });
    const QString expected =
        u"<p>Caf\u00E9 "_s + list + u"</p><img src=\""_s + programDir + u"index.png\">"_s;
    EXPECT_EQ(page.html, expected);
    // On disk the page starts with the UTF-8 byte order mark, while page.html holds no mark.
    EXPECT_EQ(readFile(page.path), QByteArray("\xEF\xBB\xBF") + expected.toUtf8());
}

TEST_F(WriteIndexToDiskTest, ReadsTheTemplateBehindTheDistributionPrefix) {
    ASSERT_TRUE(QDir(programDir).mkdir(QStringLiteral("dist")));
    writeFile(programDir + u"index.tpl.html"_s, "main <$LIST$>");
    writeFile(programDir + u"dist/index.tpl.html"_s, "dist <$LIST$>");
    // A prefix written with a Windows separator names the same sub-folder.
    const IndexPage page = WriteIndexToDisk({}, programDir, QStringLiteral("dist\\"), tempDir);
    ASSERT_TRUE(page.ok());
    // The prefix picks only the template; the list is still built from the given names, here none.
    EXPECT_EQ(page.html, u"dist "_s + kOpening + closing(0));
}

TEST_F(WriteIndexToDiskTest, TemplateInWindows1252WithSectionSigns) {
    // "<§LIST§>" with § as the single byte 0xA7, and an "é" as 0xE9.
    writeFile(programDir + u"index.tpl.html"_s, "caf\xE9 <\xA7LIST\xA7>");
    // The template is not valid UTF-8 and has no byte order mark, so it is read as Windows-1252
    // and the placeholder is still found.
    const IndexPage page = WriteIndexToDisk({}, programDir, {}, tempDir);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page.html, u"caf\u00E9 "_s + kOpening + closing(0));
}

TEST_F(WriteIndexToDiskTest, TemplateInUtf16WithByteOrderMark) {
    const QString text = QStringLiteral("<§LIST§> \u0141\u00F3d\u017A");
    QByteArray bytes("\xFF\xFE");
    // The size counts bytes, two per UTF-16 unit, written after the FF FE mark.
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    writeFile(programDir + u"index.tpl.html"_s, bytes);
    const IndexPage page = WriteIndexToDisk({}, programDir, {}, tempDir);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page.html, kOpening + closing(0) + u" \u0141\u00F3d\u017A"_s);
}

TEST_F(WriteIndexToDiskTest, MissingTemplateWritesNothing) {
    const IndexPage page = WriteIndexToDisk({}, programDir, {}, tempDir);
    EXPECT_EQ(page.error.code, IndexErrorCode::TemplateUnreadable);
    EXPECT_FALSE(page.error.message.isEmpty());
    // When the template cannot be read, no page file is created at all.
    EXPECT_FALSE(QFile::exists(tempDir + u"index.html"_s));
}

TEST_F(WriteIndexToDiskTest, UnwritableTargetIsReported) {
    writeFile(programDir + u"index.tpl.html"_s, "<$LIST$>");
    // A plain file where the temporary folder should be: nothing can be created in it.
    writeFile(tempDir + u"not_a_folder"_s, "x");
    // Creating the page inside a plain file fails, and the failure comes back as PageUnwritable
    // with a message.
    const IndexPage page = WriteIndexToDisk({}, programDir, {}, tempDir + u"not_a_folder/"_s);
    EXPECT_EQ(page.error.code, IndexErrorCode::PageUnwritable);
    EXPECT_FALSE(page.error.message.isEmpty());
}

TEST_F(WriteIndexToDiskTest, UserTemplatesAreListedAfterTheProgramFolders) {
    QTemporaryDir userDir;
    ASSERT_TRUE(userDir.isValid());
    const QString user = userDir.path() + u'/';
    writeFile(programDir + u"index.tpl.html"_s, "<$LIST$>");
    writeFile(programDir + u"us_b.orp"_s, "x");
    writeFile(user + u"au_mine.orp.json"_s, "{}");

    // The page written without a user folder is the baseline for the empty-folder comparison.
    const IndexPage without =
        WriteIndexToDisk({QStringLiteral("us_b.orp")}, programDir, {}, tempDir);
    ASSERT_TRUE(without.ok());
    // An empty user folder leaves the page exactly as it is without one.
    const IndexPage empty = WriteIndexToDisk({QStringLiteral("us_b.orp")}, programDir, {}, tempDir,
                                             TemplateFolder{user, {}});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.html, without.html);

    const IndexPage page = WriteIndexToDisk({QStringLiteral("us_b.orp")}, programDir, {}, tempDir,
                                            TemplateFolder{user, TemplateFileList(user)});
    ASSERT_TRUE(page.ok());
    // Comparing the two link positions shows that the user file comes after the program file.
    const qsizetype program = page.html.indexOf(u"href=\""_s + programDir + u"us_b.orp\""_s);
    const qsizetype mine = page.html.indexOf(u"href=\""_s + user + u"au_mine.orp.json\""_s);
    ASSERT_GE(program, 0) << page.html.toStdString();
    EXPECT_GT(mine, program) << page.html.toStdString();
    // The user file is stamped from its own path, not from the program folder.
    EXPECT_TRUE(
        page.html.contains(u"[datestamp: "_s + FileDateStamp(user + u"au_mine.orp.json"_s)));
    // The count 2 covers the program file and the user file together.
    EXPECT_TRUE(page.html.endsWith(closing(2)));
}

} // namespace
