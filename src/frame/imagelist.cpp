/*
 * Loads the program's pictures from the embedded resources into icons that are handed out by
 * index. The constructor registers the resources, then adds a 16 and a 32 pixel file for each
 * picture under the path resourceName gives. An index outside the list yields an empty icon or
 * name.
 */
#include "imagelist.h"

#include <QFile>

// Q_INIT_RESOURCE must not be used inside a namespace, hence this global function.
static void initAppResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace frame {

namespace {

// The order must match ImageList::Index: Cut is 5, and names[5] gives ":/frame/images/cut".
const char *const names[ImageList::Count] = {
    "table",  "folder",    "folderopen",     "manager",      "form",        "cut",          "copy",
    "paste",  "selectall", "filter",         "filter2",      "locate",      "columns",      "preview",
    "print",  "analyze",   "help",           "about",        "saveas",      "pagesetup",    "exit",
    "first",  "prior",     "next",           "last",         "priorpage",   "nextpage",     "insert",
    "delete", "edit",      "post",           "cancel",       "bookmark",    "gotobookmark", "font",
    "color",  "cascade",   "tilehorizontal", "tilevertical", "minimizeall", "arrangeall",   "program",
    "charts",
};

} // namespace

ImageList::ImageList()
{
    // The pictures live in a static library: its resources must be registered.
    initAppResources();
    m_icons.reserve(Count);
    for (int i = 0; i < Count; ++i) {
        QIcon icon;
        const QString base = resourceName(i);
        icon.addFile(base + QStringLiteral(".png"), QSize(16, 16));
        icon.addFile(base + QStringLiteral("@2x.png"), QSize(32, 32));
        m_icons.append(icon);
    }
}

QIcon ImageList::icon(int index) const
{
    return index >= 0 && index < m_icons.size() ? m_icons[index] : QIcon();
}

QString ImageList::resourceName(int index)
{
    if (index < 0 || index >= Count)
        return QString();
    return QStringLiteral(":/frame/images/") + QLatin1String(names[index]);
}

} // namespace frame
