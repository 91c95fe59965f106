#pragma once

#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QSettings;
class QWidget;

namespace settings {

// Registry: the per-user native store named after the executable.
// IniFile: "<EXE>.INI" in the user's configuration folder.
enum class Store { Registry, IniFile };

// The stored settings of one window: one section (named after the window's
// class) of one store. Restores the placement and the listed properties when
// the window is first shown and saves them when it closes (or is hidden or
// destroyed without closing). A window inside an MDI sub-window is placed as
// that sub-window.
class FormStorage : public QObject {
    Q_OBJECT

public:
    // Owned by the window (its child).
    FormStorage(QWidget *window, Store store, const QString &section);
    ~FormStorage() override;

    Store store() const { return m_store; }
    QString section() const { return m_section; }

    // Off for windows that keep only properties or values.
    void setStoresPlacement(bool on) { m_storesPlacement = on; }
    bool storesPlacement() const { return m_storesPlacement; }

    // A listed property, saved under its name; a missing stored value leaves
    // the property as it is.
    void addStoredProperty(const QString &name, std::function<QVariant()> getter,
                           std::function<void(const QVariant &)> setter);
    void storeHeight(QWidget *widget, const QString &name);
    // Stored as QFont::toString().
    void storeFont(QWidget *widget, const QString &name);
    // Stored as a "#rrggbb" name.
    void storeColor(QWidget *widget, const QString &name, QPalette::ColorRole role = QPalette::Text);

    // Named text values of the section, read and written at once.
    QString readString(const QString &name, const QString &defaultValue = QString()) const;
    void writeString(const QString &name, const QString &value);

    // Placement first, then the properties in the order they were listed.
    void restore();
    void save();
    bool isRestored() const { return m_restored; }

    // The section's values without a window.
    static QString readValue(Store store, const QString &section, const QString &name,
                             const QString &defaultValue = QString());
    static void writeValue(Store store, const QString &section, const QString &name, const QString &value);
    static std::unique_ptr<QSettings> openStore(Store store);

    // The executable's file name up to its first point; settable for tests.
    static QString executableName();
    static void setExecutableName(const QString &name);
    static QString iniFilePath();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Property {
        QString name;
        std::function<QVariant()> getter;
        std::function<void(const QVariant &)> setter;
    };

    QWidget *placementWidget() const;
    void restorePlacement(QSettings &settings);
    void savePlacement(QSettings &settings);
    void watchPlacementWidget();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_watchedFrame;
    Store m_store;
    QString m_section;
    QList<Property> m_properties;
    QRect m_normalGeometry;
    bool m_storesPlacement = true;
    bool m_restored = false;
    bool m_saved = false;
};

} // namespace settings
