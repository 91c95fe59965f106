#pragma once

#include <QString>

namespace ui {

// The texts of the message boxes and of error reporting. The defaults are
// plain English; a program fills in its own language once at start
// (setTexts), before any thread reads them.
struct Texts {
    // a box's caption says what kind of message it is
    QString questionCaption = QStringLiteral("Confirmation");
    QString warningCaption = QStringLiteral("Warning");
    QString errorCaption = QStringLiteral("Error");
    QString noticeCaption = QStringLiteral("Information");
    QString deleteRecordQuestion = QStringLiteral("Delete the record?");
    // an exception that carries no message
    QString unknownError = QStringLiteral("Unknown error");

    // ---- the widgets part ----
};

const Texts &texts();
// Set once at start, before any thread reads texts().
void setTexts(const Texts &texts);

} // namespace ui
