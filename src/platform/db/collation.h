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

// True when a starts with prefix, under the same rules (used by partial-key locate).
bool textStartsWith(std::string_view text, std::string_view prefix, bool caseInsensitive);

} // namespace db
