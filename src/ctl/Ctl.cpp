#include "Ctl.h"

#include "COMMLink.h"
#include "DevSetting.h"
#include "DeviceScan.h"
#include "IniFile.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "PointSetting.h"
#include "Printout.h"
#include "ProgramPaths.h"
#include "Serial.h"
#include "ServiceCode.h"
#include "Settings.h"
#include "Trace.h"
#include "Transaction.h"
#include "TrendData.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCtl, "otl.ctl", QtWarningMsg)

#ifndef OTL_VERSION
#define OTL_VERSION "0"
#endif

namespace {

bool g_interrupted = false;
bool g_readerGone = false;
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

// A pipe or socket whose reading end was closed (head has its lines).
bool ReaderGone(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return false;
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP));
}

// The byte stays in the pipe: QuitRequested() then stays true, so that the
// link cancels every transaction and wait that follows, and the sequence
// under way stops at its next step instead of running to its end.
class TSignalWatch {
public:
    TSignalWatch()
    {
        g_interrupted = false;
        g_readerGone = false;
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            m_notifier->setEnabled(false);
            g_interrupted = true;
            CancelRequested = true;
            MeasStopRequested = true;
        });
        m_oldInt = std::signal(SIGINT, OnSignal);
        m_oldTerm = std::signal(SIGTERM, OnSignal);
        // A dropped SSH session must stop the instrument too.
        m_oldHup = std::signal(SIGHUP, OnSignal);
        // A closed standard output is seen as a failed write instead, so
        // that "X" still goes out before the end.
        m_oldPipe = std::signal(SIGPIPE, SIG_IGN);
        QuitRequestFd = g_signalPipe[0];
    }
    ~TSignalWatch()
    {
        if (g_signalPipe[0] < 0)
            return;
        std::signal(SIGINT, m_oldInt);
        std::signal(SIGTERM, m_oldTerm);
        std::signal(SIGHUP, m_oldHup);
        std::signal(SIGPIPE, m_oldPipe);
        QuitRequestFd = -1;
        m_notifier.reset();
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    TSignalWatch(const TSignalWatch&) = delete;
    TSignalWatch& operator=(const TSignalWatch&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    void (*m_oldInt)(int) = SIG_DFL;
    void (*m_oldTerm)(int) = SIG_DFL;
    void (*m_oldHup)(int) = SIG_DFL;
    void (*m_oldPipe)(int) = SIG_DFL;
};

// The progress window becomes one line on a terminal's standard error;
// messages and errors go there as text.
class TCtlLinkUi : public TLinkUi {
public:
    TCtlLinkUi(QTextStream& err, bool terminal) : m_err(err), m_terminal(terminal) {}
    ~TCtlLinkUi() override { ClearLine(); }

    void OpenProgressWindow(const QString& text, bool, bool) override
    {
        m_open = true;
        m_text = text;
        m_position = -1;
        DrawLine();
    }
    void CloseProgressWindow() override
    {
        m_open = false;
        ClearLine();
    }
    // Only a terminal shows the progress; the link then waits in the event
    // loop, which also serves the stop signals.
    bool ProgressWindowExists() const override { return m_open && m_terminal; }
    void SetProgressWindowMax(int n) override { m_max = n; }
    void SetProgressWindowPosition(int n) override
    {
        m_position = n;
        DrawLine();
    }
    void SetProgressWindowText(const QString& text) override
    {
        m_text = text;
        DrawLine();
    }
    void ShowMessage(const QString&, const QString& text) override { Tell(text); }
    void ShowError(const QString& text) override { Tell(text); }
    // The windows' advice names their menus; ours names the options.
    QString PortAdvice(const QString& key, const QVariantList& args) override
    {
        if (key == QLatin1String("NoComAccess"))
            return CtlText(QStringLiteral("NoComAccess"));
        if (key == QLatin1String("NoSerialPort"))
            return CtlText(QStringLiteral("NoSerialPort"));
        return TLinkUi::PortAdvice(key, args);
    }

    // A text told once is not told again: the link tells a lost port, say,
    // and the command that it ended fails with the same text.
    void Tell(const QString& text)
    {
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t = CtlVisible(t.trimmed());
        if (m_toldTexts.contains(t))
            return;
        // A failure that goes on from a text already told says only the rest.
        for (const QString& told : std::as_const(m_toldTexts))
            if (t.startsWith(told + QLatin1Char(' '))) {
                t = t.mid(told.size() + 1);
                break;
            }
        m_toldTexts << t;
        ClearLine();
        // Named, as command-line tools do, so that a script's log shows who spoke.
        m_err << "otlctl: " << t << '\n';
        m_err.flush();
        DrawLine();
    }
    int Told() const { return int(m_toldTexts.size()); }

    // A log line of --verbose, between the progress line's redraws.
    void Log(const QString& line)
    {
        ClearLine();
        m_err << line << '\n';
        m_err.flush();
        DrawLine();
    }

private:
    void DrawLine()
    {
        if (!m_terminal || !m_open)
            return;
        QString line = CtlVisible(m_text);
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (m_position >= 0)
            line += m_max > 0 ? QStringLiteral(" %1/%2").arg(m_position).arg(m_max) : QStringLiteral(" %1").arg(m_position);
        m_err << '\r' << line << QStringLiteral("\x1b[K");
        m_err.flush();
        m_drawn = true;
    }
    void ClearLine()
    {
        if (!m_drawn)
            return;
        m_err << QStringLiteral("\r\x1b[K");
        m_err.flush();
        m_drawn = false;
    }

    QTextStream& m_err;
    bool m_terminal;
    bool m_open = false;
    bool m_drawn = false;
    QString m_text;
    int m_max = -1;
    int m_position = -1;
    QStringList m_toldTexts;
};

// The log of the program's internals is for whoever asks with --verbose:
// otherwise a script's standard error holds only what otlctl tells.
class TCtlLogging {
public:
    TCtlLogging(TCtlLinkUi& ui, bool verbose) : m_ui(ui), m_verbose(verbose)
    {
        s_active = this;
        m_oldHandler = qInstallMessageHandler(Handle);
        if (m_verbose)
            m_oldFilter = QLoggingCategory::installFilter(Filter);
    }
    ~TCtlLogging()
    {
        if (m_verbose)
            QLoggingCategory::installFilter(m_oldFilter);
        qInstallMessageHandler(m_oldHandler);
        s_active = nullptr;
    }
    TCtlLogging(const TCtlLogging&) = delete;
    TCtlLogging& operator=(const TCtlLogging&) = delete;

private:
    static void Filter(QLoggingCategory* category)
    {
        if (s_active && s_active->m_oldFilter)
            s_active->m_oldFilter(category);
        if (qstrncmp(category->categoryName(), "otl.", 4) == 0) {
            category->setEnabled(QtDebugMsg, true);
            category->setEnabled(QtInfoMsg, true);
            category->setEnabled(QtWarningMsg, true);
            category->setEnabled(QtCriticalMsg, true);
        }
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        TCtlLogging* self = s_active;
        if (!self)
            return;
        if (type == QtFatalMsg) {
            if (self->m_oldHandler)
                self->m_oldHandler(type, context, message);
            return;
        }
        if (!self->m_verbose)
            return;
        // Another thread's line cannot share our stream; it goes where it
        // would have gone.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            if (self->m_oldHandler)
                self->m_oldHandler(type, context, message);
            return;
        }
        const QString category = QLatin1String(context.category ? context.category : "default");
        self->m_ui.Log(CtlVisible(category == QLatin1String("default") ? message : category + QStringLiteral(": ") + message));
    }

    TCtlLinkUi& m_ui;
    bool m_verbose;
    QtMessageHandler m_oldHandler = nullptr;
    QLoggingCategory::CategoryFilter m_oldFilter = nullptr;
    static inline TCtlLogging* s_active = nullptr;
};

