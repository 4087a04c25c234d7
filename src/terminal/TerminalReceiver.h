#pragma once
// What the terminal makes of received bytes: lines of text in the console,
// each completed line also in the capture file. Widget-free; the console is
// reached through TConsoleLines.
#include <QByteArray>
#include <QString>

#include <functional>

class TCaptureFile;

// The console's lines as the receiver sees them; the last line is the one
// being received.
class TConsoleLines {
public:
    virtual ~TConsoleLines() = default;
    virtual int Count() const = 0;
    virtual QString Line(int i) const = 0;
    virtual void SetLine(int i, const QString& text) = 0;
    virtual void Append(const QString& text) = 0;
};

// The most bytes one tick of the receive timer takes from the port.
constexpr int MaxBytesPerTick = 2048;

class TTerminalReceiver {
public:
    // A time stamp (wall clock with milliseconds) before each received line.
    bool TimeStamps = false;
    // The stamp put before a line; replaceable for tests.
    std::function<QString()> Stamp = DefaultStamp;
    // Called when a line could not be written to the capture file, with the
    // capture still open; the handler tells the user and closes it.
    std::function<void()> OnCaptureFailed;

    // CR and the other control bytes are dropped, LF ends a line, 234 (the
    // instrument's ohm sign) becomes "Ohm", the rest is code page 437.
    // The console gets an empty line first when it has none.
    void Receive(const QByteArray& bytes, TConsoleLines& console, TCaptureFile* capture);

    static QString DefaultStamp();   // "hh:mm:ss.zzz "
};
