// The terminal's receiver and hex view over any bytes from the line: the
// console, the capture file and the hex rows must not depend on how the
// bytes were cut into ticks, and no control byte may reach the console.
#include "CaptureFile.h"
#include "FuzzInput.h"
#include "HexDump.h"
#include "TerminalReceiver.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

namespace {
QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

class TListLines : public TConsoleLines {
public:
    QStringList lines;
    int Count() const override { return int(lines.size()); }
    QString Line(int i) const override { return lines.at(i); }
    void SetLine(int i, const QString& text) override { lines[i] = text; }
    void Append(const QString& text) override { lines << text; }
    void SetWrapped(int i) override { wrapped.insert(i); }
    bool Wrapped(int i) const override { return wrapped.contains(i); }
    QSet<int> wrapped;
};

const QString kStamp = QStringLiteral("[t] ");

TListLines Receive(const QByteArray& bytes, const QList<int>& cuts, bool stamps, int wrapWidth, const QString& first,
                   TCaptureFile* capture)
{
    TTerminalReceiver r;
    r.TimeStamps = stamps;
    r.WrapWidth = wrapWidth;
    r.Stamp = [] { return kStamp; };
    r.OnCaptureFailed = [] { __builtin_trap(); };
    TListLines console;
    if (!first.isNull())
        console.lines << first;
    int at = 0;
    for (int cut : cuts) {
        const int n = std::min(cut, int(bytes.size()) - at);
        r.Receive(bytes.mid(at, n), console, capture);
        at += n;
    }
    return console;
}

// The received lines: the console's wrapped pieces joined again. `openPieces`
// gets what of the open line has wrapped.
QStringList Joined(const TListLines& console, QString* openPieces)
{
    QStringList lines{QString()};
    openPieces->clear();
    for (qsizetype i = 0; i < console.lines.size(); ++i) {
        lines.last() += console.lines.at(i);
        if (console.wrapped.contains(int(i)))
            *openPieces += console.lines.at(i);
        else if (i + 1 < console.lines.size()) {
            lines << QString();
            openPieces->clear();
        }
    }
    return lines;
}

QStringList HexRows(const QByteArray& bytes, const QList<int>& cuts, QString* open)
{
    THexDump hex;
    QStringList rows;
    int at = 0;
    for (int cut : cuts) {
        const int n = std::min(cut, int(bytes.size()) - at);
        rows << hex.Feed(bytes.mid(at, n));
        at += n;
    }
    if (hex.Offset() != bytes.size())
        __builtin_trap();
    *open = hex.OpenRow();
    return rows;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const unsigned flags = in.Byte();
    QList<int> cuts;
    for (unsigned i = in.Byte() % 8; i > 0; --i)
        cuts << int(in.Byte()) * (flags & 0x80 ? 16 : 1);
    const QByteArray bytes = in.Rest();
    cuts << int(bytes.size());
    const bool stamps = flags & 2;
    // A console that already holds a line the receiver must continue.
    const QString first = flags & 4 ? QStringLiteral("> ") : QString();
    // Narrow enough that short inputs wrap too.
    const int wrapWidth = flags & 8 ? 8 + int(flags >> 4 & 7) : DefaultWrapWidth;

    const QString path = Dir().filePath(QStringLiteral("capture.txt"));
    TCaptureFile capture;
    if ((flags & 1) && !capture.Open(path))
        return 0;
    const TListLines console = Receive(bytes, {int(bytes.size())}, stamps, wrapWidth, first, &capture);
    capture.Close();
    const TListLines ticked = Receive(bytes, cuts, stamps, wrapWidth, first, nullptr);
    if (console.lines != ticked.lines || console.wrapped != ticked.wrapped)
        __builtin_trap();
    for (const QString& shown : console.lines)
        if (shown.size() > wrapWidth)
            __builtin_trap();
    QString wrappedOpen;
    const QStringList whole = Joined(console, &wrappedOpen);
    if (whole.size() != bytes.count('\n') + 1)
        __builtin_trap();

    // Each line holds its bytes from a space up, the ohm sign as three
    // letters, and nothing else.
    const QList<QByteArray> parts = bytes.split('\n');
    for (qsizetype i = 0; i < whole.size(); ++i) {
        QString line = whole.at(i);
        if (i == 0 && !first.isNull()) {
            if (!line.startsWith(first))
                __builtin_trap();
            line.remove(0, first.size());
        }
        qsizetype expected = 0;
        for (char c : parts.at(i)) {
            const auto b = static_cast<unsigned char>(c);
            expected += b == 234 ? 3 : b >= 32 ? 1 : 0;
        }
        // A line takes its stamp with its first byte or its end, unless it
        // was already open before.
        const bool ended = i + 1 < whole.size();
        if (stamps && (expected > 0 || ended) && !(i == 0 && !first.isNull())) {
            if (!line.startsWith(kStamp))
                __builtin_trap();
            line.remove(0, kStamp.size());
        }
        if (line.size() != expected)
            __builtin_trap();
        for (QChar ch : line)
            if (ch.unicode() < 32)
                __builtin_trap();
    }

    // The capture holds every completed line whole, each ended by CR LF,
    // then what of the open line has wrapped.
    if (flags & 1) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            __builtin_trap();
        QByteArray expected;
        for (qsizetype i = 0; i + 1 < whole.size(); ++i)
            expected += whole.at(i).toUtf8() + "\r\n";
        expected += wrappedOpen.toUtf8();
        // The line the console held before is not received text.
        if (!first.isNull() && expected.startsWith(first.toUtf8()))
            expected.remove(0, first.toUtf8().size());
        if (f.readAll() != expected)
            __builtin_trap();
    }

    // Hex rows: one per 16 bytes, each as wide as the last, whatever the ticks.
    QString openWhole, openPieces;
    const QStringList rows = HexRows(bytes, {int(bytes.size())}, &openWhole);
    if (rows != HexRows(bytes, cuts, &openPieces) || openWhole != openPieces
        || rows.size() != bytes.size() / THexDump::RowBytes
        || openWhole.isEmpty() != (bytes.size() % THexDump::RowBytes == 0))
        __builtin_trap();
    constexpr int textColumn = 8 + 1 + THexDump::RowBytes * 3 + 1 + 3;
    for (qsizetype r = 0; r < rows.size(); ++r)
        if (rows.at(r).size() != textColumn + THexDump::RowBytes + 1
            || rows.at(r).left(8).toLongLong(nullptr, 16) != r * THexDump::RowBytes)
            __builtin_trap();
    if (!openWhole.isEmpty() && openWhole.size() != textColumn + bytes.size() % THexDump::RowBytes + 1)
        __builtin_trap();
    return 0;
}
