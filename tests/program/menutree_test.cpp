#include "program.h"

#include <app/mainform.h>

#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTextStream>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

// The menus, the tool bar, the shared context menu and the commands of the
// whole program's main window as text, at start and with the failure list
// open, compared with the tree kept beside this test: a change of any
// caption, hint, shortcut, picture, object name or position shows up as a
// line of difference. After a deliberate change, write the file anew with
// FAULTEK_WRITE_MENU_TREE=1.
namespace {

QString pictureOf(const QIcon &icon)
{
    if (icon.isNull())
        return QStringLiteral("-");
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QByteArray bits(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    return QString::fromLatin1(QCryptographicHash::hash(bits, QCryptographicHash::Md5).toHex().left(12));
}

void dumpActions(QTextStream &out, const QList<QAction *> &actions, int depth)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    for (QAction *a : actions) {
        if (a->isSeparator()) {
            out << indent << "----\n";
            continue;
        }
        out << indent << (a->menu() ? "menu " : "item ") << a->text() << " | name=" << a->objectName()
            << " | hint=" << a->statusTip() << " | tip=" << a->toolTip()
            << " | keys=" << a->shortcut().toString(QKeySequence::PortableText) << " | picture=" << pictureOf(a->icon())
            << " | enabled=" << (a->isEnabled() ? 1 : 0) << '\n';
        if (QMenu *sub = a->menu())
            dumpActions(out, sub->actions(), depth + 1);
    }
}

QString menuTree(TMainForm &main)
{
    main.updateActions();
    QString text;
    QTextStream out(&text);
    out << "[menu bar]\n";
    dumpActions(out, main.menuBar()->actions(), 1);
    out << "[tool bar " << main.toolBar()->objectName() << "]\n";
    dumpActions(out, main.toolBar()->actions(), 1);
    out << "[context menu " << main.sharedPopupMenu()->objectName() << "]\n";
    dumpActions(out, main.sharedPopupMenu()->actions(), 1);
    out << "[commands]\n";
    dumpActions(out, main.commandActions(), 1);
    out.flush();
    return text;
}

} // namespace

TEST(MainMenuTree, StaysAsKept)
{
    WholeProgram program(20);
    ASSERT_TRUE(program.start());
    program.main().show();
    processEvents();
    QString now = QStringLiteral("==== at start\n") + menuTree(program.main());
    program.open("OpenFaultek");
    now += QStringLiteral("==== with the failure list open\n") + menuTree(program.main());
    program.stop();

    const QString path = QStringLiteral(FAULTEK_SOURCE_DIR "/tests/program/menutree.txt");
    if (qEnvironmentVariableIsSet("FAULTEK_WRITE_MENU_TREE")) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(now.toUtf8());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString kept = QString::fromUtf8(file.readAll());
    const QStringList keptLines = kept.split(QLatin1Char('\n'));
    const QStringList nowLines = now.split(QLatin1Char('\n'));
    // the first differing line says more than two whole trees
    for (qsizetype i = 0; i < std::min(keptLines.size(), nowLines.size()); ++i)
        ASSERT_EQ(nowLines[i].toStdString(), keptLines[i].toStdString()) << "line " << i + 1;
    EXPECT_EQ(nowLines.size(), keptLines.size());
}
