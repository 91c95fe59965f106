/*
 * Checks that a window's placement and chosen properties survive from one window to the next, in
 * both the registry and the ini store. Most placement tests open a form on a section, change it,
 * let it close or be destroyed, then open a second form on the same section or read the store
 * directly. Restoring happens at the first show, not in the constructor, so changes meant to be
 * saved are made after show(). The MDI tests repeat this with the sub-window as the thing being
 * placed.
 */
#include "qt_env.h"

#include <platform/settings/formstorage.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using settings::FormStorage;
using settings::Store;

// Each test uses its own section so that nothing stored by another is seen.
QString uniqueSection()
{
    // The running test supplies the name, so this must be called from inside a test; elsewhere
    // there is no current test info. Repeated calls in one test return the same section.
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("T%1%2").arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
}

// A window with a panel whose height, font and colour are listed properties.
class TestForm : public QWidget {
public:
    // Nothing is read from the store here; the calls only register which properties go under which
    // names. The panel's starting height of 40 is what remains when the store has no value.
    TestForm(Store store, const QString &section)
    {
        m_panel = new QWidget(this);
        m_panel->setGeometry(0, 0, 100, 40);
        m_storage = new FormStorage(this, store, section);
        m_storage->storeHeight(m_panel, QStringLiteral("Panel1.Height"));
        m_storage->storeFont(m_panel, QStringLiteral("DBGridEh1.Font"));
        m_storage->storeColor(m_panel, QStringLiteral("DBGridEh1.Color"));
    }

    QWidget *panel() const { return m_panel; }
    FormStorage *storage() const { return m_storage; }

private:
    QWidget *m_panel;
    FormStorage *m_storage;
};

TEST(FormStorageStores, IniStoreIsExeNameDotIniInTheConfigFolder)
{
    EXPECT_EQ(FormStorage::executableName(), QStringLiteral("test_settings"));
    // QFileInfo may cache what it learns about a file, so exists() is asked for the first time
    // only after the write below.
    const QFileInfo ini(FormStorage::iniFilePath());
    EXPECT_EQ(ini.fileName(), QStringLiteral("test_settings.INI"));
    EXPECT_EQ(QDir(ini.absolutePath()), QDir(testConfigDir()));

    FormStorage::writeValue(Store::IniFile, QStringLiteral("TSplashForm"), QStringLiteral("Probe"),
                            QStringLiteral("1"));
    EXPECT_TRUE(ini.exists());

    // The name is shared by the whole process, so it is put back before the test ends; other tests
    // derive their store paths from it.
    FormStorage::setExecutableName(QStringLiteral("other"));
    EXPECT_EQ(QFileInfo(FormStorage::iniFilePath()).fileName(), QStringLiteral("other.INI"));
    FormStorage::setExecutableName(QString());
    EXPECT_EQ(FormStorage::executableName(), QStringLiteral("test_settings"));
}

TEST(FormStorageStores, RegistryStoreIsNamedAfterTheExecutable)
{
    const std::unique_ptr<QSettings> registry = FormStorage::openStore(Store::Registry);
    EXPECT_EQ(registry->applicationName(), QStringLiteral("test_settings"));
    // The registry store must also lie in the test folder, which keeps test runs out of the user's
    // own settings.
    EXPECT_TRUE(registry->fileName().startsWith(testConfigDir())) << registry->fileName().toStdString();
    EXPECT_NE(registry->fileName(), FormStorage::openStore(Store::IniFile)->fileName());
}

TEST(FormStorageStores, NamedValuesRoundTripWithDefaultsForMissingOnes)
{
    for (Store store : {Store::Registry, Store::IniFile}) {
        SCOPED_TRACE(store == Store::Registry ? "registry" : "ini file");
        // Both passes get the same section name. The second therefore expects its default although
        // the first has already written the value, which also proves the two stores separate.
        const QString section = uniqueSection();
        EXPECT_EQ(
            FormStorage::readValue(store, section, QStringLiteral("HDD_Save_Base"), QStringLiteral("No Register")),
            QStringLiteral("No Register"));

        QWidget window;
        FormStorage storage(&window, store, section);
        EXPECT_EQ(storage.readString(QStringLiteral("HDD_Save_Base"), QStringLiteral("No Register")),
                  QStringLiteral("No Register"));
        // Written through the window's object and read back through the static call, so both must
        // agree on where a value lives. The Cyrillic text checks that encoding survives too.
        storage.writeString(QStringLiteral("HDD_Save_Base"), QStringLiteral("Путь к базе"));
        EXPECT_EQ(
            FormStorage::readValue(store, section, QStringLiteral("HDD_Save_Base"), QStringLiteral("No Register")),
            QStringLiteral("Путь к базе"));
        // Sections are apart.
        EXPECT_EQ(FormStorage::readValue(store, section + QStringLiteral("X"), QStringLiteral("HDD_Save_Base")),
                  QString());
    }
}

