#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace ui {

enum class Button : unsigned {
    None = 0,
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8,
};
Q_DECLARE_FLAGS(Buttons, Button)

// The look of a box: questions come in an information box, warnings about a
// forbidden action in a warning box, notices plain, errors in the critical box.
enum class BoxKind { Question, Warning, Notice, Error };

struct Box {
    BoxKind kind = BoxKind::Notice;
    QString title;
    QString text;
    Buttons buttons = Button::Ok;
    Button defaultButton = Button::Ok;
};

// The question of a save dialog: where to write a file and in which of the
// offered formats. Filters are in the "Text files (*.txt)" form.
struct SaveFileQuestion {
    QString title;
    QString fileName; // the name the dialog starts with
    QStringList filters;
    int filterIndex = 0; // the filter the dialog starts on
    bool confirmOverwrite = true;
};

struct SaveFileAnswer {
    QString fileName; // as the user gave it, without any extension added
    int filterIndex = 0; // the filter chosen
};

// Every message the program shows goes through this interface, so that the
// rules asking questions can be driven by tests.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Yes/No; true for Yes. An empty title means the caption of the box's
    // kind (texts.h: confirmation, warning, information, error).
    bool question(const QString &text, Button defaultButton = Button::Yes);
    bool question(const QString &title, const QString &text, Button defaultButton = Button::Yes);
    void warning(const QString &text, const QString &title = QString());
    void notice(const QString &text, const QString &title = QString());
    void error(const QString &text, const QString &title = QString());
    // Any set of buttons; returns the one pressed.
    Button ask(const QString &text, Buttons buttons, Button defaultButton, BoxKind kind = BoxKind::Question,
               const QString &title = QString());
    // The save dialog; nothing when the user cancels.
    virtual std::optional<SaveFileAnswer> saveFile(const SaveFileQuestion &question) = 0;

protected:
    // Shows the box (title already resolved) and returns the button pressed.
    virtual Button show(const Box &box) = 0;

private:
    Button run(BoxKind kind, const QString &title, const QString &text, Buttons buttons, Button defaultButton);
};

// The question before a record is deleted, asked with OK and Cancel.
QString deleteRecordQuestion();

// Test double: records every box and answers questions from a queue. A question
// with nothing queued, or an answer the box does not offer, is recorded as a
// failure and thrown as std::logic_error.
class ScriptedDialogs : public Dialogs {
public:
    void enqueue(Button answer);
    void enqueue(std::initializer_list<Button> answers);
    void answerYes() { enqueue(Button::Yes); }
    void answerNo() { enqueue(Button::No); }
    qsizetype pendingAnswers() const { return m_answers.size(); }

    // The save dialog answers from its own queue; nothing queued is a failure.
    void enqueueSaveFile(const QString &fileName, int filterIndex);
    void enqueueSaveCancel();
    const QList<SaveFileQuestion> &saveQuestions() const { return m_saveQuestions; }
    std::optional<SaveFileAnswer> saveFile(const SaveFileQuestion &question) override;

    const QList<Box> &shown() const { return m_shown; }
    QStringList texts() const;
    QList<Box> shown(BoxKind kind) const;
    const QStringList &failures() const { return m_failures; }
    // Forgets the boxes shown, the failures and any answers still queued.
    void clear();

protected:
    Button show(const Box &box) override;

private:
    [[noreturn]] void fail(const QString &message);

    QList<Box> m_shown;
    QList<Button> m_answers;
    QList<SaveFileQuestion> m_saveQuestions;
    QList<std::optional<SaveFileAnswer>> m_saveAnswers;
    QStringList m_failures;
};

} // namespace ui

Q_DECLARE_OPERATORS_FOR_FLAGS(ui::Buttons)
