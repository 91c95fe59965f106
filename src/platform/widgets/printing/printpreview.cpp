/*
 * Shows the pages of a print job on screen and prints them. PageView scrolls, scales and paints
 * the pages of a job it does not own; PrintPreviewWindow owns the job and drives the view from its
 * tool bar. relayout() builds a job, lays it out as far as the current page and hands it to the
 * view, then a timer lays out the rest in slices and reports new pages through pagesChanged().
 * Page changes come back from the view by signal to followPage(). The view remembers its place as
 * a page and the fraction of it above the top edge, and restores that after each change of scale
 * or size.
 */
#include "printpreview.h"

#include <platform/widgets/texts.h>

#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/printing/gridprinter.h>
#include <platform/widgets/printing/pageviewaccessible.h>

#include <platform/ui/waitcursor.h>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QIcon>
#include <QPixmap>

#include <cmath>

namespace widgets {

namespace {

constexpr int gap = 12; // screen pixels around the pages
// Must stay ascending: the zoom commands take the last match of a walk through it as the nearest
// step.
constexpr int zoomSteps[] = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400};

// Pages side by side, columns by rows, as the picture of a view of several pages.
QIcon pagesIcon(int columns, int rows, const QColor &ink)
{
    // 40 by 40 real pixels at a ratio of 2, so the drawing below works in 20 by 20 units and stays
    // sharp on dense screens.
    QPixmap picture(QSize(20, 20) * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = 18.0 / columns, h = 18.0 / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Each cell is inset so that neighbours do not touch. With two columns a cell is 9
            // wide, and the pages start at 2 and 11 and are 7 wide.
            const QRectF page(1 + c * w + 1, 1 + r * h + 0.5, w - 2, h - 1);
            painter.fillRect(page, Qt::white);
            painter.setPen(QPen(ink, 1));
            painter.drawRect(page);
        }
    return QIcon(picture);
}

} // namespace

// ---------------------------------------------------------------- the page view

