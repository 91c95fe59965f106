/*
 * Keeps a window's position, size, state and listed properties in a section of a settings store,
 * driven by an event filter on the window. The first show runs restore, which applies placement
 * and then hands stored values to the property setters; close, hide or destruction leads to save,
 * which takes the same path back through the getters. Two flags tie these together: one limits
 * restoring to the first show, the other stops a close followed by a hide from saving twice.
 * Inside an MDI sub-window the frame is watched as well, since its geometry is what gets stored.
 * Each access opens its own settings object through openStore, which depends on the executable
 * name.
 */
#include "formstorage.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QMdiSubWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

namespace settings {

namespace {

// Holds the name given to setExecutableName. Being a function-local static, it is constructed on
// first use, so it does not depend on initialization order; empty means the name comes from the
// application's path.
QString &executableNameOverride()
{
    static QString name;
    return name;
}

const char keyLeft[] = "Left";
const char keyTop[] = "Top";
const char keyWidth[] = "Width";
const char keyHeight[] = "Height";
const char keyState[] = "State";

// These numbers are written to the store, so changing one would make settings already saved read
// back as another state.
enum StoredState { StateNormal = 0, StateMinimized = 1, StateMaximized = 2 };

// Minimized is tested first: a window carrying both flags is stored as 1, and its maximized flag
// is not kept.
StoredState storedState(Qt::WindowStates states)
{
    if (states & Qt::WindowMinimized)
        return StateMinimized;
    if (states & Qt::WindowMaximized)
        return StateMaximized;
    return StateNormal;
}

} // namespace

FormStorage::FormStorage(QWidget *window, Store store, const QString &section)
    : QObject(window)
    , m_window(window)
    , m_store(store)
    , m_section(section)
{
    window->installEventFilter(this);
}

FormStorage::~FormStorage()
{
    // A window destroyed while shown still keeps what it had; only a window
    // that was shown has anything to keep.
    if (m_restored && !m_saved && m_window)
        save();
}

// Properties must be listed before the first show to be restored by it; one added later is still
// saved. The getter may return an invalid value to skip saving.
void FormStorage::addStoredProperty(const QString &name, std::function<QVariant()> getter,
                                    std::function<void(const QVariant &)> setter)
{
    m_properties.append({name, std::move(getter), std::move(setter)});
}

// The widget may be gone by the time its window is destroyed: an invalid
// value means "nothing to save".
void FormStorage::storeHeight(QWidget *widget, const QString &name)
{
    QPointer<QWidget> guard(widget);
    addStoredProperty(
        name, [guard] { return guard ? QVariant(guard->height()) : QVariant(); },
        [guard](const QVariant &value) {
            // A number that comes back as text, such as "120", converts to 120; text that is no
            // number leaves the height alone.
            bool ok = false;
            const int height = value.toInt(&ok);
            if (guard && ok)
                guard->resize(guard->width(), height);
        });
}

void FormStorage::storeFont(QWidget *widget, const QString &name)
{
    QPointer<QWidget> guard(widget);
    addStoredProperty(
        name, [guard] { return guard ? QVariant(guard->font().toString()) : QVariant(); },
        [guard](const QVariant &value) {
            QFont font;
            if (guard && font.fromString(value.toString()))
                guard->setFont(font);
        });
}

void FormStorage::storeColor(QWidget *widget, const QString &name, QPalette::ColorRole role)
{
    QPointer<QWidget> guard(widget);
    addStoredProperty(
        name,
        [guard, role] { return guard ? QVariant(guard->palette().color(role).name(QColor::HexRgb)) : QVariant(); },
        [guard, role](const QVariant &value) {
            const QColor color = QColor::fromString(value.toString());
            if (!guard || !color.isValid())
                return;
            // Changing a copy keeps the other roles. setColor without a group sets the role for
            // the active, inactive and disabled groups alike.
            QPalette palette = guard->palette();
            palette.setColor(role, color);
            guard->setPalette(palette);
        });
}

QString FormStorage::readString(const QString &name, const QString &defaultValue) const
{
    return readValue(m_store, m_section, name, defaultValue);
}

void FormStorage::writeString(const QString &name, const QString &value)
{
    writeValue(m_store, m_section, name, value);
}

void FormStorage::restore()
{
    // Set before anything else, so a restore called by hand makes the first show skip its own, and
    // later saving on hide or destruction is allowed.
    m_restored = true;
    if (!m_window)
        return;
    watchPlacementWidget();
    std::unique_ptr<QSettings> settings = openStore(m_store);
    settings->beginGroup(m_section);
    if (m_storesPlacement)
        restorePlacement(*settings);
    for (const Property &property : std::as_const(m_properties)) {
        const QVariant value = settings->value(property.name);
        if (value.isValid())
            property.setter(value);
    }
}

void FormStorage::save()
{
    m_saved = true;
    if (!m_window)
        return;
    std::unique_ptr<QSettings> settings = openStore(m_store);
    settings->beginGroup(m_section);
    if (m_storesPlacement)
        savePlacement(*settings);
    for (const Property &property : std::as_const(m_properties)) {
        const QVariant value = property.getter();
        // An invalid value leaves the entry already in the store untouched.
        if (value.isValid())
            settings->setValue(property.name, value);
    }
    settings->endGroup();
    settings->sync();
}

QWidget *FormStorage::placementWidget() const
{
    if (!m_window)
        return nullptr;
    if (auto *frame = qobject_cast<QMdiSubWindow *>(m_window->parentWidget()))
        return frame;
    // A plain child widget has no placement of its own (and while its
    // sub-window is being destroyed it no longer tells as one).
    return m_window->isWindow() ? m_window.data() : nullptr;
}

// Does nothing for a top-level window, which reports its own normal geometry. If the window has
// moved to another sub-window, the old frame is released first, so just one frame feeds the
// remembered geometry.
void FormStorage::watchPlacementWidget()
{
    QWidget *frame = placementWidget();
    if (!frame || frame == m_window || frame == m_watchedFrame)
        return;
    if (m_watchedFrame)
        m_watchedFrame->removeEventFilter(this);
    m_watchedFrame = frame;
    frame->installEventFilter(this);
    if (storedState(frame->windowState()) == StateNormal)
        m_normalGeometry = frame->geometry();
}

void FormStorage::restorePlacement(QSettings &settings)
{
    QWidget *target = placementWidget();
    // The width entry stands for the whole placement: without it neither geometry nor state is
    // touched.
    if (!target || !settings.contains(QLatin1String(keyWidth)))
        return;
    const QRect rect(settings.value(QLatin1String(keyLeft)).toInt(), settings.value(QLatin1String(keyTop)).toInt(),
                     settings.value(QLatin1String(keyWidth)).toInt(), settings.value(QLatin1String(keyHeight)).toInt());
    if (rect.width() > 0 && rect.height() > 0) {
        // A size kept from a smaller layout (an earlier version, another
        // font) would cut the window's controls: it grows to what they need.
        QRect r = rect;
        // For example, a stored 300x200 with a minimum hint of 400x150 becomes 400x200.
        r.setSize(rect.size().expandedTo(target->minimumSizeHint()));
        target->setGeometry(r);
        m_normalGeometry = r;
    }
    // Geometry is set before the state, so a maximized window has a normal size to return to.
    // Other state flags are kept, and an unknown number counts as normal.
    Qt::WindowStates states = target->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    switch (settings.value(QLatin1String(keyState)).toInt()) {
    case StateMinimized: states |= Qt::WindowMinimized; break;
    case StateMaximized: states |= Qt::WindowMaximized; break;
    default: break;
    }
    if (states != target->windowState())
        target->setWindowState(states);
}

void FormStorage::savePlacement(QSettings &settings)
{
    QWidget *target = placementWidget();
    if (!target)
        return;
    const StoredState state = storedState(target->windowState());
    // The rectangle stays invalid for a sub-window in its normal state, which then falls through
    // to its current geometry. A frame at 10,20 sized 300x200 and then maximized still saves those
    // four numbers, with state 2.
    QRect rect;
    if (target->isWindow())
        rect = target->normalGeometry();
    else if (state != StateNormal && m_normalGeometry.isValid())
        rect = m_normalGeometry;
    if (!rect.isValid())
        rect = target->geometry();
    settings.setValue(QLatin1String(keyLeft), rect.left());
    settings.setValue(QLatin1String(keyTop), rect.top());
    settings.setValue(QLatin1String(keyWidth), rect.width());
    settings.setValue(QLatin1String(keyHeight), rect.height());
    settings.setValue(QLatin1String(keyState), int(state));
}

bool FormStorage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            if (!m_restored)
                restore();
            // Each show makes the next close or hide save again.
            m_saved = false;
            break;
        case QEvent::Close: save(); break;
        case QEvent::Hide:
            // A window hidden and then destroyed never closes; by the time it
            // is destroyed its own widgets may be gone, so keep its settings now.
            if (m_restored && !m_saved)
                save();
            break;
        default: break;
        }
    } else if (watched == m_watchedFrame) {
        // A sub-window keeps no normal geometry of its own while maximized.
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize)
            && storedState(m_watchedFrame->windowState()) == StateNormal) {
            m_normalGeometry = m_watchedFrame->geometry();
        }
    }
    // The filter only observes; the events still reach the window and its frame.
    return QObject::eventFilter(watched, event);
}

