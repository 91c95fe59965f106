#pragma once

#include <QString>

namespace ui {

// The captions of the message boxes' buttons. The defaults are plain English;
// a program puts its own in with setWidgetTexts() once at the start, before the
// first box is shown and before any other thread runs, and never again:
// widgetTexts() is then read without a lock.
struct WidgetTexts {
    QString yesButton = QStringLiteral("Yes");
    QString noButton = QStringLiteral("No");
    QString okButton = QStringLiteral("OK");
    QString cancelButton = QStringLiteral("Cancel");
};

const WidgetTexts &widgetTexts();
// Once, at the start (see above).
void setWidgetTexts(const WidgetTexts &texts);

} // namespace ui