struct TGlobalOptions {
    QString command;
    QStringList words;
    QString port;
    QString baud;
    QString lang;
    QString trace;
    bool radio = false;
    bool json = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::optional<ECtlFailure> error;   // told once the language is open
};

TGlobalOptions ParseGlobals(const QStringList& args)
{
    TGlobalOptions o;
    auto value = [&](int& i, const QString& a, const QString& name, QString& into) {
        if (a == name) {
            if (i + 1 >= args.size()) {
                if (!o.error)
                    o.error = ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("MissingValue"), {name})};
                return true;
            }
            into = args.at(++i);
            return true;
        }
        if (a.startsWith(name + QLatin1Char('='))) {
            into = a.mid(name.size() + 1);
            return true;
        }
        return false;
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (value(i, a, QStringLiteral("--port"), o.port) || value(i, a, QStringLiteral("--baud"), o.baud)
            || value(i, a, QStringLiteral("--lang"), o.lang) || value(i, a, QStringLiteral("--trace"), o.trace))
            continue;
        if (a == QLatin1String("--radio"))
            o.radio = true;
        else if (a == QLatin1String("--json"))
            o.json = true;
        else if (a == QLatin1String("--verbose"))
            o.verbose = true;
        else if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            o.help = true;
        else if ((a == QLatin1String("--version") || a == QLatin1String("-v")) && o.command.isEmpty())
            o.version = true;
        else if (o.command.isEmpty() && !a.startsWith(QLatin1Char('-')))
            o.command = a;
        else if (o.command.isEmpty()) {
            if (!o.error)
                o.error = ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("UnknownOption"), {a})};
        } else
            o.words << a;
    }
    return o;
}

