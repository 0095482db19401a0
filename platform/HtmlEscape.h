#pragma once

#include <QString>

namespace platform {

// Text made safe for an HTML text node or a quoted attribute value (either quote): the
// one escaper for every page and label the program writes.
QString HtmlEscape(const QString& text);

} // namespace platform
