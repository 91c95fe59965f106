#include "qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <vector>

namespace ui {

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

constexpr char kStepsAside[] = "faultekStepsAsideForBoxes";

// Hides the marked windows for its lifetime and shows them again after,
// without taking the keyboard from whatever has it then.
class SteppedAside {
public:
    SteppedAside()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->property(kStepsAside).toBool()) {
                m_hidden.emplace_back(top);
                top->hide();
            }
        }
    }
    ~SteppedAside()
    {
        for (const QPointer<QWidget> &window : m_hidden) {
            if (window) {
                window->setAttribute(Qt::WA_ShowWithoutActivating);
                window->show();
            }
        }
    }
    SteppedAside(const SteppedAside &) = delete;
    SteppedAside &operator=(const SteppedAside &) = delete;

private:
    std::vector<QPointer<QWidget>> m_hidden;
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

void stepAsideForBoxes(QWidget &window)
{
    window.setProperty(kStepsAside, true);
}

Button QtDialogs::show(const Box &box)
{
    const SteppedAside aside;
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
    // in front and with the keyboard, also when no window of the program is
    // active yet (during the start)
    messageBox.show();
    messageBox.raise();
    messageBox.activateWindow();
    messageBox.exec();
    const QMessageBox::StandardButton pressed = messageBox.standardButton(messageBox.clickedButton());
    for (const ButtonInfo &info : buttonInfos) {
        if (info.standard == pressed)
            return info.button;
    }
    return Button::None;
}

std::optional<SaveFileAnswer> QtDialogs::saveFile(const SaveFileQuestion &question)
{
    const SteppedAside aside;
    QFileDialog dialog(QApplication::activeWindow(), question.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(question.filters);
    if (question.filterIndex >= 0 && question.filterIndex < question.filters.size())
        dialog.selectNameFilter(question.filters.at(question.filterIndex));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !question.confirmOverwrite);
    dialog.selectFile(question.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return SaveFileAnswer {dialog.selectedFiles().constFirst(),
                           int(question.filters.indexOf(dialog.selectedNameFilter()))};
}

} // namespace ui