TEST(FormStoragePlacement, WindowAndPropertiesComeBackInTheNextWindow)
{
    const QString section = uniqueSection();
    QFont font(QStringLiteral("Sans Serif"), 13);
    font.setBold(true);
    {
        TestForm form(Store::Registry, section);
        form.show();
        // Set after show(), because the first show is when stored values are applied.
        form.setGeometry(120, 130, 410, 310);
        form.panel()->resize(100, 77);
        form.panel()->setFont(font);
        // palette() returns a value that cannot be changed in place, so a copy is altered and
        // handed back.
        QPalette palette = form.panel()->palette();
        palette.setColor(QPalette::Text, QColor(0x12, 0x34, 0x56));
        form.panel()->setPalette(palette);
        form.close();
    }
    // The colour kept is the palette's Text role, written as hex: 0x12, 0x34, 0x56 becomes
    // #123456.
    EXPECT_EQ(FormStorage::readValue(Store::Registry, section, QStringLiteral("DBGridEh1.Color")),
              QStringLiteral("#123456"));
    EXPECT_EQ(FormStorage::readValue(Store::Registry, section, QStringLiteral("DBGridEh1.Font")), font.toString());

    TestForm form(Store::Registry, section);
    EXPECT_FALSE(form.storage()->isRestored());
    form.show();
    EXPECT_TRUE(form.storage()->isRestored());
    EXPECT_EQ(form.geometry(), QRect(120, 130, 410, 310));
    EXPECT_EQ(form.panel()->height(), 77);
    EXPECT_EQ(form.panel()->font(), font);
    EXPECT_EQ(form.panel()->palette().color(QPalette::Text), QColor(0x12, 0x34, 0x56));
}

TEST(FormStoragePlacement, RestoresOnlyAtTheFirstShow)
{
    const QString section = uniqueSection();
    FormStorage::writeValue(Store::IniFile, section, QStringLiteral("Panel1.Height"), QStringLiteral("55"));
    TestForm form(Store::IniFile, section);
    form.show();
    EXPECT_EQ(form.panel()->height(), 55);
    // The second show must leave the height at 20; restoring again would bring back 55 and undo
    // what was changed while the window was open.
    form.hide();
    form.panel()->resize(100, 20);
    form.show();
    EXPECT_EQ(form.panel()->height(), 20);
}

TEST(FormStoragePlacement, MissingSettingsLeaveTheWindowAlone)
{
    TestForm form(Store::IniFile, uniqueSection());
    form.setGeometry(10, 20, 300, 200);
    form.show();
    EXPECT_EQ(form.geometry(), QRect(10, 20, 300, 200));
    EXPECT_EQ(form.panel()->height(), 40);
}

TEST(FormStoragePlacement, MaximizedStateAndNormalGeometryAreKept)
{
    const QString section = uniqueSection();
    {
        TestForm form(Store::IniFile, section);
        form.show();
        // This rectangle is the normal geometry and must be set before maximizing. The store has
        // to keep it rather than the maximized size, or showNormal() in the next window could not
        // return to it.
        form.setGeometry(50, 60, 320, 240);
        form.showMaximized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form.isMaximized());
        form.close();
    }
    TestForm form(Store::IniFile, section);
    form.show();
    EXPECT_TRUE(form.isMaximized());
    form.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.geometry(), QRect(50, 60, 320, 240));
}

TEST(FormStoragePlacement, DestroyedWithoutClosingStillSavesOnlyIfShown)
{
    const QString section = uniqueSection();
    {
        TestForm neverShown(Store::IniFile, section);
        neverShown.panel()->resize(100, 11);
    }
    // The default "none" tells a missing key from a stored one: a form that was never shown must
    // not write its height of 11.
    EXPECT_EQ(FormStorage::readValue(Store::IniFile, section, QStringLiteral("Panel1.Height"), QStringLiteral("none")),
              QStringLiteral("none"));
    for (bool hideFirst : {true, false}) {
        SCOPED_TRACE(hideFirst ? "hidden, then destroyed" : "destroyed while shown");
        // Both passes use one section, so the heights differ. A second pass that saved nothing
        // would find 66 instead of 67, and a width of 316 instead of 317.
        const int height = hideFirst ? 66 : 67;
        {
            TestForm form(Store::IniFile, section);
            form.show();
            form.setGeometry(30, 40, 250 + height, 150);
            form.panel()->resize(100, height);
            if (hideFirst)
                form.hide();
        }
        EXPECT_EQ(FormStorage::readValue(Store::IniFile, section, QStringLiteral("Panel1.Height")),
                  QString::number(height));
        EXPECT_EQ(FormStorage::readValue(Store::IniFile, section, QStringLiteral("Width")),
                  QString::number(250 + height));
    }
}

