#pragma once

// Printing of a register grid: the settings of the print component, the
// laid-out pages of one print job and the component that the program
// attaches a grid to before each preview.
//
// Pages are laid out lazily: the first page needs only its own rows, the
// rest is laid out on demand or in small slices while the program is idle,
// and a page is drawn from its rows when it is shown. What a job keeps is the
// first row of each page, so memory does not follow the size of the grid.

#include <platform/widgets/grids/gridsheet.h>

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMarginsF>
#include <QObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

namespace widgets {

class DbGrid;
class PrintPreviewWindow;

struct PrintSettings {
    bool fitToPageWidth = true; // columns scaled to fill the printable width
    bool wrapLines = true; // rows grow to show their whole text
    bool optimalColumnWidths = true; // widths from the texts, not from the screen
    bool colour = false; // the grid's colours; else black on white
    QMarginsF marginsMm {2, 2, 2, 2}; // left, top, right, bottom
    QPageSize pageSize {QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QFont headerFooterFont = defaultHeaderFooterFont();
    std::optional<QFont> font; // the print font; none: the grid's own
    QString pageHeader, pageFooter; // printed on every page
    QString beforeGrid, afterGrid; // printed before the first row and after the last
    bool pageNumbers = false; // "Page N of M" at the right of the page footer

    static QFont defaultHeaderFooterFont();
    bool operator==(const PrintSettings &other) const;
};

// One print job: a whole grid (its rows in its order, its visible columns)
// laid out on pages, whatever is selected in it. Coordinates are
// layout units (1/600 inch) from the top left corner of the paper.
class PrintJob {
public:
    static constexpr double UnitsPerInch = 600.0;
    static constexpr double UnitsPerMm = UnitsPerInch / 25.4;

    // The texts are taken as given (substitutions already made).
    PrintJob(DbGrid &grid, const PrintSettings &settings);
    ~PrintJob();
    PrintJob(const PrintJob &) = delete;
    PrintJob &operator=(const PrintJob &) = delete;

    const GridSelection &selection() const { return m_selection; }
    const PrintSettings &settings() const { return m_settings; }
    QSizeF paperSize() const { return m_paper; } // layout units
    QRectF printableRect() const { return m_printable; } // inside the margins
    const std::vector<double> &columnWidths() const { return m_widths; }
    int bandCount() const { return int(m_bands.size()); } // pages across
    double fontPoints() const { return m_fontPoints; } // the grid's letters as printed

    // Pages whose layout is known; at least the first one once asked for.
    int knownPages() const;
    bool isComplete() const { return m_complete; }
    int pageCount() const { return m_complete ? knownPages() : -1; }
    // Lays out more rows until the time is spent (or that many pages down
    // the grid are known); true once complete.
    bool layoutSome(std::chrono::milliseconds budget, std::size_t pagesDown = SIZE_MAX);
    // Lays out at least up to that page (or everything, if the grid is shorter).
    void layoutUntil(int page);
    void layoutAll();

    // Draws page (0-based) with the painter in layout units.
    void render(QPainter &painter, int page) const;
    // Prints every page, or from..to (1-based, inclusive), to the printer.
    void print(QPrinter &printer, int from = 0, int to = 0);

    // What a page says, for those who cannot see it: the texts above and
    // below the grid, the titles, then a line a row, cells separated by tabs.
    QString pageText(int page) const;

    // A page of the layout, for tests: its first and one-past-last body row.
    std::pair<std::size_t, std::size_t> pageRows(int page) const;

private:
    class Measure;
    struct Band {
        std::size_t first = 0, last = 0; // columns first..last-1
        double width = 0;
    };

    void setFont(const QFont &font, double points);
    void computeWidths();
    void fitWidths();
    void makeBands();
    double rowHeight(std::size_t body) const;
    double titleHeight() const;
    QString bodyText(std::size_t body, std::size_t column) const;
    bool isFooterRow(std::size_t body) const;
    std::size_t bodyCount() const;
    double textBlockHeight(const QString &text) const;
    void drawTextBlock(QPainter &painter, const QString &text, const QRectF &rect) const;
    void drawCell(QPainter &painter, const Measure &measure, const QString &text, const QRectF &rect,
                  Qt::Alignment align) const;
    void drawRow(QPainter &painter, const Band &band, double y, double height, const Measure &measure,
                 const std::function<QString(std::size_t)> &textOf, const QColor &fill, bool title) const;
    void placeAfterText();

    GridSelection m_selection;
    PrintSettings m_settings;
    std::unique_ptr<Measure> m_body, m_title, m_small;
    double m_fontPoints = 0;
    QSizeF m_paper;
    QRectF m_printable;
    double m_contentTop = 0, m_contentBottom = 0;
    double m_beforeHeight = 0, m_afterHeight = 0, m_titleHeight = 0;
    std::vector<double> m_widths;
    std::vector<double> m_minWidths; // the longest word of each column
    std::vector<Band> m_bands;
    // first body row of each page down the grid; the last entry is the page being filled
    std::vector<std::size_t> m_pageStarts;
    std::size_t m_next = 0;
    double m_y = 0;
    bool m_complete = false;
    double m_afterY = -1;
    QColor m_text, m_base, m_titleFill, m_titleText, m_lines;
};

// The print component of a window: settings that last for the run, the grid
// attached before each preview, and text substitutions ("%[Today]" by a
// date) made in the texts printed around the grid.
class GridPrinter : public QObject {
    Q_OBJECT

public:
    using FontChooser = std::function<std::optional<QFont>(QWidget *parent, const QFont &initial)>;
    using PrintDialogRunner = std::function<bool(QPrinter &printer, QWidget *parent, int pageCount)>;

    explicit GridPrinter(QObject *parent = nullptr);
    ~GridPrinter() override;

    const PrintSettings &settings() const { return m_settings; }
    void setSettings(const PrintSettings &settings) { m_settings = settings; }

    void setGrid(DbGrid *grid);
    // Replaces the replacement of a marker already registered.
    void setSubstitution(const QString &marker, const QString &replacement);
    QString substitute(const QString &text) const;
    // The settings with the substitutions made in their texts.
    PrintSettings jobSettings() const;

    // Opens the preview window of the attached grid (application modal; it
    // frees itself when closed). nullptr without a grid.
    PrintPreviewWindow *preview(QWidget *parent = nullptr);
    PrintPreviewWindow *previewWindow() const;
    // The page setup dialog; true when the user pressed OK.
    bool pageSetup(QWidget *parent = nullptr);

    // The font dialog of the page setup and the print dialog of the preview;
    // tests replace them.
    void setFontChooser(FontChooser chooser) { m_fontChooser = std::move(chooser); }
    const FontChooser &fontChooser() const { return m_fontChooser; }
    void setPrintDialogRunner(PrintDialogRunner runner) { m_printDialog = std::move(runner); }
    const PrintDialogRunner &printDialogRunner() const { return m_printDialog; }

private:
    PrintSettings m_settings;
    QPointer<DbGrid> m_grid;
    QList<QPair<QString, QString>> m_substitutions;
    QPointer<PrintPreviewWindow> m_preview;
    FontChooser m_fontChooser;
    PrintDialogRunner m_printDialog;
};

} // namespace widgets