QString FormStorage::readValue(Store store, const QString &section, const QString &name, const QString &defaultValue)
{
    std::unique_ptr<QSettings> settings = openStore(store);
    settings->beginGroup(section);
    return settings->value(name, defaultValue).toString();
}

void FormStorage::writeValue(Store store, const QString &section, const QString &name, const QString &value)
{
    std::unique_ptr<QSettings> settings = openStore(store);
    settings->beginGroup(section);
    settings->setValue(name, value);
    settings->endGroup();
    settings->sync();
}

// The caller owns the result and must begin the section's group itself.
std::unique_ptr<QSettings> FormStorage::openStore(Store store)
{
    if (store == Store::IniFile)
        return std::make_unique<QSettings>(iniFilePath(), QSettings::IniFormat);
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + executableName(),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Software"),
                                       executableName());
#endif
}

QString FormStorage::executableName()
{
    if (!executableNameOverride().isEmpty())
        return executableNameOverride();
    // Cuts at the first point, not the last: "tool.v2.exe" gives "tool".
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().section(QLatin1Char('.'), 0, 0);
}

// The name is looked up at every open, so changing it between restore and save sends the values to
// a different store. An empty name brings back the derived one.
void FormStorage::setExecutableName(const QString &name)
{
    executableNameOverride() = name;
}

QString FormStorage::iniFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(executableName() + QStringLiteral(".INI"));
}

} // namespace settings
