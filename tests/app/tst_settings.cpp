// Settings file, active time-outs and opening the link.
#include "DiskFull.h"
#include "IniFile.h"
#include "ServiceCode.h"
#include "Language.h"
#include "Serial.h"
#include "Settings.h"
#include "SimHost.h"
#include "TestHome.h"
#include "Transaction.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

// Exercises start-up loading of the settings file, saving of time-outs, system-wide defaults and
// opening the serial link. All tests share one simulator and one recording UI. init() resets the
// recorded messages and beeps and closes the link, and cleanup() closes the settings file, so each
// test starts unlinked and reads its own file.
class TestSettings : public QObject {
    Q_OBJECT
    TRecordingUi ui;
    // Started once with a scenario that holds only an empty [Bus] section; its LinkPath is the
    // device that the tests map to COM1.
    otlsim::SimHost sim;

    // Most tests prepend this so that port 1, the default, names a device that opens. The
    // simulator's path is encoded in the local 8-bit encoding, as a hand-written file would hold
    // it.
    QByteArray portsSection() const { return "[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n"; }

    // Repeats the start-up order: language files are looked up in the test home, then the settings
    // file is opened and its values are loaded.
    void load(const TTestHome& home)
    {
        SetLanguageFileMask(home.path(QStringLiteral("OTLv5_%d.lng")));
        OpenSettingsFile();
        LoadSettings();
    }

private Q_SLOTS:
    // The simulator must be running before any load tries to open COM1. SetLinkUi routes the
    // link's messages and beeps into ui, which is how the tests count them.
    void initTestCase()
    {
        QVERIFY(sim.LoadScenarioText(QStringLiteral("[Bus]\n")));
        QVERIFY(sim.Start());
        SetLinkUi(&ui);
    }
    // Detaches the recorder so that no link message is routed to it once the tests are over.
    void cleanupTestCase() { SetLinkUi(nullptr); }
    void init()
    {
        // Each test starts with no recorded messages or beeps and with the link closed, so an
        // IsOpen check reflects only that test's own load.
        ui = TRecordingUi();
        Serial1().Close();
    }
    // The next test's OpenSettingsFile then starts from a closed file rather than the previous
    // test's.
    void cleanup() { CloseSettingsFile(); }

    // Each row is text appended after the [Ports] section, with the expected port, baud rate,
    // radio-module flag, the three active time-outs (Etx, OutOpMemory, ClearMemoryOp) and the
    // language id.
    void loadSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("radio");
        QTest::addColumn<QList<int>>("active");
        QTest::addColumn<int>("lang");

