// Every file the program reads, met with what a user or an installation can
// put in its place: a FIFO without a writer, a folder, a link to /dev/zero,
// the character device /dev/null, a file over the kind's limit, a file
// without read permission, nothing at all. Each reader answers at once with
// a message that names the file, and keeps what it had.
#include "../ctl/CtlRun.h"
#include "../devices/SimBus.h"
#include "TestHome.h"

#include "COMMLink.h"
#include "CommandList.h"
#include "ConnectorFiles.h"
#include "DevConfFile.h"
#include "DeviceContext.h"
#include "FileRead.h"
#include "IniFile.h"
#include "Language.h"
#include "OtlError.h"
#include "TerminalButtons.h"
#include "TranslationTools.h"
#include "TrendData.h"
#include "TxtEditLogic.h"
#include "UserMenu.h"

#include <QFile>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// Declared ahead so that TReader::run can take a TStFixture&.
class TStFixture;

namespace {

// The address of the only instrument added in initTestCase, and the one the device-context readers
// target.
constexpr int kAddr = 5;

// oddFileIsRefused_data crosses each kind with every reader.
enum class TKind { Fifo, Directory, ZeroLink, DevNull, TooLarge, Unreadable, Missing };

struct TOutcome {
    QString message;   // what the user is told
    bool kept = false; // the reader's state (and the instrument) as before
};

// One entry per reader tested. Its run lambda reads the prepared path and reports the message and
// whether everything stayed as before.
struct TReader {
    const char* name;
    // Where the file must lie for a reader that finds it by its own name;
    // empty for one that is given any path.
    const char* fixedName;
    // The extension given to the "special" file for a reader that takes any path.
    const char* suffix;
    // In bytes; TooLarge makes a file one byte longer than this.
    qint64 limit;
    // A missing settings file means the defaults, and a missing language
    // is told by the menu or the start-up that asked for it: no message.
    bool missingIsQuiet;
    std::function<TOutcome(TStFixture&, const QString& path)> run;
};

// A hang in an open() or read() cannot be interrupted from the test: the
// alarm ends the process, naming the cell, instead of blocking the run.
char g_cell[256];
// Uses only write and _exit, which may be called from a signal handler. Exit status 3 marks the
// hang.
void Hung(int)
{
    const char head[] = "\nFAIL! tst_oddfiles: hung reading a file that is no regular file: ";
    // sizeof head - 1 leaves out the terminating NUL; n only takes the unused result.
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, head, sizeof head - 1);
    n = ::write(STDERR_FILENO, g_cell, ::strlen(g_cell));
    n = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(3);
}

// The defaulted == compares all four fields, so any change in type, permission bits, size or
// modification time fails the test.
struct TStat {
    bool exists = false;
    mode_t mode = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const TStat&) const = default;
};

// lstat describes a link itself, not /dev/zero behind it. A path that cannot be examined gives
// exists false and zeros.
TStat LStat(const QString& path)
{
    struct stat st {};
    TStat s;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.size = st.st_size;
    // Seconds and nanoseconds are combined: 2 s and 5 ns give 2000000005.
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

// Returns the EOtlError text, or an empty string when f ends normally; any other exception passes
// through.
QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EOtlError& e) {
        return e.Text();
    }
    return QString();
}

} // namespace

class TStFixture {
public:
    TTestHome home;
    TRecordingUi ui;
    QStringList languageMessages;
    std::unique_ptr<TSimBus> bus;

    // What an earlier cell (otlctl closes the port, the language and the
    // link's user interface when it ends) left behind does not count.
    void Restart()
    {
        // The language is closed first so that the new mask takes effect. With %d as the id, 1099
        // resolves to OTLv5_1099.lng in the home.
        CloseLanguage();
        SetLanguageFileMask(home.path(QStringLiteral("OTLv5_%d.lng")));
        languageMessages.clear();
        // The language's messages are collected here; the language file reader reports through
        // them.
        SetLanguageMessageHandler([this](const QString& text) { languageMessages << text; });
        QVERIFY(StartLanguage(1033));
        ui = TRecordingUi();
        SetLinkUi(&ui);
        // otlctl's --port took port 1 elsewhere.
        if (!Serial1().IsOpen()) {
            Serial1().Close();
            SetPortPath(1, bus->host.LinkPath());
            ProbePorts();
            Serial1().SetCOMPort(1);
            Serial1().Open();
        }
        // On failure the message names the port path and the system's error text.
        QVERIFY2(Serial1().IsOpen(), qPrintable(PortPath(1) + QLatin1Char(' ') + qt_error_string(Serial1().LastOpenError())));
        // The link is created once and then reused across cells.
        if (!CommLink())
            CreateCommLink(Serial1());
        bus->host.ClearLog();
    }
    // The base folder handed to ReadHelpText and ReadCommandList; cleanup removes only paths under
    // it.
    QString HomeDir() const { return home.dir.path(); }
};

