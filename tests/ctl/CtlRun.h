#pragma once
// Runs otlctl in this process and keeps what it printed.
#include "Ctl.h"

#include <QStringList>
#include <QTextStream>

struct TRun {
    int code = -1;
    QString out;
    QString err;
};

inline TRun Ctl(const QStringList& words)
{
    TRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = CtlMain(QStringList{QStringLiteral("otlctl")} + words, out, err);
    out.flush();
    err.flush();
    return r;
}