const TCtlCommand* FindCommand(const QString& name)
{
    for (const TCtlCommand& c : CtlCommands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// The language of CONTROL.INI, or --lang: the texts of errors, help and
// headings. Nothing is written back.
std::optional<ECtlFailure> OpenLanguage(int iniLang, const QString& langOption, TCtlLinkUi& ui)
{
    SetLanguageFileMask(WritableDir(false) + QStringLiteral("OTLv5_%d.lng"), ReadDirs().mid(1));
    SetLanguageMessageHandler([&ui](const QString& text) { ui.Tell(text); });
    int id = iniLang;
    bool badOption = false;
    if (!langOption.isNull()) {
        bool ok = false;
        const int wanted = langOption.toInt(&ok);
        if (ok && wanted > 0 && LanguageFileState(wanted) == TLanguageFileState::Usable)
            id = wanted;
        else
            badOption = true;
    }
    if (!StartLanguage(id))
        return ECtlFailure{CtlBadFile, QStringLiteral("no usable language file (%1)").arg(LanguageFileName(id))};
    if (badOption)
        return ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("BadLanguage"), {langOption, LanguageFileName(langOption.toInt())})};
    return std::nullopt;
}

// --port: "COM1".."COM4", or a device path that stands in for the configured
// port's path during this run.
std::optional<ECtlFailure> ApplyPortOption(const QString& port)
{
    if (port.isNull())
        return std::nullopt;
    for (int n = 1; n <= 4; ++n)
        if (port.compare(QStringLiteral("COM%1").arg(n), Qt::CaseInsensitive) == 0) {
            SelectedPort = n;
            return std::nullopt;
        }
    if (port.startsWith(QLatin1Char('/'))) {
        SetPortPath(SelectedPort, port);
        return std::nullopt;
    }
    return ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("BadPort"), {port})};
}

void PrintUsage(QTextStream& out)
{
    out << CtlText(QStringLiteral("Usage")) << "\n\n" << CtlText(QStringLiteral("CommandsHeading")) << '\n';
    // The first line of each command's help says what it does.
    for (const TCtlCommand& c : CtlCommands())
        out << "  " << CtlText(QLatin1String(c.helpKey)).section(QLatin1Char('\n'), 0, 0) << '\n';
    out << '\n' << CtlText(QStringLiteral("ExitStatus")) << '\n';
}

int Fail(TCtlLinkUi& ui, const ECtlFailure& f)
{
    ui.Tell(f.text);
    return f.code;
}

// Nobody reads a message about a reader that left of its own accord.
int Interrupted(TCtlLinkUi& ui)
{
    if (g_readerGone)
        return CtlInterrupted;
    return Fail(ui, {CtlInterrupted, CtlText(QStringLiteral("Interrupted"))});
}

} // namespace

