#pragma once
// What the system knows about each serial adapter listed under
// dev/serial/by-id: the USB identity the user reads on the adapter's box.
#include <QList>
#include <QString>

struct TByIdDevice {
    QString path;        // the by-id link under the root
    QString name;        // its file name
    QString tty;         // the kernel's name of the line, e.g. ttyUSB0
    QString vendorId;    // four hex digits, empty when not a USB device
    QString productId;
    QString vendor;      // the device's own strings; empty when it has none
    QString product;
    QString serial;
};

// The by-id links under `root` whose device is present, sorted by name, with
// the USB attributes read from root/sys. Opens no device.
QList<TByIdDevice> ListByIdDevices(const QString& root);

// "Maker (0403)", or only the number when the device names no maker.
QString DescribeUsbId(const QString& text, const QString& id);

// The port number (1..4) whose device is `path`, after links; 0 when none.
int PortNumberOfDevice(const QString& path);

// The name under root/dev/serial/by-id that leads to the same device as
// `path`, which stays the same whatever else is plugged in; empty when the
// device has none.
QString StablePortName(const QString& root, const QString& path);

// A serial line of the computer itself (ttyS*): every PC lists some, most
// with nothing behind them or with another device's cable, so such a line is
// used only when the user chose it.
bool IsBuiltInPort(const QString& path);
