#include "qtdialogs.h"

#include <platform/ui/widgettexts.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

#include <vector>

namespace ui {

namespace {

struct ButtonInfo {
    Button button;
    QMessageBox::StandardButton standard;
    QString WidgetTexts::*caption;
};

// The program's captions, whatever translations Qt has installed.
const ButtonInfo buttonInfos[] = {
    {Button::Yes, QMessageBox::Yes, &WidgetTexts::yesButton},
    {Button::No, QMessageBox::No, &WidgetTexts::noButton},
    {Button::Ok, QMessageBox::Ok, &WidgetTexts::okButton},
    {Button::Cancel, QMessageBox::Cancel, &WidgetTexts::cancelButton},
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

// Names the files of a folder by their extension only. The default reads
// each file's first bytes to tell its type, which never returns in a folder
// such as /proc, where reading some files waits for data that never comes:
// the dialog, and the program with it, would hang there.
class ExtensionIconProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo &info) const override
    {
        if (info.isDir() || info.isRoot())
            return QFileIconProvider::type(info);
        return m_types.mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }

private:
    QMimeDatabase m_types;
};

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
        pushButton->setText(widgetTexts().*info.caption);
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
    ExtensionIconProvider icons; // outlives the dialog that uses it
    QFileDialog dialog(QApplication::activeWindow(), question.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(question.filters);
    if (question.filterIndex >= 0 && question.filterIndex < question.filters.size())
        dialog.selectNameFilter(question.filters.at(question.filterIndex));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !question.confirmOverwrite);
    dialog.setIconProvider(&icons);
    // without a folder of its own the dialog would start in the working
    // folder, which is the program's and no place for the user's files
    if (QFileInfo(question.fileName).isRelative())
        dialog.setDirectory(saveFolder());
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
    const QString chosen = dialog.selectedFiles().constFirst();
    m_saveFolder = QFileInfo(chosen).absolutePath();
    return SaveFileAnswer {chosen, int(question.filters.indexOf(dialog.selectedNameFilter()))};
}

QString QtDialogs::saveFolder() const
{
    if (!m_saveFolder.isEmpty() && QFileInfo(m_saveFolder).isDir())
        return m_saveFolder;
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

} // namespace ui
