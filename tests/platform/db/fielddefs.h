#pragma once

#include <platform/db/fielddef.h>

// A column definition in one call, for the tables the tests build.
inline db::FieldDef field(const char *name, db::DataType type, int size = 0, const char *subtype = "")
{
    db::FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.subtype = subtype;
    return f;
}
