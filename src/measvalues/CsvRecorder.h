#pragma once
// Records every block of the cyclic display to a CSV file as it arrives.
// Each row goes to the system at once, so a crash keeps every complete row;
// a row that cannot be written whole is taken back and ends the recording.
// A recording holds one instrument: a block of another ends it.
#include "TrendData.h"

#include <QFile>
#include <QList>
#include <QString>

class TCsvRecorder {
public:
    // Creates (or empties) the file. False with a message.
    bool Open(const QString& path, QString* error);
    bool Active() const { return m_file.isOpen(); }
    QString Path() const { return m_file.fileName(); }
    // The first block fixes the instrument and the columns and brings the
    // header. False with a message when the row could not be written or the
    // block is of another instrument; the recording is then over.
    bool Write(const TTrendBlock& block, QString* error);
    // The instrument recorded; -1 before the first block.
    int Address() const { return m_address; }
    void Close();

private:
    bool WriteLine(const QString& line, QString* error);
    QFile m_file;
    QList<TTrendPoint> m_columns;
    bool m_started = false;
    int m_address = -1;
    qint64 m_written = 0;
};