        // plain holds the n-key defaults, used without the radio module. radio holds the w-key
        // defaults, used when UseFU is set. Both sets match what SaveTimeouts writes in
        // handWrittenFileSurvivesARun.
        const QList<int> plain{1000, 10000, 5000};
        const QList<int> radio{5000, 20000, 8000};
        QTest::newRow("no keys") << QByteArray() << 1 << 9600 << false << plain << 1031;
        // A lower-case port name is not taken and port 1 stays. COM4 in the next row is taken even
        // though [Ports] maps no device to it.
        QTest::newRow("port in lower case") << QByteArray("[Hardware]\nPort=com2\n") << 1 << 9600 << false << plain << 1031;
        QTest::newRow("port 4") << QByteArray("[Hardware]\nPort=COM4\n") << 4 << 9600 << false << plain << 1031;
        // 19200 is not among the accepted rates, so 9600 stays; 57600 is accepted.
        QTest::newRow("19200 is no choice") << QByteArray("[Hardware]\nBaudrate=19200\n") << 1 << 9600 << false << plain << 1031;
        QTest::newRow("57600") << QByteArray("[Hardware]\nBaudrate=57600\n") << 1 << 57600 << false << plain << 1031;
        QTest::newRow("radio module") << QByteArray("[Timeouts]\nUseFU=1\n") << 1 << 9600 << true << radio << 1031;
        // Section and key names match whatever their case. Any nonzero UseFU counts as set, so 7
        // switches to the radio values, and the stored w-keys replace their defaults.
        QTest::newRow("stored radio values")
            << QByteArray("[timeouts]\nusefu=7\nwEtxTime=3000\nwOutOpMemory=40000\nwClearMemoryOp=9000\n")
            << 1 << 9600 << true << QList<int>{3000, 40000, 9000} << 1031;
        // DefLangID takes precedence over the German that loadSettings forces through LC_ALL.
        QTest::newRow("french") << QByteArray("[DeskData]\nDefLangID=1036\n") << 1 << 9600 << false << plain << 1036;
        // Binary bytes, a header with no closing bracket, non-numeric values, a negative and an
        // overlong time-out, a zero time-out, an empty key and UseFU=yes are all rejected, and
        // every default stays.
        QTest::newRow("garbage")
            << QByteArray("\x01\x02\xff\xfe garbage\n[Hardware\nPort=\x80\x81\nBaudrate=abc\n[Timeouts]\n"
                          "nEtxTime=-5\nnOutOpMemory=99999999999999\nnClearMemoryOp=0\n=x\nUseFU=yes\n")
            << 1 << 9600 << false << plain << 1031;
        // A negative rate and an Etx time of INT_MAX are both refused, as the garbage row's
        // out-of-range values are.
        QTest::newRow("absurd numbers") << QByteArray("[Hardware]\nBaudrate=-9600\n[Timeouts]\nnEtxTime=2147483647\n")
                                         << 1 << 9600 << false << plain << 1031;
    }

    void loadSettings()
    {
        QFETCH(QByteArray, ini);
        // Without DefLangID the language is the environment's: German here.
        const QByteArray lcAll = qgetenv("LC_ALL");
        // The scope guard puts the saved LC_ALL back even when a QCOMPARE leaves the test early.
        qputenv("LC_ALL", "de_DE.UTF-8");
        auto restoreLocale = qScopeGuard([&] { qputenv("LC_ALL", lcAll); });
        TTestHome home;
        home.writeIni(portsSection() + ini);
        load(home);
        QFETCH(int, port);
        QFETCH(int, baud);
        QFETCH(bool, radio);
        QFETCH(QList<int>, active);
        QFETCH(int, lang);
        QCOMPARE(SelectedPort, port);
        QCOMPARE(SelectedBaudrate, baud);
        QCOMPARE(UseFU, radio);
        // The active values are compared as one list, in the order Etx, OutOpMemory,
        // ClearMemoryOp.
        QCOMPARE((QList<int>{EtxTime, OutOpMemory, ClearMemoryOp}), active);
        // The time-out timer runs with the first active value, EtxTime: 1000 without the radio
        // module, 5000 with it unless a stored value replaces it.
        QCOMPARE(TimeOutTimer()->interval(), active.first());
        QCOMPARE(TimeOutTimer()->timerType(), Qt::PreciseTimer);
        QCOMPARE(CurrentLanguageId(), lang);
    }

    // A file with only [Ports] opens COM1 without a message. Start-up writes Hardware/Port and
    // Baudrate back as COM1 and 9600, but writes no Timeouts section; that section appears only
    // with SaveTimeouts.
    void firstStartWritesPortAndRate()
    {
        TTestHome home;
        home.writeIni(portsSection());
        load(home);
        QVERIFY(Serial1().IsOpen());
        QVERIFY(ui.messages.isEmpty());
        TIniFile ini(home.path(QStringLiteral("CONTROL.INI")));
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Port"), QString()), QStringLiteral("COM1"));
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Baudrate"), QString()), QStringLiteral("9600"));
        QVERIFY(!ini.SectionExists(QStringLiteral("Timeouts")));

        SaveTimeouts();
        ini.Reload();
        // ReadSection keeps the written order: the three w-keys, then the three n-keys, then
        // UseFU.
        QCOMPARE(ini.ReadSection(QStringLiteral("Timeouts")),
                 (QStringList{"wEtxTime", "wOutOpMemory", "wClearMemoryOp", "nEtxTime", "nOutOpMemory",
                              "nClearMemoryOp", "UseFU"}));
        // The radio flag is stored as the digit 0, not as a word.
        QCOMPARE(ini.ReadString(QStringLiteral("Timeouts"), QStringLiteral("UseFU"), QString()), QStringLiteral("0"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Timeouts"), QStringLiteral("nEtxTime"), 0), 1000);
    }

    // An administrator's CONTROL.INI under XDG_CONFIG_DIRS fills in what
    // the user's own does not say; the user's values win, the first folder
    // of the list beats the later ones, and writes reach only the user's file.
    void systemWideSettings_data()
    {
        // The user's CONTROL.INI text; empty rows leave the user file empty.
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("dirs");        // {a}, {b}: the two system folders
        QTest::addColumn<int>("etx");
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("portFromSystem");
        // The user's file is empty, so time-out, language and port all come from folder a.
        QTest::newRow("system only") << QByteArray() << "{a}" << 3000 << 1036 << true;
        QTest::newRow("user wins") << QByteArray("[Timeouts]\nnEtxTime=1500\n[DeskData]\nDefLangID=1033\n") << "{a}"
                                   << 1500 << 1033 << true;
        // b is listed first, so its nEtxTime of 4000 beats a's 3000. b has no DefLangID or
        // [Ports], so a fills those in.
        QTest::newRow("first folder wins, the second fills in") << QByteArray() << "{b}:{a}" << 4000 << 1036 << true;
        // The relative entry is skipped. Only b is read, which gives no language and no port, so
        // the built-in 1031 and an empty COM1 are expected.
        QTest::newRow("relative entry ignored") << QByteArray() << "relative/dir:{b}" << 4000 << 1031 << false;
        // With no folder, the test points XDG_CONFIG_DIRS at a folder that does not exist. Under
        // the XDG rules an empty value means the standard default folder, and this keeps the
        // machine's own files out.
        QTest::newRow("no system file") << QByteArray() << "" << 1000 << 1031 << false;
    }
    void systemWideSettings()
    {
        QFETCH(QByteArray, user);
        QFETCH(QString, dirs);
        QFETCH(int, etx);
        QFETCH(int, lang);
        QFETCH(bool, portFromSystem);
        QTemporaryDir a, b, userDir;
        // Creates any missing parent folders. It succeeds only if the file opened and every byte
        // was written, so an empty text still yields an empty file.
        auto write = [](const QString& file, const QByteArray& text) {
            QDir().mkpath(QFileInfo(file).path());
            QFile f(file);
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        // In each configuration folder the system-wide file sits in an otl-control subfolder.
        const QString fileA = a.filePath("otl-control/CONTROL.INI");
        const QString fileB = b.filePath("otl-control/CONTROL.INI");
        QVERIFY(write(fileA, "[Timeouts]\nnEtxTime=3000\n[DeskData]\nDefLangID=1036\n" + portsSection()));
        QVERIFY(write(fileB, "[Timeouts]\nnEtxTime=4000\n"));
        const QString userFile = userDir.filePath("CONTROL.INI");
        QVERIFY(write(userFile, user));

        // Under OTL_HOME everything is in that one folder; the system-wide
        // files count for the installed program (and the build folder's).
        const QByteArray home = qgetenv("OTL_HOME");
        // Removed for this test, because under OTL_HOME no system-wide file would be read at all.
        qunsetenv("OTL_HOME");
        // The placeholders become the temporary folders; for example "{b}:{a}" becomes b's path, a
        // colon, then a's path.
        dirs.replace("{a}", a.path()).replace("{b}", b.path());
        if (dirs.isEmpty())
            qputenv("XDG_CONFIG_DIRS", QFile::encodeName(userDir.filePath("nothing-here")));
        else
            qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dirs));
        // Restores OTL_HOME and removes XDG_CONFIG_DIRS, even if a check fails.
        auto restore = qScopeGuard([&] {
            qputenv("OTL_HOME", home);
            qunsetenv("XDG_CONFIG_DIRS");
        });
        TIniFile ini(userFile);
        // Adds the system files beneath the user's file. Reads through ini fall back to them, and
        // the first folder in the list ranks highest.
        AttachSystemSettings(ini);

        QCOMPARE(ini.ReadInteger("Timeouts", "nEtxTime", 1000), etx);
        QCOMPARE(ini.ReadInteger("DeskData", "DefLangID", 1031), lang);
        QCOMPARE(ini.ReadString("Ports", "COM1", QString()), portFromSystem ? sim.LinkPath() : QString());
        // Listing a section also shows keys that exist only in a system file, so the merged view
        // holds for whole sections too.
        QCOMPARE(ini.ReadSection("Ports").contains("COM1"), portFromSystem);

        // A snapshot of a's bytes, to show that the writes below never reach the system file.
        const QByteArray beforeA = [&] { QFile f(fileA); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QVERIFY(ini.WriteInteger("Timeouts", "nEtxTime", 2222));
        QVERIFY(ini.WriteString("Hardware", "Port", "COM1"));
        QFile f(fileA);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), beforeA);
        TIniFile again(userFile);
        QCOMPARE(again.ReadInteger("Timeouts", "nEtxTime", 0), 2222);
        // DefLangID is in the user's file only when the row's user text put it there. Writing a
        // key does not copy the system's other values into the user file.
        QVERIFY(!again.ValueExists("DeskData", "DefLangID") || !user.isEmpty());
    }

    // Under OTL_HOME (tests, the demo) no system-wide file is read.
    void otlHomeReadsNoSystemFile()
    {
        // The empty Timeouts default is expected even though the system file sets nEtxTime to
        // 3000.
        TTestHome home;
        QTemporaryDir sys;
        QVERIFY(QDir().mkpath(sys.filePath("otl-control")));
        QFile f(sys.filePath("otl-control/CONTROL.INI"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Timeouts]\nnEtxTime=3000\n");
        f.close();
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(sys.path()));
        TIniFile ini(home.path("CONTROL.INI"));
        AttachSystemSettings(ini);
        // Unset right after attaching, so the check below depends only on what
        // AttachSystemSettings read.
        qunsetenv("XDG_CONFIG_DIRS");
        QVERIFY(!ini.Defaults());
        // The fallback 1000 comes back, not 3000, so the system file's value did not reach the
        // user's view.
        QCOMPARE(ini.ReadInteger("Timeouts", "nEtxTime", 1000), 1000);
    }

    // COM3 is mapped to a path that does not exist, and the file chooses COM3 at 4800 baud.
    void absentPortAtStartUp()
    {
        TTestHome home;
        home.writeIni(portsSection() + "COM3=" + home.path(QStringLiteral("no-such-tty")).toLocal8Bit()
                      + "\n[Hardware]\nPort=COM3\nBaudrate=4800\n");
        load(home);
        QVERIFY(!Serial1().IsOpen());
        // One message and one beep: the caption (the text before '|') is the MakeLink text, and
        // the body holds NoComAccess.
        QCOMPARE(ui.messages.size(), 1);
        QCOMPARE(ui.messages.first().section(QLatin1Char('|'), 0, 0), LangText(QStringLiteral("MakeLink")));
        QVERIFY(ui.messages.first().contains(LangText(QStringLiteral("NoComAccess"))));
        QCOMPARE(ui.beeps, 1);
        TIniFile ini(home.path(QStringLiteral("CONTROL.INI")));
        // Even though COM3 failed to open, start-up does not overwrite the chosen port and rate in
        // the file.
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Port"), QString()), QStringLiteral("COM3"));
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Baudrate"), QString()), QStringLiteral("4800"));
    }

    // A failed OpenPort(3) closes the link that was open on port 1 and reports once. Port 1 then
    // opens again, twice in a row.
    void openPortOnMissingPortClosesTheLink()
    {
        TTestHome home;
        home.writeIni(portsSection());
        load(home);
        QVERIFY(Serial1().IsOpen());
        QVERIFY(!OpenPort(3));
        QVERIFY(!Serial1().IsOpen());
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(OpenPort(1));
        QVERIFY(OpenPort(1));   // reopening the open port works
        QVERIFY(Serial1().IsOpen());
    }

    // COM2 is mapped to the settings file itself, which exists but is not a serial device.
    void notASerialDevice()
    {
        TTestHome home;
        home.writeIni("[Ports]\nCOM2=" + home.path(QStringLiteral("CONTROL.INI")).toLocal8Bit() + "\n");
        load(home);
        // COM1 has no mapping here, so start-up may already have reported; only the message from
        // this OpenPort is counted.
        ui.messages.clear();
        QVERIFY(!OpenPort(2));
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages.first().contains(LangText(QStringLiteral("NoComAccess"))));
    }

    // With no Service key the code is 6852. CalibrationCode reads the open settings file on each
    // call, so a written value shows up without a reload.
    void calibrationCodeIsASetting()
    {
        TTestHome home;
        home.writeIni(portsSection());
        load(home);
        QCOMPARE(CalibrationCode(), 6852);
        SettingsFile()->WriteInteger(QStringLiteral("Service"), QStringLiteral("CalibrationCode"), 1234);
        QCOMPARE(CalibrationCode(), 1234);
    }

    // How many answer time-outs a stream that never ends may take.
    void totalTimeFactor_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("factor");
        QTest::newRow("absent") << QByteArray() << 10;
        QTest::newRow("set") << QByteArray("[Timeouts]\nTotalTimeFactor=25\n") << 25;
        // A factor of 1 is refused like a non-number, and the default 10 comes back.
        QTest::newRow("too small") << QByteArray("[Timeouts]\nTotalTimeFactor=1\n") << 10;
        QTest::newRow("not a number") << QByteArray("[Timeouts]\nTotalTimeFactor=lots\n") << 10;
    }

    void totalTimeFactor()
    {
        QFETCH(QByteArray, ini);
        // Set to 3 beforehand so that even the "absent" row shows that loading assigns the factor
        // every time.
        TotalTimeFactor = 3;
        TTestHome home;
        home.writeIni(portsSection() + ini);
        load(home);
        QTEST(TotalTimeFactor, "factor");
    }

    // A file the user wrote by hand is read as written, and a run (start-up,
    // time-outs saved at the end) leaves every line of it, also those added
    // while the program ran.
    void handWrittenFileSurvivesARun_data()
    {
        QTest::addColumn<QByteArray>("byHand");   // %LINK% stands for the port's path
        QTest::addColumn<QByteArray>("eol");
        // Covers a comment before the first header and after a header, spaces around '=' and
        // around the value, a commented-out key, a blank line and CRLF line ends.
        QTest::newRow("comment after the header, blanks, CRLF")
            << QByteArray("; desk 3, written by hand\r\n[Ports]  ; the USB adapter\r\nCOM1= %LINK% \r\n"
                          "# COM2=/dev/ttyS1\r\n\r\n[Hardware]\r\nPort = COM1\r\nBaudrate=9600\r\n")
            << QByteArray("\r\n");
        // A Latin-1 byte in a comment sits beside a UTF-8 path, so the file has no single
        // encoding.
        QTest::newRow("path with an umlaut beside a Latin-1 comment")
            << QByteArray("; Labor K\xF6ln\n[Ports]\nCOM1=%LINK%-K\xC3\xBChn\n") << QByteArray("\n");
    }

    void handWrittenFileSurvivesARun()
    {
        QFETCH(QByteArray, byHand);
        QFETCH(QByteArray, eol);
        TTestHome home;
        const QString umlautLink = home.path(QStringLiteral("sim-Kühn"));
        // A symbolic link whose name holds an umlaut leads to the simulator, so the UTF-8 path
        // must resolve to a device that really opens.
        QVERIFY(QFile::link(sim.LinkPath(), umlautLink));
        // The umlaut placeholder is replaced first. Replacing plain %LINK% first would leave the
        // simulator's path followed by "-Kühn", which names no file.
        const QByteArray written = byHand.replace("%LINK%-K\xC3\xBChn", umlautLink.toUtf8())
                                       .replace("%LINK%", sim.LinkPath().toUtf8());
        home.writeIni(written);
        load(home);
        QVERIFY(Serial1().IsOpen());
        QVERIFY(ui.messages.isEmpty());

        // Lines added while the program runs must survive the save. Their [Notes] section also
        // holds a COM1 key that must not be confused with [Ports].
        const QByteArray added = written + "[Notes]" + eol + "COM1=the blue cable" + eol;
        home.writeIni(added);
        QVERIFY(SaveTimeouts());
        // The saved file is the whole of the current text, then a blank line and the Timeouts
        // section, all in the file's own line ending.
        QCOMPARE(home.readIni(), added + eol + "[Timeouts]" + eol + "wEtxTime=5000" + eol + "wOutOpMemory=20000" + eol
                                     + "wClearMemoryOp=8000" + eol + "nEtxTime=1000" + eol + "nOutOpMemory=10000" + eol
                                     + "nClearMemoryOp=5000" + eol + "UseFU=0" + eol);
    }

    // A save that fails is told once, with the file's name, and leaves the
    // file as it was; the values are saved once the cause is gone.
    // A CONTROL.INI that cannot be read is told once the texts are there;
    // the program runs on the defaults and leaves the file as it is.
    void refusedFileIsTold_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a FIFO without writer") << "fifo";
    }
    void refusedFileIsTold()
    {
        // Both kinds give a CONTROL.INI that exists but is not a regular file.
        QFETCH(QString, kind);
        TTestHome home;
        const QString ini = home.path(QStringLiteral("CONTROL.INI"));
        if (kind == "folder")
            QVERIFY(QDir().mkdir(ini));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        // No serial device of this machine is taken for the default port.
        SetSystemRoot(home.path(QStringLiteral("sys")));
        // Puts the normal system root back after the test.
        auto restore = qScopeGuard([] { SetSystemRoot(QString()); });
        // A file that cannot be read sets no language: the environment's holds.
        const QByteArray lcAll = qgetenv("LC_ALL");
        qputenv("LC_ALL", "de_DE.UTF-8");
        auto restoreLocale = qScopeGuard([&] { qputenv("LC_ALL", lcAll); });
        load(home);
        // 1031 is the German forced through LC_ALL, so the unreadable file set no language.
        QCOMPARE(CurrentLanguageId(), 1031);
        // The expected message is the FileNotRegular text with the path in native separators,
        // shown under the application's name as caption.
        const QString told = FormatText(LangText(QStringLiteral("FileNotRegular")), {QDir::toNativeSeparators(ini)});
        QVERIFY2(ui.messages.contains(QCoreApplication::applicationName() + QLatin1Char('|') + told),
                 qPrintable(ui.messages.join(QLatin1Char('\n'))));
        const QFileInfo after(ini);
        // The file is left as it is: the folder is still a folder, and the FIFO still exists and
        // is still not a regular file.
        QVERIFY(kind == "folder" ? after.isDir() : !after.isFile() && after.exists());
    }

    void failedSaveIsReported_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("directory is a file") << "notadir";
        QTest::newRow("disk full") << "full";
        QTest::newRow("a UTF-16 file, read but never spoilt") << "utf16";
    }

    void failedSaveIsReported()
    {
        QFETCH(QString, cause);
        const bool diskFull = cause == "full";
        TTestHome home;
        // Builds UTF-16 little-endian with its byte-order mark by writing each character's low
        // byte, then its high byte.
        if (cause == "utf16") {
            QByteArray utf16("\xFF\xFE");
            for (const QChar c : QString::fromUtf8(portsSection()))
                utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            home.writeIni(utf16);
        } else {
            home.writeIni(portsSection());
        }
        load(home);
        // The UTF-16 file is read well enough to open COM1; only saving into it is refused.
        QVERIFY(Serial1().IsOpen());
        // The bytes that every failed save below must leave untouched.
        const QByteArray before = home.readIni();
        // A UTF-16 file is told when the start-up first saves into it, once.
        if (cause != "utf16")
            ui.messages.clear();
        // A plain file is put where OTL_HOME's folder should be, and the settings are reopened, so
        // the settings path now lies beneath a file.
        if (cause == "notadir") {
            QFile notADir(home.path(QStringLiteral("notadir")));
            QVERIFY(notADir.open(QIODevice::WriteOnly));
            qputenv("OTL_HOME", home.path(QStringLiteral("notadir")).toLocal8Bit());
            OpenSettingsFile();
        }
        // Read after any reopening, so the message is compared against the path actually in use.
        const QString file = SettingsFileName();
        {
            // The disk is full only while full lives, which is this block alone.
            std::unique_ptr<TDiskFull> full(diskFull ? new TDiskFull : nullptr);
            QVERIFY(!full || full->Active());
            // Two failed saves with a rate change between them still give just one message, as the
            // count after the block checks.
            QVERIFY(!SaveTimeouts());
            // Changes the rate to 57600 while the link stays open; the change is kept in memory
            // until a save succeeds.
            ApplyInterface(1, QStringLiteral("57600"), false);
            QVERIFY(Serial1().IsOpen());
            QVERIFY(!SaveTimeouts());
        }
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY2(ui.messages.first().contains(QDir::toNativeSeparators(file)), qPrintable(ui.messages.first()));
        // The message text was found in the language data, so the lookup placeholder does not
        // appear.
        QVERIFY(!ui.messages.first().contains(QLatin1String("Text not Found")));
        if (cause == "utf16")
            QVERIFY(ui.messages.first().contains(QLatin1String("UTF-16")));
        QCOMPARE(home.readIni(), before);

        // Once the disk has room, the next save succeeds. It writes both the pending 57600 and the
        // time-outs, and adds no second message.
        if (diskFull) {
            QVERIFY(SaveTimeouts());
            const TIniFile ini(file);
            QCOMPARE(ini.ReadInteger(QStringLiteral("Hardware"), QStringLiteral("Baudrate"), 0), 57600);
            QCOMPARE(ini.ReadInteger(QStringLiteral("Timeouts"), QStringLiteral("nEtxTime"), 0), 1000);
            QCOMPARE(ui.messages.size(), 1);
        }
    }
};

// No widgets are involved, so a GUI-less application suffices.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
