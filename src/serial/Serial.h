#pragma once
// The serial port: one COM port number 1..4 mapped to a device path, opened
// raw over termios, moving bytes without any framing of its own.
#include "UucpLock.h"

#include <QString>
#include <QStringList>
#include <QList>
#include <QThread>
#include <functional>

enum TBaudrate {
    br_000050, br_000110, br_000150, br_000300, br_000600, br_001200, br_002400,
    br_004800, br_009600, br_014400, br_019200, br_038400, br_056000, br_057600,
    br_115200, br_128000, br_230400, br_256000, br_460800, br_921600
};
constexpr int BaudrateCount = 20;
extern const int BaudrateTable[BaudrateCount];
int BaudrateValue(TBaudrate b);

enum TDataBits { db_4, db_5, db_6, db_7, db_8 };

// Scoped: the bare member names (none, odd, even...) would clash with half the
// world in the global namespace.
enum class TParityBit { none, odd, even, mark, space };

enum TStopBits { sb_1, sb_15, sb_2 };

extern const QStringList ParityNames;    // "none", "odd", "even", "mark", "space"
extern const QStringList StopBitNames;   // "1", "1,5", "2"

// Port table, index 1..4 (index 0 unused). Filled by ProbePorts: true for
// the ports whose path exists as a character device.
extern bool PortAvailable[5];
extern bool AnyPortAvailable;

// Fixes the device path of port n (1..4); empty = automatic mapping. Takes
// effect at the next ProbePorts.
void SetPortPath(int n, const QString& path);
// The device path that port n maps to now: the configured one, else the n-th
// free automatic device. Empty when there is none.
QString PortPath(int n);
// Re-reads the automatic mapping and which ports exist. Touches no device, so
// it is safe to call whenever the configured paths change or devices come
// and go.
void ProbePorts();

// The directory under which sys/class/tty and dev are looked up ("/" unless a
// test builds its own tree; the environment variable OTL_SYSTEM_ROOT sets
// the starting value). Takes effect at the next ProbePorts.
void SetSystemRoot(const QString& root);
QString SystemRoot();

// The serial devices under root, in the order the automatic mapping uses:
// dev/serial/by-id/* first, then ttyUSB*, ttyACM*, and ttyS* with a UART
// behind them; each device once. Found from sysfs and the device tree
// without opening anything: closing a port drops DTR and RTS, which resets
// many USB boards and disturbs other programs' ports.
QStringList FindSerialDevices(const QString& root);
// The automatic devices found by the last ProbePorts.
QStringList SerialDevices();

bool IsCharDevice(const QString& path);   // after symbolic links

// Other processes that hold a device open, found from /proc/*/fd, and the
// owner of its lock file in LockFileDir(). Best effort: processes of other users are invisible unless we are root.
struct TPortHolder {
    qint64 pid;
    QString name;   // the process's command name, may be empty
};
QList<TPortHolder> PortHolders(const QString& path);
// The processes holding an advisory lock (flock) on the device, from
// /proc/locks.
QList<qint64> FlockHolders(const QString& path);

// Read/write total time-out multiplier in ms per byte.
int TimeoutMultiplier(int bitRate);

// Why a port cannot be used, sorted for the message the user needs.
// NoDevice: nothing is mapped to the port number.
enum class TOpenFailure { None, NoPermission, Missing, Busy, NotSerial, Other, NoDevice };
TOpenFailure ClassifyOpenError(int err);
// Why a port whose table entry is false is missing: its path is empty, does
// not exist, or is no character device. None when it is available.
TOpenFailure PortPathFailure(const QString& path);

class TCustomSerial {
public:
    TCustomSerial();
    virtual ~TCustomSerial();
    TCustomSerial(const TCustomSerial&) = delete;
    TCustomSerial& operator=(const TCustomSerial&) = delete;

    int COMPort() const { return m_comPort; }
    void SetCOMPort(int v);
    QStringList Ports() const;   // names of the available ports, ascending

    QThread::Priority ThreadPriority() const { return m_threadPriority; }
    void SetThreadPriority(QThread::Priority p) { m_threadPriority = p; }

    int Handle() const { return m_fd; }   // -1 while closed
    bool Active() const { return m_active; }

    int BufSizeTrm() const { return m_bufSizeTrm; }
    void SetBufSizeTrm(int v);
    int BufSizeRec() const { return m_bufSizeRec; }
    virtual void SetBufSizeRec(int v);

protected:
    int m_comPort = 0;
    QThread::Priority m_threadPriority = QThread::NormalPriority;
    int m_fd = -1;
    bool m_active = false;
    int m_bufSizeTrm = 2048;
    int m_bufSizeRec = 2048;
};

class TSerial : public TCustomSerial {
public:
    TSerial();
    ~TSerial() override;

    TBaudrate Baudrate() const { return m_baudrate; }
    void SetBaudrate(TBaudrate b) { m_baudrate = b; }
    TDataBits DataBits() const { return m_dataBits; }
    void SetDataBits(TDataBits d) { m_dataBits = d; }
    TParityBit ParityBit() const { return m_parityBit; }
    void SetParityBit(TParityBit p);
    TStopBits StopBits() const { return m_stopBits; }
    void SetStopBits(TStopBits s) { m_stopBits = s; }

    void SetBufSizeRec(int v) override;

