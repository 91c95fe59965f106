#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The data tool run on files the tests make: its exit code and what it said.
struct ToolRun {
    int code = -1;
    QString out, err;
};

inline ToolRun runTool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(FAULTEK_DATA_TOOL), args);
    ToolRun r;
    if (!p.waitForFinished(-1))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
