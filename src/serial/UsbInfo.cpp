#include "UsbInfo.h"

#include "FileRead.h"
#include "Serial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString ReadAttribute(const QString& dir, const char* name)
{
    // Device strings are short; a damaged tree must not make us read much,
    // nor wait on a FIFO.
    const TFileRead r = ReadRegularFile(dir + QLatin1Char('/') + QLatin1String(name), SysfsAttributeBytes);
    return r.ok() ? QString::fromUtf8(r.bytes.left(256)).trimmed() : QString();
}

// The USB device sits a level or two above the line (interface, then
// device); the first ancestor with an idVendor is it. The walk stays inside
// the sysfs tree it started in.
QString UsbDeviceDir(const QString& sysRoot, const QString& tty)
{
    const QString line = QFileInfo(sysRoot + QStringLiteral("/class/tty/") + tty + QStringLiteral("/device"))
                             .canonicalFilePath();
    const QString top = QFileInfo(sysRoot).canonicalFilePath();
    if (line.isEmpty() || top.isEmpty())
        return QString();
    for (QString dir = line; dir.startsWith(top + QLatin1Char('/')); dir = QFileInfo(dir).path())
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            return dir;
    return QString();
}

} // namespace

QList<TByIdDevice> ListByIdDevices(const QString& root)
{
    const QDir top(root.isEmpty() ? QStringLiteral("/") : root);
    const QDir byId(top.filePath(QStringLiteral("dev/serial/by-id")));
    const QString sysRoot = top.filePath(QStringLiteral("sys"));
    QList<TByIdDevice> out;
    const auto entries = byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : entries) {
        const QFileInfo link(byId.filePath(name));
        if (!link.exists())   // a link left behind by an adapter that is gone
            continue;
        TByIdDevice d;
        d.path = link.filePath();
        d.name = name;
        d.tty = QFileInfo(link.canonicalFilePath()).fileName();
        const QString usb = UsbDeviceDir(sysRoot, d.tty);
        if (!usb.isEmpty()) {
            d.vendorId = ReadAttribute(usb, "idVendor");
            d.productId = ReadAttribute(usb, "idProduct");
            d.vendor = ReadAttribute(usb, "manufacturer");
            d.product = ReadAttribute(usb, "product");
            d.serial = ReadAttribute(usb, "serial");
        }
        out << d;
    }
    return out;
}

QString DescribeUsbId(const QString& text, const QString& id)
{
    if (text.isEmpty())
        return id;
    if (id.isEmpty())
        return text;
    return QStringLiteral("%1 (%2)").arg(text, id);
}

int PortNumberOfDevice(const QString& path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return 0;
    for (int n = 1; n <= 4; ++n) {
        const QString mapped = PortPath(n);
        if (!mapped.isEmpty() && QFileInfo(mapped).canonicalFilePath() == device)
            return n;
    }
    return 0;
}

QString StablePortName(const QString& root, const QString& path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return QString();
    const QDir byId(QDir(root.isEmpty() ? QStringLiteral("/") : root).filePath(QStringLiteral("dev/serial/by-id")));
    if (QFileInfo(path).absolutePath() == byId.absolutePath())
        return path;   // already one
    const auto entries = byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : entries)
        if (QFileInfo(byId.filePath(name)).canonicalFilePath() == device)
            return byId.filePath(name);
    return QString();
}

bool IsBuiltInPort(const QString& path)
{
    auto builtInName = [](const QString& name) {
        if (!name.startsWith(QLatin1String("ttyS")) || name.size() == 4)
            return false;
        for (qsizetype i = 4; i < name.size(); ++i)
            if (!name[i].isDigit())
                return false;
        return true;
    };
    // Each name on the way counts: a by-id link leads to ttyS0, and a tree
    // standing in for /dev may lead from ttyS0 to anything.
    QFileInfo fi(path);
    for (int depth = 0; depth < 16; ++depth) {
        if (builtInName(fi.fileName()))
            return true;
        if (!fi.isSymLink())
            return false;
        fi = QFileInfo(fi.symLinkTarget());
    }
    return false;
}
