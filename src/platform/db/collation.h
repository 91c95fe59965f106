#pragma once

#include "cp1251.h"

#include <string>
#include <string_view>

namespace db {

// Russian alphabetical order with letter case as the tie-break (а < А < б < Б,
// е < ё < ж). Weights come from ICU's Russian collator, computed once for the
// characters stored text can hold (Windows-1251), so a comparison is a walk
// over two UTF-8 strings with no allocation.
int compareText(std::string_view a, std::string_view b, bool caseInsensitive = false);
// The same with either side held as Windows-1251 (a table's stored text),
// read through the table without decoding: the order is the same.
int compareText(std::string_view a, TextForm af, std::string_view b, TextForm bf, bool caseInsensitive = false);

// A byte string whose plain byte order is the order of compareText, for
// sorting many rows: primary weights, a zero byte, then the case weights.
void appendCollationKey(std::string &out, std::string_view text, bool caseInsensitive = false);
void appendCollationKey(std::string &out, std::string_view text, TextForm form, bool caseInsensitive = false);

// Where text stands against the texts that begin, letter for letter by
// primary weight (case ignored), with prefix: < 0 before all of them, 0 one of
// them, > 0 after them. In compareText's order, with or without letter case,
// those texts are one unbroken stretch, and every text whose bytes begin with
// prefix is in it, so a sorted column finds its candidates for a prefix by two
// binary searches. text is held in either form; prefix is UTF-8 and must be
// whole characters (see isWholeUtf8).
int comparePrimaryPrefix(std::string_view text, TextForm form, std::string_view prefix);

// True when text is well-formed UTF-8 (no cut or malformed character).
bool isWholeUtf8(std::string_view text);

// True when a starts with prefix, under the same rules (used by partial-key locate).
bool textStartsWith(std::string_view text, std::string_view prefix, bool caseInsensitive);

} // namespace db