    bool HandshakeRtsCts() const { return m_hsRtsCts; }
    void SetHandshakeRtsCts(bool v) { m_hsRtsCts = v; }
    bool HandshakeDtrDsr() const { return m_hsDtrDsr; }
    void SetHandshakeDtrDsr(bool v) { m_hsDtrDsr = v; }
    bool HandshakeXOnXOff() const { return m_hsXOnXOff; }
    void SetHandshakeXOnXOff(bool v) { m_hsXOnXOff = v; }
    bool RTSActive() const { return m_rtsActive; }
    void SetRTSActive(bool v) { m_rtsActive = v; }
    bool DTRActive() const { return m_dtrActive; }
    void SetDTRActive(bool v) { m_dtrActive = v; }

    char XOnChar() const { return m_xonChar; }
    void SetXOnChar(char c) { m_xonChar = c; }
    char XOffChar() const { return m_xoffChar; }
    void SetXOffChar(char c) { m_xoffChar = c; }
    int XOffLimit() const { return m_xoffLimit; }
    void SetXOffLimit(int v);
    int XOnLimit() const { return m_xonLimit; }
    void SetXOnLimit(int v);
    char ErrorChar() const { return m_errorChar; }
    void SetErrorChar(char c) { m_errorChar = c; }
    char EofChar() const { return m_eofChar; }
    void SetEofChar(char c) { m_eofChar = c; }
    char EventChar() const { return m_eventChar; }
    void SetEventChar(char c) { m_eventChar = c; }

    bool ParityCheck() const { return m_parityCheck; }
    bool ContinueOnXOff() const { return m_continueOnXOff; }
    void SetContinueOnXOff(bool v) { m_continueOnXOff = v; }
    bool UseErrorChar() const { return m_useErrorChar; }
    void SetUseErrorChar(bool v) { m_useErrorChar = v; }
    bool EliminateNullChar() const { return m_eliminateNull; }
    void SetEliminateNullChar(bool v) { m_eliminateNull = v; }
    bool AbortOnError() const { return m_abortOnError; }
    void SetAbortOnError(bool v) { m_abortOnError = v; }

    int RecTimeOut() const { return m_recTimeOut; }
    void SetRecTimeOut(int v) { m_recTimeOut = v < 0 ? 0 : v; }
    int TrmTimeOut() const { return m_trmTimeOut; }
    void SetTrmTimeOut(int v) { m_trmTimeOut = v < 0 ? 0 : v; }

    bool SyncEventHandling() const { return m_syncEvents; }
    void SetSyncEventHandling(bool v) { m_syncEvents = v; }
    bool EnableEvents() const { return m_enableEvents; }
    void SetEnableEvents(bool v) { m_enableEvents = v; }

    void SetActive(bool v);

    bool Open();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Counts the successful opens: what was selected on the bus before a
    // reopen is not known after it.
    int OpenCount() const { return m_openCount; }
    void Purge();
    void QueueStatus(int& received, int& toSend);
    int InQueue();
    // InQueue() > 0, without a system call while read-ahead bytes remain.
    bool HasInput() { return PendingSize() > 0 || InQueue() > 0; }
    int Read(void* buf, int n);
    int Write(const void* buf, int n);
    void ReadString(QByteArray& s);
    int WriteString(const QByteArray& s);

    // The device path of the current open (or last open attempt).
    QString DevicePath() const { return m_path; }
    // errno of the last failed Open, 0 after a successful one; EBUSY when
    // another open file holds the port's lock or exclusive mode.
    int LastOpenError() const { return m_lastOpenError; }

    // True once the open port disappeared (hang-up, I/O error); cleared by the
    // next successful Open. The port closes itself and calls OnVanished once.
    bool Vanished() const { return m_vanished; }
    std::function<void()> OnVanished;
    // Looks at the open port without reading: a hung-up line closes it as a
    // failed read would. True when the port is gone.
    bool CheckGone();

private:
    void MarkVanished();
    bool CheckHangup();

    TBaudrate m_baudrate = br_009600;
    TDataBits m_dataBits = db_8;
    TParityBit m_parityBit = TParityBit::none;
    TStopBits m_stopBits = sb_1;
    bool m_hsRtsCts = false, m_hsDtrDsr = false, m_hsXOnXOff = false;
    bool m_rtsActive = false, m_dtrActive = false;
    char m_xonChar = 0x11, m_xoffChar = 0x13;
    int m_xoffLimit = 1600, m_xonLimit = 400;
    char m_errorChar = '?', m_eofChar = 0x1A, m_eventChar = 0x0D;
    bool m_parityCheck = false;
    bool m_continueOnXOff = false, m_useErrorChar = false;
    bool m_eliminateNull = false, m_abortOnError = false;
    int m_recTimeOut = 0, m_trmTimeOut = 0;
    bool m_syncEvents = false, m_enableEvents = true;

    QString m_path;
    TUucpLock m_lock;
    int m_lastOpenError = 0;
    int m_openCount = 0;
    bool m_vanished = false;
    // Bytes already taken from the device (read-ahead, or while telling a
    // hang-up from a quiet line); Read serves them first.
    int PendingSize() const { return int(m_pending.size() - m_pendingPos); }
    void DropPending()
    {
        m_pending.clear();
        m_pendingPos = 0;
    }
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
};

// The program's one port (COMPort 1 if COM1 exists, 204800-byte receive
// queue, RTS and DTR on).
TSerial& Serial1();
