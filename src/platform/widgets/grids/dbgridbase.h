#pragma once

#include <platform/widgets/grids/textcache.h>

#include <QFontMetrics>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

namespace db {
class DataSet;
class DataSource;
class Field;
} // namespace db

namespace ui {
class Dialogs;
} // namespace ui

namespace widgets {

class DataSetModel;

// The width of one letter of a font for widths given in letters: the mean
// of the lower-case Cyrillic and Latin letters, so that a width in letters
// holds texts of either script whatever the font.
int letterWidth(const QFontMetrics &metrics);

enum class SortMarker { None = 0, Descending = 1, Ascending = 2 };

// One column of a grid. The grid owns its columns; change them through the
// grid's setters so the view follows.
struct GridColumn {
    QString fieldName;
    QString title; // empty: the field's display label
    int width = 0; // pixels
    int widthLetters = 0; // when given in letters: the width follows the grid font
    bool visible = true;
    SortMarker marker = SortMarker::None;
    QString footerText;
    QStringList pickList; // non-empty: edited by a drop-down of these texts
    int dropDownRows = 7;
    int dropDownWidth = 0; // pixels; 0: the column's width
    bool autoDropDown = false; // the pick list opens as soon as editing starts
};

// What a drawing hook gets: the cell, its default text (which it may
// replace) and whether the default drawing should still happen.
struct CellDraw {
    const GridColumn &column;
    db::Field *field = nullptr;
    int row = -1; // model row; -1 for the empty line of a grid without rows
    QString text;
    bool selected = false;
    bool drawDefault = true;
};

// The common grid over a dataset: columns with titles and widths in letters,
// in-place editing (lookup columns by a drop-down of the looked-up values),
// the current row and the dataset's record following each other.
class DbGridBase : public QTableView {
    Q_OBJECT

public:
    using CellHook = std::function<void(QPainter &, const QRect &, CellDraw &)>;

    explicit DbGridBase(ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~DbGridBase() override;

    void setDataSource(db::DataSource *source);
    db::DataSource *dataSource() const;
    db::DataSet *dataSet() const;
    DataSetModel *dataModel() const { return m_model; }

    // ---- columns. Without any added column the grid shows the visible fields.
    int addColumn(const QString &fieldName, const QString &title = QString(), int widthLetters = 0);
    // Several columns at once, titled by their fields: the view is laid out
    // once, not once a column. Returns the index of the first.
    int addColumns(const QStringList &fieldNames);
    void clearColumns();
    void useDefaultColumns(); // back to every visible field
    int columnCount() const { return int(m_columns.size()); }
    const GridColumn &column(int i) const { return *m_columns[size_t(i)]; }
    int columnIndex(const QString &fieldName) const; // -1 when none
    int columnIndex(const GridColumn *column) const;
    db::Field *columnField(int i) const;
    QString columnTitle(int i) const; // the title shown
    void setColumnTitle(int i, const QString &title);
    void setColumnWidthPixels(int i, int width);
    void setColumnWidthLetters(int i, int letters);
    void setColumnVisible(int i, bool visible);
    void setColumnPickList(int i, const QStringList &items);
    void setColumnAutoDropDown(int i, bool on);
    void moveColumn(int from, int to);
    // order[k] is the present index of the column that goes to place k.
    void setColumnOrder(const QList<int> &order);
    int currentColumn() const; // -1 when none
    int letterWidth() const; // one letter of the grid font, in pixels
    // The least width the view gives the column whatever its own width: a
    // date column fits a date in the short date format. 0: no least width.
    int leastColumnWidth(int i) const;

    // The size that shows the first columns (of those visible) and rows
    // whole, with the titles, row headers, frame and scroll bars.
    QSize sizeForCells(int columns, int rows) const;
    // Room for every column and ten rows, within reason.
    QSize sizeHint() const override;

    // ---- behaviour
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    QList<int> selectedRows() const; // model rows, ascending
    // Keys of an editable grid: Insert inserts a record, Ctrl+Delete deletes
    // the current one after asking whether to (OK or Cancel), Enter moves to
    // the next cell as Tab does when told to.
    void setKeyInsert(bool on) { m_keyInsert = on; }
    void setKeyDelete(bool on) { m_keyDelete = on; }
    void setEnterMovesToNextCell(bool on) { m_enterMoves = on; }
    // The boxes its edits report errors and ask questions through.
    ui::Dialogs &dialogs() const { return m_dialogs; }
    void setCellHook(CellHook hook)
    {
        m_cellHook = std::move(hook);
        viewport()->update();
    }

    // ---- looks
    QFont titleFont() const;
    void setTitleFont(const QFont &font);
    QColor color() const;
    void setColor(const QColor &color);
    QColor titleColor() const;
    void setTitleColor(const QColor &color);

    // For the delegate.
    void drawCell(QPainter &painter, const QRect &rect, CellDraw &cell) const;
    bool hasCellHook() const { return bool(m_cellHook); }
    // The layouts of the one-line texts its cells draw, kept between paints;
    // for drawing hooks too.
    TextCache &textCache() const { return m_texts; }
    WrapCache &wrapCache() const { return m_wrapped; }

signals:
    void columnsChanged();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    virtual void columnsReset() { }
    virtual void fontChanged() { }
    GridColumn &mutableColumn(int i) { return *m_columns[size_t(i)]; }
    void applyColumns(); // widths, visibility and titles to the view
    void setViewColumnWidth(int i, int width); // not taken as the user's resizing
    void watchHeader(); // again after replacing the horizontal header
    std::vector<std::unique_ptr<GridColumn>> m_columns;

private:
    void handleKey(QKeyEvent *event);
    void rebuildModelColumns();
    void appendColumn(const QString &fieldName, const QString &title, int widthLetters);
    void onModelReset();
    void followDataSet(int row);
    void makeDefaultColumns();
    void makeDefaultColumns(db::DataSet *ds);
    QStringList columnNames() const;
    int widthFor(db::Field *field, int letters) const;

    DataSetModel *m_model = nullptr;
    bool m_defaultColumns = true;
    bool m_readOnly = false;
    bool m_following = false;
    bool m_applyingWidth = false;
    bool m_keyInsert = true;
    bool m_keyDelete = true;
    bool m_enterMoves = false;
    ui::Dialogs &m_dialogs;
    CellHook m_cellHook;
    mutable TextCache m_texts;
    mutable WrapCache m_wrapped;
    mutable QFont m_letterFont;
    mutable int m_letterWidth = 0;
};

} // namespace widgets
