/*
 * Keeps the one set of message texts the program shares, and fills a pattern's numbered places in
 * a single pass over its characters.
 */
#include "texts.h"

namespace db {

namespace {
Texts &current()
{
    static Texts t;
    return t;
}
} // namespace

const Texts &texts()
{
    return current();
}

void setTexts(const Texts &texts)
{
    current() = texts;
}

std::string fillInList(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size() + 32);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const size_t n = size_t(pattern[i + 1] - '1');
            if (n < args.size()) {
                // The argument goes in unread: a %1 inside it stays as it is.
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace db
