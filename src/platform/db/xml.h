#pragma once

// A small XML reader for data packets: elements and attributes only, no DTD,
// no external entities. Text content between elements is ignored.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db::xml {

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order, entities decoded
    std::vector<Element> children;
    size_t offset = 0; // where the element starts in the parsed text

    const std::string *attribute(std::string_view name) const;
    const Element *child(std::string_view name) const;
};

// Parses UTF-8 text (after an optional declaration) into its root element.
// Throws PacketError with the offset of the first problem.
Element parse(std::string_view utf8);

// The encoding named in the XML declaration ("" when none).
std::string declaredEncoding(std::string_view bytes);

// Escapes an attribute value the way data packets do.
void appendEscaped(std::string &out, std::string_view text);

} // namespace db::xml
