#include "texts.h"

namespace widgets {

namespace {

Texts &current()
{
    static Texts texts;
    return texts;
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

} // namespace widgets
