#pragma once
// One simulated instrument: its settings, measuring points and boards, and
// the printouts it makes of them. Everything it prints comes from this model.
#include "DataMemory.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace otlsim {

struct Reply {
    QByteArray body;           // printout body; CR LF before it and ETX after it are added by the bus
    bool refused = false;      // body is "ERROR" CR LF
};

struct Point {
    int number = 0;
    bool active = true;        // listed in the measuring-point printouts
    QString range = "NiCr";    // 4 characters as printed
    // Printed widths: limits, base, factor, zero, slope, calibration and
    // analogue values 7, exponent 3, averaging 6, comment 10, function 4.
    QString limitMax;          // empty: no limit, printed as " - - - "
    QString limitMin;
    QString base = "+0000.0";
    QString dimension = "\u00B0C";
    QString factor = "+1.0000";
    QString exponent = "E 0";  // "E" + sign or blank + digit
    QString averageMode = "------";
    QString comment;
    // extended list
    QString zero = "+0000.0";
    QString slope = "+1.0000";
    QChar locking = '0';
    bool lockingBracketed = false;
    int decimals = 1;
    QString outputFunction = "----";
    QString calOffset = "+0000.0";
    QString calFactor = "+1.0000";
    QString analogStart = "+0000.0";
    QString analogEnd = "+1000.0";
    QString refB1 = "---";
    QString refB2 = "---";
    quint8 elementFlags = 0;
    QChar actionMax = '-';     // 'S' start, 'E' stop, '-' none
    QChar relayMax = '-';      // '-' or the relay character
    QChar actionMin = '-';
    QChar relayMin = '-';
    QString printCycleFactor = "01";
    QString minSensorVoltage = "----";
    // measured values (PointCommands.cpp)
    double valueStart = 20.0;  // raw value of the first measurement
    double valueStep = 0.1;    // change of the raw value per measurement
    int samples = 0;           // measurements taken
    double value = 0;          // last displayed value
    bool maxValid = false, minValid = false;
    double maxValue = 0, minValue = 0, sum = 0;
    int averaged = 0;          // measurements in the average
};

class Instrument {
public:
    explicit Instrument(int address) : m_address(address) {}

    // Reads the instrument from the keys of its scenario section (names are
    // lower case). Returns false with a message on a malformed value.
    bool Load(const QHash<QString, QString>& keys, QString* error);

    // Answers one framed command; prefix is "f" + digit or empty.
    Reply Handle(const QByteArray& prefix, const QByteArray& command);

    int Address() const { return m_address; }

    // The model, public so tests and later commands can reach it.
    bool german = true;
    QString name = "OTL LOGGER";
    QString version = "OTL 5120 V5.00";
    QString type = "5120-9";     // device line text before the channel groups
    QString moduleId;            // output-module instrument when not empty (8 characters)
    bool addressSuffix = false;  // name line ends in "MODUL:" + address
    bool programmable = true;
    bool userMenus = false;      // programmable display with user menus U1 to U3
    int maxChan = -1;            // -1: derived from the boards
    int connCount = 5;           // board group; connCount < 0 prints no " P" group
    int deviceChannels = 20;
    int scannerChannels = 0;
    // A compact model (types 7340-1/-2/-3, 9340-7) has an internal point 0
    // on no socket; its socket points count from 1. Taken from the type or
    // version unless the scenario's "Compact" key says otherwise.
    bool compact = false;
    QString atmPressure = "+01013. mb";
    QString refTemp = "+0023.4 \u00B0C";
    QString uSensor = "+05.00 V";
    QString hysteresis = "02";
    std::array<bool, 8> config{};   // switch 1..8; switch 4 = four-digit years
    std::array<bool, 4> relays{};
    QString analogChannel;       // 2 digits or empty
    QString anaOutVal;           // 6 characters or empty
    QString moduleA1 = "   ";
    QString moduleA2 = "   ";
    int format = 0;              // 0 list, 1 columns, 2 spreadsheet, 3 alarm list
    QString measCycle = "00:01:00";
    bool measStoring = false;
    QString measRate = "010";
    bool contScan = false, contStore = false, contPrint = false;
    QString printCycle = "00:10:00";
    bool printStoring = false;
    QString startTime, startDate, endTime, endDate;   // empty: not set; dates dd.mm.yyyy
    QList<Point> points;
    DataMemory memory;

    struct Menu {
        QString title;
        QList<int> functions;    // display function per menu line, at most 13
    };
    std::array<Menu, 3> menus;   // U1 to U3
    std::array<QString, 2> menuComments;
    int menuLine = -1;           // line chosen by "i" for the next "o"; -1 none

    // Function sets, module switch and device-test printouts (ToolCommands.cpp).
    bool functionSets = true;
    std::array<int, 29> functions{};
    int freeBlocks = 65000;
    std::array<int, 2> switches{};   // the "f3k" and "f4k" settings
    bool LoadTools(const QHash<QString, QString>& keys, QString* error);
    bool ToolCommand(const QByteArray& prefix, const QByteArray& command, Reply* r);

    // Device settings, clock and boards (DeviceCommands.cpp).
    qint64 clockOffsetMs = 0;    // the instrument clock runs this far from the computer's
    QStringList rates;           // conversion rates it has, e.g. "050"; empty: all four
    bool LoadDevice(const QHash<QString, QString>& keys, QString* error);
    bool DeviceCommand(const QByteArray& prefix, const QByteArray& command, Reply* r);
    static int SettingLength(const QByteArray& cmd);   // bytes of a "Z", "Y", "g" or "I" command
    QDateTime Now() const;
    void SetClock(const QDateTime& at);
    void SetBoards(int device, int scanner);

    int ActiveCount() const;
    int MaxChannels() const;

    // Measuring-point commands and measured values (PointCommands.cpp).
    int selectedPoint = 0;       // "E" + nn
    int displayPoint = -1;       // "M" + nn: the point the instrument's display shows
    int cycleMs = -1;            // "S2" block interval; -1: the measuring cycle
    QList<int> knownRanges;      // range code numbers the instrument takes; empty: all
    std::array<bool, 10> memorySwitches{};  // connector-memory switches, set with "f0" "k"n
    QHash<int, QByteArray> connectorMemory; // by connector number, 256 bytes each
    QByteArray CycleOutput(qint64 nowMs);   // a block of "S2" output when one is due
    qint64 NextCycleMs() const;             // -1: no cyclic output running
    void StopCycle() { m_cycling = false; }

private:
    QByteArray DeviceInfo() const;
    QByteArray PointList() const;
    QByteArray PointDetails() const;
    QByteArray NameLine() const;
    Reply UserMenu(int prefixDigit) const;
    bool UserMenuCommand(const QByteArray& prefix, const QByteArray& command, Reply* r);   // UserMenuCommands.cpp
    QString DateText(const QString& date) const;
    bool MemoryCommand(const QByteArray& prefix, const QByteArray& command, Reply* r);
    QByteArray SpanLine(int prefixDigit, bool date) const;
    const char* Kw(const char* de, const char* en) const { return german ? de : en; }
    bool LoadPointKeys(const QHash<QString, QString>& keys, QString* error);
    bool PointCommand(const QByteArray& prefix, const QByteArray& command, Reply* r);
    Point* FindPoint(int n);
    Point& PointAt(int n);
    int ConnectorOf(int n, int* index) const;
    void SyncCalibration(int connector);
    void Measure();
    QByteArray MeasuredValues() const;

    int m_address;
    bool m_cycling = false;
    qint64 m_nextCycleMs = -1;
};

} // namespace otlsim
