#pragma once

#include <string>
#include <string_view>

namespace db {

// Russian alphabetical order with letter case as the tie-break (а < А < б < Б,
// е < ё < ж). Weights come from ICU's Russian collator, computed once for the
// characters stored text can hold (Windows-1251), so a comparison is a walk
// over two UTF-8 strings with no allocation.
int compareText(std::string_view a, std::string_view b, bool caseInsensitive = false);

// A byte string whose plain byte order is the order of compareText, for
// sorting many rows: primary weights, a zero byte, then the case weights.
void appendCollationKey(std::string &out, std::string_view text, bool caseInsensitive = false);

// True when a starts with prefix, under the same rules (used by partial-key locate).
bool textStartsWith(std::string_view text, std::string_view prefix, bool caseInsensitive);

} // namespace db
