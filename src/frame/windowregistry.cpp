/*
 * Maps window ids to factories and remembers on each window the id it was made under. The registry
 * calls the factory and then attaches a small child object holding the id. Later questions about a
 * window are answered from that child alone, so they need no registry.
 */
#include "windowregistry.h"

#include "frame.h"

#include <QObject>
#include <QWidget>

namespace frame {

namespace {

// The id a window was made under, kept by the window as a child of its own.
class WindowMark : public QObject {
public:
    WindowMark(QWidget *window, WindowId id)
        : QObject(window)
        , m_id(id)
    {
    }
    WindowId id() const { return m_id; }

private:
    WindowId m_id;
};

} // namespace

void WindowRegistry::add(WindowId id, Factory factory)
{
    // Checked before the insertion because QHash::emplace would replace the earlier factory.
    if (m_factories.contains(id.toString()))
        registryFailure(QStringLiteral("window %1 registered twice").arg(id.toString()));
    m_factories.emplace(id.toString(), std::move(factory));
}

QWidget *WindowRegistry::create(WindowId id) const
{
    // An unknown id yields an empty function here, which the next test catches.
    const Factory factory = m_factories.value(id.toString());
    if (!factory)
        registryFailure(QStringLiteral("window %1 is not registered").arg(id.toString()));
    QWidget *window = factory();
    if (window)
        markWindow(window, id);
    return window;
}

void markWindow(QWidget *window, WindowId id)
{
    if (!window)
        return;
    // A copy of the list, since deleting a child changes the window's own one.
    const QObjectList children = window->children();
    for (QObject *child : children)
        delete dynamic_cast<WindowMark *>(child);
    new WindowMark(window, id);
}

std::optional<WindowId> windowIdOf(const QWidget *window)
{
    if (!window)
        return std::nullopt;
    for (QObject *child : window->children()) {
        if (auto *mark = dynamic_cast<WindowMark *>(child))
            return mark->id();
    }
    return std::nullopt;
}

bool isWindow(const QWidget *window, WindowId id)
{
    const std::optional<WindowId> own = windowIdOf(window);
    return own && *own == id;
}

} // namespace frame