bool CtlOutputGone(QTextStream& out)
{
    if (g_readerGone)
        return true;
    out.flush();
    const auto* f = qobject_cast<const QFile*>(out.device());
    if (!f || !ReaderGone(f->handle()))
        return false;
    g_readerGone = true;
    // As a signal: every wait and transaction that follows ends at once.
    if (g_signalPipe[1] >= 0)
        OnSignal(SIGPIPE);
    return true;
}

bool CtlWasInterrupted()
{
    // The link ends a wait on the signal before the watch's handler runs.
    return g_interrupted || QuitRequested();
}

QString CtlVisible(const QString& text)
{
    auto hidden = [](char16_t c) {
        return (c < 0x20 && c != u'\r' && c != u'\n' && c != u'\t') || (c >= 0x7f && c <= 0x9f);
    };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return hidden(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        if (hidden(c.unicode()))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString CtlText(const QString& key)
{
    const TIniFile* file = LanguageFile();
    const QString missing = QStringLiteral("Text not Found \"%1\"").arg(key);
    if (!file)
        return missing;
    return DecodeEscapes(file->ReadString(QStringLiteral("Otlctl"), key, missing));
}

QString CtlText(const QString& key, const QVariantList& args)
{
    return FormatText(CtlText(key), args);
}

int CtlAddress(const QString& word)
{
    bool ok = word.size() >= 1 && word.size() <= 2;
    for (QChar c : word)
        ok = ok && c.isDigit() && c.unicode() < 128;
    if (!ok)
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("BadAddress"), {word})};
    return word.toInt();
}

void CtlReadDevice(int address)
{
    TimeOutTimer()->setInterval(EtxTime);
    const QString two = QString::number(address).rightJustified(2, QLatin1Char('0'));
    if (const TAddressAnswer a = ProbeAddress(address); a != TAddressAnswer::Found) {
        if (CtlWasInterrupted())
            throw ECtlFailure{CtlInterrupted, CtlText(QStringLiteral("Interrupted"))};
        if (a == TAddressAnswer::Refused)
            throw ECtlFailure{CtlRefused, AddressAnswerText(address, a)};
        if (a != TAddressAnswer::Silent)
            throw ECtlFailure{CtlNoReaction, AddressAnswerText(address, a)};
        throw ECtlFailure{CtlNoDevice, CtlText(QStringLiteral("NoDeviceAt"), {two})};
    }
    SelectedDevice = address;
    bool cancelled = false;
    const int rc = ReadFoundDevice(address, &cancelled);
    if (cancelled || CtlWasInterrupted())
        throw ECtlFailure{CtlInterrupted, CtlText(QStringLiteral("Interrupted"))};
    if (rc == rcRefused)
        throw ECtlFailure{CtlRefused, CtlText(QStringLiteral("DeviceRefused"), {two})};
    if (rc != 0)
        throw ECtlFailure{CtlNoReaction, NoAnswerText()};
}

namespace {

// A language text as a pattern of the texts made from it, alone or as whole
// lines of a longer message: its placeholders stand for anything, the rest
// must be there as it is.
QRegularExpression TextPattern(const QString& format)
{
    static const QRegularExpression placeholder(
        QStringLiteral("%%|%(?:[0-9]*:)?-?(?:[0-9]+|\\*)?(?:\\.(?:[0-9]+|\\*))?[duxpsfegnm]"),
        QRegularExpression::CaseInsensitiveOption);
    QString pattern;
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(format.mid(at, m.capturedStart() - at));
        pattern += m.captured() == QLatin1String("%%") ? QStringLiteral("%") : QStringLiteral(".*");
        at = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(format.mid(at));
    return QRegularExpression(QStringLiteral("(?:^|\n)(?:") + pattern + QStringLiteral(")(?:\n|$)"),
                              QRegularExpression::DotMatchesEverythingOption);
}

} // namespace

