#pragma once
// Reading an instrument's data memory into a text file and clearing it,
// without widgets: the window, the tests and the command-line tool share one
// sequence. Questions to the user go through TDataMemoryUi, progress and
// beeps through the link's TLinkUi.
#include "DeviceContext.h"
#include "DeviceData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class QFile;

// The stored time span as the window shows it. The blank masks mean "not set".
struct TMemoryTimes {
    QString StartTime = QStringLiteral("  :  :  ");
    QString StopTime = QStringLiteral("  :  :  ");
    QString StartDate = QStringLiteral("  .  .  ");
    QString StopDate = QStringLiteral("  .  .  ");
};

// Kept between openings of the window, like the window itself.
TMemoryTimes& StoredMemoryTimes();
QStringList& StoredNumberList();

enum class TMemoryField { StartTime, StopTime, StartDate, StopDate };

// What the read-out and the clearing ask of the user.
class TDataMemoryUi {
public:
    virtual ~TDataMemoryUi() = default;
    // The file to write; empty when the user cancelled.
    virtual QString AskSaveFileName() = 0;
    virtual bool AskYesNo(const QString& caption, const QString& text) = 0;
    // A box with OK and Cancel; the answer does not matter.
    virtual void ShowWriteError(const QString& caption, const QString& text) = 0;
    // After every block of a read-out: what arrived so far.
    virtual void ShowReadProgress(qint64 /*lines*/, qint64 /*bytes*/, qint64 /*elapsedMs*/) {}
};

// A read-out ends after this long without a byte. Tests shorten it.
extern int ReadOutSilenceMs;

// The most the answer with the list of stored block numbers may hold: eight
// bytes a number, for a memory of some thirty thousand numbered blocks.
constexpr int NumberListCapacity = 256 * 1024;

// Cuts a stored time or date out of a printout: "- - -" gives the blank mask;
// with year4 a printed dd.mm.yyyy becomes dd.mm.yy. False when the keyword
// is missing (the text is then the blank mask).
bool ParseMemoryField(const QByteArray& answer, TMemoryField field, bool year4, QString& text);
QString BlankMemoryField(TMemoryField field);

// The numbers of the stored blocks in a "f1P05" answer.
QStringList ParseNumberList(const QByteArray& answer);

// Selects `device` ("G" + address, always) and reads its stored time span
// into `times`. Returns the address; throws EOtlError ("NoDevSelect",
// "NoReaction").
int PrepareDataMemory(const TDeviceContext& device, TMemoryTimes& times);
int ReadMemoryTimes(const TDeviceContext& device, TMemoryTimes& times);

// Stores one field of the time span in the instrument and reads it back into
// `times`. Returns the transaction's result; on failure `times` is unchanged.
int ProgramMemoryField(const TDeviceContext& device, TMemoryField field, const QString& text, TMemoryTimes& times);

// An edit of the time span left with `text`: stored in the instrument only
// when it differs from the stored text (0 then, nothing sent).
int StoreMemoryField(const TDeviceContext& device, TMemoryField field, const QString& text, TMemoryTimes& times);

// Reads the list of stored block numbers (the time-out is OutOpMemory).
// On success `numbers` holds the list; on failure it is left alone.
int ReadNumberList(const TDeviceContext& device, QStringList& numbers);

// mode 3: the memory, mode 4: the memory and the measured values. Asks first;
// throws EOtlError ("NoReaction") when the instrument refuses or does not
// answer; rc, when given, receives the clear command's result code.
void ClearMemory(const TDeviceContext& device, int mode, bool withCPU, TDataMemoryUi& ui, int* rc = nullptr);

// The output request of a read-out and how many bytes of echo it brings.
QString OutputRequest(int mode, bool withCPU, int* skip);

struct TReadOutOptions {
    int mode = 0;          // 0 all, 1 the time span, 2 the numbered block
    bool withCPU = false;
    int format = 0;        // ValFormat index, 0..3
    QString number;        // NumberBox text, for mode 2
    int deviceFormat = 0;  // restored afterwards
};

// The options of a read-out of `device`; its own output format is put back
// afterwards.
TReadOutOptions ReadOutOptionsFor(const TDeviceContext& device, int mode, bool withCPU, int format,
                                  const QString& number);

// A line of a read-out never grows beyond this without a line end: an
// instrument that streams without one is stopped, the program's memory stays
// small.
constexpr qint64 ReadOutLineLimit = 64 * 1024;

