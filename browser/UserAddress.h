// What the user types to open a page: turned into an address the browser may load, or
// the reason it is not one.
#pragma once

#include <QString>
#include <QUrl>

namespace browser {

struct UserAddress {
    QUrl url;      // valid when the text names a page
    QString error; // else what is wrong, for the message the user sees
};

// A full address (http, https or file), a host with an optional path ("example.com/list",
// taken as https; a local host or an IP address as http), or a local file path
// ("/home/me/page.html", "~/page.html"). Other schemes (javascript:, data:, ...) and text
// that is no address (words with spaces) are refused. Empty text gives neither url nor
// error.
UserAddress ParseUserAddress(const QString& typed, const QString& homeDir);

} // namespace browser
