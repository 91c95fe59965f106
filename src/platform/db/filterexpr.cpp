/*
 * Compiles the text of a record filter into a tree of small nodes and evaluates that tree against
 * rows. Compiler first cuts the whole text into tokens, then parses them by recursive descent from
 * "or" down to single conditions, resolving column names and converting literals to suit the
 * column's type on the way, so mistakes in the text surface as DataSetError before a row is read.
 * Simple equalities and like prefixes can also be collected from the tree as conditions that a
 * matching row must meet. The finished tree owns its literals and keeps no reference to the filter
 * text.
 */
#include "filterexpr.h"

#include "collation.h"
#include "cp1251.h"
#include "errors.h"
#include "texts.h"

#include <charconv>
#include <optional>
#include <cmath>
#include <vector>

namespace db {

// Evaluation tree. Every node holds what it needs already bound: column
// indexes, parsed literals, classified like patterns; evaluating a record
// does no look-up and (for text, number and date columns) no allocation.
struct FilterExpression::Node {
    // Nodes are owned and deleted through pointers to this base, so the destructor has to be
    // virtual.
    virtual ~Node() = default;
    // The answer is plain true or false, with no third state for null: a comparison or a like on a
    // null column gives false, and a NotNode around it therefore gives true.
    virtual bool eval(const FilterRow &row) const = 0;
    // Conditions "column = constant" that must hold for the whole node to hold.
    virtual void requiredEqualities(std::vector<std::pair<int, Value>> &) const { }
    // Conditions "column like 'text%...'" that must hold for the whole node to hold.
    virtual void requiredPrefixes(std::vector<std::pair<int, std::string>> &) const { }
};

namespace {

using Node = FilterExpression::Node;
using NodePtr = std::unique_ptr<Node>;

enum class CmpOp : uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

// Gives the operator to use once the two sides have been exchanged: 5 < A becomes A > 5. Equality
// and inequality read the same both ways and come back unchanged.
CmpOp flipped(CmpOp op)
{
    switch (op) {
    case CmpOp::Lt: return CmpOp::Gt;
    case CmpOp::Gt: return CmpOp::Lt;
    case CmpOp::Le: return CmpOp::Ge;
    case CmpOp::Ge: return CmpOp::Le;
    default: return op;
    }
}

// Turns a three-way result into the answer for one operator. Only the sign of c counts: with c =
// -1, Lt, Le and Ne hold.
bool holds(CmpOp op, int c)
{
    switch (op) {
    case CmpOp::Eq: return c == 0;
    case CmpOp::Ne: return c != 0;
    case CmpOp::Lt: return c < 0;
    case CmpOp::Gt: return c > 0;
    case CmpOp::Le: return c <= 0;
    case CmpOp::Ge: return c >= 0;
    }
    return false;
}

// Compares instead of subtracting, because the difference of two distant int64 values could
// overflow.
template<typename T>
int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Text of a value for text comparisons and like. Stored UTF-8 text is
// returned as it lies and Windows-1251 decoded into spare; integers are
// written into buf; only unusual kinds allocate.
std::string_view textOf(const Value &v, char (&buf)[32], std::string &spare)
{
    // The returned view may point into buf, into spare or into the value itself, so the caller
    // must keep all three alive and unchanged while using it.
    switch (v.kind()) {
    case Value::Kind::Text: return v.utf8(spare);
    case Value::Kind::Bytes: return v.rawString();
    case Value::Kind::Int: {
        // The longest int64 text takes 20 characters, a sign and 19 digits, and the longest uint64
        // text also takes 20, so 32 bytes are enough and the error code needs no check.
        auto r = std::to_chars(buf, buf + sizeof buf, v.rawInt());
        return std::string_view(buf, size_t(r.ptr - buf));
    }
    case Value::Kind::UInt: {
        auto r = std::to_chars(buf, buf + sizeof buf, v.rawUInt());
        return std::string_view(buf, size_t(r.ptr - buf));
    }
    // The spelling has to agree with the text that bindCompare and bindLike make of a true or
    // false literal, since equality on text is exact.
    case Value::Kind::Bool: return v.rawInt() ? "True" : "False";
    default: spare = v.toText(); return spare;
    }
}

// ---- like patterns ----

// In a like pattern only % is a wildcard: any run of characters, also none.
// Every other character stands for itself, _ included. A backslash makes a %
// or a backslash right after it a plain letter (the filter windows write a
// typed % as \% and a typed backslash as \\); before anything else it is
// itself, so older filter texts with a lone backslash keep their meaning.
// The pattern is cut once into its literal pieces between wildcards, and the
// shapes the filters build (whole text, prefix, suffix, part) are plain compares.
struct LikePattern {
    // Exact means no wildcard at all and General means at least two pieces. Any is the one shape
    // without pieces, so pieces[0] may be read for every other shape but not for it.
    enum class Shape : uint8_t { Exact, Prefix, Suffix, Contains, Any, General } shape = Shape::General;
    std::vector<std::string> pieces; // the non-empty literal runs, in order
    bool leading = false; // a wildcard before the first piece
    bool trailing = false; // a wildcard after the last piece