namespace {

const QList<TReader>& Readers()
{
    // Built once. A reader's index in this list is the "reader" column of the test data.
    static const QList<TReader> readers = {
        {"otlctl CONTROL.INI", "CONTROL.INI", "", TIniFile::MaxFileSize, true,
         [](TStFixture& f, const QString& path) {
             const TRun r = Ctl({QStringLiteral("--port"), f.home.path(QStringLiteral("noport")),
                                 QStringLiteral("scan")});
             // A dangling link counts as present, so only a path that is neither a file nor a link
             // is missing.
             const bool missing = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
             // Missing: the defaults, and then the port that is not there.
             return TOutcome{r.code == CtlBadFile ? r.err : QString(),
                             missing ? r.code == CtlNoPort : r.code == CtlBadFile};
         }},
        {"terminal settings", "", ".ini", TIniFile::MaxFileSize, true,
         [](TStFixture&, const QString& path) {
             QString error;
             const TTerminalSettings s = ReadTerminalFile(path, &error);
             const TMacroTable defaults = DefaultMacros();
             // Kept only if no history was read and every macro still has its default command and
             // title.
             bool kept = s.history.isEmpty();
             for (size_t i = 0; i < defaults.size(); ++i)
                 kept = kept && s.macros[i].command == defaults[i].command && s.macros[i].title == defaults[i].title;
             return TOutcome{error, kept};
         }},
        {"text editor", "", ".txt", MaxTextFileBytes, false,
         [](TStFixture&, const QString& path) {
             QString text = QStringLiteral("unchanged");
             // text stays "unchanged" only if ReadTextFile threw before assigning.
             const QString error = ErrorOf([&] { text = ReadTextFile(path); });
             return TOutcome{error, text == QStringLiteral("unchanged")};
         }},
        {"help text", "", ".txt", MaxTextFileBytes, false,
         [](TStFixture& f, const QString& path) {
             // The help file name comes from the language file, so the odd path is written there
             // before reading.
             LanguageFile()->WriteString(QStringLiteral("Strings"), QStringLiteral("HelpFileName"), path);
             QString text = QStringLiteral("unchanged");
             const QString error = ErrorOf([&] { text = ReadHelpText(f.HomeDir()); });
             return TOutcome{error, text == QStringLiteral("unchanged")};
         }},
        {"terminal command list", "", ".txt", MaxTextFileBytes, false,
         [](TStFixture& f, const QString& path) {
             LanguageFile()->WriteString(QStringLiteral("Strings"), QStringLiteral("CommandListFileName"), path);
             QString text = QStringLiteral("unchanged");
             const QString error = ErrorOf([&] { text = ReadCommandList(f.HomeDir()); });
             return TOutcome{error, text == QStringLiteral("unchanged")};
         }},
        {"device configuration", "", ".agc", MaxExchangeFileBytes, false,
         [](TStFixture& f, const QString& path) {
             const TDevConfLoadResult r =
                 OpenConfig(*CommLink(), path, TDevConfValues{}, TDeviceContext(kAddr), TDevConfRefill{});
             // Exactly one message must have been shown, ending with the result's text, and
             // nothing sent to the instrument.
             const bool shown = f.ui.messages.size() == 1 && f.ui.messages.first().endsWith(r.message);
             return TOutcome{r.message,
                             shown && r.status == TDevConfLoadStatus::FileError && f.bus->Sent().isEmpty()};
         }},
        {"connector file", "", ".stc", MaxExchangeFileBytes, false,
         [](TStFixture& f, const QString& path) {
             TRestoreContext context{TDeviceContext(kAddr, 0), QStringLiteral("0"), {}, {}, {}};
             int status = CtlOk;
             const QString error = ErrorOf([&] {
                 try {
                     RestoreConnector(path, context);
                 } catch (const EOtlError& e) {
                     // The exit status is taken before rethrowing, so ErrorOf still receives the
                     // text.
                     status = CtlExitOf(e);
                     throw;
                 }
             });
             // otlctl's restore-connector exits with the bad-file status.
             return TOutcome{error, status == CtlBadFile && f.bus->Sent().isEmpty()};
         }},
        {"channel file", "", ".stc", MaxExchangeFileBytes, false,
         [](TStFixture& f, const QString& path) {
             TRestoreContext context{TDeviceContext(kAddr, 0), QStringLiteral("0"), {}, {}, {}};
             int status = CtlOk;
             const QString error = ErrorOf([&] {
                 try {
                     RestoreChannel(path, context);
                 } catch (const EOtlError& e) {
                     status = CtlExitOf(e);
                     throw;
                 }
             });
             return TOutcome{error, status == CtlBadFile && f.bus->Sent().isEmpty()};
         }},
        {"user-menu file", "", ".mvb", MaxExchangeFileBytes, false,
         [](TStFixture&, const QString& path) {
             usermenu::TUserMenu menu;
             // A title is set and the rows noted before loading; a refused load must leave both as
             // they were.
             menu.SetText(usermenu::TitleRow, QStringLiteral("KESSELHAUS"));
             const QList<int> rows = menu.Rows();
             QString error;
             const bool loaded = usermenu::LoadMenuFile(menu, path, &error);
             return TOutcome{error, !loaded && menu.Title() == QStringLiteral("KESSELHAUS") && menu.Rows() == rows};
         }},
        {"language file", "OTLv5_1099.lng", "", MaxLanguageFileBytes, true,
         [](TStFixture& f, const QString&) {
             const bool switched = SwitchLanguage(1099);
             // Still English, every text in place.
             const bool kept = !switched && CurrentLanguageId() == 1033
                               && !LangText(QStringLiteral("FileNotRegular")).startsWith(QStringLiteral("Text not Found"));
             return TOutcome{f.languageMessages.join(QLatin1Char('\n')), kept};
         }},
        {"recording CSV", "", ".csv", MaxRecordingCsvBytes, false,
         [](TStFixture&, const QString& path) {
             TTrendData data;
             TTrendPoint point;
             point.number = 7;
             // The data holds point 7 before reading; a failed read must leave exactly that.
             data.AddEntry(point, TTrendRing::Entry{});
             QString error, warning;
             const bool read = ReadTrendCsv(path, &data, &error, &warning);
             return TOutcome{error, !read && data.Points() == QList<int>{7}};
         }},
        {"new-language template", "OTLv5_1098.lng", "", MaxLanguageFileBytes, false,
         [](TStFixture&, const QString&) {
             QString error;
             // Here the odd file is the template for 1098. Creating 1097 must still succeed with
             // only the Language section, and the made file is removed afterwards.
             const TNewLanguageResult r = CreateLanguage(1097, QStringLiteral("Neu"), 1098, &error);
             // As the translation tools promise: the new file holds its name only.
             const QString made = LanguageFileName(1097);
             const bool kept = r == TNewLanguageResult::Created
                               && TIniFile(made).ReadSections() == QStringList{QStringLiteral("Language")};
             QFile::remove(made);
             return TOutcome{error, kept};
         }},
    };
    return readers;
}

// Gives the first half of each data tag, e.g. "FIFO, text editor".
const char* KindName(TKind k)
{
    switch (k) {
    case TKind::Fifo: return "FIFO";
    case TKind::Directory: return "directory";
    case TKind::ZeroLink: return "link to /dev/zero";
    case TKind::DevNull: return "/dev/null";
    case TKind::TooLarge: return "over the limit";
    case TKind::Unreadable: return "no read permission";
    case TKind::Missing: return "missing";
    }
    return "";
}

} // namespace

