#pragma once
// An instrument's data memory: the stored measurement blocks, the read-out
// time span and the block number, and the memory printouts in the four
// output formats. Texts are held as code page 437 bytes, as printed.
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>

namespace otlsim {

struct StoredValue {
    int point = 0;
    QByteArray value;          // as printed, e.g. "+0023.4"
    QByteArray dimension;      // code page 437, e.g. "\xF8" "C"
};

struct MemoryBlock {
    QDate date;
    QTime time;
    QByteArray number;         // six characters; six blanks when the block has none
    QList<StoredValue> values;
};

class DataMemory {
public:
    // How a printout looks; `alarm` says 'H' or 'L' for a value beyond a limit, else 0.
    struct Style {
        bool german = true;
        bool year4 = false;
        int format = 0;
        std::function<char(int point, double value)> alarm;
    };
    // Which blocks an output request prints.
    struct Selection {
        bool span = false;         // only the read-out time span
        bool byNumber = false;
        QByteArray number;
    };
    // A point's part of a generated block.
    struct Column {
        int point;
        QByteArray dimension;
    };

    // "Block N = dd.mm.yyyy hh:mm:ss | number | pp value dim, pp value dim ..." keys, then
    // "MemoryBlocks = count" generated blocks from "MemoryStart", every "MemoryStep"
    // seconds, numbered in turn from "MemoryNumbers" (comma list), over `columns`
    // (point 00 in degrees Celsius when there are none).
    bool Load(const QHash<QString, QString>& keys, const QList<Column>& columns, QString* error);

    QByteArray Printout(const Style& style, const Selection& sel) const;
    QByteArray NumberList(bool german) const;
    bool InSpan(const MemoryBlock& b) const;

    static QByteArray DateText(const QDate& d, bool year4);
    static bool ParseTime(const QByteArray& text, QTime* t);   // "hh:mm:ss" or "hhmmss"
    static bool ParseDate(const QByteArray& text, QDate* d);   // "dd.mm.yy" or "ddmmyy"
    static QByteArray FitNumber(const QByteArray& n);           // cut or padded to six characters

    QList<MemoryBlock> blocks;
    // The read-out time span; an invalid value is not set.
    QTime spanStartTime, spanEndTime;
    QDate spanStartDate, spanEndDate;
    QByteArray number = QByteArray(6, ' ');  // the last number selected with "f3$"
    bool numberArmed = false;                // the next output request prints only that number
};

} // namespace otlsim