// A child window is placed as its MDI sub-window, which is deleted on close
// together with the window.
class MdiPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame.resize(900, 700);
        // The frame takes ownership of the area as its central widget, so the fixture does not
        // delete it.
        m_area = new QMdiArea;
        m_frame.setCentralWidget(m_area);
        m_frame.show();
        QCoreApplication::processEvents();
    }

    // The form is put into its sub-window before it is shown, so the sub-window already exists
    // when the first show restores the placement. The returned pointer must not be used after the
    // sub-window is closed and events have run.
    QMdiSubWindow *open(const QString &section)
    {
        auto *form = new TestForm(Store::Registry, section);
        QMdiSubWindow *sub = m_area->addSubWindow(form);
        form->show();
        QCoreApplication::processEvents();
        return sub;
    }

    QMainWindow m_frame;
    QMdiArea *m_area = nullptr;
};

TEST_F(MdiPlacement, SubWindowGeometryComesBack)
{
    const QString section = uniqueSection();
    QMdiSubWindow *sub = open(section);
    sub->setGeometry(40, 50, 300, 200);
    sub->close();
    QCoreApplication::processEvents();
    // The old sub-window has to be gone first, so that the geometry checked next can only come
    // from the store.
    ASSERT_TRUE(m_area->subWindowList().isEmpty());

    sub = open(section);
    EXPECT_EQ(sub->geometry(), QRect(40, 50, 300, 200));
}

TEST_F(MdiPlacement, MaximizedSubWindowKeepsItsNormalGeometry)
{
    const QString section = uniqueSection();
    QMdiSubWindow *sub = open(section);
    sub->setGeometry(60, 70, 280, 190);
    sub->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(sub->isMaximized());
    sub->close();
    QCoreApplication::processEvents();

    // The stored width is the normal 280, not the width of the maximized sub-window.
    EXPECT_EQ(FormStorage::readValue(Store::Registry, section, QStringLiteral("Width")), QStringLiteral("280"));
    sub = open(section);
    EXPECT_TRUE(sub->isMaximized());
    sub->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(sub->geometry(), QRect(60, 70, 280, 190));
}

// A stored size smaller than the window's layout needs (kept by an earlier
// version, or with another font) grows to what its controls need; the
// stored position stays.
TEST_F(MdiPlacement, StoredSizeTooSmallForTheLayoutGrowsToIt)
{
    const QString section = uniqueSection();
    FormStorage::writeValue(Store::Registry, section, QStringLiteral("Left"), QStringLiteral("20"));
    FormStorage::writeValue(Store::Registry, section, QStringLiteral("Top"), QStringLiteral("30"));
    FormStorage::writeValue(Store::Registry, section, QStringLiteral("Width"), QStringLiteral("60"));
    FormStorage::writeValue(Store::Registry, section, QStringLiteral("Height"), QStringLiteral("40"));
    FormStorage::writeValue(Store::Registry, section, QStringLiteral("State"), QStringLiteral("0"));
    // The stored 60 by 40 is already in place, and the layout is added before the first show, so
    // restoring meets a window whose panel alone needs 200 by 120.
    auto *form = new TestForm(Store::Registry, section);
    auto *layout = new QVBoxLayout(form);
    auto *button = new QPushButton(QStringLiteral("Довольно длинная надпись на кнопке"), form);
    layout->addWidget(button);
    layout->addWidget(form->panel());
    form->panel()->setMinimumSize(200, 120);
    QMdiSubWindow *sub = m_area->addSubWindow(form);
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(sub->pos(), QPoint(20, 30));
    EXPECT_GE(sub->width(), sub->minimumSizeHint().width());
    EXPECT_GE(sub->height(), sub->minimumSizeHint().height());
    // The button's width depends on the font in use, so it is compared with its own size hint
    // instead of a fixed number.
    EXPECT_GE(form->width(), button->sizeHint().width());
    EXPECT_GE(form->panel()->height(), 120);
}

} // namespace
