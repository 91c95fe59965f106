#include "dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <stdexcept>

namespace ui {

bool Dialogs::question(const QString &text, Button defaultButton)
{
    return question(QString(), text, defaultButton);
}

bool Dialogs::question(const QString &title, const QString &text, Button defaultButton)
{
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

Button Dialogs::ask(const QString &text, Buttons buttons, Button defaultButton, BoxKind kind,
                    const QString &title)
{
    return run(kind, title, text, buttons, defaultButton);
}

namespace {

// A box says by its caption what kind of message it is.
QString captionOf(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Question: return QStringLiteral("Подтверждение");
    case BoxKind::Warning: return QStringLiteral("Предупреждение");
    case BoxKind::Error: return QStringLiteral("Ошибка");
    case BoxKind::Notice: break;
    }
    return QStringLiteral("Информация");
}

} // namespace

QString deleteRecordQuestion() { return QStringLiteral("Удалить запись?"); }

Button Dialogs::run(BoxKind kind, const QString &title, const QString &text, Buttons buttons,
                    Button defaultButton)
{
    Box box;
    box.kind = kind;
    box.title = title.isEmpty() ? captionOf(kind) : title;
    box.text = text;
    box.buttons = buttons;
    box.defaultButton = defaultButton;
    return show(box);
}

namespace {

struct ButtonInfo {
    Button button;
    QMessageBox::StandardButton standard;
    const char *caption;
};

// The whole interface is Russian, whatever translations Qt has installed.
const ButtonInfo buttonInfos[] = {
    {Button::Yes, QMessageBox::Yes, "Да"},
    {Button::No, QMessageBox::No, "Нет"},
    {Button::Ok, QMessageBox::Ok, "OK"},
    {Button::Cancel, QMessageBox::Cancel, "Отмена"},
};

QMessageBox::Icon iconOf(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Question: return QMessageBox::Question;
    case BoxKind::Warning: return QMessageBox::Warning;
    case BoxKind::Error: return QMessageBox::Critical;
    case BoxKind::Notice: break;
    }
    return QMessageBox::Information;
}

} // namespace

Button QtDialogs::show(const Box &box)
{
    // texts may break lines with a bare carriage return, as older programs did
    QString text = box.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox messageBox(iconOf(box.kind), box.title, text, QMessageBox::NoButton, QApplication::activeWindow());
    for (const ButtonInfo &info : buttonInfos) {
        if (!box.buttons.testFlag(info.button))
            continue;
        QPushButton *pushButton = messageBox.addButton(info.standard);
        pushButton->setText(QString::fromUtf8(info.caption));
        if (info.button == box.defaultButton)
            messageBox.setDefaultButton(pushButton);
    }
    // Escape closes the box as the most harmless of its buttons.
    if (box.buttons.testFlag(Button::Cancel))
        messageBox.setEscapeButton(QMessageBox::Cancel);
    else if (box.buttons.testFlag(Button::No))
        messageBox.setEscapeButton(QMessageBox::No);
    messageBox.exec();
    const QMessageBox::StandardButton pressed = messageBox.standardButton(messageBox.clickedButton());
    for (const ButtonInfo &info : buttonInfos) {
        if (info.standard == pressed)
            return info.button;
    }
    return Button::None;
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
    m_shown.clear();
    m_answers.clear();
    m_failures.clear();
}

void ScriptedDialogs::fail(const QString &message)
{
    m_failures.append(message);
    throw std::logic_error(message.toStdString());
}

Button ScriptedDialogs::show(const Box &box)
{
    m_shown.append(box);
    // A box with nothing to choose needs no scripted answer.
    if (box.buttons == Buttons(Button::Ok))
        return Button::Ok;
    if (m_answers.isEmpty())
        fail(QStringLiteral("Unexpected question: ") + box.text);
    const Button answer = m_answers.takeFirst();
    if (!box.buttons.testFlag(answer))
        fail(QStringLiteral("Scripted answer not offered by the box: ") + box.text);
    return answer;
}

} // namespace ui
