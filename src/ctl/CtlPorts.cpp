// otlctl ports: the serial devices of the computer, their stable names and
// USB identity, the port number each maps to, and who holds them. Opens no
// device: closing one drops DTR and RTS, which resets many adapters.
#include "Ctl.h"

#include "Serial.h"
#include "UsbInfo.h"
#include "UucpLock.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTextStream>

namespace {

// One row per serial device: CollectPorts fills it, and CtlPorts prints it either as one JSON
// object or as one table line.
struct TPortRow {
    int number = 0;          // COM number mapped to it, 0 none
    QString device;          // the kernel's node, after links
    QString stable;          // dev/serial/by-id name, may be empty
    TByIdDevice usb;         // maker, product, serial (when USB)
    QString lockFile;
    qint64 lockPid = 0;      // live owner of the lock file; -1 being written
    QList<TPortHolder> holders;   // processes with the device open or flocked
};

// Returns the kernel's short command name of the process, reading at most 64 bytes; it is empty
// when the process has ended or /proc cannot be read.
QString ProcessName(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.read(64)).trimmed() : QString();
}

// The by-id entries are keyed by their canonical target, so a device found through any link still
// gets its USB identity.
QList<TPortRow> CollectPorts()
{
    ProbePorts();
    const QString root = SystemRoot();
    QHash<QString, TByIdDevice> byDevice;
    for (const TByIdDevice& d : ListByIdDevices(root))
        byDevice.insert(QFileInfo(d.path).canonicalFilePath(), d);

    QList<TPortRow> rows;
    for (const QString& path : SerialDevices()) {
        TPortRow r;
        r.device = QFileInfo(path).canonicalFilePath();
        // canonicalFilePath is empty when the node cannot be resolved; the listed path keeps the
        // row identifiable.
        if (r.device.isEmpty())
            r.device = path;
        r.stable = StablePortName(root, path);
        // With no matching by-id entry, value() gives a default TByIdDevice, so the USB fields
        // stay empty and print as null or blank.
        r.usb = byDevice.value(r.device);
        r.number = PortNumberOfDevice(path);
        r.lockFile = LockFilePath(r.device);
        r.lockPid = LockFileOwner(r.device);
        r.holders = PortHolders(r.device);
        // A process that both opens and flocks the device is listed once; holders found only
        // through flock get their name from /proc.
        for (qint64 pid : FlockHolders(r.device))
            if (std::none_of(r.holders.cbegin(), r.holders.cend(), [&](const TPortHolder& h) { return h.pid == pid; }))
                r.holders.append({pid, ProcessName(pid)});
        rows << r;
    }
    return rows;
}

QString HolderText(const TPortHolder& h)
{
    // Prints the bare pid when the name is unknown, else "pid (name)".
    return h.name.isEmpty() ? QString::number(h.pid) : QStringLiteral("%1 (%2)").arg(h.pid).arg(h.name);
}

// An empty text becomes JSON null, so a script tests one kind of absence.
QJsonValue TextOrNull(const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); }

} // namespace

// Takes no words; prints one JSON object per device, or one table with a line per device.
int CtlPorts(TCtlContext& ctx, const QStringList& words)
{
    CtlExpectWords(words, 0, 0, "ports");
    const QList<TPortRow> rows = CollectPorts();
    if (ctx.json) {
        for (const TPortRow& r : rows) {
            QJsonObject o;
            // Number 0 means no COM number maps to the device: null here, "-" in the table.
            o.insert(QStringLiteral("port"), r.number ? QJsonValue(QStringLiteral("COM%1").arg(r.number)) : QJsonValue());
            o.insert(QStringLiteral("device"), r.device);
            o.insert(QStringLiteral("stableName"), TextOrNull(r.stable));
            o.insert(QStringLiteral("vendorId"), TextOrNull(r.usb.vendorId));
            o.insert(QStringLiteral("productId"), TextOrNull(r.usb.productId));
            o.insert(QStringLiteral("maker"), TextOrNull(r.usb.vendor));
            o.insert(QStringLiteral("product"), TextOrNull(r.usb.product));
            o.insert(QStringLiteral("serialNumber"), TextOrNull(r.usb.serial));
            o.insert(QStringLiteral("builtIn"), IsBuiltInPort(r.device));
            o.insert(QStringLiteral("lockFile"), r.lockFile);
            // 0 (no lock owner) becomes null; a negative owner (lock still being written) is
            // written as the number.
            o.insert(QStringLiteral("lockPid"), r.lockPid != 0 ? QJsonValue(double(r.lockPid)) : QJsonValue());
            QJsonArray holders;
            for (const TPortHolder& h : r.holders)
                holders.append(QJsonObject{{QStringLiteral("pid"), double(h.pid)}, {QStringLiteral("name"), h.name}});
            o.insert(QStringLiteral("holders"), holders);
            CtlPrintJson(ctx.out, o);
        }
        return CtlOk;
    }
    QList<QStringList> table;
    for (const TPortRow& r : rows) {
        QStringList held;
        // The lock owner comes first in the held column, shown as "?" while the lock file is being
        // written.
        if (r.lockPid != 0)
            held << CtlText(QStringLiteral("PortsLockHeld"), {r.lockPid > 0 ? QString::number(r.lockPid) : QStringLiteral("?")});
        for (const TPortHolder& h : r.holders)
            held << HolderText(h);
        table << QStringList{r.number ? QStringLiteral("COM%1").arg(r.number) : QStringLiteral("-"), r.device,
                             r.stable.isEmpty() ? QStringLiteral("-") : QFileInfo(r.stable).fileName(),
                             DescribeUsbId(r.usb.vendor, r.usb.vendorId), DescribeUsbId(r.usb.product, r.usb.productId),
                             r.usb.serial, held.isEmpty() ? QStringLiteral("-") : held.join(QStringLiteral(", "))};
    }
    // With no devices, the notice goes to standard error and the exit is still CtlOk, so standard
    // output stays empty with no heading.
    if (table.isEmpty()) {
        ctx.err << CtlText(QStringLiteral("PortsNone")) << '\n';
        ctx.err.flush();
        return CtlOk;
    }
    CtlPrintTable(ctx.out,
                  {CtlText(QStringLiteral("PortsColPort")), CtlText(QStringLiteral("PortsColDevice")),
                   CtlText(QStringLiteral("PortsColStable")), CtlText(QStringLiteral("PortsColMaker")),
                   CtlText(QStringLiteral("PortsColProduct")), CtlText(QStringLiteral("PortsColSerial")),
                   CtlText(QStringLiteral("PortsColHeld"))},
                  table);
    return CtlOk;
}