    explicit LikePattern(std::string_view pattern)
    {
        // Each wildcard opens a new part, so the parts are the texts between wildcards, and an
        // empty first or last part shows that the pattern begins or ends with one.
        std::vector<std::string> parts(1);
        for (size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            // The escaped character is added to the current part and skipped, so it can't open a
            // new one. The pattern 50\%% gives the parts "50%" and "", which is the prefix 50%.
            if (c == '\\' && i + 1 < pattern.size() && (pattern[i + 1] == '%' || pattern[i + 1] == '\\'))
                parts.back() += pattern[++i];
            else if (c == '%')
                parts.emplace_back();
            else
                parts.back() += c;
        }
        // Without a wildcard the single part is kept even if it is empty, so an empty pattern
        // matches only empty text and pieces[0] still exists.
        if (parts.size() == 1) {
            shape = Shape::Exact;
            pieces = std::move(parts);
            return;
        }
        leading = parts.front().empty();
        trailing = parts.back().empty();
        // Dropping the empty parts makes neighbouring wildcards count as one: a%%b has the parts
        // "a", "" and "b" and keeps the pieces a and b.
        for (std::string &part : parts)
            if (!part.empty())
                pieces.push_back(std::move(part));
        // There is at least one wildcard here, so a single piece has one before it, after it or on
        // both sides, and the last branch needs to look only at leading. A pattern of wildcards
        // alone, such as %%, has no piece left.
        if (pieces.empty())
            shape = Shape::Any;
        else if (pieces.size() > 1)
            shape = Shape::General;
        else if (leading && trailing)
            shape = Shape::Contains;
        else
            shape = leading ? Shape::Suffix : Shape::Prefix;
    }

