#pragma once

#include <QIcon>
#include <QList>
#include <QString>

namespace frame {

// The program's one picture list: menus, the tool bar, the commands and the
// manager tree all take their pictures from it by index.
class ImageList {
public:
    enum Index {
        Table,
        Folder,
        FolderOpen,
        Manager,
        Form,
        Cut,
        Copy,
        Paste,
        SelectAll,
        Filter,
        Filter2,
        Locate,
        Columns,
        Preview,
        Print,
        Analyze,
        Help,
        About,
        SaveAs,
        PageSetup,
        Exit,
        First,
        Prior,
        Next,
        Last,
        PriorPage,
        NextPage,
        Insert,
        Delete,
        Edit,
        Post,
        Cancel,
        Bookmark,
        GotoBookmark,
        Font,
        Color,
        Cascade,
        TileHorizontal,
        TileVertical,
        MinimizeAll,
        ArrangeAll,
        Program,
        Charts,
        Count
    };

    ImageList();

    int count() const { return int(m_icons.size()); }
    QIcon icon(int index) const;
    // The resource name of a picture (without size suffix), for tests.
    static QString resourceName(int index);

private:
    QList<QIcon> m_icons;
};

} // namespace frame
