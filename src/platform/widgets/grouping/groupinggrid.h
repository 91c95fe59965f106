#pragma once

#include <platform/db/datasource.h>
#include <platform/grouping/groupingcore.h>
#include <platform/widgets/grouping/groupingmodel.h>

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class QScrollBar;

namespace db {
class DataSource;
struct RowChange;
enum class DataEvent;
} // namespace db

namespace ui {
class Dialogs;
}

namespace widgets {

class GroupingBody;
class GroupingFooter;
class GroupingHeader;
class GroupPanel;
class ColumnChooser;

// A read-only grid over a dataset that groups its rows by columns dragged onto
// the group panel, sums them per group and under the grid, and sorts, filters
// and selects on its own: the dataset's order is never touched, only its
// current record follows the grid's focused row. Rows are painted only when on
// screen; every structure it keeps per row is a handle or a key.
class GroupingGrid : public QWidget {
    Q_OBJECT

public:
    struct Column {
        QString fieldName;
        QString title;
        int width = 100;
        Qt::Alignment alignment = Qt::AlignLeft;
        bool visible = true;
    };

    enum class Area { GroupPanel, Header, GroupRow, DataRow, GroupFooter, GridFooter, Other };
    struct Hit {
        Area area = Area::Other;
        int column = -1; // grid column under the pointer, -1 when none
        GroupRef group; // group rows and footers
        long long line = -1;
    };

    // What a cell hook gets: where the text goes and the text it may change.
    struct CellContext {
        GroupingCore::LineKind kind = GroupingCore::LineKind::Data;
        bool gridFooter = false;
        int column = -1; // -1 for the text of a group row
    };
    using CellTextHook = std::function<void(const CellContext &, QString &text)>;
    // Draws the group panel; returns false to leave it to the grid.
    using PanelPainter = std::function<bool(QPainter &, const QRect &, const GroupingGrid &)>;