PageView::PageView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    installPageViewAccessible();
    setObjectName(QStringLiteral("PageView"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void PageView::setJob(PrintJob *job)
{
    // The view only borrows the job: whoever deletes it must first set another one or null. The
    // current page number is kept even if the new job is shorter, so relayout() calls goToPage()
    // afterwards to bring it into range.
    m_job = job;
    updateScrollBars();
    if (m_job)
        showCurrent(m_lastFraction);
    viewport()->update();
}

void PageView::setPagesPerRow(int count)
{
    // Taken before the scroll bars change, because a changed range can move them, and
    // scrollContentsBy() then overwrites m_lastFraction with a place measured in the new layout.
    const double above = m_lastFraction;
    m_perRow = std::max(1, count);
    updateScrollBars();
    showCurrent(above);
}

void PageView::setZoom(Zoom mode, int percent)
{
    const double above = m_lastFraction;
    m_zoom = mode;
    m_percent = std::clamp(percent, 5, 800);
    updateScrollBars();
    showCurrent(above);
}

// Pixels for one unit of the job, and the base of the whole page geometry. Without a job it is 1.
double PageView::scale() const
{
    if (!m_job)
        return 1;
    const QSizeF paper = m_job->paperSize();
    // At 100 percent an inch of paper takes as many pixels as the screen's logical resolution: at
    // 96 dots per inch, 50 percent gives 48 pixels.
    const double perInch = logicalDpiX() / PrintJob::UnitsPerInch;
    if (m_zoom == Zoom::Percent)
        return m_percent / 100.0 * perInch;
    // One gap goes before each page and one after the last. A viewport 836 pixels wide with two
    // pages in a row leaves 836 - 36 = 800, so 400 for each page. The lower bound of 1 keeps the
    // scale positive in a tiny window.
    const double w = viewport()->width() - (m_perRow + 1) * gap;
    double s = std::max(1.0, w) / (m_perRow * paper.width());
    // The whole page has to fit both ways, so the smaller of the two scales wins.
    if (m_zoom == Zoom::FitPage)
        s = std::min(s, std::max(1.0, double(viewport()->height() - 2 * gap)) / paper.height());
    return s;
}

int PageView::zoomPercent() const
{
    // The reverse of scale(). It gives a percentage for the fitting modes too, from which the zoom
    // commands can step on.
    return int(std::lround(scale() * PrintJob::UnitsPerInch / logicalDpiX() * 100));
}

QSizeF PageView::pageSize() const
{
    return m_job ? m_job->paperSize() * scale() : QSizeF();
}

int PageView::rowCount() const
{
    // Rounds up to whole rows: 5 pages with 2 in a row make 3 rows. A job without pages yet still
    // takes one row.
    const int pages = m_job ? std::max(1, m_job->knownPages()) : 0;
    return (pages + m_perRow - 1) / m_perRow;
}

QRectF PageView::pageRect(int page) const
{
    // In coordinates of the whole content, before scrolling. A row narrower than the viewport is
    // centred, a wider one starts one gap from the left. With 2 in a row, page 5 is in row 2,
    // column 1.
    const QSizeF size = pageSize();
    const double rowWidth = m_perRow * size.width() + (m_perRow - 1) * gap;
    const double left = std::max(double(gap), (viewport()->width() - rowWidth) / 2);
    const int row = page / m_perRow, col = page % m_perRow;
    return QRectF(left + col * (size.width() + gap), gap + row * (size.height() + gap), size.width(), size.height());
}

void PageView::updateScrollBars()
{
    // a range that shrinks moves the scroll bar: that is no scrolling by the user
    const QScopedValueRollback placing(m_placing, true);
    if (!m_job) {
        verticalScrollBar()->setRange(0, 0);
        horizontalScrollBar()->setRange(0, 0);
        return;
    }
    const QSizeF size = pageSize();
    // Three rows of pages 400 pixels high make 12 + 3 * 412 = 1248. In a viewport 600 high the bar
    // then runs from 0 to 648.
    const double contentHeight = gap + rowCount() * (size.height() + gap);
    const double contentWidth = 2 * gap + m_perRow * size.width() + (m_perRow - 1) * gap;
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentHeight)) - viewport()->height()));
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
    verticalScrollBar()->setSingleStep(std::max(1, int(size.height() / 20)));
    horizontalScrollBar()->setRange(0, std::max(0, int(contentWidth) - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setSingleStep(20);
}

void PageView::pagesChanged()
{
    // New pages lengthen the range, but the user's place on the current page must not move.
    const double above = m_lastFraction;
    updateScrollBars();
    showCurrent(above);
    viewport()->update();
}

// The page a user scrolling the view is on: the one at the top third of the view.
int PageView::pageAtScroll() const
{
    if (!m_job)
        return 0;
    const double rowHeight = pageSize().height() + gap;
    // With pages 400 high a row takes 412. Scrolled to 300 in a viewport 600 high, the point is
    // 500, which is in row 1 although row 0 is still partly visible. The result is the first page
    // of that row, page 2 with two in a row.
    const double y = verticalScrollBar()->value() + viewport()->height() / 3.0;
    const int row = std::clamp(int(y / rowHeight), 0, std::max(0, rowCount() - 1));
    return std::clamp(row * m_perRow, 0, std::max(0, m_job->knownPages() - 1));
}

double PageView::fractionAbove() const
{
    if (!m_job)
        return 0;
    const double height = pageSize().height();
    if (height <= 0)
        return 0;
    // The reverse of showCurrent(): scrolled 100 pixels past the top of a page 400 high gives
    // 0.25. A position before the page counts as 0, one beyond it as 1.
    const double above = verticalScrollBar()->value() - (pageRect(m_current).top() - gap);
    return std::clamp(above / height, 0.0, 1.0);
}

void PageView::showCurrent(double fractionAbove)
{
    if (!m_job)
        return;
    // While m_placing is set, scrollContentsBy() does not pick a new current page from the scroll
    // position.
    const QScopedValueRollback placing(m_placing, true);
    const int top = int(std::lround(pageRect(m_current).top() - gap + fractionAbove * pageSize().height()));
    verticalScrollBar()->setValue(top);
    // Near the end of the content the bar may stop short, and scrollContentsBy() has then stored a
    // smaller fraction. The wanted one is put back, so that it can be reached once more pages make
    // the range longer.
    m_lastFraction = fractionAbove;
    viewport()->update();
}

void PageView::setCurrent(int page)
{
    // Without this, each scrolled pixel would announce the same page again.
    if (page == m_current)
        return;
    // Set before anyone is told, since the receivers read currentPage().
    m_current = page;
    notifyCurrentPage(this, page);
    emit currentPageChanged(page);
}

QRect PageView::pageViewportRect(int page) const
{
    // Rounded outwards to whole pixels, so the rectangle covers the whole page.
    return pageRect(page).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()).toAlignedRect();
}