class TstOddFiles : public QObject {
    Q_OBJECT
    TStFixture m_f;
    QString m_made;   // to remove after the cell

private Q_SLOTS:
    void initTestCase()
    {
        // Installed once; init arms the alarm for each cell.
        std::signal(SIGALRM, Hung);
        m_f.bus = std::make_unique<TSimBus>();
        // One instrument at kAddr with a single point numbered 0.
        m_f.bus->Add(kAddr, [](otlsim::Instrument& i) {
            otlsim::Point p;
            p.number = 0;
            i.points << p;
        });
    }
    void cleanupTestCase()
    {
        SetLinkUi(nullptr);
        CloseLanguage();
        m_f.bus.reset();
    }
    void init()
    {
        ::snprintf(g_cell, sizeof g_cell, "%s", QTest::currentDataTag());
        // Each cell reads one file: seconds are plenty on a busy machine.
        ::alarm(10);
    }
    void cleanup()
    {
        ::alarm(0);
        // The mode is set back to 0600 so an unreadable file can be removed. A directory fails
        // QFile::remove and is removed with rmdir instead.
        if (!m_made.isEmpty()) {
            ::chmod(QFile::encodeName(m_made).constData(), 0600);
            if (!QFile::remove(m_made))
                QDir().rmdir(m_made);
            m_made.clear();
        }
    }

