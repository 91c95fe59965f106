/*
 * Checks that a grid's font, colours and title font, saved through one form storage, come back in
 * another grid registered under the same section and name; storeGridLooks() has to be called
 * before save() or restore().
 */
#include "people.h"

#include <platform/settings/formstorage.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/grids/gridstorage.h>

#include <gtest/gtest.h>

#include <QHeaderView>

using namespace widgets;
using widgets_test::boxes;

TEST(GridStorage, LooksSurviveSaveAndRestore)
{
    const QString section = QStringLiteral("TGridStorageTest");
    QFont font("Sans Serif", 14);
    QFont titleFont("Sans Serif", 9, QFont::Bold);
    {
        // This window and its grid are destroyed before the second pair is made, so the looks
        // checked below are not handed over in memory.
        QWidget window;
        auto *grid = new DbGrid(boxes(), &window);
        settings::FormStorage storage(&window, settings::Store::IniFile, section);
        storage.setStoresPlacement(false);
        storeGridLooks(storage, *grid, "GridReactor");
        grid->setFont(font);
        grid->setColor(QColor("#102030"));
        grid->setTitleColor(QColor("#405060"));
        grid->setTitleFont(titleFont);
        storage.save();
    }
    QWidget window;
    auto *grid = new DbGrid(boxes(), &window);
    settings::FormStorage storage(&window, settings::Store::IniFile, section);
    storage.setStoresPlacement(false);
    storeGridLooks(storage, *grid, "GridReactor");
    storage.restore();
    EXPECT_EQ(grid->font().pointSize(), 14);
    EXPECT_EQ(grid->color(), QColor("#102030"));
    EXPECT_EQ(grid->titleColor(), QColor("#405060"));
    EXPECT_TRUE(grid->titleFont().bold());
}
