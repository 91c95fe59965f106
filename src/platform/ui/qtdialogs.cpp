#include "qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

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

std::optional<SaveFileAnswer> QtDialogs::saveFile(const SaveFileQuestion &question)
{
    QFileDialog dialog(QApplication::activeWindow(), question.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(question.filters);
    if (question.filterIndex >= 0 && question.filterIndex < question.filters.size())
        dialog.selectNameFilter(question.filters.at(question.filterIndex));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !question.confirmOverwrite);
    dialog.selectFile(question.fileName);
    // At Qt's own size the list cuts its dates, sizes and types to "...":
    // the name takes what is left after the other columns' contents.
    if (const QScreen *screen = dialog.screen())
        dialog.resize(dialog.sizeHint().expandedTo(QSize(860, 480)).boundedTo(screen->availableGeometry().size()));
    for (QHeaderView *header : dialog.findChildren<QHeaderView *>()) {
        if (header->orientation() != Qt::Horizontal || header->count() < 2)
            continue;
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int section = 1; section < header->count(); ++section)
            header->setSectionResizeMode(section, QHeaderView::ResizeToContents);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return SaveFileAnswer {dialog.selectedFiles().constFirst(),
                           int(question.filters.indexOf(dialog.selectedNameFilter()))};
}

} // namespace ui
