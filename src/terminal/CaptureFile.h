#pragma once
// The terminal's capture file: received lines as UTF-8, each ended by CR LF
// and on disk as soon as it is complete, so a crash keeps every whole line
// (and of a very long line, every piece the console has wrapped).
#include <QFile>
#include <QString>

class TCaptureFile {
public:
    TCaptureFile() = default;
    ~TCaptureFile() { Close(); }
    TCaptureFile(const TCaptureFile&) = delete;
    TCaptureFile& operator=(const TCaptureFile&) = delete;

    // Creates the file anew (an existing one is emptied), for us alone: a
    // file another program holds locked is refused and left as it is.
    bool Open(const QString& fileName);
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }
    QString FileName() const { return m_name; }

    // False when the line did not reach the file completely.
    bool WriteLine(const QString& line);
    // The first part of a line whose end has not come yet.
    bool Write(const QString& text);
    QString ErrorReason() const { return m_file.errorString(); }

private:
    QFile m_file;
    QString m_name;
};
