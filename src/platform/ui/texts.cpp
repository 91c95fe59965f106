/*
 * Keeps the shared message texts in one object, built on first use.
 */
#include "texts.h"

namespace ui {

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

} // namespace ui