    // Errors of the dataset's events (when the grid moves its current record) go to dialogs.
    explicit GroupingGrid(ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~GroupingGrid() override;

    // The grouping grid a control is or belongs to (its rows, titles, panel
    // or footer), or nullptr.
    static GroupingGrid *of(QWidget *control);

    // ---- binding
    void setDataSource(db::DataSource *source);
    db::DataSource *dataSource() const { return m_source.get(); }
    db::DataSet *dataSet() const;
    // Columns in their first order; titles and widths default to the fields'.
    void setColumns(const QStringList &fieldNames);
    int columnCount() const { return int(m_columns.size()); }
    const Column &column(int index) const { return m_columns[size_t(index)]; }
    int columnOf(const QString &fieldName) const; // -1 when none
    db::Field *columnField(int index) const;
    QList<int> visibleColumns() const; // in display order
    void setColumnWidth(int index, int width);
    int columnWidth(int index) const;
    void setColumnVisible(int index, bool visible);
    void setColumnAlignment(int index, Qt::Alignment alignment);
    // Moves a column to a display position among all columns.
    void moveColumn(int index, int visualIndex);
    int visualIndex(int index) const;
    void bestFitColumn(int index);
    void bestFitAllColumns();

    // What the empty group panel asks the user to do: drawn there (unless a
    // panel painter draws it) and read out by assistive technology.
    void setPanelPrompt(const QString &prompt);
    QString panelPrompt() const { return m_panelPrompt; }

    // ---- grouping
    QList<int> groupColumns() const;
    bool canGroupBy(int column) const;
    // Adds a level (at the end for -1), or moves a grouped column to that level.
    void groupBy(int column, int level = -1);
    void ungroup(int column);
    void expandAll();
    void collapseAll();
    void setGroupExpanded(GroupRef group, bool open);

    // ---- sorting: markers in marking order
    void sortBy(int column, Qt::SortOrder order, bool addKey);
    std::optional<Qt::SortOrder> sortOrder(int column) const;
    // Clears the sort of every column that is not grouped, then sorts by this one.
    void sortOnly(int column, Qt::SortOrder order);
    const std::vector<GroupingCore::SortKey> &sortKeys() const { return m_core->sort(); }

    // ---- the grid's own filter
    // The distinct display texts of a column among the dataset's rows, in order.
    QStringList filterValues(int column) const;
    // Shows only rows whose text in the column is the given one; an empty
    // optional shows every row.
    void setColumnFilter(int column, const std::optional<QString> &text);
    std::optional<QString> columnFilter(int column) const;

    // ---- summaries
    using Place = GroupingCore::Place;
    void setSummary(Place place, int column, SummaryType type);
    SummaryType summary(Place place, int column) const;
    // The summary types the menu offers for a column.
    bool summaryAllowed(int column, SummaryType type) const;
    QString footerText(int column) const; // as drawn under the grid

    // ---- rows and lines
    // What the grid shows, with the dataset's pending changes taken in.
    const GroupingModel &model() const;
    size_t lineCount() const;
    GroupingCore::Line lineAt(size_t line) const;
    // The text drawn for a cell of a data or footer line, or for a group row (column -1).
    QString lineText(size_t index, int column) const { return model().lineText(index, column); }
    QString groupRowText(GroupRef group) const { return model().groupRowText(group); }
    QString cellText(db::RowId row, int column) const { return model().cellText(row, column); }
    db::Value cellValue(db::RowId row, int column) const { return model().cellValue(row, column); }
    QString groupFooterText(GroupRef group, int column) const { return model().groupFooterText(group, column); }
    long long focusedLine() const;
    void setFocusedLine(long long line, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    int firstVisibleLine() const;
    void scrollToLine(long long line);

    // ---- selection: data rows, in display order
    std::vector<db::RowId> selectedRows() const;
    bool isSelected(db::RowId row) const;
    void clearSelection();
    void selectAll();

    // ---- row preview: a text field drawn under each data row
    void setPreviewField(const QString &fieldName);
    QString previewField() const { return m_previewField; }
    bool isRowPreviewShown() const { return m_preview; }
    void setRowPreviewShown(bool on);

    // ---- hooks
    void setCellTextHook(CellTextHook hook) { m_cellHook = std::move(hook); }
    void setPanelPainter(PanelPainter painter) { m_panelPainter = std::move(painter); }
    QString applyCellHook(const CellContext &context, QString text) const;

    // ---- hit tests and menus
    Hit hitTest(const QPoint &gridPos) const;
    // Built when asked; the caller shows it (popupMenu) or triggers its actions.
    QMenu *columnMenu(int column);
    QMenu *summaryMenu(Place place, int column, GroupRef group = {});
    QMenu *groupMenu(GroupRef group);
    // Shows a menu at a screen position without blocking; the grid keeps it as its open menu.
    void popupMenu(QMenu *menu, const QPoint &globalPos);
    QMenu *openMenu() const { return m_openMenu; }
    // The filter drop-down of a column's title.
    QMenu *filterMenu(int column);

    bool isColumnChooserShown() const;
    void setColumnChooserShown(bool on);
    QWidget *columnChooser() const;

    // ---- parts, for layout and tests
    QWidget *groupPanel() const;
    QHeaderView *header() const;
    QWidget *body() const;
    QWidget *bodyViewport() const;
    QWidget *footer() const;
    QRect groupButtonRect(int level) const; // in panel coordinates
    int lineHeight() const;

    // Drag and drop of titles and group buttons (the drop side, also for tests).
    static QMimeData *columnMime(const GroupingGrid *grid, int column, const QString &from);
    static bool readColumnMime(const QMimeData *mime, const GroupingGrid *grid, int &column, QString &from);
    void dropOnPanel(int column, const QPoint &panelPos);
    void dropOnHeader(int column, const QPoint &headerPos);
    // A group button dragged away: dropped nowhere means ungrouped.
    void groupButtonDragFinished(int column, Qt::DropAction result);
    int groupLevelAt(const QPoint &panelPos) const;

    // Takes in pending changes of the dataset and builds the groups again
    // when they need it (runs before painting on its own).
    void sync();
    size_t memoryBytes() const { return m_core->memoryBytes(); }

signals:
    // A mouse button released anywhere over the grid; pos in grid coordinates.
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos,
                       const QPoint &globalPos);
    void rowPreviewShownChanged(bool shown);
    void layoutChanged();
    void focusedLineChanged(long long line);
    // The lines, their texts or the selection may have changed.
    void contentsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class GroupingBody;
    friend class GroupingFooter;
    friend class GroupingHeader;
    friend class GroupPanel;
    friend class ColumnChooser;
    friend class GroupingSheet;
    friend class GroupingTableAccessible;
    friend class GroupingModel;

    void listen(db::DataSource *source);
    void unlisten();
    void onDataEvent(db::DataEvent event, const db::RowChange &change);
    void scheduleSync();
    void takeChanges();
    void coreChanged();
    void rebind();
    void applySort(std::vector<GroupingCore::SortKey> keys);
    void contentChanged();
    void updateScrollBars();
    void titleClicked(int column, Qt::KeyboardModifiers modifiers);
    void selectRange(long long from, long long to, bool add);
    void moveCurrentRecord(db::RowId row);
    void fixFocus();
    long long focusLine() const; // focusedLine without taking in changes
    // Moves the focus to a line without touching the selection or the current record.
    void focusOnly(long long line);
    int previewHeight() const;
    int lineHeightOf(const GroupingCore::Line &line) const;
    void installPartFilters(QWidget *w);
    int groupIndent() const { return 16; }

    ui::Dialogs &m_dialogs;
    db::SourceLink m_source; // null once the source is destroyed
    std::unique_ptr<GroupingCore> m_core;
    GroupingModel m_model {*this};
    std::vector<Column> m_columns;
    GroupPanel *m_panel = nullptr;
    GroupingHeader *m_header = nullptr;
    GroupingBody *m_body = nullptr;
    GroupingFooter *m_footer = nullptr;
    QPointer<ColumnChooser> m_chooser;
    QPointer<QMenu> m_openMenu;
    CellTextHook m_cellHook;
    PanelPainter m_panelPainter;
    QString m_previewField;
    QString m_panelPrompt;
    bool m_preview = false;
    bool m_rowFooters = true;
    std::vector<std::optional<QString>> m_filterTexts;

    // focus and selection
    db::RowId m_focusRow = db::kNoRow;
    GroupId m_focusGroup; // group rows and footers: the group by its values
    GroupingCore::LineKind m_focusKind = GroupingCore::LineKind::Data;
    long long m_anchorLine = -1;
    std::vector<bool> m_selected;
    size_t m_selectedCount = 0;

    // pending dataset changes
    bool m_syncPending = false;
    bool m_syncScheduled = false;
    bool m_mustVerify = false;
    struct ViewSignature {
        const void *table = nullptr;
        std::string filterText;
        bool filtered = false;
        bool range = false;
        const void *master = nullptr;
        bool active = false;
        bool operator==(const ViewSignature &) const = default;
    };
    ViewSignature signature() const;
    ViewSignature m_signature;
};

} // namespace widgets
