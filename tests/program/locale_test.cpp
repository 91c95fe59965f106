// The program speaks Russian in Qt's own dialogs and buttons as well.
#include "program.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QPushButton>

#include <gtest/gtest.h>

// Needs Qt's own translation file, so the test is skipped on a machine without it.
TEST(QtTranslation, StandardButtonsReadRussianOnceTheProgramHasStarted)
{
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm")))
        GTEST_SKIP() << "Qt's Russian translations are not installed (Debian: qt6-translations-l10n)";
    WholeProgram program(10);
    ASSERT_TRUE(program.start());
    // Built only after start(), because a standard button takes its text from the translators
    // installed when it is made.
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("Сохранить"));
    program.stop();
}
