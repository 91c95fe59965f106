#pragma once

// What the dataset's files share and nobody else needs.

#include "table.h"
#include "value.h"

#include <string>
#include <string_view>
#include <vector>

namespace db::detail {

constexpr RowId kEditRow = kNoRow - 1; // calculated values of the edit buffer

// "A; B" -> {"A", "B"}
inline std::vector<std::string> splitNames(std::string_view names)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string_view::npos)
            end = names.size();
        std::string_view part = names.substr(start, end - start);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        if (!part.empty())
            out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

inline const Value &nullValue()
{
    static const Value v;
    return v;
}

} // namespace db::detail