    void oddFileIsRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reader");
        // Seven kinds times twelve readers give 84 cells.
        for (TKind kind : {TKind::Fifo, TKind::Directory, TKind::ZeroLink, TKind::DevNull, TKind::TooLarge,
                           TKind::Unreadable, TKind::Missing})
            for (int r = 0; r < Readers().size(); ++r)
                QTest::addRow("%s, %s", KindName(kind), Readers()[r].name) << int(kind) << r;
    }
    void oddFileIsRefused()
    {
        QFETCH(int, kind);
        QFETCH(int, reader);
        const TReader& r = Readers()[reader];
        const TKind k = TKind(kind);
        // root ignores permission bits, so the file would not be odd.
        if (k == TKind::Unreadable && ::geteuid() == 0)
            QSKIP("root reads a file without read permission");
        // A failed QVERIFY in Restart returns only from Restart, so the failure is checked here.
        m_f.Restart();
        if (QTest::currentTestFailed())
            return;

        const bool fixed = *r.fixedName != '\0';
        // For example "special.agc", or the reader's own name such as "OTLv5_1099.lng".
        QString path = fixed ? m_f.home.path(QLatin1String(r.fixedName))
                             : m_f.home.path(QStringLiteral("special") + QLatin1String(r.suffix));
        const QByteArray native = QFile::encodeName(path);
        switch (k) {
        case TKind::Fifo:
            // No writer is ever opened, so a reader that opens this FIFO for reading would block
            // until the alarm.
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            break;
        case TKind::Directory:
            QVERIFY(QDir().mkpath(path));
            break;
        case TKind::ZeroLink:
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case TKind::DevNull:
            // A reader given a path gets the device itself.
            if (fixed)
                QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
            else
                path = QStringLiteral("/dev/null");
            break;
        case TKind::TooLarge: {
            // Sparse: the size is there, the bytes are not.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Language]\nTitle=Gross\nID=1099\n");
            // resize extends the file sparsely to one byte past the reader's limit.
            QVERIFY(f.resize(r.limit + 1));
            break;
        }
        case TKind::Unreadable: {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Language]\nTitle=Gesperrt\nID=1099\n");
            f.close();
            QCOMPARE(::chmod(native.constData(), 0), 0);
            break;
        }
        case TKind::Missing:
            break;
        }
        // Paths outside the home, such as /dev/null itself, are never removed by cleanup.
        if (path.startsWith(m_f.HomeDir()))
            m_made = path;
        // Taken after the file is made, so only a change made by the reader shows.
        const TStat before = LStat(path);

        const TOutcome o = r.run(m_f, path);

        // A missing file is silent for readers marked quiet; in every other case the message must
        // name the path.
        if (k == TKind::Missing && r.missingIsQuiet)
            QVERIFY2(o.message.isEmpty(), qPrintable(o.message));
        else
            QVERIFY2(o.message.contains(path), qPrintable(QStringLiteral("no message naming %1: \"%2\"")
                                                              .arg(path, o.message)));
        // Not the text of a reader that took the file for an empty one.
        QVERIFY2(!o.message.contains(QStringLiteral("Text not Found")), qPrintable(o.message));
        QVERIFY2(o.kept, qPrintable(o.message));
        QVERIFY2(LStat(path) == before, "the special file was changed");
    }
};

QTEST_GUILESS_MAIN(TstOddFiles)
#include "tst_oddfiles.moc"
