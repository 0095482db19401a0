#pragma once

#include <orvo/IHTMLDocument2.h>
#include <orvo/Ref.h>

#include <QString>

#include <optional>
#include <utility>

// The document handed to templates: a snapshot of the engine's live document, parsed by
// libxml2's HTML parser.

// What the engine gives when the document is asked for.
struct HtmlSource {
    QString html; // the serialized document element
    QString url;
    QString contentType = QStringLiteral("text/html");
    std::optional<QString> bodyInnerText; // the engine's own text of the body, when it has one
};

namespace browser {

// text/html and application/xhtml+xml (parameters and letter case aside); an empty type
// counts as HTML.
bool IsHtmlContentType(const QString& contentType);

// A new document with one reference, or null when the source is not an HTML document
// (plain text, a picture, a download).
IHTMLDocument2* CreateHtmlDocument(const HtmlSource& source);

// Why expression is not XPath 1.0 ("Invalid expression at offset 4"); empty when it
// compiles.
QString XPathError(const QString& expression);

// Reads a kit text (null reads as empty).
QString FromOrvoText(const char16_t* text);

// orvo::Ref, made from a reference already owned (what kit methods return).
template <class T> class OrvoRef : public orvo::Ref<T> {
public:
    OrvoRef() = default;
    explicit OrvoRef(T* adopted) : orvo::Ref<T>(orvo::Ref<T>::adopt(adopted)) {}
};

// What the browser event handlers read of a document: its address, whether it has a body,
// and the body's text.
struct DocumentFacts {
    QString url;
    QString title;
    bool hasBody = false;
    QString bodyInnerText;
};
DocumentFacts ReadDocumentFacts(IHTMLDocument2& document);

} // namespace browser
