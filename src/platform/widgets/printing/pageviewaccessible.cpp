/*
 * Presents a page view to assistive technology as a document with one child for each page known so
 * far. Qt asks the factory pageViewAccessible() for the document interface, which makes its
 * children on demand, registers them with Qt and remembers their ids. A child holds only a guarded
 * pointer to the view and a page index, and reads name, place, state and text afresh on each call.
 * News goes the other way through notifyCurrentPage(), which sends events when the current page
 * changes.
 */
#include "pageviewaccessible.h"

#include <platform/widgets/texts.h>

#include <platform/widgets/printing/gridprinter.h>
#include <platform/widgets/printing/printpreview.h>

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace widgets {

namespace {

// The page index counts from 0 and the name from 1: index 1 of a complete job of 5 pages is named
// with 2 and 5. Until the layout is complete the total could still grow, so it is left out.
QString pageName(int page, const PrintJob &job)
{
    const PrintingTexts &t = texts().printing;
    return job.isComplete() ? t.pageOfPages.arg(page + 1).arg(job.knownPages()) : t.pageAlone.arg(page + 1);
}

// A job that has no pages yet counts as one page, as in PageView::rowCount(); without a view or a
// job there are none.
int pageCountOf(const PageView *view)
{
    return view && view->job() ? std::max(1, view->job()->knownPages()) : 0;
}

// One page: no object of its own, so it reads everything from the view it
// keeps a guarded pointer to, and is gone as soon as the view or its page is.
class PageAccessible : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    PageAccessible(PageView *view, int page)
        : m_view(view)
        , m_page(page)
    {
    }

    // Asked anew on each call, because a client can hold this object after the view is destroyed
    // or a new job has fewer pages.
    bool isValid() const override { return m_view && m_page < pageCountOf(m_view); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: return pageName(m_page, *m_view->job());
        case QAccessible::Description: return texts().printing.pageDescription;
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // The page's rectangle is relative to the viewport, while clients expect screen
        // coordinates. Only the corner needs mapping, the size stays the same.
        const QRect onView = m_view->pageViewportRect(m_page);
        return QRect(m_view->viewport()->mapToGlobal(onView.topLeft()), onView.size());
    }
    QAccessible::Role role() const override { return QAccessible::Section; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.readOnly = true;
        s.selectable = true;
        s.focusable = true;
        // The keyboard focus belongs to the view as a widget. The current page counts as focused
        // while the view has it, which agrees with focusChild() of the document.
        const bool current = m_view->currentPage() == m_page;
        s.selected = current;
        s.focused = current && m_view->hasFocus();
        if (!m_view->isVisible() || !m_view->viewport()->rect().intersects(m_view->pageViewportRect(m_page)))
            s.offscreen = true;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the text interface is the second base class and has its own address
        // inside the object, which a plain conversion of this to void pointer would miss.
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
    }

    // ---- the text of the page
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    // The text can be read but not selected or edited, so there is no selection and the cursor
    // stays at 0.
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int start, int end) const override
    {
        // An end that is negative or too large means the end of the text. With 10 characters,
        // start 4 and end -1 give characters 4 to 9; a start at or past the end gives an empty
        // string.
        const QString all = pageText();
        if (end < 0 || end > all.size())
            end = int(all.size());
        return start >= 0 && start < end ? all.mid(start, end - start) : QString();
    }
    int characterCount() const override { return int(pageText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override
    {
        // Offsets inside the page have no position on screen here, so the whole page is brought
        // into view from its top, which also makes it the current page.
        if (isValid())
            m_view->goToPage(m_page);
    }
    // The whole page is reported as a single run without attributes.
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QString pageText() const { return isValid() ? m_view->job()->pageText(m_page) : QString(); }

    QPointer<PageView> m_view;
    int m_page;
};

// The view: a document of pages.
class PageViewInterface : public QAccessibleWidget {
public:
    explicit PageViewInterface(PageView *view)
        : QAccessibleWidget(view, QAccessible::Document)
    {
    }
    ~PageViewInterface() override
    {
        // The pages have no QObject whose end would remove them from Qt's registry, so they are
        // deleted here by id.
        for (QAccessible::Id id : std::as_const(m_pages))
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget itself goes before the default one.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return texts().printing.pagesName;
        if (t == QAccessible::Value && view()->job())
            return pageName(view()->currentPage(), *view()->job());
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return pageCountOf(view()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The same index gives the same object as long as Qt still knows its id. If that id has
        // gone, a new page is made and takes over the entry.
        if (const auto it = m_pages.constFind(index); it != m_pages.constEnd())
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(*it))
                return known;
        auto *page = new PageAccessible(view(), index);
        m_pages.insert(index, QAccessible::registerAccessibleInterface(page));
        return page;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Finds only pages that child() has already handed out; others give -1.
        for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        for (int page = 0; page < childCount(); ++page)
            if (view()->pageViewportRect(page).contains(local))
                return child(page);
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        return view()->hasFocus() ? child(view()->currentPage()) : nullptr;
    }

private:
    // The cast relies on the factory, which makes this interface for PageView objects only.
    PageView *view() const { return static_cast<PageView *>(widget()); }
    mutable QHash<int, QAccessible::Id> m_pages;
};

} // namespace

QAccessibleInterface *pageViewAccessible(const QString &className, QObject *object)
{
    // Qt tries the class names of an object from its own class up through its bases, so classes
    // derived from PageView match as well. Null leaves the object to other factories.
    if (className == QLatin1String(PageView::staticMetaObject.className()) && object && object->isWidgetType())
        return new PageViewInterface(static_cast<PageView *>(object));
    return nullptr;
}

void installPageViewAccessible()
{
    // The initializer of a local static runs once, so each PageView can call this from its
    // constructor.
    static const bool installed = [] {
        QAccessible::installFactory(pageViewAccessible);
        return true;
    }();
    (void)installed;
}

void notifyCurrentPage(QObject *view, int page)
{
    if (!QAccessible::isActive())
        return;
    // The value is the page number counted from 1, while the child index below counts from 0.
    QAccessibleValueChangeEvent changed(view, page + 1);
    QAccessible::updateAccessibility(&changed);
    // The focus event names the page as a child of the view. It is sent only while the view has
    // the focus, since otherwise no page is focused.
    if (auto *w = qobject_cast<QWidget *>(view); w && w->hasFocus()) {
        QAccessibleEvent focus(view, QAccessible::Focus);
        focus.setChild(page);
        QAccessible::updateAccessibility(&focus);
    }
}

} // namespace widgets
