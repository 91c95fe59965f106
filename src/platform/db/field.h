#pragma once

#include "fielddef.h"
#include "value.h"

#include <string>
#include <string_view>
#include <vector>

namespace db {

class DataSet;

enum class FieldKind : uint8_t { Data, Lookup, Calculated, InternalCalc };

// What a program declares about a field before the dataset opens.
struct FieldSpec {
    std::string name;
    FieldKind kind = FieldKind::Data;
    DataType type = DataType::String;
    int size = 0; // characters for text
    std::string label; // empty: the name is shown
    int displayWidth = 0; // in letters; 0: from the size
    bool visible = true;
    bool readOnly = false;
    bool fixedChar = false;
    // lookup
    DataSet *lookupDataSet = nullptr;
    std::string keyFields; // this dataset's fields, "A;B"
    std::string lookupKeyFields; // the lookup dataset's fields
    std::string lookupResultField;
    // a "not null" constraint with its own message
    bool notNull = false;
    std::string notNullMessage;
};

class Field {
public:
    Field(DataSet &owner, FieldSpec decl);

    DataSet &dataSet() const { return m_owner; }
    const std::string &fieldName() const { return m_spec.name; }
    FieldKind kind() const { return m_spec.kind; }
    DataType dataType() const { return m_spec.type; }
    int size() const { return m_spec.size; }
    const FieldSpec &declaration() const { return m_spec; }
    bool isStored() const { return m_column >= 0; } // data or internal calculated
    bool isCalculated() const { return m_spec.kind == FieldKind::Calculated || m_spec.kind == FieldKind::InternalCalc; }
    bool isLookup() const { return m_spec.kind == FieldKind::Lookup; }

    std::string displayLabel() const { return m_spec.label.empty() ? m_spec.name : m_spec.label; }
    void setDisplayLabel(std::string label) { m_spec.label = std::move(label); }
    int displayWidth() const;
    void setDisplayWidth(int w) { m_spec.displayWidth = w; }
    bool visible() const { return m_spec.visible; }
    void setVisible(bool v) { m_spec.visible = v; }
    bool readOnly() const { return m_spec.readOnly; }
    void setReadOnly(bool v) { m_spec.readOnly = v; }
    bool notNull() const { return m_spec.notNull; }
    const std::string &notNullMessage() const { return m_spec.notNullMessage; }
    bool isTextField() const { return isTextType(m_spec.type) || m_memo; }

    // The value in the dataset's active record, read in place: valid until the
    // table is loaded again; a Value made of it owns its bytes.
    InPlaceValue value() const;
    bool isNull() const { return value().isNull(); }
    std::string asString() const { return value().toText(); }
    int64_t asInteger() const { return value().toInt(); }
    double asFloat() const { return value().toDouble(); }
    std::string displayText() const;

    // Assigns in the active record: the dataset must be editing or inserting
    // (or computing calculated fields). Text is checked against the field's
    // length and the stored code page.
    void setValue(Value v);
    void setAsString(std::string_view text);
    void setAsInteger(int64_t v) { setValue(Value::fromInt(v)); }
    void clear() { setValue(Value()); }

    // Converts text to this field's type; throws DataSetError when it cannot.
    Value convertText(std::string_view text) const;
    Value coerce(Value v) const;

    int column() const { return m_column; } // table column, -1 when not stored
    int calcSlot() const { return m_calcSlot; } // slot in the calculated buffer, -1 when none
    int index() const { return m_index; }

private:
    friend class DataSet;
    DataSet &m_owner;
    FieldSpec m_spec;
    int m_column = -1;
    int m_calcSlot = -1;
    int m_index = -1;
    bool m_memo = false;
    bool m_dynamic = false;
    std::vector<Field *> m_lookupKeys; // resolved at open
};

} // namespace db
