#pragma once
// One command transaction with an instrument: send, skip the echo, collect the
// printout up to its ETX. Also the pieces every long operation shares: the
// answer time-out, the cancel flag, the busy cursor, the progress window and
// Delay. All of it runs on the user-interface thread.
#include <QByteArray>
#include <QString>

class QTimer;
class TSerial;

// Result codes of RunCommand / RunCommandPaced.
enum : int {
    rcComplete = 0,
    rcCancelledOrFull = -1,
    rcTimedOut = -2,
    rcRefused = -3,
};

// The active time-outs in ms: the answer time-out and those of the data
// memory's read-out and clearing. The settings store fills them.
extern int EtxTime, OutOpMemory, ClearMemoryOp;

// However steadily an instrument keeps sending, one answer ends after this
// many answer time-outs, plus the line time of the most it may send.
extern int TotalTimeFactor;
// The most a data-memory read-out takes before it is stopped; no
// instrument's memory comes near the default of 64 MB, an instrument that
// streams for ever would fill the disk.
extern qint64 ReadOutLimitBytes;
// The longest an answer of up to `maxBytes` may take on `port` with the
// answer time-out `timeoutMs`.
qint64 TotalDeadlineMs(int timeoutMs, qint64 maxBytes, const TSerial& port);

// A descriptor that turns readable when the program is asked to end (a stop
// signal), or -1. The application sets it and ends the program from its own
// handler once events are processed; waits that process no events wake on it.
extern int QuitRequestFd;
bool QuitRequested();

// Stops a printout that does not end by itself: sends "X" and drops what is
// still on its way, up to the ETX that closes the stop, for at most `ms`.
void StopPrintout(TSerial& port, int ms);

// Writes the text, encoded in code page 437, to Serial1. Nothing added.
void SendText(const QString& text);

// `answer` receives the stored answer bytes (at most `capacity`).
int RunCommand(const QString& command, QByteArray& answer, int capacity);
// Same contract; the command goes out one character every 50 ms.
int RunCommandPaced(const QString& command, QByteArray& answer, int capacity);

// True when the last RunCommand / RunCommandPaced failed because its answer
// did not fit the caller's buffer (the instrument was stopped with "X").
bool LastAnswerTooLong();
// True when the last RunCommand / RunCommandPaced failed after its echo had
// begun to arrive: something answers there, but did not end its answer.
bool LastAnswerBegun();
// What to tell the user of the last transaction that failed (later ones may
// have succeeded since): "AnswerTooLongStopped" when its answer did not fit
// or did not end, else "NoReaction".
QString NoAnswerText();

// The answer time-out: a precise, repeating timer whose interval the callers
// set (EtxTime, or the data-memory time-outs). Created on first use.
QTimer* TimeOutTimer();
void TimeOutTimerTimer();
void RestartTimeOut();

extern bool TimedOut;
extern bool CancelRequested;
extern bool ProgressSuppressed;

void BeginBusy();
void EndBusy();
int BusyDepth();

void ShowProgress(const QString& text, bool showBar, bool showCancel);
void SetProgressMax(int n);
void SetProgressPosition(int n);
void SetProgressText(const QString& text);
void HideProgress();
int ProgressDepth();

// Pauses at least `ms` milliseconds while the user interface stays alive.
void Delay(int ms);

// Processes pending user-interface events, if there is an application.
void ProcessPendingEvents();

// A stream that trickles in a few bytes at a time would wake its reader for
// every few bytes. This pause lets a batch gather: the line time of
// `BatchBytes` on `port`, at most `BatchPauseMaxMs`, so that an end of the
// stream is still seen within a few milliseconds. A stop signal ends it at
// once; true then.
constexpr int BatchBytes = 128;
constexpr int BatchPauseMaxMs = 10;
int BatchPauseUs(const TSerial& port);
bool PauseForBatch(const TSerial& port);

// Holds the line for one exchange or one long operation (a cyclic display,
// a read-out). While it is held, a transaction started from an event handler
// that runs during one of its waits is refused and logged: its command would
// land inside the running one's answer. The operation's own commands, sent
// from the code that holds the scope, go out as usual.
class TLineScope {
public:
    TLineScope();
    ~TLineScope();
    TLineScope(const TLineScope&) = delete;
    TLineScope& operator=(const TLineScope&) = delete;
};
// True when a transaction started now would run inside another; logs it.
bool RefuseNestedTransaction(const QByteArray& command);

// True while `port` is closed because it vanished (until it opens again).
bool PortLost(const TSerial& port);

// Makes a port that vanishes tell the user once (LangText "PortVanished").
// Done for Serial1 on first use of the link; idempotent.
void InstallVanishNotice(TSerial& port);

// The guard of long operations: progress window and busy cursor closed
// however the scope is left.
class TProgressGuard {
public:
    TProgressGuard(const QString& text, bool showBar, bool showCancel)
    {
        BeginBusy();
        ShowProgress(text, showBar, showCancel);
    }
    ~TProgressGuard()
    {
        HideProgress();
        EndBusy();
    }
    TProgressGuard(const TProgressGuard&) = delete;
    TProgressGuard& operator=(const TProgressGuard&) = delete;
};

class TBusyGuard {
public:
    TBusyGuard() { BeginBusy(); }
    ~TBusyGuard() { EndBusy(); }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
};