void PageView::goToPage(int page)
{
    if (!m_job)
        return;
    // The page asked for may not be laid out yet, so layout comes first, then the longer scroll
    // range, or the bar would stop at its old end. Only then is the number limited to the pages
    // there are: going back from page 0 with four in a row asks for -4 and ends at 0.
    m_job->layoutUntil(page);
    updateScrollBars();
    page = std::clamp(page, 0, std::max(0, m_job->knownPages() - 1));
    setCurrent(page); // its row of pages comes into view
    showCurrent(0);
}

void PageView::paintEvent(QPaintEvent *)
{
    m_painted.clear();
    if (!m_job)
        return;
    QPainter painter(viewport());
    const double s = scale();
    const QSizeF size = pageSize();
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    const double rowHeight = size.height() + gap;
    // Only rows that touch the viewport are drawn. With rows of 412, scrolled to 500 in a viewport
    // 600 high, these are (500 - 12) / 412 = 1 to (1100 - 12) / 412 = 2.
    const int firstRow = std::max(0, int((top - gap) / rowHeight));
    const int lastRow = int((bottom - gap) / rowHeight);
    painter.translate(-horizontalScrollBar()->value(), -top);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < m_perRow; ++col) {
            const int page = row * m_perRow + col;
            // The last row may be partly filled, and the computed range may reach past the last
            // page.
            if (page >= m_job->knownPages())
                break;
            const QRectF r = pageRect(page);
            // The shadow sticks out by 3 pixels, so it is drawn before the clip to the page is
            // set.
            painter.fillRect(r.translated(3, 3), QColor(0, 0, 0, 90));
            painter.fillRect(r, Qt::white);
            // The job draws in its own units from the corner of the paper. Clip, origin and scale
            // are undone after each page, as the next rectangle is again in content coordinates.
            painter.save();
            painter.setClipRect(r);
            painter.translate(r.topLeft());
            painter.scale(s, s);
            m_job->render(painter, page);
            painter.restore();
            m_painted << page;
        }
    }
}

void PageView::resizeEvent(QResizeEvent *event)
{
    // the scroll position still fits the old size: take the place on the page from it
    const double above = m_lastFraction;
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    showCurrent(above);
}

void PageView::scrollContentsBy(int, int)
{
    viewport()->update();
    // Only scrolling by the user changes the current page; moves made by the view itself run with
    // m_placing set.
    if (!m_placing && m_job)
        setCurrent(pageAtScroll());
    // After setCurrent(), because the fraction is measured from the page that is current now.
    m_lastFraction = fractionAbove();
}

// ---------------------------------------------------------------- the window

