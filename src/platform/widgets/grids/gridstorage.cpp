#include "gridstorage.h"

#include <platform/widgets/grids/dbgridbase.h>

#include <platform/settings/formstorage.h>

#include <QColor>
#include <QFont>
#include <QPointer>

namespace widgets {

void storeGridLooks(settings::FormStorage &storage, DbGridBase &grid, const QString &name)
{
    QPointer<DbGridBase> g(&grid);
    auto font = [](const QVariant &v, QFont &f) { return v.canConvert<QString>() && f.fromString(v.toString()); };
    auto color = [](const QVariant &v, QColor &c) {
        c = QColor::fromString(v.toString());
        return c.isValid();
    };
    storage.addStoredProperty(
        name + QStringLiteral(".Font"), [g] { return g ? QVariant(g->font().toString()) : QVariant(); },
        [g, font](const QVariant &v) {
            QFont f;
            if (g && font(v, f))
                g->setFont(f);
        });
    storage.addStoredProperty(
        name + QStringLiteral(".Color"), [g] { return g ? QVariant(g->color().name()) : QVariant(); },
        [g, color](const QVariant &v) {
            QColor c;
            if (g && color(v, c))
                g->setColor(c);
        });
    storage.addStoredProperty(
        name + QStringLiteral(".TitleColor"), [g] { return g ? QVariant(g->titleColor().name()) : QVariant(); },
        [g, color](const QVariant &v) {
            QColor c;
            if (g && color(v, c))
                g->setTitleColor(c);
        });
    storage.addStoredProperty(
        name + QStringLiteral(".TitleFont"), [g] { return g ? QVariant(g->titleFont().toString()) : QVariant(); },
        [g, font](const QVariant &v) {
            QFont f;
            if (g && font(v, f))
                g->setTitleFont(f);
        });
}

} // namespace widgets
