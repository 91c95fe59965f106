/*
 * Declares the widgets a grouping grid is put together from, and the model that gives its title
 * header its sections. Each keeps a reference to the grid and holds no columns, groups or lines of
 * its own, so the local state is little more than the current mouse press and the section count.
 * The grid therefore has to outlive them. No class here has Q_OBJECT, so giving one a signal or
 * slot of its own also means adding the macro and running moc on this header.
 */
#pragma once

// The parts of GroupingGrid: group panel, titles, rows, footer and the column
// chooser. Private to the grid.

#include <platform/widgets/grouping/groupinggrid.h>

#include <QAbstractScrollArea>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QWidget>

class QListWidget;

namespace widgets {

// QHeaderView takes its sections from the columns of a model, so this one has columns and titles
// but no rows and no cell data.
class GroupingHeaderModel : public QAbstractTableModel {
public:
    explicit GroupingHeaderModel(GroupingGrid &grid)
        : QAbstractTableModel(&grid)
        , m_grid(grid)
    {
    }
    int rowCount(const QModelIndex &) const override { return 0; }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex &, int) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The count changes between the begin and end calls, so attached views are told to start over
    // and never meet a new number unannounced.
    void reset(int count)
    {
        beginResetModel();
        m_count = count;
        endResetModel();
    }
    // For a title that changed while the number of columns stayed: the section is announced again,
    // without a reset.
    void titleChanged(int section) { emit headerDataChanged(Qt::Horizontal, section, section); }

private:
    GroupingGrid &m_grid;
    int m_count = 0;
};

class GroupPanel : public QWidget {
public:
    explicit GroupPanel(GroupingGrid &grid);
    QSize sizeHint() const override;
    QRect buttonRect(int level) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    GroupingGrid &m_grid;
    int m_pressLevel = -1;
    QPoint m_pressPos;
};

class GroupingHeader : public QHeaderView {
public:
    explicit GroupingHeader(GroupingGrid &grid);
    QRect filterButtonRect(int logical) const; // viewport coordinates

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool onSectionEdge(int x) const;
    GroupingGrid &m_grid;
    int m_pressSection = -1;
    QPoint m_pressPos;
    bool m_resizing = false;
};

class GroupingBody : public QAbstractScrollArea {
public:
    explicit GroupingBody(GroupingGrid &grid);
    long long lineAtY(int y) const; // -1 below the last line
    int pageLines() const;
    QRect expanderRect(const GroupingCore::Line &line, int top) const;

protected:
    // The scroll area passes on the paint events of its viewport, so the painter has to be opened
    // on viewport(), not on this widget.
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // What every line of one paint shares.
    struct PaintContext {
        // Only the horizontal span is kept here, as it is the same for all lines; paintLine gets
        // top and height for each line.
        struct Cell {
            int column, x, width;
            Qt::Alignment alignment;
        };
        std::vector<Cell> cells;
        // -1 equals no line index, since lines count from 0, so by default no line matches.
        long long focused = -1;
        int previewColumn = -1;
    };
    void paintLine(QPainter &p, const GroupingModel &model, const PaintContext &ctx, const GroupingCore::Line &line,
                   long long index, int top, int height);
    GroupingGrid &m_grid;
};

class GroupingFooter : public QWidget {
public:
    explicit GroupingFooter(GroupingGrid &grid);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GroupingGrid &m_grid;
};

// The hidden columns, to be dragged back into the titles.
class ColumnChooser : public QWidget {
public:
    explicit ColumnChooser(GroupingGrid &grid);
    void refresh();
    // Next to the grid's titles, inside the grid's screen, wide enough for
    // its title in the window manager's title bar.
    void placeBeside(const QWidget &grid);
    QListWidget *list() const { return m_list; }

private:
    GroupingGrid &m_grid;
    QListWidget *m_list = nullptr;
};

} // namespace widgets
