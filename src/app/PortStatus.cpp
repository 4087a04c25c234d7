/*
 * Turns the watcher's state, the port number, the device path and the bit rate into the translated
 * status line.
 */
#include "PortStatus.h"

#include "Language.h"

QString PortStatusText(TPortWatch::TState state, int n, const QString& path, int baud)
{
    const QString name = QStringLiteral("COM%1").arg(n);
    // A number outside 1 to 4, or an empty path, gives the no-device text; for example, n = 0
    // shows a dash in place of the port name.
    if (n < 1 || n > 4 || path.isEmpty())
        return FormatText(LangText(QStringLiteral("ComNoDevice")), {n >= 1 && n <= 4 ? name : QStringLiteral("—")});
    switch (state) {
    case TPortWatch::Open: return FormatText(LangText(QStringLiteral("PortStatusOpen")), {name, path, baud});
    case TPortWatch::Back: return FormatText(LangText(QStringLiteral("PortStatusBack")), {name, path, baud});
    case TPortWatch::Gone: return FormatText(LangText(QStringLiteral("PortStatusGone")), {name, path});
    case TPortWatch::Closed: break;
    }
    return FormatText(LangText(QStringLiteral("PortStatusClosed")), {name, path});
}
