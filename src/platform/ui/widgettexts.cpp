/*
 * Keeps the shared button captions in one object; setting them changes what earlier references
 * read.
 */
#include "widgettexts.h"

namespace ui {

namespace {

WidgetTexts &current()
{
    static WidgetTexts texts;
    return texts;
}

} // namespace

const WidgetTexts &widgetTexts()
{
    return current();
}

void setWidgetTexts(const WidgetTexts &texts)
{
    current() = texts;
}

} // namespace ui
