#pragma once
// The program's icon for its windows: the installed theme's icon when the
// desktop has one, else the same picture drawn here (no image plugin needed).
#include <QIcon>
#include <QString>

// The desktop entry's name; a desktop groups the windows under it.
inline const QString& DesktopEntryName()
{
    static const QString name = QStringLiteral("io.otlcontrol.OTLControl");
    return name;
}

QIcon ProgramIcon();
