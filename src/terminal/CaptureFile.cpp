#include "CaptureFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool TCaptureFile::Open(const QString& fileName)
{
    Close();
    // Opened without O_TRUNC: the file is emptied only once the lock says
    // no other program is writing it.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return false;
    struct stat st {};
    // A device such as /dev/full has no length to cut.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0
        || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return false;
    }
    // Unbuffered: every line is one write, and a full disk shows at the
    // line that did not fit.
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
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

bool TCaptureFile::Write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return m_file.isOpen() && (bytes.isEmpty() || m_file.write(bytes) == bytes.size());
}
