/*
 * Reads the XML text of a data packet into a tree of Element values, and escapes attribute values
 * for the side that writes packets. parse puts a Parser over the caller's text; document skips
 * what precedes the root, reads the root through the recursive element, and refuses anything but
 * comments, instructions and whitespace after it. The Parser's methods share one cursor, m_pos:
 * each starts where the previous one stopped and leaves it just past what it consumed. Problems
 * end the parse through fail, which reports the cursor's position. declaredEncoding works on
 * unconverted bytes, so a caller can use it before parse, which takes UTF-8.
 */
#include "xml.h"

#include "cp1251.h"
#include "errors.h"
#include "packetcodec.h"
#include "texts.h"

#include <unordered_set>

namespace db::xml {

namespace {

// The root has depth 0, so 65 levels are accepted and the next is refused. element calls itself
// once per level, which makes this the bound on stack use.
constexpr int kMaxDepth = 64;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// Decides by exclusion, so the bytes of a multi-byte UTF-8 letter count as name characters without
// being decoded. '/' is excluded here and let back in by name() under a condition.
bool isNameChar(char c)
{
    return !isSpace(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' && c != '\'' && c != '?';
}

// Holds a view of the text, not a copy, so the text must outlive the parser. The elements it
// returns own their strings.
class Parser {
public:
    explicit Parser(std::string_view s)
        : m_s(s)
    {
    }

    Element document()
    {
        // Looked for before anything else; the cursor is moved onto the byte so that the message
        // gives its offset.
        size_t zero = m_s.find('\0');
        if (zero != std::string_view::npos) {
            m_pos = zero;
            fail(texts().xmlNulByte);
        }
        if (m_s.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
        skipMisc();
        if (m_s.substr(m_pos, 2) == "<?")
            skipPast("?>", texts().xmlDeclaration);
        skipMisc();
        if (m_pos >= m_s.size() || m_s[m_pos] != '<')
            fail(texts().xmlNoRootElement);
        Element root = element(0);
        skipMisc();
        if (m_pos != m_s.size())
            fail(texts().xmlTextAfterRoot);
        return root;
    }

private:
    // Never returns, and callers rely on it: the digit loop in attributeValue leaves v unset on
    // the branch that ends here.
    [[noreturn]] void fail(const std::string &what) const
    {
        throw PacketError(packetcodec::oneLine(fillIn(texts().damagedXmlPacket, what, std::to_string(m_pos))));
    }

    void skipSpace()
    {
        while (m_pos < m_s.size() && isSpace(m_s[m_pos]))
            ++m_pos;
    }

    void skipPast(std::string_view end, const std::string &what)
    {
        // The search begins at the cursor, which still stands on the opening mark. When the end is
        // missing the cursor has not moved, so the error points at the opening.
        size_t e = m_s.find(end, m_pos);
        if (e == std::string_view::npos)
            fail(fillIn(texts().xmlNotClosed, what));
        m_pos = e + end.size();
    }

    // Whitespace, comments and processing instructions between elements.
    void skipMisc()
    {
        for (;;) {
            skipSpace();
            // The longer mark is tested before "<!", or a comment would be refused as a DTD.
            // element keeps the same order for comments and CDATA.
            if (m_s.substr(m_pos, 4) == "<!--")
                skipPast("-->", texts().xmlComment);
            else if (m_s.substr(m_pos, 2) == "<?")
                skipPast("?>", texts().xmlProcessingInstruction);
            else if (m_s.substr(m_pos, 2) == "<!")
                fail(texts().xmlDtdUnsupported);
            else
                return;
        }
    }

    std::string name()
    {
        // A '/' belongs to the name when it is not the first character and something other than
        // '>' follows. "State/Prov=" gives State/Prov, while "a/>" stops after a so that the
        // empty-element end is still seen.
        size_t start = m_pos;
        // Field names may hold '/', which older writers left as it is.
        while (m_pos < m_s.size()
               && (isNameChar(m_s[m_pos])
                   || (m_s[m_pos] == '/' && m_pos > start && m_pos + 1 < m_s.size() && m_s[m_pos + 1] != '>')))
            ++m_pos;
        if (m_pos == start)
            fail(texts().xmlNameExpected);
        return std::string(m_s.substr(start, m_pos - start));
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity): the XML reader: one pass over an attribute's text with its entities
    std::string attributeValue()
    {
        // Either quote may open the value and the same one must close it, so the other kind can
        // stand inside unescaped. Raw tabs and line breaks are kept as they are.
        if (m_pos >= m_s.size() || (m_s[m_pos] != '"' && m_s[m_pos] != '\''))
            fail(texts().xmlQuotedValueExpected);
        const char quote = m_s[m_pos++];
        std::string out;
        for (;;) {
            if (m_pos >= m_s.size())
                fail(texts().xmlValueNotClosed);
            char c = m_s[m_pos];
            if (c == quote) {
                ++m_pos;
                return out;
            }
            if (c == '<')
                fail(texts().xmlLessThanInValue);
            if (c != '&') {
                out += c;
                ++m_pos;
                continue;
            }
            // The ';' may be at most 12 characters after the '&', so a stray '&' is reported as a
            // bad reference instead of swallowing text up to some distant ';'. "&#x10FFFF;" has
            // its ';' at distance 9.
            size_t semi = m_s.find(';', m_pos);
            if (semi == std::string_view::npos || semi - m_pos > 12)
                fail(texts().xmlBadCharacterReference);
            std::string_view ent = m_s.substr(m_pos + 1, semi - m_pos - 1);
            if (ent == "lt")
                out += '<';
            else if (ent == "gt")
                out += '>';
            else if (ent == "amp")
                out += '&';
            else if (ent == "quot")
                out += '"';
            else if (ent == "apos")
                out += '\'';
            else if (ent.size() >= 2 && ent[0] == '#') {
                char32_t cp = 0;
                const bool hex = ent[1] == 'x' || ent[1] == 'X';
                std::string_view digits = ent.substr(hex ? 2 : 1);
                if (digits.empty())
                    fail(texts().xmlBadCharacterReference);
                for (char d : digits) {
                    int v;
                    if (d >= '0' && d <= '9')
                        v = d - '0';
                    else if (hex && d >= 'a' && d <= 'f')
                        v = d - 'a' + 10;
                    else if (hex && d >= 'A' && d <= 'F')
                        v = d - 'A' + 10;
                    else
                        fail(texts().xmlBadCharacterReference);
                    // The limit is tested after each digit, so cp is at most 0x10FFFF before the
                    // next multiplication and cannot overflow. For "&#x41;" it goes 4, then 4 * 16
                    // + 1 = 65, the letter A.
                    cp = cp * (hex ? 16 : 10) + char32_t(v);
                    if (cp > 0x10FFFF)
                        fail(texts().xmlBadCharacterReference);
                }
                // Zero would bring back the NUL that document refuses in the raw text, and the
                // surrogate range holds no characters that UTF-8 can encode.
                if (cp == 0 || (cp >= 0xD800 && cp < 0xE000))
                    fail(texts().xmlBadCharacterInReference);
                appendUtf8(out, cp);
            } else {
                fail(fillIn(texts().xmlUnknownEntity, ent));
            }
            m_pos = semi + 1;
        }
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity): the XML reader: one pass over an element's text
    Element element(int depth)
    {
        // The cursor stands on '<' at entry and just past the element's end at return. The depth
        // is tested first, before the call reads or allocates for the new level.
        if (depth > kMaxDepth)
            fail(texts().xmlElementsNestedTooDeep);
        Element e;
        e.offset = m_pos;
        ++m_pos; // '<'
        e.name = name();
        // Past a few attributes, repeats are looked up in a set of the names,
        // so an element of any width is read in linear time.
        constexpr size_t kScanned = 16;
        std::unordered_set<std::string> seen;
        for (;;) {
            // Remembered to tell whether whitespace was skipped. An attribute needs some before
            // it, so a="1"b="2" is refused, while '>' and "/>" are handled earlier and need none.
            const size_t before = m_pos;
            skipSpace();
            if (m_pos >= m_s.size())
                fail(fillIn(texts().xmlElementNotClosed, e.name));
            if (m_s.substr(m_pos, 2) == "/>") {
                m_pos += 2;
                return e;
            }
            if (m_s[m_pos] == '>') {
                ++m_pos;
                break;
            }
            if (before == m_pos)
                fail(texts().xmlSpaceBeforeAttributeExpected);
            std::string attr = name();
            skipSpace();
            if (m_pos >= m_s.size() || m_s[m_pos] != '=')
                fail(fillIn(texts().xmlEqualsExpected, attr));
            ++m_pos;
            skipSpace();
            bool repeated = false;
            if (e.attributes.size() < kScanned) {
                for (const auto &a : e.attributes)
                    repeated = repeated || a.first == attr;
            } else {
                // The first sixteen attributes are compared by scanning. The seventeenth finds the
                // set empty and loads the names read so far; from then on one insert both tests
                // and records a name.
                if (seen.empty())
                    for (const auto &a : e.attributes)
                        seen.insert(a.first);
                repeated = !seen.insert(attr).second;
            }
            if (repeated)
                fail(fillIn(texts().xmlAttributeRepeated, attr));
            e.attributes.emplace_back(std::move(attr), attributeValue());
        }
        for (;;) {
            // Text before the next '<' is jumped over without being decoded, so a bare '&' in
            // content is not an error.
            size_t lt = m_s.find('<', m_pos);
            if (lt == std::string_view::npos)
                fail(fillIn(texts().xmlElementNotClosed, e.name));
            m_pos = lt;
            if (m_s.substr(m_pos, 2) == "</") {
                m_pos += 2;
                std::string closing = name();
                if (closing != e.name)
                    fail(fillIn(texts().xmlWrongClosingTag, closing, e.name));
                skipSpace();
                if (m_pos >= m_s.size() || m_s[m_pos] != '>')
                    fail(texts().xmlGreaterThanExpected);
                ++m_pos;
                return e;
            }
            if (m_s.substr(m_pos, 4) == "<!--")
                skipPast("-->", texts().xmlComment);
            else if (m_s.substr(m_pos, 9) == "<![CDATA[")
                skipPast("]]>", "CDATA");
            else if (m_s.substr(m_pos, 2) == "<?")
                skipPast("?>", texts().xmlProcessingInstruction);
            else if (m_s.substr(m_pos, 2) == "<!")
                fail(texts().xmlDtdUnsupported);
            else
                e.children.push_back(element(depth + 1));
        }
    }

    std::string_view m_s;
    size_t m_pos = 0;
};

} // namespace

// Gives the first match, or nullptr when the attribute is absent, which differs from one present
// with an empty value. The pointer goes into this element and lasts only while its attribute list
// is unchanged.
const std::string *Element::attribute(std::string_view n) const
{
    for (const auto &a : attributes)
        if (a.first == n)
            return &a.second;
    return nullptr;
}

// Looks at direct children only and returns the first of that name, or nullptr.
const Element *Element::child(std::string_view n) const
{
    for (const Element &c : children)
        if (c.name == n)
            return &c;
    return nullptr;
}

Element parse(std::string_view utf8)
{
    return Parser(utf8).document();
}

std::string declaredEncoding(std::string_view b)
{
    // A UTF-8 byte order mark settles the question, whatever the declaration after it says.
    if (b.substr(0, 3) == "\xEF\xBB\xBF")
        return "UTF-8";
    size_t i = 0;
    while (i < b.size() && isSpace(b[i]))
        ++i;
    if (b.substr(i, 5) != "<?xml")
        return {};
    size_t end = b.find("?>", i);
    if (end == std::string_view::npos)
        return {};
    std::string_view decl = b.substr(i, end - i);
    size_t e = decl.find("encoding");
    if (e == std::string_view::npos)
        return {};
    // The value ends at the same kind of quote that opened it. Its letter case is kept, so the
    // caller has to compare without regard to case.
    e = decl.find_first_of("\"'", e);
    if (e == std::string_view::npos)
        return {};
    size_t close = decl.find(decl[e], e + 1);
    if (close == std::string_view::npos)
        return {};
    return std::string(decl.substr(e + 1, close - e - 1));
}

// Line breaks and tabs go out as character references because an XML reader turns raw ones inside
// an attribute into spaces; as references they come back unchanged.
void appendEscaped(std::string &out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '\r': out += "&#013;"; break;
        case '\n': out += "&#010;"; break;
        case '\t': out += "&#009;"; break;
        case '\\': out += "&#092;"; break;
        default: out += c;
        }
    }
}

} // namespace db::xml
