#pragma once

// What every window benchmark does before its application object: offscreen
// unless told otherwise, and stored settings in a folder of its own, so a
// run neither reads nor changes the user's.

#include <QByteArray>
#include <QSettings>
#include <QString>

namespace bench {

inline void isolateGui(const QString &settingsDir)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", settingsDir.toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir);
}

} // namespace bench