struct TReadOutResult {
    enum End {
        NotStarted,
        Etx,         // the printout ended as it should
        Silence,     // nothing came for ReadOutSilenceMs
        Cancelled,
        PortGone,
        LineTooLong, // a line passed ReadOutLineLimit without a line end
        TooLarge,    // the printout passed ReadOutLimitBytes
        Refused,     // the instrument answered the request "ERROR"
        NoEcho       // the stream did not begin with the request's echo
    };
    End end = NotStarted;
    qint64 lines = 0;
    qint64 bytes = 0;      // received after the request, echo included
    int writeFailures = 0; // lines the file did not take; the user is told once
    bool empty = false;    // ended properly without a line of content
    QString chosen;        // the file the user chose
    // Where the lines received are: the chosen file after a complete
    // read-out, else the partial file beside it (empty when nothing came).
    QString file;
    bool Complete() const { return end == Etx && writeFailures == 0; }
};

// Writes the printout stream into a file by the byte rules of a read-out.
// Never holds more than the line under way.
class TReadOutStream {
public:
    TReadOutStream(QFile& file, int skip);
    // The skipped bytes must be the echo of `request` (an "f" prefix brings
    // its own line end and ETX): an ETX among them belongs to no printout of
    // this request.
    void ExpectEcho(const QString& request);
    enum Outcome { More, Complete, WriteFailed, LineTooLong, NoEcho };
    // Takes a block in order. Stops at the ETX, or at a line the file did not
    // take: the rest of that block is dropped (only an ETX in it still ends
    // the stream), the line stays pending. The whole lines of the block go
    // to the file at its end; with `hold` they may wait for the next block
    // (up to HeldBytes of them), and WriteOut or the ETX writes them.
    Outcome Feed(const char* data, int n, bool hold = false);
    // Writes the whole lines held back; false when the file did not take
    // them all.
    bool WriteOut() { return Flush(); }
    bool Holding() const { return !m_out.isEmpty(); }
    static constexpr qsizetype HeldBytes = 16 * 1024;
    // Lines written to the file.
    qint64 Lines() const { return m_lines; }
    qint64 ContentLines() const { return m_contentLines; }
    // The first line with content was "ERROR".
    bool Refused() const { return m_refused; }
    const QByteArray& PendingLine() const { return m_line; }
    bool Ended() const { return m_ended; }

private:
    bool EchoByte(unsigned char b);

    QFile& m_file;
    int m_skip;
    qint64 m_lines = 0;
    qint64 m_contentLines = 0;
    qint64 m_lineBytes = 0; // received bytes of the line under way
    bool m_refused = false;
    QByteArray m_line;      // UTF-8
    QByteArray m_out;       // whole lines of this block, not yet written
    std::vector<qsizetype> m_outEnds;   // where each of them ends in m_out
    bool Flush();
    bool m_ended = false;
    QByteArray m_echo;      // expected, without line ends and ETX
    int m_echoAt = 0;
    int m_prefixEtx = 0;    // ETX bytes the echo may hold
    bool m_echoBad = false;
};

// The name a read-out into `fileName` writes to until it is complete, and
// where the lines of an incomplete one stay: "mem.txt" -> "mem.partial.txt".
QString PartialReadOutName(const QString& fileName);

// What a read-out came to, in the user's language: lines, bytes and file, an
// empty memory, or why it is incomplete and where its lines are.
QString ReadOutReport(const TReadOutResult& result);
// Only why an incomplete read-out stopped, without what became of the file.
QString ReadOutStopReason(const TReadOutResult& result);

// Asks for the file, selects `device`, its format (and block), streams the
// printout into the partial file beside it, then stops the printout and
// restores the device's format. Only a complete read-out replaces the chosen
// file; otherwise the old file stays and the partial one keeps the lines.
// The partial file is held under an exclusive lock for the whole run, so
// that two read-outs never write into one file. A line the file does not
// take, a line or printout over its limit stop the printout ("X") at once;
// the user is told of a write failure when the run is over, once. Throws
// EOtlError ("FileOpenError", "FileLocked", "NoDevSelect", "NoReaction").
TReadOutResult ReadOutMemory(const TDeviceContext& device, const TReadOutOptions& options, TDataMemoryUi& ui);

// The same read-out written straight into `fd` (standard output), which
// stays open: no partial file, nothing replaced, and a write failure is
// only counted (the caller tells it). `shownName` stands for the file in
// messages.
TReadOutResult ReadOutMemoryInto(const TDeviceContext& device, const TReadOutOptions& options, int fd,
                                 const QString& shownName, TDataMemoryUi& ui);
