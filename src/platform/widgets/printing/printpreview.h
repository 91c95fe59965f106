#pragma once

#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QPrinter;
class QSpinBox;
class QTimer;

namespace widgets {

class DbGrid;
class GridPrinter;
class PrintJob;

// The pages of a print job, one or several side by side, scrolled down the
// whole job. Only the pages on screen are drawn.
class PageView : public QAbstractScrollArea {
    Q_OBJECT

public:
    enum class Zoom { FitWidth, FitPage, Percent };

    explicit PageView(QWidget *parent = nullptr);

    void setJob(PrintJob *job);
    PrintJob *job() const { return m_job; }
    // Where a page lies in the viewport (it may be out of sight).
    QRect pageViewportRect(int page) const;
    void setPagesPerRow(int count);
    int pagesPerRow() const { return m_perRow; }
    void setZoom(Zoom mode, int percent = 100);
    Zoom zoomMode() const { return m_zoom; }
    int zoomPercent() const; // the effective zoom, also when fitted
    // The page the user is on (0-based): the one gone to, or the one scrolled
    // to. A new zoom, page count or size of the view keeps it in view.
    int currentPage() const { return m_current; }
    void goToPage(int page);
    // The layout grew: new pages can be scrolled to.
    void pagesChanged();
    // Pages drawn by the last paint (for tests).
    const QList<int> &paintedPages() const { return m_painted; }

signals:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    double scale() const; // screen pixels per layout unit
    QSizeF pageSize() const;
    int rowCount() const;
    QRectF pageRect(int page) const; // in content coordinates
    void updateScrollBars();
    int pageAtScroll() const;
    // Scrolls so the current page shows with this part of it above the view's top.
    void showCurrent(double fractionAbove);
    double fractionAbove() const;
    void setCurrent(int page);

    PrintJob *m_job = nullptr;
    int m_perRow = 1;
    Zoom m_zoom = Zoom::FitWidth;
    int m_percent = 100;
    int m_current = 0;
    double m_lastFraction = 0; // of the current page above the view, as last scrolled
    bool m_placing = false; // scrolling to a page, not scrolled by the user
    QList<int> m_painted;
};

// The print preview of a whole grid: page navigation, zoom, one or
// several pages at once, page setup and printing. The pages are laid out in
// small slices while the program is idle, so the first page shows at once and
// the page count appears when it is known.
class PrintPreviewWindow : public QMainWindow {
    Q_OBJECT

public:
    PrintPreviewWindow(GridPrinter &printer, DbGrid &grid, QWidget *parent = nullptr);
    ~PrintPreviewWindow() override;

    PrintJob &job() const { return *m_job; }
    PageView *view() const { return m_view; }
    QSpinBox *pageBox() const { return m_pageBox; }
    QLabel *pageCountLabel() const { return m_countLabel; }
    QLabel *pageStatus() const { return m_pageStatus; } // the page as the status bar tells it
    QAction *printAction() const { return m_print; }
    QAction *pageSetupAction() const { return m_pageSetup; }
    QAction *action(const QString &objectName) const;

    // Prints through the print dialog (the printer's choice: a printer or a PDF file).
    void print();
    // Lays the job out again with the component's present settings.
    void relayout();

private:
    void layoutSlice();
    void showPageCount();
    void followPage(int page);

    GridPrinter &m_printer;
    QPointer<DbGrid> m_grid;
    std::unique_ptr<PrintJob> m_job;
    PageView *m_view = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_countLabel = nullptr;
    QLabel *m_pageStatus = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QAction *m_print = nullptr;
    QAction *m_pageSetup = nullptr;
    QTimer *m_idle = nullptr;
};

} // namespace widgets
