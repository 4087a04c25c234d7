#pragma once
// Scenario files: INI-like UTF-8 text. A [Bus] section, one [Device NN]
// section per instrument. Lines starting with ';' or '#' are comments.
// Keys are case-insensitive; "Reply <command>" and "RawReply <command>" keys
// hold fixture printouts with the escapes \r \n \t \xHH and \\.
// "Fault" lines inject faults, in [Bus] for every instrument, in a device
// section for that one:
//   Fault = <kind> [<command>] [ms=N] [after=N] [before=N] [count=N] [bytes=<escaped>]
// kinds: Silent, Refuse, NoEtx, Delay, Garbage, Stall, Vanish,
// EndlessPrintout, EndlessNoLf, Cut. Without a command the fault hits every one.
#include "SimHost.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace otlsim {

class Scenario {
public:
    struct FixtureReply {
        int address;
        QString command;
        QByteArray bytes;
        bool raw;
    };

    bool Parse(const QString& text, QString* error);
    QStringList Sections() const { return m_order; }
    QHash<QString, QString> Section(const QString& name) const { return m_sections.value(name.toLower()); }
    QList<FixtureReply> Fixtures() const { return m_fixtures; }
    QList<Fault> Faults() const { return m_faults; }

    // "Device 05" -> 5
    static bool DeviceAddress(const QString& section, int* address);
    // Escaped text -> code page 437 bytes.
    static QByteArray Unescape(const QString& text);
    // The value of a "Fault" line -> fault for `address` (-1: any).
    static bool ParseFault(const QString& value, int address, Fault* fault, QString* why);

private:
    QStringList m_order;
    QHash<QString, QHash<QString, QString>> m_sections;
    QList<FixtureReply> m_fixtures;
    QList<Fault> m_faults;
};

} // namespace otlsim
