#pragma once
// What the terminal makes of received bytes: lines of text in the console,
// each completed line also in the capture file. Widget-free; the console is
// reached through TConsoleLines.
#include <QByteArray>
#include <QString>

#include <functional>

class TCaptureFile;

// The console's lines as the receiver sees them; the last line is the one
// being received. A received line longer than the wrap width is shown as
// several console lines; all but its last are marked wrapped.
class TConsoleLines {
public:
    virtual ~TConsoleLines() = default;
    virtual int Count() const = 0;
    virtual QString Line(int i) const = 0;
    virtual void SetLine(int i, const QString& text) = 0;
    virtual void Append(const QString& text) = 0;
    // Line i goes on in line i + 1: no line end between them.
    virtual void SetWrapped(int i) = 0;
    virtual bool Wrapped(int i) const = 0;
};

// The most bytes one tick of the receive timer takes from the port.
constexpr int MaxBytesPerTick = 2048;
// The longest console line: an instrument's printout lines are far
// shorter, and a stream that never sends a line end costs each tick no
// more than this many characters to show.
constexpr int DefaultWrapWidth = 256;

class TTerminalReceiver {
public:
    // A time stamp (wall clock with milliseconds) before each received line.
    bool TimeStamps = false;
    // The stamp put before a line; replaceable for tests.
    std::function<QString()> Stamp = DefaultStamp;
    // Called when a line could not be written to the capture file, with the
    // capture still open; the handler tells the user and closes it.
    std::function<void()> OnCaptureFailed;
    // A line is shown in pieces of at most this many characters ("Ohm" and
    // the stamp are never split); 0 never wraps.
    int WrapWidth = DefaultWrapWidth;

    // CR and the other control bytes are dropped, LF ends a line, 234 (the
    // instrument's ohm sign) becomes "Ohm", the rest is code page 437.
    // The console gets an empty line first when it has none. The capture
    // receives each line whole, CR LF after it; a long line's pieces reach
    // the file as they wrap, so a line without end neither waits in memory
    // nor is lost in a crash.
    void Receive(const QByteArray& bytes, TConsoleLines& console, TCaptureFile* capture);

    static QString DefaultStamp();   // "hh:mm:ss.zzz "

private:
    // What the capture has not yet been given of the line being received:
    // kept here, not read back from the console, which the user may cut.
    QString m_uncaptured;
};