PrintPreviewWindow::PrintPreviewWindow(GridPrinter &printer, DbGrid &grid, QWidget *parent)
    : QMainWindow(parent, Qt::Window)
    , m_printer(printer)
    , m_grid(&grid)
{
    const PrintingTexts &t = texts().printing;
    setObjectName(QStringLiteral("PrintPreviewWindow"));
    setWindowTitle(t.previewTitle);
    // Closing deletes the window, so it has to be created with new, and pointers to it end with
    // close().
    setAttribute(Qt::WA_DeleteOnClose);
    // the grid and its data stay as they are while the preview is open
    setWindowModality(Qt::ApplicationModal);
    resize(900, 700);

    m_view = new PageView(this);
    setCentralWidget(m_view);

    QToolBar *bar = addToolBar(t.previewTitle);
    bar->setObjectName(QStringLiteral("PreviewToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // icons only where they say it plainly (the page arrows); words elsewhere
    auto add = [this, bar](const char *name, const QString &text, QStyle::StandardPixmap icon, const QString &tip,
                           auto slot) {
        // SP_CustomBase is used here as the mark for a command without an icon.
        QAction *a =
            icon == QStyle::SP_CustomBase ? bar->addAction(text) : bar->addAction(style()->standardIcon(icon), text);
        // action() finds the commands by this name.
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(tip);
        a->setStatusTip(tip);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_print = add("PreviewPrint", t.print, QStyle::SP_CustomBase, t.printHint, [this] { print(); });
    m_print->setShortcut(QKeySequence::Print);
    m_pageSetup = add("PreviewPageSetup", t.pageSetup, QStyle::SP_CustomBase, t.pageSetupHint, [this] {
        if (m_printer.pageSetup(this))
            relayout();
    });
    bar->addSeparator();
    QAction *first =
        add("PreviewFirst", t.firstPage, QStyle::SP_MediaSkipBackward, t.firstPage, [this] { m_view->goToPage(0); });
    QAction *prior = add("PreviewPrior", t.priorPage, QStyle::SP_MediaSeekBackward, t.priorPage,
                         [this] { m_view->goToPage(m_view->currentPage() - m_view->pagesPerRow()); });
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(QStringLiteral("PreviewPage"));
    m_pageBox->setRange(1, 1);
    // Without this, typing 12 would go to page 1 on the way.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setToolTip(t.pageNumber);
    m_pageBox->setAccessibleName(t.pageNumber);
    m_pageBox->setMinimumWidth(m_pageBox->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 30);
    bar->addWidget(m_pageBox);
    m_countLabel = new QLabel(bar);
    m_countLabel->setObjectName(QStringLiteral("PreviewPageCount"));
    m_countLabel->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(m_countLabel);
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int value) {
        // Going to the page that is already current would jump back to its top.
        if (value - 1 != m_view->currentPage())
            m_view->goToPage(value - 1);
    });
    QAction *next = add("PreviewNext", t.nextPage, QStyle::SP_MediaSeekForward, t.nextPage,
                        [this] { m_view->goToPage(m_view->currentPage() + m_view->pagesPerRow()); });
    QAction *last = add("PreviewLast", t.lastPage, QStyle::SP_MediaSkipForward, t.lastPage, [this] {
        ui::WaitCursor wait;
        // The number of the last page is known only once everything is laid out, which can take a
        // while.
        m_job->layoutAll();
        showPageCount();
        m_view->goToPage(m_job->knownPages() - 1);
    });
    // the arrows say it plainly: pictures alone, their names as tips
    for (QAction *arrow : {first, prior, next, last})
        if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(arrow)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    first->setShortcut(Qt::CTRL | Qt::Key_Home);
    prior->setShortcut(Qt::Key_PageUp);
    next->setShortcut(Qt::Key_PageDown);
    last->setShortcut(Qt::CTRL | Qt::Key_End);
    bar->addSeparator();

    add("PreviewZoomOut", QStringLiteral("−"), QStyle::SP_CustomBase, t.zoomOut, [this] {
        const int now = m_view->zoomPercent();
        // The last step below the present zoom is the nearest one: 110 goes to 100, and 100 to 75.
        // At 10 it stays.
        int to = zoomSteps[0];
        for (int step : zoomSteps)
            if (step < now)
                to = step;
        m_view->setZoom(PageView::Zoom::Percent, to);
        m_zoomBox->setCurrentIndex(m_zoomBox->findData(to));
    });
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("PreviewZoom"));
    m_zoomBox->setToolTip(t.zoom);
    m_zoomBox->setAccessibleName(t.zoom);
    // Negative data marks the fitting modes, positive data is a percentage. These two must stay at
    // indexes 0 and 1, which the page view commands below select directly.
    m_zoomBox->addItem(t.zoomFitWidth, -1);
    m_zoomBox->addItem(t.zoomWholePage, -2);
    for (int step : zoomSteps)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(step), step);
    bar->addWidget(m_zoomBox);
    // activated is sent for choices of the user only, so the setCurrentIndex() calls of the other
    // commands do not set the zoom a second time.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        const int value = m_zoomBox->itemData(index).toInt();
        if (value == -1)
            m_view->setZoom(PageView::Zoom::FitWidth);
        else if (value == -2)
            m_view->setZoom(PageView::Zoom::FitPage);
        else
            m_view->setZoom(PageView::Zoom::Percent, value);
    });
    add("PreviewZoomIn", QStringLiteral("+"), QStyle::SP_CustomBase, t.zoomIn, [this] {
        const int now = m_view->zoomPercent();
        // Walks down from the largest step, so the last match is the smallest one above the
        // present zoom: 110 goes to 125. At 400 it stays.
        int to = zoomSteps[std::size(zoomSteps) - 1];
        for (auto it = std::rbegin(zoomSteps); it != std::rend(zoomSteps); ++it)
            if (*it > now)
                to = *it;
        m_view->setZoom(PageView::Zoom::Percent, to);
        m_zoomBox->setCurrentIndex(m_zoomBox->findData(to));
    });
    // their signs are no names for a screen reader
    for (const char *name : {"PreviewZoomOut", "PreviewZoomIn"}) {
        QAction *a = action(QString::fromLatin1(name));
        if (QWidget *button = a ? bar->widgetForAction(a) : nullptr)
            button->setAccessibleName(a->toolTip());
    }
    bar->addSeparator();
    // the page views as pictures, with their names as tips: the bar then fits the window
    auto pictured = [bar](QAction *a, int columns, int rows) {
        a->setIcon(pagesIcon(columns, rows, bar->palette().color(QPalette::WindowText)));
        if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    };
    QAction *onePage = add("PreviewOnePage", t.onePage, QStyle::SP_CustomBase, t.onePageHint, [this] {
        m_view->setPagesPerRow(1);
        m_view->setZoom(PageView::Zoom::FitPage);
        m_zoomBox->setCurrentIndex(1);
    });
    QAction *twoPages = add("PreviewTwoPages", t.twoPages, QStyle::SP_CustomBase, t.twoPagesHint, [this] {
        m_view->setPagesPerRow(2);
        m_view->setZoom(PageView::Zoom::FitPage);
        m_zoomBox->setCurrentIndex(1);
    });
    QAction *manyPages = add("PreviewManyPages", t.manyPages, QStyle::SP_CustomBase, t.manyPagesHint, [this] {
        m_view->setPagesPerRow(4);
        m_view->setZoom(PageView::Zoom::FitWidth);
        m_zoomBox->setCurrentIndex(0);
    });
    pictured(onePage, 1, 1);
    pictured(twoPages, 2, 1);
    pictured(manyPages, 2, 2);
    // Close at the bar's right end
    auto *spring = new QWidget(bar);
    spring->setObjectName(QStringLiteral("PreviewToolBarSpring"));
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spring->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(spring);
    QAction *close = add("PreviewClose", t.close, QStyle::SP_CustomBase, t.closeHint, [this] { this->close(); });
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});

    // the bar's button for commands that do not fit, hidden while all fit
    for (auto *more : bar->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(t.moreCommands);

    statusBar()->setObjectName(QStringLiteral("PreviewStatusBar"));
    // the page stays in the status bar while the tips of the buttons come and go
    m_pageStatus = new QLabel(statusBar());
    m_pageStatus->setObjectName(QStringLiteral("PreviewPageStatus"));
    statusBar()->addPermanentWidget(m_pageStatus, 1);
    connect(m_view, &PageView::currentPageChanged, this, &PrintPreviewWindow::followPage);

    m_idle = new QTimer(this);
    // An interval of 0 fires whenever the event queue has been worked off, so the layout goes on
    // between the user's actions.
    m_idle->setInterval(0);
    connect(m_idle, &QTimer::timeout, this, &PrintPreviewWindow::layoutSlice);
    // the pages read the grid: a grid that goes takes its preview with it
    connect(&grid, &QObject::destroyed, this, [this] {
        // No further slice and no repaint may reach the job now, as it reads from the grid. The
        // view lets go of it before the window closes.
        m_idle->stop();
        m_view->setJob(nullptr);
        this->close();
    });
    // Last, because it uses the view, the labels and the timer made above.
    relayout();
}

