#pragma once

// Escaping shared by the HTML and XML writers.

#include "bytesink.h"

namespace exporting::detail {

enum class Markup {
    HtmlText, // & < > escaped, line breaks as <br>
    XmlText, // & < > escaped, CR kept as a character reference
    Attribute, // & < > " escaped, tab and line breaks as character references
};

void escaped(ByteSink &out, QStringView text, Markup markup);

} // namespace exporting::detail
