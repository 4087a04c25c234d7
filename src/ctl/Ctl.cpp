#include "Ctl.h"

#include "COMMLink.h"
#include "DeviceScan.h"
#include "IniFile.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Printout.h"
#include "ProgramPaths.h"
#include "Serial.h"
#include "ServiceCode.h"
#include "Settings.h"
#include "Trace.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCtl, "otl.ctl", QtWarningMsg)

#ifndef OTL_VERSION
#define OTL_VERSION "0"
#endif

namespace {

bool g_interrupted = false;
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

// The byte stays in the pipe: QuitRequested() then stays true, so that the
// link cancels every transaction and wait that follows, and the sequence
// under way stops at its next step instead of running to its end.
class TSignalWatch {
public:
    TSignalWatch()
    {
        g_interrupted = false;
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
        QuitRequestFd = g_signalPipe[0];
    }
    ~TSignalWatch()
    {
        if (g_signalPipe[0] < 0)
            return;
        std::signal(SIGINT, m_oldInt);
        std::signal(SIGTERM, m_oldTerm);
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

    void Tell(const QString& text)
    {
        ClearLine();
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_err << t.trimmed() << '\n';
        m_err.flush();
        ++m_told;
        DrawLine();
    }
    int Told() const { return m_told; }

private:
    void DrawLine()
    {
        if (!m_terminal || !m_open)
            return;
        QString line = m_text;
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
    int m_told = 0;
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
        return ECtlFailure{CtlBadFile, QStringLiteral("otlctl: no usable language file (%1)").arg(LanguageFileName(id))};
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

} // namespace

bool CtlWasInterrupted()
{
    // The link ends a wait on the signal before the watch's handler runs.
    return g_interrupted || QuitRequested();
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
    if (!SelectForScan(address)) {
        if (CtlWasInterrupted())
            throw ECtlFailure{CtlInterrupted, CtlText(QStringLiteral("Interrupted"))};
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
        throw ECtlFailure{CtlNoReaction, LangText(QStringLiteral("NoReaction"))};
}

int CtlExitOf(const EOtlError& e)
{
    // The texts of the shared sequences' errors, by what they mean for a
    // script. A text may be one line of a longer message (the port's).
    struct TKind {
        const char* key;
        int code;
    };
    static const TKind kinds[] = {
        {"NoDevSelect", CtlNoDevice},    {"NoReaction", CtlNoReaction},      {"PortVanished", CtlNoPort},
        {"NoComAccess", CtlNoPort},      {"NoSerialPort", CtlNoPort},        {"NoProgramming", CtlRefused},
        {"NoFunction", CtlRefused},      {"NoOutputModul", CtlRefused},      {"NoMeasPointSelect", CtlBadArgs},
        {"NoMeasPlugSelect", CtlBadArgs}, {"FileOpenError", CtlBadFile},     {"StckWriteError", CtlFailed},
    };
    QString text = e.Text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const TKind& k : kinds) {
        const QString known = LangText(QLatin1String(k.key));
        if (known.isEmpty())
            continue;
        // A text with placeholders is known by what comes before the first.
        const qsizetype percent = known.indexOf(QLatin1Char('%'));
        if (percent > 0) {
            if (text.startsWith(known.left(percent)))
                return k.code;
            continue;
        }
        if (text == known || lines.contains(known))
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
    auto measure = [&widths](const QStringList& cells) {
        for (int c = 0; c < cells.size(); ++c) {
            if (c >= widths.size())
                widths << 0;
            widths[c] = std::max(widths[c], int(cells[c].trimmed().size()));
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
            line += cells[c].trimmed().leftJustified(widths[c]);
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

void CtlPrintJson(QTextStream& out, const QJsonValue& value)
{
    QJsonDocument doc;
    if (value.isArray())
        doc.setArray(value.toArray());
    else
        doc.setObject(value.toObject());
    out << QString::fromUtf8(doc.toJson(QJsonDocument::Compact)) << '\n';
    out.flush();
}

int CtlMain(const QStringList& args, QTextStream& out, QTextStream& err)
{
    std::unique_ptr<QCoreApplication> ownApp;
    static int argc = 1;
    static char name[] = "otlctl";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QCoreApplication>(argc, argv);

    auto isTerminal = [](const QTextStream& s) {
        const auto* f = qobject_cast<const QFile*>(s.device());
        return f && f->handle() >= 0 && ::isatty(f->handle()) == 1;
    };
    const bool errTerminal = isTerminal(err);
    TCtlLinkUi ui(err, errTerminal);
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
    const TIniFile ini(WritableDir(false) + QStringLiteral("CONTROL.INI"));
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
        out << QStringLiteral("otlctl %1\n").arg(QLatin1String(OTL_VERSION));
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
            if (!CommLink())
                CreateCommLink(Serial1());
            const int told = ui.Told();
            // No settings file is open, so the interface writes nothing.
            ApplyInterface(SelectedPort, opt.baud.isNull() ? QString::number(SelectedBaudrate) : opt.baud, UseFU);
            if (!Serial1().IsOpen()) {
                if (ui.Told() == told)
                    ui.Tell(LangText(QStringLiteral("NoComAccess")));
                return CtlNoPort;
            }
        }
        const int rc = command->run(ctx, opt.words);
        if (rc != CtlOk && CtlWasInterrupted())
            return Fail(ui, {CtlInterrupted, CtlText(QStringLiteral("Interrupted"))});
        return rc;
    } catch (const ECtlFailure& f) {
        if (CtlWasInterrupted() && f.code != CtlBadArgs)
            return Fail(ui, {CtlInterrupted, CtlText(QStringLiteral("Interrupted"))});
        return Fail(ui, f);
    } catch (const ERefusedError& e) {
        if (CtlWasInterrupted())
            return Fail(ui, {CtlInterrupted, CtlText(QStringLiteral("Interrupted"))});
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
            return Fail(ui, {CtlInterrupted, CtlText(QStringLiteral("Interrupted"))});
        ui.Tell(e.Text());
        return CtlExitOf(e);
    } catch (const std::exception& e) {
        ui.Tell(QString::fromLocal8Bit(e.what()));
        return CtlFailed;
    }
}
