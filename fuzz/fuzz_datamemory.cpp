// The data-memory rules over any printout: the stored time span, the block
// numbers, and the read-out stream, which must write the same file whether
// the bytes come in one block or in pieces.
#include "DataMemory.h"
#include "FuzzInput.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

QByteArray Stream(const QByteArray& bytes, int skip, const QList<int>& cuts, qint64* lines)
{
    QFile f(Dir().filePath(QStringLiteral("readout.txt")));
    if (!f.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return {};
    TReadOutStream s(f, skip);
    int at = 0;
    for (int cut : cuts) {
        const int n = std::min(cut, int(bytes.size()) - at);
        if (s.Feed(bytes.constData() + at, n) != TReadOutStream::More)
            break;
        at += n;
    }
    *lines = s.Lines();
    f.seek(0);
    return f.readAll() + "|" + s.PendingLine();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const unsigned flags = in.Byte();
    const int skip = int(in.Byte() % 8);
    QList<int> cuts;
    for (unsigned i = in.Byte() % 8; i > 0; --i)
        cuts << int(in.Byte());
    const QByteArray bytes = in.Rest();
    cuts << int(bytes.size());

    QString text;
    for (TMemoryField f : {TMemoryField::StartTime, TMemoryField::StopTime, TMemoryField::StartDate,
                           TMemoryField::StopDate})
        ParseMemoryField(bytes, f, flags & 1, text);
    ParseNumberList(bytes);

    qint64 whole = 0, pieces = 0;
    const QByteArray a = Stream(bytes, skip, {int(bytes.size())}, &whole);
    const QByteArray b = Stream(bytes, skip, cuts, &pieces);
    if (a != b || whole != pieces)
        __builtin_trap();
    return 0;
}