int CtlExitOf(const EOtlError& e)
{
    // Every error text of the shared sequences that stands for more than
    // "failed", by what it means for a script. A file the command writes
    // that cannot be written is a failure like any other (1); only a file
    // it reads that is wrong is a bad file (6).
    struct TKind {
        const char* key;
        int code;
    };
    static const TKind kinds[] = {
        {"NoDevSelect", CtlNoDevice},
        {"NoReaction", CtlNoReaction},
        {"AnswerTooLongStopped", CtlNoReaction},
        {"PortVanished", CtlNoPort},
        {"PortNotBack", CtlNoPort},
        {"NoComAccess", CtlNoPort},
        {"NoComPermission", CtlNoPort},
        {"NoSerialPort", CtlNoPort},
        {"NoProgramming", CtlRefused},
        {"NoFunction", CtlRefused},
        {"NoOutputModul", CtlRefused},
        {"MptIsLocked", CtlRefused},
        {"CalLock", CtlRefused},
        {"CalFieldsLocked", CtlRefused},
        {"NoMeasPointSelect", CtlBadArgs},
        {"NoMeasPlugSelect", CtlBadArgs},
        {"BadConnector", CtlBadArgs},
        {"PointNotPresent", CtlBadArgs},
        {"ESSD", CtlBadArgs},
        {"BadStckFile", CtlBadFile},
        {"FileNotRegular", CtlBadFile},
        {"FileTooLarge", CtlBadFile},
        {"StckFileUnreadable", CtlBadFile},
        {"FileOpenError", CtlFailed},
        {"FileWriteError", CtlFailed},
        {"StckWriteError", CtlFailed},
        {"RecordOpenError", CtlFailed},
        {"RecordWriteError", CtlFailed},
    };
    auto lineEnds = [](QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); };
    const QString text = lineEnds(e.Text());
    for (const TKind& k : kinds) {
        const QString known = lineEnds(LangText(QLatin1String(k.key)));
        if (!known.isEmpty() && TextPattern(known).match(text).hasMatch())
            return k.code;
    }
    return CtlFailed;
}

bool CtlTakeFlag(QStringList& words, const QString& name)
{
    return words.removeAll(name) > 0;
}

QString CtlTakeValue(QStringList& words, const QString& name)
{
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words.at(i);
        if (w == name) {
            if (i + 1 >= words.size())
                throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("MissingValue"), {name})};
            const QString v = words.at(i + 1);
            words.remove(i, 2);
            return v;
        }
        if (w.startsWith(name + QLatin1Char('='))) {
            const QString v = w.mid(name.size() + 1);
            words.removeAt(i);
            return v;
        }
    }
    return QString();
}

void CtlExpectWords(const QStringList& words, int min, int max, const char* command)
{
    for (const QString& w : words)
        if (w.startsWith(QLatin1String("--")))
            throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("UnknownOption"), {w})};
    if (words.size() < min || words.size() > max)
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("WrongWordCount"), {QLatin1String(command)})};
}

void CtlPrintTable(QTextStream& out, const QStringList& headings, const QList<QStringList>& rows)
{
    QList<int> widths;
    // Measured as printed, escapes included, so that the columns stay aligned.
    auto cell = [](const QString& text) { return CtlVisible(text.trimmed()); };
    auto measure = [&](const QStringList& cells) {
        for (int c = 0; c < cells.size(); ++c) {
            if (c >= widths.size())
                widths << 0;
            widths[c] = std::max(widths[c], int(cell(cells[c]).size()));
        }
    };
    measure(headings);
    for (const QStringList& r : rows)
        measure(r);
    auto print = [&](const QStringList& cells) {
        QString line;
        for (int c = 0; c < cells.size(); ++c) {
            if (c > 0)
                line += QStringLiteral("  ");
            line += cell(cells[c]).leftJustified(widths[c]);
        }
        // Trailing blanks would only make the text harder to compare.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out << line << '\n';
    };
    if (!headings.isEmpty())
        print(headings);
    for (const QStringList& r : rows)
        print(r);
    out.flush();
}

