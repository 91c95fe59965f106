#include "markup.h"

namespace exporting::detail {

namespace {

char* put(char* p, const char* text)
{
    while (*text)
        *p++ = *text++;
    return p;
}

}  // namespace

void escaped(ByteSink& out, QStringView text, Markup markup)
{
    // every control character, & < > and "
    constexpr std::uint64_t special = 0xFFFFFFFFull | 1ull << '&' | 1ull << '<' | 1ull << '>' | 1ull << '"';
    out.encode<6, true>(text, special, [markup](char* p, const char16_t* s, qsizetype& i, qsizetype n) {
        const char16_t c = s[i++];
        switch (c) {
        case '&': return put(p, "&amp;");
        case '<': return put(p, "&lt;");
        case '>': return put(p, "&gt;");
        case '"': return markup == Markup::Attribute ? put(p, "&quot;") : put(p, "\"");
        case '\r':
            if (markup != Markup::HtmlText)
                return put(p, "&#13;");  // a parser would turn a bare CR into LF
            if (i < n && s[i] == u'\n')
                ++i;
            return put(p, "<br>");
        case '\n':
            if (markup == Markup::HtmlText)
                return put(p, "<br>");
            return markup == Markup::Attribute ? put(p, "&#10;") : put(p, "\n");
        case '\t': return markup == Markup::Attribute ? put(p, "&#9;") : put(p, "\t");
        default:
            // other control characters cannot appear in XML 1.0 at all
            if (c < 0x20)
                return put(p, "\xEF\xBF\xBD");
            *p++ = char(c);
            return p;
        }
    });
}

}  // namespace exporting::detail
