// Applying a language file of any content: every interface text gets the file's value or
// its default, once, and a colour the file spoils keeps the default colour.
#include "FuzzSupport.h"

#include "lingo/uLingo.h"
#include "platform/IniFile.h"

#include <QFile>

#include <map>
#include <string>

namespace {

// Records every call ApplyLingo makes. Each kind of call is counted, and the last text is kept per
// element name. The checks can then tell both how often the window was told something and what it
// was told. A repeated call for one element overwrites its map entry but still adds to the count.
struct Recorder final : lingo::Target {
    std::map<std::string, QString> hints, captions;
    int hintCalls = 0, captionCalls = 0, colourCalls = 0, speedCalls = 0, indicatorCalls = 0;
    lingo::Rgb caption, fill;
    QString speed, indicator;

    void setHint(const char* element, const QString& text) override {
        ++hintCalls;
        hints[element] = text;
    }
    void setHeaderColors(const lingo::Rgb& c, const lingo::Rgb& f) override {
        ++colourCalls;
        caption = c;
        fill = f;
    }
    void setCaption(const char* element, const QString& text) override {
        ++captionCalls;
        captions[element] = text;
    }
    void setSpeedLabel(const QString& text) override {
        ++speedCalls;
        speed = text;
    }
    void setIndicatorText(const QString& text) override {
        ++indicatorCalls;
        indicator = text;
    }
};

// Built once, as a function-local static in the fuzzer's scratch folder. Each input is written to
// this file, and ApplyLingo is pointed at the same path.
const QString& languageFile() {
    static const QString path = fuzz::scratchFolder() + QStringLiteral("/trawlex.ini");
    return path;
}

// The text a key should end up with: the file's value under the key's section and name, else the
// key's own default. The key's UTF-16 strings are turned into QStrings first. The lookup
// lowercases both names, as IniFile::value does.
QString expected(const platform::IniFile& ini, const lingo::Key& k) {
    return ini.value(QString::fromUtf16(k.section), QString::fromUtf16(k.key),
                     QString::fromUtf16(k.defaultText));
}

// Each channel must lie in 0..255, whatever the file wrote.
bool inRange(const lingo::Rgb& c) {
    return c.red >= 0 && c.red <= 255 && c.green >= 0 && c.green <= 255 && c.blue >= 0 &&
           c.blue <= 255;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        // The inner scope closes the QFile before ApplyLingo reads it. A short or failed write
        // stops the run, since the checks below would otherwise compare against bytes the file
        // does not hold.
        QFile f(languageFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            fuzz::fail("cannot write the language file", __FILE__, __LINE__);
    }
    // The message strings compared at the end live at namespace level and outlive one input. They
    // are cleared first so that a value left by an earlier input cannot pass for this one.
    lingo::clearMessages();
    Recorder window;
    lingo::ApplyLingo(languageFile(), window);
    // An independent reading of the same bytes, from memory rather than from the file, against
    // which every expected value is worked out.
    const platform::IniFile ini = platform::IniFile::fromBytes(bytes);

    // The call count equals the number of button keys, and each key's element then holds its
    // expected text.
    FUZZ_CHECK(window.hintCalls == int(lingo::buttonKeys().size()));
    for (const lingo::Key& k : lingo::buttonKeys())
        FUZZ_CHECK(window.hints[k.element] == expected(ini, k));

    // Both header colours arrive in a single call.
    FUZZ_CHECK(window.colourCalls == 1);
    FUZZ_CHECK(inRange(window.fill) && inRange(window.caption));
    const auto left = lingo::leftBarKeys();
    // The first two left-bar keys are the fill and caption colours. Their default texts are
    // dereferenced without a check, so they must parse as colours.
    const lingo::Rgb defaultFill = *lingo::parseColor(QString::fromUtf16(left[0].defaultText));
    const lingo::Rgb defaultCaption = *lingo::parseColor(QString::fromUtf16(left[1].defaultText));
    // A value that does not parse falls back to the parsed default: a file giving "hello" for the
    // fill leaves the fill at defaultFill.
    FUZZ_CHECK(window.fill == lingo::parseColor(expected(ini, left[0])).value_or(defaultFill));
    FUZZ_CHECK(window.caption ==
               lingo::parseColor(expected(ini, left[1])).value_or(defaultCaption));

    int captionKeys = 0;
    // The left-bar keys after the two colours each go to one of three places: the speed label, the
    // indicator, or a caption counted in captionKeys.
    for (const lingo::Key& k : left.subspan(2)) {
        const QString value = expected(ini, k);
        switch (k.apply) {
        case lingo::Apply::SpeedLabel:
            // The speed label is the value behind 18 spaces: "Fast" is expected as 18 spaces
            // followed by "Fast".
            FUZZ_CHECK(window.speed == QString(18, u' ') + value);
            break;
        case lingo::Apply::IndicatorText:
            FUZZ_CHECK(window.indicator == value);
            break;
        default:
            ++captionKeys;
            FUZZ_CHECK(window.captions[k.element] == value);
            break;
        }
    }
    // Caption calls must equal the caption keys exactly, and the speed label and indicator are
    // each set once.
    FUZZ_CHECK(window.captionCalls == captionKeys);
    FUZZ_CHECK(window.speedCalls == 1 && window.indicatorCalls == 1);

    // Listed in the same order as messageKeys(). The size check ties the two lists together
    // position by position, so reordering either one breaks the comparison.
    const QString* messages[] = {
        &lingo::sNosaveExcel1,      &lingo::sNosaveExcel2,       &lingo::sNoValidTemplate,
        &lingo::sBrowserReady,      &lingo::sNoTemplate,         &lingo::sSlowProcess,
        &lingo::sLinesInGrid,       &lingo::sRestoredLines,      &lingo::sJournalNotKept,
        &lingo::sJournalMovedAside, &lingo::sJournalSecondWindow};
    const auto keys = lingo::messageKeys();
    FUZZ_CHECK(keys.size() == std::size(messages));
    for (std::size_t i = 0; i < keys.size(); ++i)
        FUZZ_CHECK(*messages[i] == expected(ini, keys[i]));

    // A colour, once read, reads the same written as a decimal number.
    for (const QString& v :
         ini.value(QStringLiteral("LeftBar"), QStringLiteral("hiBrowse.headercolor")).split(u','))
        if (const auto c = lingo::parseColor(v))
            FUZZ_CHECK(lingo::parseColor(QString::number(c->red | c->green << 8 | c->blue << 16)) ==
                       c);
    return 0;
}
