/*
 * Escapes text for HTML or XML while ByteSink::encode() turns it into UTF-8. Plain characters
 * never reach the callback here; it sees the ASCII ones marked in `special` and picks the
 * replacement by the kind of markup.
 */
#include "markup.h"

namespace exporting::detail {

void escaped(ByteSink &out, QStringView text, Markup markup)
{
    // every control character, & < > and "
    constexpr std::uint64_t special = 0xFFFFFFFFull | 1ull << '&' | 1ull << '<' | 1ull << '>' | 1ull << '"';
    // 6 is the length of "&quot;", the longest replacement for one unit; a longer one would need a
    // larger value, since encode() reserves room by it.
    out.encode<6, true>(text, special, [markup](char *p, const char16_t *s, qsizetype &i, qsizetype n) {
        const char16_t c = s[i++];
        switch (c) {
        case '&': return putAscii(p, "&amp;");
        case '<': return putAscii(p, "&lt;");
        case '>': return putAscii(p, "&gt;");
        case '"': return markup == Markup::Attribute ? putAscii(p, "&quot;") : putAscii(p, "\"");
        case '\r':
            if (markup != Markup::HtmlText)
                return putAscii(p, "&#13;"); // a parser would turn a bare CR into LF
            // Compared with the end of the whole text, not of encode()'s current chunk, so a CR LF
            // pair split between chunks still gives one line break.
            if (i < n && s[i] == u'\n')
                ++i;
            return putAscii(p, "<br>");
        case '\n':
            if (markup == Markup::HtmlText)
                return putAscii(p, "<br>");
            return markup == Markup::Attribute ? putAscii(p, "&#10;") : putAscii(p, "\n");
        case '\t': return markup == Markup::Attribute ? putAscii(p, "&#9;") : putAscii(p, "\t");
        default:
            // other control characters cannot appear in XML 1.0 at all
            if (c < 0x20)
                return putAscii(p, "\xEF\xBF\xBD");
            *p++ = char(c);
            return p;
        }
    });
}

} // namespace exporting::detail
