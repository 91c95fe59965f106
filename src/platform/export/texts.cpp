/*
 * Keeps one shared set of texts, built on first use, without locking.
 */
#include "texts.h"

namespace exporting {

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
    // Assigned in place, so references already taken from texts() see the change.
    current() = texts;
}

} // namespace exporting
