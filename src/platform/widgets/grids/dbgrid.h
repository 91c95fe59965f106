#pragma once

#include <platform/widgets/grids/dbgridbase.h>

#include <QFlags>
#include <QHash>

#include <optional>

class QMenu;

namespace widgets {

class DbGridFooter;
class DbGridHeader;

// The register grid: title buttons, sort markers on several columns, frozen
// leading columns, incremental search, a footer row and the kinds of
// selection that printing and export work on.
class DbGrid : public DbGridBase {
    Q_OBJECT

public:
    enum class Selection { Rows = 0x1, Rectangle = 0x2, Columns = 0x4, All = 0x8 };
    Q_DECLARE_FLAGS(Selections, Selection)
    enum class SelectionKind { None, Rows, Rectangle, Columns, All };

    // A column's stored form; a part left empty leaves the column's own setting.
    struct ColumnLayout {
        std::optional<int> position;
        std::optional<int> width;
        std::optional<int> marker; // 0 none, 1 descending, 2 ascending
        std::optional<int> visible;
        std::optional<int> sortPosition; // 1 for the first key
        std::optional<int> dropDownRows;
        std::optional<int> dropDownWidth;
    };

    using FooterHook = std::function<void(QPainter &, const QRect &, CellDraw &)>;
    using ContextMenuHook = std::function<void(const QPoint &globalPos, int column)>;

    explicit DbGrid(ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~DbGrid() override;

    // ---- titles
    void setTitleButtons(bool on);
    bool titleButtons() const { return m_titleButtons; }

    // ---- sort markers. Marking a column that had none makes it the last
    // sort key; clearing it drops it from the list.
    SortMarker sortMarker(int column) const { return this->column(column).marker; }
    void setSortMarker(int column, SortMarker marker);
    QList<int> markedColumns() const; // in marking order
    int sortPosition(int column) const; // 1-based; 0 when unmarked
    void setSortPosition(int column, int position); // moves a marked column within the list
    void clearSortMarkers();
    // Automatic: a title click cycles none, ascending, descending; manual: the
    // window sets markers (after titleClicked, for example).
    void setAutoSortMarking(bool on) { m_autoSortMarking = on; }
    bool autoSortMarking() const { return m_autoSortMarking; }
    // Without multi-column marking, marking one column clears the others.
    void setMultiSortMarking(bool on) { m_multiSortMarking = on; }
    bool multiSortMarking() const { return m_multiSortMarking; }
    // Tells the sortMarkersChanged listeners, as the grid does after its own changes.
    void notifySortMarkersChanged() { emit sortMarkersChanged(this); }

    // ---- stored layouts, by field name
    ColumnLayout columnLayout(int column) const; // every part filled
    void applyColumnLayouts(const QHash<QString, ColumnLayout> &byFieldName);

    // ---- rows
    void setRowHeight(int pixels);
    int rowHeight() const;
    void setRowLines(int lines); // text lines per row; the height follows the font
    int rowLines() const { return m_rowLines; }
    void setRowsFitText(bool on);

    // ---- frozen leading columns
    void setFrozenColumns(int count);
    int frozenColumns() const { return m_frozen; }
    QTableView *frozenView() const { return m_frozenView; } // null while no column is frozen

    // ---- incremental search on the current column
    void setIncrementalSearch(bool on) { m_incrementalSearch = on; }
    bool incrementalSearch() const { return m_incrementalSearch; }
    QString searchText() const { return m_searchText; }

    // ---- footer
    void setFooterVisible(bool on);
    bool footerVisible() const { return m_footerVisible; }
    void setFooterText(int column, const QString &text);
    QString footerText(int column) const { return this->column(column).footerText; }
    void setFooterHook(FooterHook hook);

    // ---- selection
    void setAllowedSelections(Selections s);
    Selections allowedSelections() const { return m_allowed; }
    SelectionKind selectionKind() const;
    void selectRows(int first, int last);
    void selectRectangle(int top, int left, int bottom, int right);
    void selectColumns(int first, int last);
    // A click on a column's title that selects columns: alone it selects that
    // one column; with Ctrl it adds the column to the selected columns or
    // takes it out; with Shift it selects the columns shown from the last one
    // clicked to this one (added to the others with Ctrl as well).
    void selectColumnByTitle(int column, Qt::KeyboardModifiers modifiers);
    void selectAll() override;
    void clearGridSelection();
    // the selected rectangle or columns (model rows and columns)
    QRect selectedRectangle() const;
    QList<int> selectedColumns() const;

    // ---- context menu
    void setContextMenuHook(ContextMenuHook hook) { m_contextMenuHook = std::move(hook); }
    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; } // not owned
    QMenu *popupMenu() const { return m_popupMenu; }

    // The title as the header shows it: whole, or cut at its end with "…";
    // a sort marker stands beside it.
    QString shownTitle(int column) const;

    // For the header and footer.
    void clickTitle(int column);
    void drawFooterCell(QPainter &painter, const QRect &rect, int column) const;

signals:
    void titleClicked(int column);
    void sortMarkersChanged(widgets::DbGrid *grid);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void columnsReset() override;
    void fontChanged() override;
    void updateGeometries() override;

private:
    void updateFrozenGeometry();
    void makeFrozenView();
    bool rowWraps(int row) const;
    void fitRow(int row);
    void dropFrozenView();
    void updateFrozenColumns();
    void updateFooterGeometry();
    void applyRowHeight();
    bool searchKey(const QString &text);
    int frozenWidth() const;

    DbGridHeader *m_header = nullptr;
    DbGridFooter *m_footer = nullptr;
    QTableView *m_frozenView = nullptr;
    QList<const GridColumn *> m_marked;
    bool m_titleButtons = true;
    bool m_autoSortMarking = false;
    bool m_multiSortMarking = true;
    int m_rowHeight = 0;
    int m_rowLines = 1;
    bool m_rowsFitText = false;
    int m_frozen = 0;
    int m_columnAnchor = -1; // the column a Shift+click on a title selects from
    bool m_incrementalSearch = false;
    QString m_searchText;
    bool m_searching = false;
    bool m_footerVisible = false;
    FooterHook m_footerHook;
    Selections m_allowed = Selections(Selection::Rows) | Selection::Rectangle | Selection::Columns | Selection::All;
    ContextMenuHook m_contextMenuHook;
    QMenu *m_popupMenu = nullptr;
};

} // namespace widgets

Q_DECLARE_OPERATORS_FOR_FLAGS(widgets::DbGrid::Selections)
