#pragma once
// The hex view of received bytes: rows of 16 bytes with their offset, the
// bytes in hex and as text, so control bytes and code page 437 bytes that
// the console drops or turns into words can be seen.
#include <QByteArray>
#include <QString>
#include <QStringList>

class THexDump {
public:
    static constexpr int RowBytes = 16;

    void Clear();
    // Adds received bytes; returns the rows they completed.
    QStringList Feed(const QByteArray& bytes);
    // The row still being filled; empty when there is none.
    QString OpenRow() const;
    qint64 Offset() const { return m_offset; }   // bytes fed since Clear

    // "00000010  41 42 0D 0A 03 ...  |AB...|": control bytes show as ".",
    // bytes from 128 up as their code page 437 character. A short row keeps
    // the text column in place.
    static QString Row(qint64 offset, const QByteArray& bytes);

private:
    qint64 m_offset = 0;
    QByteArray m_open;
};
