#pragma once
// A home folder for a built otlctl started as a separate process: the
// language files and a CONTROL.INI whose COM2 is the simulator's link.
#include "SimProcess.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

inline bool PrepareCtlHome(const QTemporaryDir& home, const TSimProcess& sim, int langId = 1033)
{
    for (const QString& f : QDir(TestBinDir()).entryList({QStringLiteral("*.lng")}, QDir::Files))
        if (!QFile::copy(QDir(TestBinDir()).filePath(f), home.filePath(f)))
            return false;
    QFile ini(home.filePath(QStringLiteral("CONTROL.INI")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = "[Ports]\nCOM2=" + sim.Link().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n[DeskData]\nDefLangID="
                            + QByteArray::number(langId) + "\n";
    return ini.write(text) == text.size() && ini.flush();
}