    // Byte compares are exact on UTF-8: a whole-character sequence can only
    // match at a character boundary. With % alone as wildcard the leftmost
    // place of each piece is the right one, so nothing back-tracks.
    bool matches(std::string_view s) const
    {
        switch (shape) {
        case Shape::Exact: return s == pieces[0];
        case Shape::Prefix: return s.starts_with(pieces[0]);
        case Shape::Suffix: return s.ends_with(pieces[0]);
        case Shape::Contains: return s.find(pieces[0]) != std::string_view::npos;
        case Shape::Any: return true;
        case Shape::General: break;
        }
        size_t pos = 0;
        size_t first = 0, last = pieces.size();
        // With no wildcard in front, the first piece is tied to the start of the text. It is
        // checked here and left out of the search below.
        if (!leading) {
            if (!s.starts_with(pieces[0]))
                return false;
            pos = pieces[0].size();
            first = 1;
        }
        if (!trailing) {
            const std::string &end = pieces.back();
            // The size test keeps the first and last pieces from sharing characters. For ab%ba and
            // the text "aba", pos is 2 and the end needs 2 more, but 3 is less than 4, so there is
            // no match although both ends fit on their own.
            if (s.size() < pos + end.size() || !s.ends_with(end))
                return false;
            // Cutting off the matched end stops the middle pieces from being found inside it.
            s = s.substr(0, s.size() - end.size());
            --last;
        }
        // Each search starts behind the previous piece, which keeps the pieces in order and apart.
        // For %a%b%, the text "ba" fails because no b follows the a.
        for (size_t k = first; k < last; ++k) {
            const size_t at = s.find(pieces[k], pos);
            if (at == std::string_view::npos)
                return false;
            pos = at + pieces[k].size();
        }
        return true;
    }
};

// Cuts the pattern on every call, so it serves literals folded at compile time and patterns read
// from a record; LikeNode keeps its pattern already cut.
bool likeMatch(std::string_view text, std::string_view pattern)
{
    return LikePattern(pattern).matches(text);
}

// ---- nodes ----

struct ConstNode final : Node {
    bool result;
    explicit ConstNode(bool r)
        : result(r)
    {
    }
    bool eval(const FilterRow &) const override { return result; }
};

// Holds two or more conditions and stops at the first false one. Whatever one child requires, the
// whole node requires, so the children's equalities and prefixes are simply gathered; the same
// column may turn up more than once.
struct AndNode final : Node {
    std::vector<NodePtr> items;
    bool eval(const FilterRow &row) const override
    {
        for (const auto &n : items)
            if (!n->eval(row))
                return false;
        return true;
    }
    void requiredEqualities(std::vector<std::pair<int, Value>> &out) const override
    {
        for (const auto &n : items)
            n->requiredEqualities(out);
    }
    void requiredPrefixes(std::vector<std::pair<int, std::string>> &out) const override
    {
        for (const auto &n : items)
            n->requiredPrefixes(out);
    }
};

// Stops at the first true condition. It reports no required equalities or prefixes, because in A =
// 1 or B = 2 a row may match while either one of them fails.
struct OrNode final : Node {
    std::vector<NodePtr> items;
    bool eval(const FilterRow &row) const override
    {
        for (const auto &n : items)
            if (n->eval(row))
                return true;
        return false;
    }
};

// Reports no required conditions either: what the inner node needs in order to hold says nothing
// about rows where it does not hold.
struct NotNode final : Node {
    NodePtr item;
    explicit NotNode(NodePtr n)
        : item(std::move(n))
    {
    }
    bool eval(const FilterRow &row) const override { return !item->eval(row); }
};

struct IsNullNode final : Node {
    int column;
    bool negate;
    IsNullNode(int c, bool n)
        : column(c)
        , negate(n)
    {
    }
    bool eval(const FilterRow &row) const override { return row.get(column).isNull() != negate; }
};

// The pattern in Windows-1251 too, so text stored in it matches without
// decoding: one byte a character, the same pieces at the same places.
std::optional<LikePattern> cp1251Pattern(std::string_view pattern)
{
    std::string bytes;
    // Fails when the pattern has a character that Windows-1251 lacks. LikeNode then has no second
    // pattern and compares the text in UTF-8.
    if (!utf8ToCp1251(pattern, bytes))
        return std::nullopt;
    return LikePattern(bytes);
}

// A like with a column on the left and a fixed pattern, cut once when the filter is compiled.
// DynamicLikeNode handles patterns that come from a column.
struct LikeNode final : Node {
    int column;
    LikePattern pattern;
    std::optional<LikePattern> pattern1251;
    bool negate;
    LikeNode(int c, std::string_view p, bool n)
        : column(c)
        , pattern(p)
        , pattern1251(cp1251Pattern(p))
        , negate(n)
    {
    }
    bool eval(const FilterRow &row) const override
    {
        const Value &v = row.get(column);
        // Null is rejected before negate is applied, so neither like nor not like accepts it.
        if (v.isNull())
            return false;
        if (pattern1251 && v.isText() && v.textForm() == TextForm::Cp1251)
            return pattern1251->matches(v.storedBytes()) != negate;
        char buf[32];
        std::string spare;
        return pattern.matches(textOf(v, buf, spare)) != negate;
    }
    void requiredPrefixes(std::vector<std::pair<int, std::string>> &out) const override
    {
        // The prefix is the first piece with its escapes already resolved. An Exact pattern counts
        // too, since equal text also starts with it. The test for Any must come before pieces[0]
        // is read, because that shape has no pieces.
        if (!negate && !pattern.leading && pattern.shape != LikePattern::Shape::Any && !pattern.pieces[0].empty())
            out.emplace_back(column, pattern.pieces[0]);
    }
};

// One side of a like whose pattern is read from a record: a column or a fixed text.
struct TextSource {
    // A value below 0 means there is no column and text is used instead.
    int column = -1;
    std::string text;
};

struct DynamicLikeNode final : Node {
    TextSource subject, pattern;
    bool negate;
    DynamicLikeNode(TextSource s, TextSource p, bool n)
        : subject(std::move(s))
        , pattern(std::move(p))
        , negate(n)
    {
    }
    // Returns false when the column is null. Otherwise out is a view that may rest on src.text,
    // the row's value, buf or spare, so these must outlive it.
    static bool read(const TextSource &src, const FilterRow &row, std::string_view &out, char (&buf)[32],
                     std::string &spare)
    {
        if (src.column < 0) {
            out = src.text;
            return true;
        }
        const Value &v = row.get(src.column);
        if (v.isNull())
            return false;
        out = textOf(v, buf, spare);
        return true;
    }
    bool eval(const FilterRow &row) const override
    {
        // Both sides are in use at the same time, so each needs a buffer and a spare string of its
        // own; sharing them would let the pattern overwrite the subject.
        char b1[32], b2[32];
        std::string s1, s2;
        std::string_view s, p;
        if (!read(subject, row, s, b1, s1) || !read(pattern, row, p, b2, s2))
            return false;
        return likeMatch(s, p) != negate;
    }
};

struct TextCmpNode final : Node {
    int column;
    CmpOp op;
    std::string literal;
    std::optional<std::string> literal1251; // for text stored in Windows-1251
    TextCmpNode(int c, CmpOp o, std::string l)
        : column(c)
        , op(o)
        , literal(std::move(l))
    {
        // Reads the member and not the parameter l, which has already been moved from. If the
        // literal can't be written in Windows-1251, literal1251 stays empty and eval takes the
        // UTF-8 path.
        std::string bytes;
        if (utf8ToCp1251(literal, bytes))
            literal1251 = std::move(bytes);
    }
    bool eval(const FilterRow &row) const override
    {
        const Value &v = row.get(column);
        if (v.isNull())
            return false;
        if (literal1251 && v.isText() && v.textForm() == TextForm::Cp1251) {
            const std::string_view s = v.storedBytes();
            // Both sides are in the same code page here, so comparing bytes gives the same answer
            // as comparing the decoded text.
            if (op == CmpOp::Eq)
                return s == *literal1251;
            if (op == CmpOp::Ne)
                return s != *literal1251;
            return holds(op, compareText(s, TextForm::Cp1251, *literal1251, TextForm::Cp1251));
        }
        char buf[32];
        std::string spare;
        std::string_view s = textOf(v, buf, spare);
        // Equality is exact; order follows the Russian alphabet, case breaking ties.
        if (op == CmpOp::Eq)
            return s == literal;
        if (op == CmpOp::Ne)
            return s != literal;
        return holds(op, compareText(s, literal));
    }
    void requiredEqualities(std::vector<std::pair<int, Value>> &out) const override
    {
        // Only equality pins the column to one value; a range or an inequality adds nothing to the
        // list.
        if (op == CmpOp::Eq)
            out.emplace_back(column, Value::fromText(literal));
    }
};

// Carries the literal both as a double and, when isInt is set, as an int64. The integer field
// means nothing while isInt is false.
struct NumberCmpNode final : Node {
    int column;
    CmpOp op;
    double number;
    bool isInt;
    int64_t integer;
    NumberCmpNode(int c, CmpOp o, double d, bool ii, int64_t i)
        : column(c)
        , op(o)
        , number(d)
        , isInt(ii)
        , integer(i)
    {
    }
    bool eval(const FilterRow &row) const override
    {
        const Value &v = row.get(column);
        if (v.isNull())
            return false;
        // Two integers are compared as integers because a double is exact only up to 2^53:
        // 9007199254740993 would turn into 9007199254740992 and seem equal to it. Other kinds of
        // value go through double.
        if (isInt && v.kind() == Value::Kind::Int)
            return holds(op, threeWay(v.rawInt(), integer));
        return holds(op, threeWay(v.toDouble(), number));
    }
    void requiredEqualities(std::vector<std::pair<int, Value>> &out) const override
    {
        if (op == CmpOp::Eq)
            out.emplace_back(column, isInt ? Value::fromInt(integer) : Value::fromDouble(number));
    }
};

// Dates and date-times both compare by their milliseconds since day 0, so a
// date literal stands for midnight of its day.
struct DateCmpNode final : Node {
    int column;
    CmpOp op;
    // The literal in milliseconds: since day 0 for date and date-time columns, since midnight for
    // time columns.
    double ms;
    DateCmpNode(int c, CmpOp o, double m)
        : column(c)
        , op(o)
        , ms(m)
    {
    }
    bool eval(const FilterRow &row) const override
    {
        const Value &v = row.get(column);
        if (v.isNull())
            return false;
        return holds(op, threeWay(v.dateTimeMs(), ms));
    }
};

struct BoolCmpNode final : Node {
    int column;
    CmpOp op;
    bool literal;
    BoolCmpNode(int c, CmpOp o, bool l)
        : column(c)
        , op(o)
        , literal(l)
    {
    }
    bool eval(const FilterRow &row) const override
    {
        const Value &v = row.get(column);
        if (v.isNull())
            return false;
        // False counts as 0 and true as 1, so the ordering operators work as well: with the
        // literal true, Lt accepts false.
        return holds(op, threeWay(int(v.toBool()), int(literal)));
    }
};

// Columns of other types, and a column against another column.
struct ValueCmpNode final : Node {
    int left, right; // right < 0: the literal
    CmpOp op;
    Value literal;
    ValueCmpNode(int l, int r, CmpOp o, Value lit)
        : left(l)
        , right(r)
        , op(o)
        , literal(std::move(lit))
    {
    }
    bool eval(const FilterRow &row) const override
    {
        if (right >= 0)
            return test(row.get(left), row.get(right));
        return test(row.get(left), literal);
    }
    bool test(const Value &a, const Value &b) const
    {
        // Checked before the operator, so a null on either side makes even <> false, and two null
        // columns do not count as equal.
        if (a.isNull() || b.isNull())
            return false;
        if (op == CmpOp::Eq)
            return a == b;
        if (op == CmpOp::Ne)
            return !(a == b);
        return holds(op, Value::compare(a, b));
    }
};

// ---- lexer ----

enum class Tok : uint8_t { End, Name, String, Number, Op, LParen, RParen, And, Or, Not, Like, Is, Null, True, False };

// For quoted tokens the text is stored without the quotes and with doubled marks reduced to one.
// The operator is set only for Op tokens.
struct Token {
    Tok type = Tok::End;
    size_t pos = 0; // byte offset in the text
    std::string text; // name, literal text or number as written
    CmpOp op = CmpOp::Eq;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits are accepted here, yet an unquoted name can't begin with one, because the tokenizer tests
// for a number first. Of the characters from 0x2000 up, only 0x2116 is let in.
bool isNameChar(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
    // Letters of the Latin supplements and Cyrillic; punctuation and spaces stay out.
    return (cp >= 0xC0 && cp < 0x2000 && cp != 0xD7 && cp != 0xF7) || cp == 0x2116;
}

// Serves for one text: run fills the token list and then walks it once. The text, the resolver and
// the settings are only referred to and must outlive the call.
class Compiler {
public:
    Compiler(std::string_view text, const FilterResolver &resolver, const FormatSettings &settings)
        : m_text(text)
        , m_resolver(resolver)
        , m_settings(settings)
    {
    }

