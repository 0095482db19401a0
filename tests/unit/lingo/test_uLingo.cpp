/*
 * Checks how ApplyLingo turns an INI file into interface text. Its hints, header colours,
 * captions, speed label and indicator text are written through a Target, while message strings
 * such as sLinesInGrid are set as namespace-level values. RecordingTarget records each call and
 * the order of the calls. The fixture resets the messages before each test, because they keep
 * their values between calls. Separate tests cover parseColor's names and numbers, and the
 * letter-case-blind search for the language file.
 */
#include "lingo/uLingo.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Records what ApplyLingo writes, in order.
struct RecordingTarget : lingo::Target {
    // The maps keep the last text per element name. order records every call in sequence: element
    // names for hints and captions, fixed labels for the colour, speed and indicator calls.
    QMap<QString, QString> hints, captions;
    QStringList order;
    lingo::Rgb caption, fill;
    QString speedLabel, indicator;
    void setHint(const char* e, const QString& t) override {
        hints[QString::fromLatin1(e)] = t;
        order << QString::fromLatin1(e);
    }
    void setHeaderColors(const lingo::Rgb& c, const lingo::Rgb& f) override {
        caption = c;
        fill = f;
        order << QStringLiteral("colors");
    }
    void setCaption(const char* e, const QString& t) override {
        captions[QString::fromLatin1(e)] = t;
        order << QString::fromLatin1(e);
    }
    void setSpeedLabel(const QString& t) override {
        speedLabel = t;
        order << QStringLiteral("spSpeed");
    }
    void setIndicatorText(const QString& t) override {
        indicator = t;
        order << QStringLiteral("mmIndic");
    }
};

class ApplyLingo : public testing::Test {
protected:
    // The message strings outlive each test, so they are reset before every test to keep values
    // from an earlier test from leaking in.
    void SetUp() override { lingo::clearMessages(); }
    // Writes the given bytes to trawlex.ini in the test's temporary folder, replacing any earlier
    // content, and returns its path.
    QString write(const QByteArray& content) {
        QString p = dir.filePath(QStringLiteral("trawlex.ini"));
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return p;
    }
    QTemporaryDir dir;
    RecordingTarget t;
};

TEST_F(ApplyLingo, WithoutAFileEveryKeyGetsItsDefault) {
    lingo::ApplyLingo(dir.filePath(QStringLiteral("none.ini")), t);
    EXPECT_EQ(t.hints.value(QStringLiteral("tbbBack")), QStringLiteral("Go Back"));
    EXPECT_EQ(t.hints.value(QStringLiteral("mnBtnHome")), QStringLiteral("Go to Start Page"));
    EXPECT_EQ(t.hints.value(QStringLiteral("tbbcsv")), QStringLiteral("Save as CSV text file"));
    EXPECT_EQ(t.captions.value(QStringLiteral("hiFeedback")), QStringLiteral("Feedback"));
    EXPECT_EQ(t.indicator, QStringLiteral("Progress Indicator"));
    // The default speed label carries 36 leading spaces before its text.
    EXPECT_EQ(t.speedLabel, QString(36, u' ') + QStringLiteral("Speed (seconds)"));
    EXPECT_EQ(t.fill, (lingo::Rgb{0, 0, 0}));
    EXPECT_EQ(t.caption, (lingo::Rgb{255, 255, 255}));
    EXPECT_EQ(lingo::sLinesInGrid, QStringLiteral("lines in grid"));
    EXPECT_EQ(lingo::sNoValidTemplate, QStringLiteral("Not a valid ORPG file!"));
    EXPECT_EQ(lingo::sNosaveExcel2, QStringLiteral("Saved to CSV instead..."));
}

TEST_F(ApplyLingo, AppliesInTableOrder) {
    lingo::ApplyLingo(write(""), t);
    // Fourteen hints, one colour call, then ten caption, speed and indicator calls: 25 in all.
    // Index 13 is the last hint, 14 the colours and 15 the first caption.
    ASSERT_EQ(t.order.size(), 14 + 1 + 10);
    EXPECT_EQ(t.order.first(), QStringLiteral("tbbBack"));
    EXPECT_EQ(t.order.at(13), QStringLiteral("tbbNoImg"));
    EXPECT_EQ(t.order.at(14), QStringLiteral("colors"));
    EXPECT_EQ(t.order.at(15), QStringLiteral("itiCapture"));
    EXPECT_EQ(t.order.last(), QStringLiteral("mmIndic"));
}

TEST_F(ApplyLingo, FileValuesReplaceDefaultsKeyByKey) {
    // Section names and keys are written in mixed letter case, and one key has spaces around '='.
    lingo::ApplyLingo(write("[INSTRINGS]\nSLINESINGRID=rows\n"
                            "[leftbar]\nopWeb.Caption=\nspSpeed.Caption=Speed\n"
                            "hiBrowse.headercolor=$0000FF\nitiClose.Caption=\"  Quit  \"\n"
                            "[Buttons]\ntbbStop.hint = Halt \n"),
                      t);
    EXPECT_EQ(lingo::sLinesInGrid, QStringLiteral("rows"));
    EXPECT_EQ(lingo::sBrowserReady, QStringLiteral("Browser ready"));
    EXPECT_TRUE(t.captions.contains(QStringLiteral("opWeb")));
    // An empty value is applied as an empty caption and does not fall back to the default.
    EXPECT_EQ(t.captions.value(QStringLiteral("opWeb")), QString());
    // Set from the file, the label gets 18 leading spaces, not the 36 of the default.
    EXPECT_EQ(t.speedLabel, QString(18, u' ') + QStringLiteral("Speed"));
    EXPECT_EQ(t.fill, (lingo::Rgb{255, 0, 0}));
    // Surrounding quotes are removed and the spaces inside them kept, while the unquoted hint
    // below is trimmed.
    EXPECT_EQ(t.captions.value(QStringLiteral("itiClose")), QStringLiteral("  Quit  "));
    EXPECT_EQ(t.hints.value(QStringLiteral("tbbStop")), QStringLiteral("Halt"));
    // A key the file does not mention keeps its default.
    EXPECT_EQ(t.hints.value(QStringLiteral("tbbBack")), QStringLiteral("Go Back"));
}

