#pragma once

#include <platform/widgets/editors/dbnavigator.h>

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

namespace db {
class DataSource;
}
namespace ui {
class Dialogs;
}

namespace widgets {

class DbGrid;

// The register grid a control is or lies in (an in-place editor, the frozen
// part, the viewport), or nullptr; a field-list grid is no register grid.
DbGrid *registerGridOf(const QWidget *control);

// The heading over a grid: bold, italic, blue, at the given pixel size,
// whatever font the window is given later.
QLabel *makeHeading(const QString &text, const QString &name, int pixelSize, QWidget *parent);

// A navigator's buttons, left to right, with their hints.
using NavButtons = std::vector<std::pair<DbNavigator::Button, QString>>;

// A navigator over a data source; with no buttons given it keeps its default ones.
DbNavigator *makeNavigator(ui::Dialogs &dialogs, db::DataSource *source, const QString &name, QWidget *parent,
                           const NavButtons &buttons = {});

// The bar between a master panel of fixed height and the detail part below
// it: dragging it sets the panel's height.
class PanelSplitter : public QWidget {
public:
    PanelSplitter(QWidget *panel, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QWidget *m_panel;
    int m_startY = 0;
    int m_startHeight = 0;
};

} // namespace widgets