    NodePtr run()
    {
        // The whole text is cut before parsing starts, so an unclosed quote at the end is reported
        // ahead of an unknown column at the beginning. The list ends with an End token, which is
        // why front() is valid even for blank text.
        tokenize();
        if (m_tokens.front().type == Tok::End)
            return nullptr;
        NodePtr root = parseOr();
        // parseOr stops at the first token it can't use, so without this check A = 1 B = 2 would
        // be accepted and its second half ignored.
        if (peek().type != Tok::End)
            fail(peek().pos, texts().filterTextAfterEnd);
        return root;
    }

private:
    [[noreturn]] void fail(size_t bytePos, const std::string &what) const
    {
        // Positions are kept in bytes but reported in characters counted from 1, so a Cyrillic
        // letter of two bytes moves the reported column by one.
        size_t column = utf8Length(m_text.substr(0, std::min(bytePos, m_text.size()))) + 1;
        throw DataSetError(fillIn(texts().filterError, std::to_string(column), what));
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity): the filter language's tokenizer: one branch per kind of token
    void tokenize()
    {
        size_t i = 0;
        const size_t n = m_text.size();
        while (true) {
            while (i < n && isBlank(m_text[i]))
                ++i;
            Token t;
            t.pos = i;
            if (i >= n) {
                m_tokens.push_back(std::move(t));
                return;
            }
            char c = m_text[i];
            if (c == '\'' || c == '"' || c == '[') {
                // Quoted text, or a column name in double quotes or brackets;
                // the closing mark written twice stands for itself.
                char close = c == '[' ? ']' : c;
                size_t j = i + 1;
                while (true) {
                    // The error points at the opening mark i, since the end of the text would not
                    // show which quote was left open.
                    if (j >= n)
                        fail(i, c == '[' ? texts().filterOpenSquareBracket : texts().filterOpenQuote);
                    if (m_text[j] == close) {
                        // A doubled mark adds one to the text and the scan goes on: 'it''s'
                        // becomes it's. Going byte by byte is correct in UTF-8, where no byte of a
                        // longer character equals an ASCII mark.
                        if (j + 1 < n && m_text[j + 1] == close) {
                            t.text += close;
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    t.text += m_text[j++];
                }
                // Names in quotes or brackets do not pass through keyword(), so [and] is a column
                // called and. An empty text literal is allowed; an empty name is refused below.
                t.type = c == '\'' ? Tok::String : Tok::Name;
                if (t.type == Tok::Name && t.text.empty())
                    fail(i, texts().filterEmptyFieldName);
                i = j + 1;
            } else if (isDigit(c) || ((c == '-' || c == '+') && i + 1 < n && isDigit(m_text[i + 1]))) {
                // A sign belongs to the number only when a digit follows it directly, so "- 5" is
                // a bad character and not a number.
                size_t j = i + 1;
                while (j < n && isDigit(m_text[j]))
                    ++j;
                // The point is taken only with a digit behind it. In "1." the number ends before
                // the point, which then fails as a bad character.
                if (j + 1 < n && m_text[j] == '.' && isDigit(m_text[j + 1])) {
                    j += 2;
                    while (j < n && isDigit(m_text[j]))
                        ++j;
                }
                size_t k = j;
                // Refuses 12abc as a whole instead of reading it as a number followed by a name.
                // The look-ahead uses k, so j stays at the end of the number.
                if (k < n && isNameChar(utf8Next(m_text, k)))
                    fail(i, texts().filterBadNumber);
                t.type = Tok::Number;
                t.text = m_text.substr(i, j - i);
                i = j;
            } else if (c == '=' || c == '<' || c == '>') {
                t.type = Tok::Op;
                char d = i + 1 < n ? m_text[i + 1] : '\0';
                // Two-character operators are tried before the single ones; otherwise <> would be
                // read as < followed by >.
                if (c == '<' && d == '>') {
                    t.op = CmpOp::Ne;
                    i += 2;
                } else if (c != '=' && d == '=') {
                    t.op = c == '<' ? CmpOp::Le : CmpOp::Ge;
                    i += 2;
                } else {
                    t.op = c == '=' ? CmpOp::Eq : (c == '<' ? CmpOp::Lt : CmpOp::Gt);
                    i += 1;
                }
            } else if (c == '(' || c == ')') {
                t.type = c == '(' ? Tok::LParen : Tok::RParen;
                ++i;
            } else {
                size_t j = i;
                char32_t cp = utf8Next(m_text, j);
                if (!isNameChar(cp))
                    fail(i, fillIn(texts().filterBadCharacter, m_text.substr(i, j - i)));
                size_t end = j;
                // The look-ahead moves k, and end follows only when the character belongs to the
                // name, so the name stops in front of the first foreign character, even one of
                // several bytes.
                while (end < n) {
                    size_t k = end;
                    if (!isNameChar(utf8Next(m_text, k)))
                        break;
                    end = k;
                }
                t.text = m_text.substr(i, end - i);
                t.type = keyword(t.text);
                i = end;
            }
            m_tokens.push_back(std::move(t));
        }
    }

    static Tok keyword(std::string_view word)
    {
        static const std::pair<const char *, Tok> words[] = {
            {"and", Tok::And}, {"or", Tok::Or},     {"not", Tok::Not},   {"like", Tok::Like},
            {"is", Tok::Is},   {"null", Tok::Null}, {"true", Tok::True}, {"false", Tok::False},
        };
        for (const auto &[w, tok] : words)
            if (equalNames(word, w))
                return tok;
        return Tok::Name;
    }

    const Token &peek() const { return m_tokens[m_pos]; }
    // Stays on the End token once it is reached, so peek is valid at any point of the parse.
    // References to tokens also stay valid, since the list no longer changes after tokenize.
    const Token &next() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }
    bool accept(Tok t)
    {
        if (peek().type != t)
            return false;
        next();
        return true;
    }

    // The loosest level: A = 1 or B = 2 and C = 3 groups as A = 1 or (B = 2 and C = 3), because
    // each side is read by parseAnd. A single operand is returned as it is, without a wrapping
    // node.
    NodePtr parseOr()
    {
        NodePtr first = parseAnd();
        if (peek().type != Tok::Or)
            return first;
        auto node = std::make_unique<OrNode>();
        node->items.push_back(std::move(first));
        while (accept(Tok::Or))
            node->items.push_back(parseAnd());
        return node;
    }

    NodePtr parseAnd()
    {
        NodePtr first = parseNot();
        if (peek().type != Tok::And)
            return first;
        auto node = std::make_unique<AndNode>();
        node->items.push_back(std::move(first));
        while (accept(Tok::And))
            node->items.push_back(parseNot());
        return node;
    }

    NodePtr parseNot()
    {
        // Binds tighter than "and": not A = 1 and B = 2 negates only the first comparison. Calling
        // itself allows not before another not or before a parenthesis.
        if (accept(Tok::Not))
            return std::make_unique<NotNode>(parseNot());
        if (peek().type == Tok::LParen) {
            // The position of the parenthesis is kept so that, if the text ends before it is
            // closed, the error can point to where it was opened.
            size_t open = next().pos;
            if (peek().type == Tok::RParen)
                fail(open, texts().filterEmptyParentheses);
            NodePtr inner = parseOr();
            if (!accept(Tok::RParen))
                fail(peek().type == Tok::End ? open : peek().pos,
                     peek().type == Tok::End ? texts().filterOpenParenthesis : texts().filterCloseParenthesisExpected);
            return inner;
        }
        return parseCondition();
    }

    struct Operand {
        // Only Column uses the column member and only Bool uses flag. pos is kept so that a
        // literal of the wrong type can still be reported at its place after parsing has moved on.
        enum class Kind : uint8_t { Column, Text, Number, Bool, Null } kind = Kind::Null;
        FilterColumn column;
        std::string text; // literal text, number as written, or column name
        bool flag = false;
        size_t pos = 0;
    };

    Operand parseOperand()
    {
        const Token &t = peek();
        Operand o;
        o.pos = t.pos;
        switch (t.type) {
        case Tok::Name: {
            // Names are resolved while parsing, so an unknown column fails here even if its
            // condition could never decide the result.
            auto col = m_resolver.resolve(t.text);
            if (!col)
                fail(t.pos, fillIn(texts().filterUnknownField, t.text));
            o.kind = Operand::Kind::Column;
            o.column = *col;
            break;
        }
        case Tok::String: o.kind = Operand::Kind::Text; break;
        case Tok::Number: o.kind = Operand::Kind::Number; break;
        case Tok::True:
        case Tok::False:
            o.kind = Operand::Kind::Bool;
            o.flag = t.type == Tok::True;
            break;
        case Tok::Null: o.kind = Operand::Kind::Null; break;
        default: fail(t.pos, texts().filterOperandExpected);
        }
        o.text = t.text;
        next();
        return o;
    }

    NodePtr parseCondition()
    {
        Operand left = parseOperand();
        const Token &t = peek();
        if (t.type == Tok::Is) {
            next();
            bool negate = accept(Tok::Not);
            if (!accept(Tok::Null))
                fail(peek().pos, texts().filterNullExpected);
            if (left.kind == Operand::Kind::Column)
                return std::make_unique<IsNullNode>(left.column.index, negate);
            // A literal's answer is known at once: null is null and 5 is not null are true, 5 is
            // null is false.
            return std::make_unique<ConstNode>((left.kind == Operand::Kind::Null) != negate);
        }
        bool negate = false;
        // A not behind the operand can only belong to "not like"; the general not comes before the
        // condition and is handled in parseNot.
        if (t.type == Tok::Not) {
            next();
            negate = true;
            if (peek().type != Tok::Like)
                fail(peek().pos, texts().filterLikeExpected);
        }
        if (peek().type == Tok::Like) {
            next();
            return bindLike(left, parseOperand(), negate);
        }
        // t still refers to the token right behind the left operand. The branches that moved past
        // it have returned or failed by now.
        if (t.type != Tok::Op)
            fail(t.pos, texts().filterComparisonExpected);
        CmpOp op = next().op;
        Operand right = parseOperand();
        return bindCompare(std::move(left), op, std::move(right));
    }

    static bool isColumn(const Operand &o) { return o.kind == Operand::Kind::Column; }

    NodePtr bindLike(const Operand &subject, const Operand &pattern, bool negate)
    {
        // A null literal gives false with or without not, just as a null column does in LikeNode.
        if (subject.kind == Operand::Kind::Null || pattern.kind == Operand::Kind::Null)
            return std::make_unique<ConstNode>(false);
        auto source = [](const Operand &o) {
            TextSource s;
            if (isColumn(o))
                s.column = o.column.index;
            else
                s.text = o.kind == Operand::Kind::Bool ? (o.flag ? "True" : "False") : o.text;
            return s;
        };
        if (!isColumn(pattern)) {
            std::string p = source(pattern).text;
            // With no column involved the match is worked out once, here, and only its result goes
            // into the tree.
            if (!isColumn(subject))
                return std::make_unique<ConstNode>(likeMatch(source(subject).text, p) != negate);
            return std::make_unique<LikeNode>(subject.column.index, p, negate);
        }
        return std::make_unique<DynamicLikeNode>(source(subject), source(pattern), negate);
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity): one case per pair of operand kinds a comparison binds
    NodePtr bindCompare(Operand left, CmpOp op, Operand right)
    {
        // Comparing with the null literal is false for each operator, <> included; is null is the
        // way to test for it.
        if (left.kind == Operand::Kind::Null || right.kind == Operand::Kind::Null)
            return std::make_unique<ConstNode>(false);
        if (isColumn(left) && isColumn(right))
            return std::make_unique<ValueCmpNode>(left.column.index, right.column.index, op, Value());
        if (!isColumn(left) && !isColumn(right))
            return std::make_unique<ConstNode>(holds(op, Value::compare(literalValue(left), literalValue(right))));
        if (!isColumn(left)) {
            // From here on the column is on the left, so the cases below handle only one order.
            // The operator has to turn along with the sides.
            std::swap(left, right);
            op = flipped(op);
        }
        const int index = left.column.index;
        const DataType type = left.column.type;
        const Operand &lit = right;

        if (isTextType(type) || type == DataType::Blob) {
            // Numbers are compared with text columns as they were written: 007 stays "007" and
            // does not equal "7".
            std::string text = lit.kind == Operand::Kind::Bool ? (lit.flag ? "True" : "False") : lit.text;
            return std::make_unique<TextCmpNode>(index, op, std::move(text));
        }
        // Must come before the general cases because the literal is read with the configured date
        // format. Time has a branch of its own below, since isDateType does not cover it.
        if (isDateType(type)) {
            if (lit.kind != Operand::Kind::Text)
                fail(lit.pos, texts().filterQuotedDateExpected);
            return std::make_unique<DateCmpNode>(index, op, readDateTime(lit));
        }
        if (type == DataType::Time) {
            int32_t ms = 0;
            if (lit.kind != Operand::Kind::Text || !readTime(lit.text, ms))
                fail(lit.pos, fillIn(texts().filterBadTime, quoted(lit)));
            return std::make_unique<DateCmpNode>(index, op, double(ms));
        }
        if (type == DataType::Boolean) {
            bool b = lit.flag;
            if (lit.kind == Operand::Kind::Text) {
                if (equalNames(lit.text, "true"))
                    b = true;
                else if (equalNames(lit.text, "false"))
                    b = false;
                else
                    fail(lit.pos, fillIn(texts().filterBadBoolean, quoted(lit)));
            } else if (lit.kind == Operand::Kind::Number) {
                // The number is compared as written, so only 0 and 1 are accepted; 1.0 or 01 is an
                // error.
                if (lit.text != "0" && lit.text != "1")
                    fail(lit.pos, fillIn(texts().filterBadBoolean, quoted(lit)));
                b = lit.text == "1";
            }
            return std::make_unique<BoolCmpNode>(index, op, b);
        }
        if (isNumericType(type)) {
            // True and false count as the integers 1 and 0 for a numeric column. They need this
            // case because readNumber would refuse the word.
            if (lit.kind == Operand::Kind::Bool)
                return std::make_unique<NumberCmpNode>(index, op, lit.flag ? 1.0 : 0.0, true, lit.flag ? 1 : 0);
            double d = 0;
            bool isInt = false;
            int64_t i = 0;
            // Quoted text is accepted too if it reads as a number, so '15' works against a numeric
            // column, and '1,5' does when the comma is the decimal separator.
            if (!readNumber(lit.text, d, isInt, i))
                fail(lit.pos, fillIn(texts().filterBadNumberValue, quoted(lit)));
            return std::make_unique<NumberCmpNode>(index, op, d, isInt, i);
        }
        // The remaining types compare through Value. A right index of -1 tells ValueCmpNode to use
        // the literal.
        return std::make_unique<ValueCmpNode>(index, -1, op, literalValue(lit));
    }

    // Rebuilds the literal as it would be typed, for error messages: the text it's is shown as
    // 'it''s', while numbers and words appear without quotes.
    static std::string quoted(const Operand &o)
    {
        if (o.kind != Operand::Kind::Text)
            return o.text;
        std::string s = "'";
        for (char c : o.text) {
            s += c;
            if (c == '\'')
                s += c;
        }
        return s + "'";
    }

    Value literalValue(const Operand &o) const
    {
        switch (o.kind) {
        case Operand::Kind::Text: return Value::fromText(o.text);
        case Operand::Kind::Bool: return Value::fromBool(o.flag);
        case Operand::Kind::Number: {
            double d = 0;
            bool isInt = false;
            int64_t i = 0;
            readNumber(o.text, d, isInt, i);
            return isInt ? Value::fromInt(i) : Value::fromDouble(d);
        }
        default: return Value();
        }
    }

    // A number as a user or a builder writes it: blanks around it allowed,
    // a point or the configured decimal separator.
    bool readNumber(std::string_view s, double &d, bool &isInt, int64_t &i) const
    {
        while (!s.empty() && isBlank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && isBlank(s.back()))
            s.remove_suffix(1);
        std::string t(s);
        // std::from_chars does not accept a leading plus, so it is removed first.
        if (!t.empty() && t.front() == '+')
            t.erase(0, 1);
        size_t digits = 0, seps = 0;
        for (size_t k = 0; k < t.size(); ++k) {
            char &c = t[k];
            if (isDigit(c))
                ++digits;
            else if (c == '.' || c == m_settings.decimalSeparator) {
                // c refers to the character in the copy t, so the configured separator is turned
                // into the point that std::from_chars expects. A thousands separator is not
                // recognised: a second separator makes the number invalid.
                c = '.';
                ++seps;
            } else if (!(c == '-' && k == 0)) {
                // Also keeps out what std::from_chars would take by itself, such as 1e5, inf and
                // nan.
                return false;
            }
        }
        if (digits == 0 || seps > 1)
            return false;
        const char *b = t.data(), *e = t.data() + t.size();
        auto rd = std::from_chars(b, e, d);
        if (rd.ec != std::errc() || rd.ptr != e)
            return false;
        // A whole number beyond int64, such as 99999999999999999999, leaves isInt false and is
        // compared as a double.
        isInt = seps == 0 && std::from_chars(b, e, i).ec == std::errc();
        return true;
    }

    static bool readTime(std::string_view s, int32_t &ms)
    {
        int parts[3] = {0, 0, 0};
        int count = 0;
        size_t k = 0;
        while (k < s.size() && isBlank(s[k]))
            ++k;
        while (count < 3) {
            size_t start = k;
            int v = 0;
            // Takes at most two digits a part, so "123:00" stops at the 3, where a colon is
            // expected, and is refused.
            while (k < s.size() && isDigit(s[k]) && k - start < 2)
                v = v * 10 + (s[k++] - '0');
            if (k == start)
                return false;
            parts[count++] = v;
            if (k < s.size() && s[k] == ':')
                ++k;
            else
                break;
        }
        while (k < s.size() && isBlank(s[k]))
            ++k;
        // Needs at least hours and minutes; missing seconds stay 0. Anything left over, as in
        // "12:30 x", makes the time invalid.
        if (k != s.size() || count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
            return false;
        // 12:30 gives (12 * 60 + 30) * 60 * 1000 = 45,000,000. The largest result, 86,399,000 for
        // 23:59:59, fits an int32_t.
        ms = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000;
        return true;
    }

    // A date in the short date format, optionally followed by a time of day.
    double readDateTime(const Operand &lit) const
    {
        int32_t day = 0;
        // The whole text is tried as a date first, which gives midnight. The conversion to double
        // comes before the multiplication, since the milliseconds of a present-day date do not fit
        // in 32 bits.
        if (parseDate(lit.text, m_settings.shortDateFormat, day))
            return double(day) * kMsPerDay;
        std::string_view s = lit.text;
        size_t colon = s.find(':');
        if (colon != std::string_view::npos) {
            // Splits at the last blank before the first colon, so the hour stays with the time:
            // "01.02.2024 12:30" gives "01.02.2024" and "12:30". A date format with blanks of its
            // own still splits in the right place.
            size_t blank = s.find_last_of(" \t", colon);
            int32_t ms = 0;
            if (blank != std::string_view::npos && parseDate(s.substr(0, blank), m_settings.shortDateFormat, day)
                && readTime(s.substr(blank + 1), ms))
                return double(day) * kMsPerDay + ms;
        }
        // fail does not return, so no value is needed behind it.
        fail(lit.pos, fillIn(texts().filterBadDate, quoted(lit)));
    }

    std::string_view m_text;
    const FilterResolver &m_resolver;
    const FormatSettings &m_settings;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
};

} // namespace

// These are defaulted here and not in the class because an owning pointer to Node can only be
// destroyed where Node is a complete type.
FilterExpression::FilterExpression() = default;
FilterExpression::~FilterExpression() = default;
FilterExpression::FilterExpression(FilterExpression &&) noexcept = default;
FilterExpression &FilterExpression::operator=(FilterExpression &&) noexcept = default;

FilterExpression FilterExpression::compile(std::string_view text, const FilterResolver &resolver,
                                           const FormatSettings &settings)
{
    FilterExpression e;
    // The compiler is a temporary that ends with this statement. That is fine because the nodes
    // hold copies of their literals and plain column indexes, so the caller may drop the text
    // afterwards.
    e.m_root = Compiler(text, resolver, settings).run();
    return e;
}

bool FilterExpression::isEmpty() const
{
    return !m_root;
}

// The pairs are necessary but not sufficient: A = 5 and B > 3 yields only A with 5, so rows chosen
// by them must still pass matches. An empty list means that nothing could be derived, not that no
// row matches.
std::vector<std::pair<int, Value>> FilterExpression::requiredEqualities() const
{
    std::vector<std::pair<int, Value>> out;
    if (m_root)
        m_root->requiredEqualities(out);
    return out;
}

// Works like requiredEqualities, for the fixed start of like patterns: A like 'ab%cd' yields A
// with "ab". The text is in UTF-8, with its escapes resolved.
std::vector<std::pair<int, std::string>> FilterExpression::requiredPrefixes() const
{
    std::vector<std::pair<int, std::string>> out;
    if (m_root)
        m_root->requiredPrefixes(out);
    return out;
}

bool FilterExpression::matches(const FilterRow &row) const
{
    // An empty filter has no tree and accepts every row.
    return !m_root || m_root->eval(row);
}

} // namespace db