TEST_F(ApplyLingo, AColourThatIsNoColourKeepsTheDefaultAndTheRestApplies) {
    lingo::ApplyLingo(
        write("[LeftBar]\nhiBrowse.headercolor=reddish\nhiBrowse.CaptionColor=clYellow\n"
              "hiFeedback.Caption=Bye\n[inStrings]\nsNoTemplate=None\n"),
        t);
    // The bad header colour leaves the default black fill. The caption colour, caption and message
    // in the same file still apply.
    EXPECT_EQ(t.fill, (lingo::Rgb{0, 0, 0}));
    EXPECT_EQ(t.caption, (lingo::Rgb{255, 255, 0}));
    EXPECT_EQ(t.captions.value(QStringLiteral("hiFeedback")), QStringLiteral("Bye"));
    EXPECT_EQ(lingo::sNoTemplate, QStringLiteral("None"));
}

TEST_F(ApplyLingo, BinaryOrUtf16FilesDoNotBreakIt) {
    // FF FE marks UTF-16 little-endian. The text's code units are appended in the host's byte
    // order.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = QStringLiteral("[inStrings]\r\nsLinesInGrid=Zeilen \u00fc\r\n");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    lingo::ApplyLingo(write(utf16), t);
    EXPECT_EQ(lingo::sLinesInGrid, QStringLiteral("Zeilen \u00fc"));

    // Bytes 0, 37, 74 and so on, wrapping at 256, which form no valid INI text.
    QByteArray junk(4096, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 37) & 0xFF);
    lingo::ApplyLingo(write(junk), t);
    // The earlier "Zeilen" value is replaced by the default, so a file that sets nothing restores
    // every message.
    EXPECT_EQ(lingo::sLinesInGrid, QStringLiteral("lines in grid"));
}

// nullopt means parseColor must reject the text.
struct ColorCase {
    const char* text;
    std::optional<lingo::Rgb> expected;
};

class ParseColor : public testing::TestWithParam<ColorCase> {};

// Numbers are read with blue in the high byte. For example, $0000FF is red, and 16711680
// (0xFF0000) is blue. "-1" and the 25-bit $1000000 fall outside the range and are rejected.
TEST_P(ParseColor, NamesAndNumbersAsBlueGreenRed) {
    EXPECT_EQ(lingo::parseColor(QString::fromLatin1(GetParam().text)), GetParam().expected)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseColor,
    testing::Values(
        ColorCase{"clBlack", lingo::Rgb{0, 0, 0}}, ColorCase{"clwhite", lingo::Rgb{255, 255, 255}},
        ColorCase{"clRed", lingo::Rgb{255, 0, 0}}, ColorCase{"clNavy", lingo::Rgb{0, 0, 128}},
        ColorCase{"clOlive", lingo::Rgb{128, 128, 0}}, ColorCase{"clTeal", lingo::Rgb{0, 128, 128}},
        ColorCase{"clFuchsia", lingo::Rgb{255, 0, 255}},
        ColorCase{"clAqua", lingo::Rgb{0, 255, 255}}, ColorCase{"$0000FF", lingo::Rgb{255, 0, 0}},
        ColorCase{"$FF0000", lingo::Rgb{0, 0, 255}}, ColorCase{"$00ff00", lingo::Rgb{0, 255, 0}},
        ColorCase{"255", lingo::Rgb{255, 0, 0}}, ColorCase{"16711680", lingo::Rgb{0, 0, 255}},
        ColorCase{"", std::nullopt}, ColorCase{"red", std::nullopt}, ColorCase{"$", std::nullopt},
        ColorCase{"$GG", std::nullopt}, ColorCase{"-1", std::nullopt},
        ColorCase{"$1000000", std::nullopt}));

TEST(LanguageFile, FoundWithoutRegardToLetterCase) {
    QTemporaryDir root;
    // Folder and file are made in letters that differ in case from the names asked for below.
    QDir(root.path()).mkpath(QStringLiteral("Prog Dir/Intl"));
    QFile f(root.filePath(QStringLiteral("Prog Dir/Intl/TRAWLEX.INI")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString prog = root.filePath(QStringLiteral("Prog Dir")) + u'/';
    // "INTL" finds the folder "Intl" and the file "TRAWLEX.INI", and the path comes back with the
    // names as they are on disk.
    EXPECT_EQ(lingo::languageFilePath(prog, QStringLiteral("INTL")),
              prog + QStringLiteral("Intl/TRAWLEX.INI"));
    // Nothing there: the lower-case name below the unchanged program folder.
    EXPECT_EQ(lingo::languageFilePath(prog, QStringLiteral("FR")),
              prog + QStringLiteral("fr/trawlex.ini"));
    // The backslash becomes a folder separator, and each part is lower-cased when nothing matching
    // exists.
    EXPECT_EQ(lingo::languageFilePath(prog, QStringLiteral("lang\\FR")),
              prog + QStringLiteral("lang/fr/trawlex.ini"));
}

} // namespace