// Defined where PrintJob is a complete type, which the unique pointer needs to delete it.
PrintPreviewWindow::~PrintPreviewWindow() = default;

QAction *PrintPreviewWindow::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName);
}

void PrintPreviewWindow::relayout()
{
    if (!m_grid) {
        close();
        return;
    }
    // Keeps the user's page across a change of settings; the first call has no job yet and starts
    // at page 0.
    const int page = m_job ? m_view->currentPage() : 0;
    // The view must let go of the old job before the assignment below deletes it.
    m_view->setJob(nullptr);
    m_job = std::make_unique<PrintJob>(*m_grid, m_printer.jobSettings());
    m_job->layoutUntil(page);
    m_view->setJob(m_job.get());
    // goToPage() sends no signal when the page number stays the same, so the counts are refreshed
    // here.
    showPageCount();
    m_view->goToPage(page);
    // The pages after the current one are left to the timer, so the window appears without waiting
    // for them.
    if (!m_job->isComplete())
        m_idle->start();
}

// One slice of the layout while the program has nothing else to do.
void PrintPreviewWindow::layoutSlice()
{
    if (!m_grid) {
        m_idle->stop();
        close();
        return;
    }
    // A slice may end in the middle of a page. The window is refreshed only when a page was added,
    // or when the layout is complete and the total can be named.
    const int before = m_job->knownPages();
    if (m_job->layoutSome(std::chrono::milliseconds(20)))
        m_idle->stop();
    if (m_job->knownPages() != before || m_job->isComplete()) {
        showPageCount();
        m_view->pagesChanged();
    }
}

