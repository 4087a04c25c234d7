#include "CaptureFile.h"

#include <sys/file.h>

bool TCaptureFile::Open(const QString& fileName)
{
    Close();
    m_file.setFileName(fileName);
    // Unbuffered: every line is one write, and a full disk shows at the
    // line that did not fit.
    // Append: opened for writing alone, Qt would empty the file before the
    // lock could tell whether another program is writing it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // A device such as /dev/full has no length to cut.
    if (::flock(m_file.handle(), LOCK_EX | LOCK_NB) != 0 || (m_file.size() > 0 && !m_file.resize(0))) {
        m_file.close();
        return false;
    }
    m_name = fileName;
    return true;
}

void TCaptureFile::Close()
{
    if (m_file.isOpen())
        m_file.close();
    m_name.clear();
}

bool TCaptureFile::WriteLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + "\r\n";
    return m_file.isOpen() && m_file.write(bytes) == bytes.size();
}
