/*
 * Checks how IniFile reads section and key lookups. Most cases go through a table of ReadCase
 * rows: each row's bytes are loaded with IniFile::fromBytes and looked up with value(), and the
 * result must match the expected text or the fallback. The other tests use the static
 * IniFile::read with a path on disk. Together they cover a file that appears between two reads, a
 * file over the size limit, a folder in place of the file, and lone UTF-16 surrogates.
 */
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using platform::IniFile;

namespace {

// One table row. The name labels the generated test and any failure message, file holds the raw
// bytes to parse, and expected is UTF-8 text.
struct ReadCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    const char* expected; // nullptr: the fallback
};

// Writes the FF FE mark and then copies the string's code units as they lie in memory. s.size() *
// 2 is the byte count because each unit takes two bytes.
QByteArray utf16le(const QString& s) {
    QByteArray b("\xFF\xFE", 2);
    b.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return b;
}

// Writes the FE FF mark and then each code unit high byte first, so the order does not depend on
// the machine.
QByteArray utf16be(const QString& s) {
    QByteArray b("\xFE\xFF", 2);
    for (QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

// Uses CR LF line ends and a blank before the line end, so the expected value is trimmed. Both
// encoders use this same text, so the LE and BE rows expect the same answer.
const QString kUnicodeIni = QStringLiteral("[Application]\r\nAppName=Trawlex \u00e9\u4e2d - \r\n");

class IniRead : public testing::TestWithParam<ReadCase> {};

// The fallback "<default>" differs from every expected value, so the "empty value is not missing"
// row can tell an empty answer apart from a missing one.
TEST_P(IniRead, GivesTheProfileApiAnswer) {
    const ReadCase& c = GetParam();
    const IniFile ini = IniFile::fromBytes(c.file);
    const QString fallback = QStringLiteral("<default>");
    const QString got =
        ini.value(QString::fromLatin1(c.section), QString::fromLatin1(c.key), fallback);
    EXPECT_EQ(got, c.expected ? QString::fromUtf8(c.expected) : fallback) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    testing::Values(
        ReadCase{"plain", "[Application]\nAppName=Orvo - \n", "Application", "AppName", "Orvo -"},
        ReadCase{"names ignore case", "[APPLICATION]\nappname=x\n", "Application", "AppName", "x"},
        ReadCase{"blanks around names and value", "  [ Application ]  \n  AppName  =   a b  \n",
                 "Application", "AppName", "a b"},
        ReadCase{"one pair of double quotes", "[A]\nk=\"  padded  \"\n", "A", "k", "  padded  "},
        ReadCase{"one pair of single quotes", "[A]\nk='x'\n", "A", "k", "x"},
        ReadCase{"only one pair removed", "[A]\nk=\"\"x\"\"\n", "A", "k", "\"x\""},
        ReadCase{"unmatched quote kept", "[A]\nk=\"x\n", "A", "k", "\"x"},
        ReadCase{"empty value is not missing", "[A]\nk=\n", "A", "k", ""},
        ReadCase{"missing key", "[A]\nother=1\n", "A", "k", nullptr},
        ReadCase{"missing section", "[B]\nk=1\n", "A", "k", nullptr},
        ReadCase{"key in another section", "[B]\nk=1\n[A]\n", "A", "k", nullptr},
        ReadCase{"first occurrence wins", "[A]\nk=1\nk=2\n[A]\nk=3\n", "A", "k", "1"},
        ReadCase{"repeated section adds keys", "[A]\nx=1\n[B]\n[A]\nk=2\n", "A", "k", "2"},
        ReadCase{"comment line", "[A]\n;k=1\nk=2\n", "A", "k", "2"},
        ReadCase{"line without equals skipped", "[A]\nnonsense\nk=2\n", "A", "k", "2"},
        ReadCase{"value keeps later equals", "[A]\nk=a=b\n", "A", "k", "a=b"},
        ReadCase{"CR LF and CR lines", "[A]\r\nj=0\rk=2\r\n", "A", "k", "2"},
        ReadCase{"UTF-8 byte-order mark", "\xEF\xBB\xBF[A]\nk=caf\xC3\xA9\n", "A", "k",
                 "caf\xC3\xA9"},
        ReadCase{"ANSI text", "[A]\nk=caf\xE9\n", "A", "k", "caf\xC3\xA9"},
        ReadCase{"UTF-16 LE", utf16le(kUnicodeIni), "Application", "AppName",
                 "Trawlex \xC3\xA9\xE4\xB8\xAD -"},
        ReadCase{"UTF-16 BE", utf16be(kUnicodeIni), "Application", "AppName",
                 "Trawlex \xC3\xA9\xE4\xB8\xAD -"},
        ReadCase{"empty file", "", "A", "k", nullptr},
        ReadCase{"binary garbage", QByteArray("\x00\x01[A\x00]\xff\xfe\x00k=1", 12), "A", "k",
                 nullptr},
        ReadCase{"entries before any section", "k=1\n[A]\n", "A", "k", nullptr}),
    [](const testing::TestParamInfo<ReadCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'. For example, "CR LF and CR lines" becomes "CR_LF_and_CR_lines". The
        // unsigned cast keeps isalnum away from negative char values.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// The first read happens before the file exists and must give the fallback "INTL".
TEST(IniFile, EachReadOpensTheFileAfresh) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.ini"));
    EXPECT_EQ(IniFile::read(path, QStringLiteral("Application"), QStringLiteral("Lingo"),
                            QStringLiteral("INTL")),
              QStringLiteral("INTL"));
    // The file is written only after that first read. If read kept its earlier answer, the second
    // lookup would still give the fallback instead of "FR".
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Application]\nLingo=FR\n");
    f.close();
    // The section and key are written in other letter cases than the file uses, which also checks
    // that names match regardless of case.
    EXPECT_EQ(IniFile::read(path, QStringLiteral("application"), QStringLiteral("LINGO")),
              QStringLiteral("FR"));
}

// A file beyond the size limit is read up to the limit: what comes before it counts,
// what comes after it does not.
TEST(IniFile, AFileBeyondTheLimitIsReadUpToIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[A]\nk=1\n");
    // Each comment line is 1023 semicolons plus a newline, 1024 bytes in all. Written 4096 times
    // after the 8-byte "[A]\nk=1\n", this puts "[B]" at byte 4,194,312.
    const QByteArray comment = QByteArray(1023, ';') + '\n';
    for (int i = 0; i < 4 * 1024; ++i)
        f.write(comment);
    f.write("[B]\nj=2\n");
    f.close();
    // Section A lies before the comments, so it stays readable even though the file as a whole is
    // over the limit.
    EXPECT_EQ(IniFile::read(path, QStringLiteral("A"), QStringLiteral("k")), QStringLiteral("1"));
    EXPECT_EQ(IniFile::read(path, QStringLiteral("B"), QStringLiteral("j"), QStringLiteral("none")),
              QStringLiteral("none"));
}

// Passing the folder's own path must give the fallback "d" instead of an error.
TEST(IniFile, AFolderInPlaceOfTheFileReadsAsMissing) {
    QTemporaryDir dir;
    EXPECT_EQ(
        IniFile::read(dir.path(), QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("d")),
        QStringLiteral("d"));
}

// Found by fuzzing: a UTF-16 file whose key held an unpaired surrogate before its first
// capital letter matched the key only in the letter case the file used.
TEST(IniFile, UnpairedSurrogatesInUtf16BecomeReplacementCharacters) {
    // The key holds a lone low surrogate and the value ends with a lone high surrogate. The same
    // text is encoded in both byte orders, each behind its matching mark.
    for (const bool bigEndian : {false, true}) {
        const QString text = QStringLiteral("[LeftBar]\nk") + QChar(0xDE1D) +
                             QStringLiteral("Capture.Caption=v") + QChar(0xD800) +
                             QStringLiteral("\n");
        QByteArray bytes(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
        for (const QChar c : text) {
            // Each code unit is split into its high and low byte, and the mark's byte order
            // decides which byte goes first.
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            bytes.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
        }
        const IniFile ini = IniFile::fromBytes(bytes);
        // Each lone surrogate must come back as U+FFFD. The lookups then use lower-case,
        // upper-case and mixed-case spellings, which must all find the same key.
        const QString key = QStringLiteral("k\uFFFDCapture.Caption");
        EXPECT_TRUE(ini.contains(QStringLiteral("leftbar"), key)) << bigEndian;
        EXPECT_TRUE(ini.contains(QStringLiteral("LEFTBAR"), key.toUpper())) << bigEndian;
        EXPECT_EQ(ini.value(QStringLiteral("LeftBar"), QStringLiteral("K\uFFFDcapture.caption")),
                  QStringLiteral("v\uFFFD"))
            << bigEndian;
    }
}

} // namespace
