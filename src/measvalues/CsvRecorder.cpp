/*
 * Writes trend blocks as CSV rows to one file. Open truncates the file and resets the state; the
 * first Write fixes the instrument address and the column list and writes the header; each later
 * Write adds one row through WriteLine. WriteLine counts the bytes of complete lines in m_written,
 * so a failed write can be cut back to the last complete row before the file is closed. Once the
 * file is closed, Write returns false without setting a message.
 */
#include "CsvRecorder.h"

#include "Language.h"

bool TCsvRecorder::Open(const QString& path, QString* error)
{
    Close();
    m_file.setFileName(path);
    // Unbuffered: a row reaches the system in one write, and a full disk
    // shows at that row instead of at some later flush.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = FormatText(LangText(QStringLiteral("RecordOpenError")), {path, m_file.errorString()});
        return false;
    }
    m_columns.clear();
    m_started = false;
    m_address = -1;
    m_written = 0;
    return true;
}

bool TCsvRecorder::WriteLine(const QString& line, QString* error)
{
    const QByteArray bytes = line.toUtf8();
    if (m_file.write(bytes) == bytes.size()) {
        // m_written only grows by whole lines. For example, a 40-byte header and a 30-byte row
        // give 70, the size the file is cut back to if the next row fails.
        m_written += bytes.size();
        return true;
    }
    *error = FormatText(LangText(QStringLiteral("RecordWriteError")), {m_file.fileName(), m_file.errorString()});
    // A half row would read as a damaged one.
    m_file.resize(m_written);
    Close();
    return false;
}

bool TCsvRecorder::Write(const TTrendBlock& block, QString* error)
{
    if (!Active())
        return false;
    if (m_started && block.address != m_address) {
        *error = FormatText(LangText(QStringLiteral("RecordOtherDevice")),
                            {m_file.fileName(), QString::number(block.address).rightJustified(2, QLatin1Char('0'))});
        Close();
        return false;
    }
    if (!m_started) {
        m_address = block.address;
        for (const TTrendSample& s : block.samples)
            m_columns << s.point;
        if (!WriteLine(CsvHeaderLine(m_columns), error))
            return false;
        m_started = true;
    }
    QHash<int, QString> texts;
    for (const TTrendSample& s : block.samples)
        if (s.measured)
            texts.insert(s.point.number, s.text);
    return WriteLine(CsvRowLine(block.time, m_columns, texts), error);
}

void TCsvRecorder::Close()
{
    if (m_file.isOpen())
        m_file.close();
}
