#include "dialogs.h"

#include "texts.h"

#include <stdexcept>

namespace ui {

bool Dialogs::question(const QString &text, Button defaultButton)
{
    return question(QString(), text, defaultButton);
}

bool Dialogs::question(const QString &title, const QString &text, Button defaultButton)
{
    // Any result other than Yes counts as no, including Button::None from a box closed without a
    // known button.
    return run(BoxKind::Question, title, text, Button::Yes | Button::No, defaultButton) == Button::Yes;
}

void Dialogs::warning(const QString &text, const QString &title)
{
    run(BoxKind::Warning, title, text, Button::Ok, Button::Ok);
}

void Dialogs::notice(const QString &text, const QString &title)
{
    run(BoxKind::Notice, title, text, Button::Ok, Button::Ok);
}

void Dialogs::error(const QString &text, const QString &title)
{
    run(BoxKind::Error, title, text, Button::Ok, Button::Ok);
}

Button Dialogs::ask(const QString &text, Buttons buttons, Button defaultButton, BoxKind kind, const QString &title)
{
    return run(kind, title, text, buttons, defaultButton);
}

namespace {

// A box says by its caption what kind of message it is.
QString captionOf(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Question: return texts().questionCaption;
    case BoxKind::Warning: return texts().warningCaption;
    case BoxKind::Error: return texts().errorCaption;
    // Notice leaves the switch for the final return, which also gives a value outside the
    // enumeration a caption.
    case BoxKind::Notice: break;
    }
    return texts().noticeCaption;
}

} // namespace

QString deleteRecordQuestion()
{
    return texts().deleteRecordQuestion;
}

Button Dialogs::run(BoxKind kind, const QString &title, const QString &text, Buttons buttons, Button defaultButton)
{
    Box box;
    box.kind = kind;
    // Only an empty title is replaced; a title of the caller's own is kept for every kind.
    box.title = title.isEmpty() ? captionOf(kind) : title;
    box.text = text;
    box.buttons = buttons;
    box.defaultButton = defaultButton;
    return show(box);
}

void ScriptedDialogs::enqueueSaveFile(const QString &fileName, int filterIndex)
{
    m_saveAnswers.append(SaveFileAnswer {fileName, filterIndex});
}

void ScriptedDialogs::enqueueSaveCancel()
{
    // An empty optional is a queued cancel, which differs from an empty queue: the latter is a
    // failure.
    m_saveAnswers.append(std::nullopt);
}

std::optional<SaveFileAnswer> ScriptedDialogs::saveFile(const SaveFileQuestion &question)
{
    // Recorded before the queue is checked, so an unexpected dialog still shows up in
    // saveQuestions().
    m_saveQuestions.append(question);
    if (m_saveAnswers.isEmpty())
        fail(QStringLiteral("Unexpected save dialog: ") + question.title);
    return m_saveAnswers.takeFirst();
}

void ScriptedDialogs::enqueue(Button answer)
{
    m_answers.append(answer);
}

void ScriptedDialogs::enqueue(std::initializer_list<Button> answers)
{
    for (Button answer : answers)
        m_answers.append(answer);
}

QStringList ScriptedDialogs::texts() const
{
    QStringList result;
    for (const Box &box : m_shown)
        result.append(box.text);
    return result;
}

QList<Box> ScriptedDialogs::shown(BoxKind kind) const
{
    QList<Box> result;
    for (const Box &box : m_shown) {
        if (box.kind == kind)
            result.append(box);
    }
    return result;
}

void ScriptedDialogs::clear()
{
    // Both queues and all records go together, so an answer left over from one scenario cannot
    // serve the next.
    m_shown.clear();
    m_answers.clear();
    m_saveQuestions.clear();
    m_saveAnswers.clear();
    m_failures.clear();
}

void ScriptedDialogs::fail(const QString &message)
{
    // The message is stored before the throw because runGuarded() swallows the exception and turns
    // it into an error box; failures() still holds it afterwards.
    m_failures.append(message);
    throw std::logic_error(message.toStdString());
}

Button ScriptedDialogs::show(const Box &box)
{
    // Every box is recorded first, even one that then fails or needs no answer.
    m_shown.append(box);
    // A box with nothing to choose needs no scripted answer.
    if (box.buttons == Buttons(Button::Ok))
        return Button::Ok;
    if (m_answers.isEmpty())
        fail(QStringLiteral("Unexpected question: ") + box.text);
    // The answer leaves the queue even if the box does not offer it, so after a failure the next
    // question gets the following one.
    const Button answer = m_answers.takeFirst();
    if (!box.buttons.testFlag(answer))
        fail(QStringLiteral("Scripted answer not offered by the box: ") + box.text);
    return answer;
}

} // namespace ui