namespace {

// Every control character shown as on the terminal, line ends too: a
// string of ours never holds one, whatever the instrument sent.
QString JsonVisible(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QJsonValue JsonVisible(const QJsonValue& value)
{
    if (value.isString())
        return JsonVisible(value.toString());
    if (value.isArray()) {
        QJsonArray a;
        for (const QJsonValue& v : value.toArray())
            a.append(JsonVisible(v));
        return a;
    }
    if (value.isObject()) {
        QJsonObject o;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            o.insert(it.key(), JsonVisible(it.value()));
        return o;
    }
    return value;
}

} // namespace

void CtlPrintJson(QTextStream& out, const QJsonObject& object)
{
    const QJsonDocument doc(JsonVisible(QJsonValue(object)).toObject());
    out << QString::fromUtf8(doc.toJson(QJsonDocument::Compact)) << '\n';
    out.flush();
}

QJsonValue CtlNumber(const QString& text)
{
    const QString t = text.trimmed();
    double v = 0;
    // A value with its unit behind it: "+01013. mb", "+05.00 V".
    if (!ReadPrintedValue(t, &v) && !ReadPrintedValue(t.section(QLatin1Char(' '), 0, 0), &v))
        return QJsonValue::Null;
    // "-0000.0" is no value below zero.
    return v == 0 ? 0.0 : v;
}

void CtlInsertNumber(QJsonObject& object, const QString& key, const QString& text)
{
    object.insert(key, CtlNumber(text));
    object.insert(key + QStringLiteral("Text"), text.trimmed());
}

QString CtlSettingsPath()
{
    return WritableDir(false) + QStringLiteral("CONTROL.INI");
}

int CtlMain(const QStringList& args, QTextStream& out, QTextStream& err)
{
    std::unique_ptr<QCoreApplication> ownApp;
    static int argc = 1;
    static char name[] = "otlctl";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QCoreApplication>(argc, argv);

    // The words the shell completion offers, one a line. Answered before the
    // settings and the language are read: a completion must be quick and
    // must never print a message into the command line being typed.
    if (args.size() == 3 && args.at(1) == QLatin1String("--complete-words")) {
        const QString kind = args.at(2);
        QStringList words;
        if (kind == QLatin1String("commands")) {
            for (const TCtlCommand& c : CtlCommands())
                words << QLatin1String(c.name);
        } else if (kind == QLatin1String("device-fields")) {
            words = DevSettingNames();
        } else if (kind == QLatin1String("point-fields")) {
            words = PointSettingNames();
        } else if (kind == QLatin1String("ports")) {
            words = {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")};
            words << SerialDevices();
        } else {
            return CtlBadArgs;
        }
        for (const QString& w : std::as_const(words))
            out << w << '\n';
        out.flush();
        return CtlOk;
    }

    auto isTerminal = [](const QTextStream& s) {
        const auto* f = qobject_cast<const QFile*>(s.device());
        return f && f->handle() >= 0 && ::isatty(f->handle()) == 1;
    };
    const bool errTerminal = isTerminal(err);
    TCtlLinkUi ui(err, errTerminal);
    const TCtlLogging logging(ui, ParseGlobals(args).verbose);
    SetLinkUi(&ui);
    TSignalWatch signals;
    struct TCleanup {
        ~TCleanup()
        {
            if (Serial1().IsOpen())
                Serial1().Close();
            ProtocolTrace().OnFileFailed = nullptr;
            ProtocolTrace().CloseFile();
            ProtocolTrace().SetActive(false);
            SetLanguageMessageHandler(nullptr);
            CloseLanguage();
            SetLinkUi(nullptr);
        }
    } cleanup;

    // Read only: otlctl never writes CONTROL.INI, so it is read here
    // directly and no settings file is opened for the interface to update.
    TIniFile ini(CtlSettingsPath());
    AttachSystemSettings(ini);
    const int iniLang = ReadSettingsValues(ini);
    const int calibrationCode =
        ini.ReadInteger(QStringLiteral("Service"), QStringLiteral("CalibrationCode"), DeliveredCalibrationCode);
    SetCalibrationCodeSource([calibrationCode] { return calibrationCode; });
    if (const auto failure = OpenLanguage(iniLang, ParseGlobals(args).lang, ui))
        return Fail(ui, *failure);
    // Again, now that the texts of its errors can be found.
    TGlobalOptions opt = ParseGlobals(args);
    if (opt.error)
        return Fail(ui, *opt.error);

    if (opt.version) {
        // Which settings and language are in force: the first question when
        // a script behaves otherwise than the desktop program.
        out << QStringLiteral("otlctl %1\n").arg(QLatin1String(OTL_VERSION));
        const bool present = ini.ReadOutcome().error != TFileReadError::Missing;
        out << CtlText(present ? QStringLiteral("VersionSettings") : QStringLiteral("VersionNoSettings"), {CtlSettingsPath()})
            << '\n';
        out << CtlText(QStringLiteral("VersionLanguage"), {CurrentLanguageId(), LanguageFileName(CurrentLanguageId())})
            << '\n';
        out.flush();
        return CtlOk;
    }
    if (opt.command.isEmpty()) {
        if (opt.help) {
            PrintUsage(out);
            out.flush();
            return CtlOk;
        }
        return Fail(ui, {CtlBadArgs, CtlText(QStringLiteral("NoCommand"))});
    }
    const TCtlCommand* command = FindCommand(opt.command);
    if (!command)
        return Fail(ui, {CtlBadArgs, CtlText(QStringLiteral("UnknownCommand"), {opt.command})});
    if (opt.help) {
        out << CtlText(QLatin1String(command->helpKey)) << '\n';
        out.flush();
        return CtlOk;
    }

    // A missing CONTROL.INI means the defaults; one that is there but cannot
    // be read must not send a script to the default port unawares.
    if (ini.Error() == TIniError::TooLarge || ini.Error() == TIniError::Unreadable)
        return Fail(ui, {CtlBadFile, IniErrorText(ini)});
    if (!opt.baud.isNull() && BaudrateChoiceIndex(opt.baud) < 0)
        return Fail(ui, {CtlBadArgs, CtlText(QStringLiteral("BadBaud"), {opt.baud, BaudrateChoices().join(QStringLiteral(", "))})});
    if (const auto failure = ApplyPortOption(opt.port))
        return Fail(ui, *failure);
    if (opt.radio)
        UseFU = true;
    SelectActiveTimeouts();

    if (!opt.trace.isEmpty()) {
        if (!ProtocolTrace().SetFile(opt.trace))
            return Fail(ui, {CtlFailed, FormatText(LangText(QStringLiteral("TraceFileOpenError")),
                                                   {opt.trace, ProtocolTrace().FileError()})});
        ProtocolTrace().SetActive(true);
        ProtocolTrace().OnFileFailed = [&ui](const QString& message) { ui.Tell(message); };
    }

    TCtlContext ctx{out, err, opt.json, errTerminal, errTerminal && ::isatty(STDIN_FILENO) == 1};
    try {
        if (command->needsPort) {
            // A built-in line found by chance is not written to unasked.
            if (opt.port.isNull() && !PortChosen(ini, SelectedPort))
                return Fail(ui, {CtlNoPort, BuiltInNotChosenText(SelectedPort)});
            if (!CommLink())
                CreateCommLink(Serial1());
            const int told = ui.Told();
            // No settings file is open, so the interface writes nothing.
            ApplyInterface(SelectedPort, opt.baud.isNull() ? QString::number(SelectedBaudrate) : opt.baud, UseFU);
            if (!Serial1().IsOpen()) {
                if (ui.Told() == told)
                    ui.Tell(CtlText(QStringLiteral("NoComAccess")));
                return CtlNoPort;
            }
        }
        const int rc = command->run(ctx, opt.words);
        if (rc != CtlOk && CtlWasInterrupted())
            return Interrupted(ui);
        return rc;
    } catch (const ECtlFailure& f) {
        if (CtlWasInterrupted() && f.code != CtlBadArgs)
            return Interrupted(ui);
        return Fail(ui, f);
    } catch (const ERefusedError& e) {
        if (CtlWasInterrupted())
            return Interrupted(ui);
        ui.Tell(e.Text());
        // A step's own error may not say which line it was.
        if (!e.Text().contains(e.Line()))
            ui.Tell(CtlText(QStringLiteral("CommandRefused"), {e.Line()}));
        return CtlRefused;
    } catch (const EOtlError& e) {
        qCDebug(lcCtl) << "ended by" << e.Text();
        // A transaction cut short by the signal says "no reaction": the
        // signal is the cause.
        if (CtlWasInterrupted())
            return Interrupted(ui);
        ui.Tell(e.Text());
        return CtlExitOf(e);
    } catch (const std::exception& e) {
        ui.Tell(QString::fromLocal8Bit(e.what()));
        return CtlFailed;
    }
}
