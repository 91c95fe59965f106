#include "markup.h"

namespace exporting::detail {

void escaped(ByteSink& out, QStringView text, Markup markup)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            const char32_t cp = nextCodePoint(text, i);
            // U+FFFE and U+FFFF are not characters of XML
            putUtf8(out, (cp == 0xFFFE || cp == 0xFFFF) ? char32_t(0xFFFD) : cp);
            continue;
        }
        ++i;
        switch (c) {
        case '&': out.literal("&amp;"); break;
        case '<': out.literal("&lt;"); break;
        case '>': out.literal("&gt;"); break;
        case '"':
            if (markup == Markup::Attribute)
                out.literal("&quot;");
            else
                out.put('"');
            break;
        case '\r':
            if (markup == Markup::HtmlText) {
                if (i < text.size() && text[i] == u'\n')
                    ++i;
                out.literal("<br>");
            } else {
                out.literal("&#13;");  // a parser would turn a bare CR into LF
            }
            break;
        case '\n':
            if (markup == Markup::HtmlText)
                out.literal("<br>");
            else if (markup == Markup::Attribute)
                out.literal("&#10;");
            else
                out.put('\n');
            break;
        case '\t':
            if (markup == Markup::Attribute)
                out.literal("&#9;");
            else
                out.put('\t');
            break;
        default:
            // other control characters cannot appear in XML 1.0 at all
            if (c < 0x20)
                out.literal("\xEF\xBF\xBD");
            else
                out.put(char(c));
        }
    }
}

}  // namespace exporting::detail
