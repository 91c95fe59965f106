/*
 * Orders text by two ranks per character: a primary rank that letters share across case and a
 * tertiary rank that separates them. The ranks come from one table indexed by Windows-1251 byte,
 * built at first use. Direct comparison, the byte keys for sorting and the prefix search all read
 * characters through the same keyAt functions, which is what keeps their orders equal. Two small
 * reader types let the same templates walk either text form.
 */
#include "collation.h"

#include "cp1251.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace db {

namespace {

struct Weights {
    // index: Windows-1251 byte; primary groups letters regardless of case,
    // tertiary orders lower before upper case.
    std::array<uint16_t, 256> primary {};
    std::array<uint16_t, 256> tertiary {};
    std::array<char32_t, 256> code {};
};

std::string cp1251Char(int b)
{
    char c = char(b);
    return cp1251ToUtf8(std::string_view(&c, 1));
}

Weights buildWeights()
{
    Weights w;
    std::vector<int> bytes;
    // Byte 0 is left out and keeps the weights 0, below every ranked character, as ranks start
    // from 1.
    for (int b = 1; b < 256; ++b) {
        std::string u = cp1251Char(b);
        size_t pos = 0;
        w.code[b] = utf8Next(u, pos);
        bytes.push_back(b);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(icu::Locale("ru", "RU"), status));
    auto ustr = [&](int b) { return icu::UnicodeString::fromUTF8(cp1251Char(b)); };
    if (U_FAILURE(status) || !coll) {
        // Without a collator the byte value itself is the primary rank, so each character forms
        // its own class and the tertiary ranks never decide.
        for (int b = 0; b < 256; ++b) {
            w.primary[b] = uint16_t(b);
            w.tertiary[b] = 0;
        }
        return w;
    }
    // full order (tertiary strength) gives the tie-break ranks
    coll->setStrength(icu::Collator::TERTIARY);
    std::vector<int> full = bytes;
    std::stable_sort(full.begin(), full.end(), [&](int a, int b) {
        UErrorCode st = U_ZERO_ERROR;
        UCollationResult r = coll->compare(ustr(a), ustr(b), st);
        if (r == UCOL_EQUAL)
            return a < b;
        return r == UCOL_LESS;
    });
    // primary classes: consecutive characters equal at secondary strength
    coll->setStrength(icu::Collator::SECONDARY);
    uint16_t rank = 1;
    for (size_t i = 0; i < full.size(); ++i) {
        if (i > 0) {
            UErrorCode st = U_ZERO_ERROR;
            // At secondary strength а and А are equal and share a rank, while ё differs from е and
            // opens a new one. Looking at neighbours is enough because the sort above has put
            // equal characters side by side.
            if (coll->compare(ustr(full[i - 1]), ustr(full[i]), st) != UCOL_EQUAL)
                ++rank;
        }
        w.primary[full[i]] = rank;
        w.tertiary[full[i]] = uint16_t(i + 1);
    }
    return w;
}

const Weights &weights()
{
    // Built on the first call; C++ makes the initialisation of a local static happen once even
    // when threads race for it.
    static const Weights w = buildWeights();
    return w;
}

// Maps a code point to its Windows-1251 slot, or -1.
inline int slotOf(char32_t cp)
{
    if (cp < 0x80)
        return int(cp);
    // The letters А to я stand in the same sequence in both encodings, so а (0x430) becomes 0x430
    // - 0x410 + 0xC0 = 0xE0. Ё and ё lie outside this run and are found by the search below.
    if (cp >= 0x410 && cp <= 0x44F)
        return int(cp - 0x410 + 0xC0);
    const Weights &w = weights();
    for (int b = 0x80; b < 0xC0; ++b)
        if (w.code[b] == cp)
            return b;
    return -1;
}

struct Key {
    uint32_t primary;
    uint32_t tertiary;
};

// Readers of the next character's weights, one for each form of text; in
// Windows-1251 a byte is its own slot in the table.
struct Utf8Text {
    static Key keyAt(std::string_view s, size_t &pos)
    {
        char32_t cp = utf8Next(s, pos);
        int slot = slotOf(cp);
        const Weights &w = weights();
        // Table ranks fit 16 bits, so a character outside the table sorts after all of them, by
        // code point.
        if (slot < 0)
            return {0x10000u + uint32_t(cp), 0x10000u + uint32_t(cp)};
        return {w.primary[slot], w.tertiary[slot]};
    }
    // equal bytes that are whole characters on both sides
    static bool sameChar(unsigned char a, unsigned char b) { return a == b && a < 0x80; }
};

struct Cp1251Text {
    static Key keyAt(std::string_view s, size_t &pos)
    {
        const unsigned char b = static_cast<unsigned char>(s[pos++]);
        const Weights &w = weights();
        return {w.primary[b], w.tertiary[b]};
    }
    static bool sameChar(unsigned char a, unsigned char b) { return a == b; }
};

// Both readers must accept the shortcut for equal bytes: 0xD0 is a whole letter in Windows-1251
// but the start of a character in UTF-8, so in mixed forms it serves ASCII alone.
template<class A, class B>
int compareForms(std::string_view a, std::string_view b, bool caseInsensitive)
{
    size_t i = 0, j = 0;
    // Holds the first case difference found, which counts only when no primary weight differs and
    // both texts run out together: Аб against аа gives 1 by the second letter, whatever the case
    // of the first.
    int tie = 0;
    while (i < a.size() && j < b.size()) {
        // equal characters need no weights
        if (A::sameChar(static_cast<unsigned char>(a[i]), static_cast<unsigned char>(b[j]))
            && B::sameChar(static_cast<unsigned char>(a[i]), static_cast<unsigned char>(b[j]))) {
            ++i;
            ++j;
            continue;
        }
        Key ka = A::keyAt(a, i), kb = B::keyAt(b, j);
        if (ka.primary != kb.primary)
            return ka.primary < kb.primary ? -1 : 1;
        if (tie == 0 && ka.tertiary != kb.tertiary)
            tie = ka.tertiary < kb.tertiary ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return caseInsensitive ? 0 : tie;
}

template<class T>
void appendKey(std::string &out, std::string_view text, bool caseInsensitive)
{
    // small ranks take one byte; anything outside the table is escaped
    auto put = [&](uint32_t w) {
        // The added 1 keeps zero free for the separator. Rank 5 becomes byte 6, while 0xF5 becomes
        // F1 00 00 F5; the lead byte F1 is above every one-byte form, so byte order still follows
        // rank.
        if (w < 0xF0) {
            out += char(w + 1);
        } else {
            out += char(0xF1);
            out += char((w >> 16) & 0xFF);
            out += char((w >> 8) & 0xFF);
            out += char(w & 0xFF);
        }
    };
    for (size_t i = 0; i < text.size();)
        put(T::keyAt(text, i).primary);
    // Lower than any weight's first byte, so a text that ends sooner sorts first, before case is
    // looked at.
    out += '\0';
    if (!caseInsensitive)
        for (size_t i = 0; i < text.size();)
            put(T::keyAt(text, i).tertiary);
}

} // namespace

int compareText(std::string_view a, std::string_view b, bool caseInsensitive)
{
    return compareForms<Utf8Text, Utf8Text>(a, b, caseInsensitive);
}

int compareText(std::string_view a, TextForm af, std::string_view b, TextForm bf, bool caseInsensitive)
{
    if (af == TextForm::Cp1251)
        return bf == TextForm::Cp1251 ? compareForms<Cp1251Text, Cp1251Text>(a, b, caseInsensitive)
                                      : compareForms<Cp1251Text, Utf8Text>(a, b, caseInsensitive);
    return bf == TextForm::Cp1251 ? compareForms<Utf8Text, Cp1251Text>(a, b, caseInsensitive)
                                  : compareForms<Utf8Text, Utf8Text>(a, b, caseInsensitive);
}

void appendCollationKey(std::string &out, std::string_view text, bool caseInsensitive)
{
    appendKey<Utf8Text>(out, text, caseInsensitive);
}

void appendCollationKey(std::string &out, std::string_view text, TextForm form, bool caseInsensitive)
{
    if (form == TextForm::Cp1251)
        appendKey<Cp1251Text>(out, text, caseInsensitive);
    else
        appendKey<Utf8Text>(out, text, caseInsensitive);
}

namespace {

template<class T>
int primaryPrefix(std::string_view text, std::string_view prefix)
{
    size_t i = 0, j = 0;
    while (j < prefix.size()) {
        if (i >= text.size())
            return -1; // a shorter text sorts first
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[j]);
        if (T::sameChar(a, b) && Utf8Text::sameChar(a, b)) {
            ++i;
            ++j;
            continue;
        }
        const uint32_t kt = T::keyAt(text, i).primary, kp = Utf8Text::keyAt(prefix, j).primary;
        if (kt != kp)
            return kt < kp ? -1 : 1;
    }
    // The prefix is used up: whatever follows in the text does not matter, and an empty prefix
    // matches every text.
    return 0;
}

} // namespace

int comparePrimaryPrefix(std::string_view text, TextForm form, std::string_view prefix)
{
    return form == TextForm::Cp1251 ? primaryPrefix<Cp1251Text>(text, prefix) : primaryPrefix<Utf8Text>(text, prefix);
}

bool isWholeUtf8(std::string_view text)
{
    std::string again;
    for (size_t i = 0; i < text.size();)
        appendUtf8(again, utf8Next(text, i));
    return again == text;
}

bool textStartsWith(std::string_view text, std::string_view prefix, bool caseInsensitive)
{
    // Case-sensitive matching compares bytes and so needs no weights; the loop below accepts
    // letters of equal primary rank.
    if (!caseInsensitive)
        return text.substr(0, prefix.size()) == prefix;
    size_t i = 0, j = 0;
    while (j < prefix.size()) {
        if (i >= text.size())
            return false;
        Key kt = Utf8Text::keyAt(text, i), kp = Utf8Text::keyAt(prefix, j);
        if (kt.primary != kp.primary)
            return false;
    }
    return true;
}

} // namespace db