void PrintPreviewWindow::showPageCount()
{
    const int known = std::max(1, m_job->knownPages());
    // A smaller range can change the value of the box, which must not be taken for the user's
    // input.
    const QSignalBlocker block(m_pageBox);
    // While pages are still being counted, the box allows one more than is known: with 7 known it
    // goes up to 8. Stepping there makes goToPage() lay that page out.
    m_pageBox->setRange(1, m_job->isComplete() ? known : std::max(known, 1) + 1);
    const PrintingTexts &t = texts().printing;
    if (m_job->isComplete()) {
        m_countLabel->setText(t.pageCount.arg(known));
        m_pageStatus->setText(t.pageOfPages.arg(m_view->currentPage() + 1).arg(known));
    } else {
        m_countLabel->setText(t.pageCountUnknown);
        m_pageStatus->setText(t.pageCounting.arg(m_view->currentPage() + 1).arg(known));
    }
}

void PrintPreviewWindow::followPage(int page)
{
    {
        const QSignalBlocker block(m_pageBox);
        // The maximum has to rise first, or setValue() would be cut to the old one. Signals are
        // blocked because the view is already on this page.
        if (page + 1 > m_pageBox->maximum())
            m_pageBox->setMaximum(page + 1);
        m_pageBox->setValue(page + 1);
    }
    showPageCount();
}

void PrintPreviewWindow::print()
{
    {
        // The dialog needs the final number of pages. The block ends the wait cursor before the
        // dialog opens.
        ui::WaitCursor wait;
        m_job->layoutAll();
    }
    showPageCount();
    m_view->pagesChanged();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    // The paper and orientation come from the job, so the printed pages match those in the
    // preview.
    printer.setPageLayout(
        QPageLayout(m_job->settings().pageSize, m_job->settings().orientation, QMarginsF(), QPageLayout::Millimeter));
    // Both stay 0 unless the user picks a range of pages.
    int from = 0, to = 0;
    // A runner set on the grid printer takes the place of the dialog; when it returns false,
    // nothing is printed.
    if (const auto &runner = m_printer.printDialogRunner()) {
        if (!runner(printer, this, m_job->knownPages()))
            return;
    } else {
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(texts().printing.printDialogTitle);
        dialog.setMinMax(1, m_job->knownPages());
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // Read from the printer in either case, since both the dialog and a runner can leave their
    // choice there.
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    ui::WaitCursor printing;
    m_job->print(printer, from, to);
}

} // namespace widgets
