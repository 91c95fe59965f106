#pragma once

#include "commands.h"

#include <QHash>

#include <functional>
#include <optional>

class QWidget;

namespace frame {

// The child window classes a frame can open, each made by its factory. A
// window made here carries the id it was made under, so the frame knows
// which window a child is by that id, never by a class or object name.
class WindowRegistry {
public:
    using Factory = std::function<QWidget *()>;

    // Fails loudly for an id registered twice.
    void add(WindowId id, Factory factory);
    bool contains(WindowId id) const { return m_factories.contains(id.toString()); }
    // A new window of the id, marked with it (nullptr when the factory
    // made none); fails loudly for an id nobody registered.
    QWidget *create(WindowId id) const;

private:
    QHash<QString, Factory> m_factories;
};

// Marks a window as one of the id's class; a frame does it for every window
// its registry makes.
void markWindow(QWidget *window, WindowId id);
// The id a window was made under; none for a widget no registry made.
std::optional<WindowId> windowIdOf(const QWidget *window);
// Whether a window was made under the id.
bool isWindow(const QWidget *window, WindowId id);

} // namespace frame
