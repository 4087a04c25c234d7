// The box a port that cannot be opened gives at start-up: it names the port,
// its device and the reason, and says so when the computer has no serial port.
#include "Language.h"
#include "LockHolder.h"
#include "Serial.h"
#include "Settings.h"
#include "SimHost.h"
#include "TestHome.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestPortOpen : public QObject {
    Q_OBJECT
    TRecordingUi ui;
    otlsim::SimHost sim;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(sim.LoadScenarioText(QStringLiteral("[Bus]\n")));
        QVERIFY(sim.Start());
        SetLinkUi(&ui);
    }
    void cleanupTestCase() { SetLinkUi(nullptr); }
    void init()
    {
        ui = TRecordingUi();
        Serial1().Close();
    }
    void cleanup()
    {
        Serial1().Close();
        CloseSettingsFile();
        SetSystemRoot(QString());
    }

    // {home}, {root}, {sim} and {pid} in the rows stand for the program
    // directory, the machine's device tree, the simulator's port and the
    // process that holds it.
    void startUpBox_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("devices");   // ttyUSB lines present, each a link to the simulator
        QTest::addColumn<QString>("holder");        // "", "port" (this program), "process"
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<bool>("permissionHint");

        QTest::newRow("configured port missing")
            << QByteArray("[Ports]\nCOM1={home}/gone\n") << QStringList() << QString()
            << "COM1 → {home}/gone: not present" << false;
        QTest::newRow("configured path is a file")
            << QByteArray("[Ports]\nCOM3={home}/CONTROL.INI\n[Hardware]\nPort=COM3\n") << QStringList() << QString()
            << "COM3 → {home}/CONTROL.INI: not a serial port" << false;
        QTest::newRow("held by another port object")
            << QByteArray("[Ports]\nCOM1={sim}\n") << QStringList() << "port"
            << "COM1 → {sim}: in use by another program" << false;
        QTest::newRow("held by another process")
            << QByteArray("[Ports]\nCOM1={sim}\n") << QStringList() << "process"
            << "COM1 → {sim}: in use by process {pid} (tst_portopen)" << false;
        QTest::newRow("automatic port held")
            << QByteArray() << QStringList{"ttyUSB0"} << "process"
            << "COM1 → {root}/dev/ttyUSB0: in use by process {pid} (tst_portopen)" << false;
        QTest::newRow("port number beyond the ports found")
            << QByteArray("[Hardware]\nPort=COM2\n") << QStringList{"ttyUSB0"} << QString()
            << "COM2: no serial port is assigned to it" << false;
        QTest::newRow("no permission")
            << QByteArray("[Ports]\nCOM1={home}/locked\n") << QStringList() << "chmod"
            << "COM1 → {home}/locked: no permission" << true;
    }

    void startUpBox()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, devices);
        QFETCH(QString, holder);
        QFETCH(QString, firstLine);
        QFETCH(bool, permissionHint);

        TTestHome home;
        QTemporaryDir root;
        QDir rootDir(root.path());
        for (const QString& d : devices) {
            QVERIFY(rootDir.mkpath("sys/class/tty/" + d + "/device") && rootDir.mkpath("dev"));
            QVERIFY(QFile::link(sim.LinkPath(), root.filePath("dev/" + d)));
        }
        SetSystemRoot(root.path());

        TSerial other;
        TLockHolder process;
        if (holder == "port") {
            SetPortPath(1, sim.LinkPath());
            ProbePorts();
            other.SetCOMPort(1);
            QVERIFY(other.Open());
        } else if (holder == "process") {
            QVERIFY(process.start(sim.LinkPath()));
        } else if (holder == "chmod") {
            if (geteuid() == 0)
                QSKIP("root opens any device whatever its mode");
            QVERIFY(QFile::link(sim.LinkPath(), home.path("locked")));
        }

        auto expand = [&](QString s) {
            return s.replace("{home}", home.dir.path())
                .replace("{root}", root.path())
                .replace("{sim}", sim.LinkPath())
                .replace("{pid}", QString::number(process.pid));
        };
        home.writeIni("[DeskData]\nDefLangID=1033\n" + expand(QString::fromUtf8(ini)).toUtf8());
        const QByteArray simNode = QFile::encodeName(sim.LinkPath());
        struct stat before;
        QVERIFY(::stat(simNode.constData(), &before) == 0);
        if (holder == "chmod")
            QVERIFY(::chmod(simNode.constData(), 0) == 0);

        SetLanguageFileMask(home.path(QStringLiteral("OTLv5_%d.lng")));
        OpenSettingsFile();
        LoadSettings();
        ::chmod(simNode.constData(), before.st_mode & 07777);

        QVERIFY(!Serial1().IsOpen());
        QCOMPARE(ui.beeps, 1);
        QCOMPARE(ui.messages.size(), 1);
        const QString caption = ui.messages.first().section(QLatin1Char('|'), 0, 0);
        const QString text = ui.messages.first().section(QLatin1Char('|'), 1);
        QCOMPARE(caption, LangText(QStringLiteral("MakeLink")));
        QCOMPARE(text.section(QStringLiteral("\r\n"), 0, 0), expand(firstLine));
        QVERIFY(text.contains(LangText(QStringLiteral("NoComAccess"))));
        // The hint names the device's own group and the user who lacks it.
        const TPortAccess access = PortAccessOf(sim.LinkPath());
        QCOMPARE(text.contains(FormatText(LangText(QStringLiteral("NoComPermission")), {access.group, access.user})),
                 permissionHint);
    }

    // The first start keeps the adapter it found under its stable name: an
    // adapter plugged in later whose name sorts first does not take COM1.
    void firstStartKeepsTheAdapter()
    {
        TTestHome home;
        QTemporaryDir root;
        QDir rootDir(root.path());
        auto adapter = [&](const QString& tty, const QString& byId, const QString& target) {
            return rootDir.mkpath("sys/class/tty/" + tty + "/device") && rootDir.mkpath("dev/serial/by-id")
                && (target.isEmpty() ? QFile(root.filePath("dev/" + tty)).open(QIODevice::WriteOnly)
                                     : QFile::link(target, root.filePath("dev/" + tty)))
                && QFile::link("../../" + tty, root.filePath("dev/serial/by-id/" + byId));
        };
        const QString stable = root.filePath("dev/serial/by-id/usb-Nordwind_Buswandler_NW7-if00-port0");
        QVERIFY(adapter("ttyUSB0", "usb-Nordwind_Buswandler_NW7-if00-port0", sim.LinkPath()));
        SetSystemRoot(root.path());
        home.writeIni("[DeskData]\nDefLangID=1033\n");

        SetLanguageFileMask(home.path(QStringLiteral("OTLv5_%d.lng")));
        OpenSettingsFile();
        LoadSettings();
        QVERIFY(Serial1().IsOpen());
        QVERIFY(ui.messages.isEmpty());
        QVERIFY2(home.readIni().contains("[Ports]\nCOM1=" + stable.toUtf8() + "\n"), home.readIni().constData());
        Serial1().Close();
        CloseSettingsFile();

        // A second adapter (not a serial line at all: a plain file) whose
        // by-id name comes first.
        QVERIFY(adapter("ttyACM0", "usb-Aalborg_Funkmodem-if00", QString()));
        OpenSettingsFile();
        LoadSettings();
        QVERIFY2(ui.messages.isEmpty(), qPrintable(ui.messages.join('\n')));
        QVERIFY(Serial1().IsOpen());
        QCOMPARE(Serial1().DevicePath(), stable);
    }

    // A serial line built into the computer is not opened at start until
    // the user chose it; once chosen in the interface window it is kept.
    void builtInPortWaitsForTheUser()
    {
        TTestHome home;
        QTemporaryDir root;
        QDir rootDir(root.path());
        QVERIFY(rootDir.mkpath("sys/class/tty/ttyS0/device") && rootDir.mkpath("dev"));
        QFile type(root.filePath("sys/class/tty/ttyS0/type"));
        QVERIFY(type.open(QIODevice::WriteOnly));
        type.write("4\n");
        type.close();
        QVERIFY(QFile::link(sim.LinkPath(), root.filePath("dev/ttyS0")));
        SetSystemRoot(root.path());
        home.writeIni("[DeskData]\nDefLangID=1033\n");
        const int opensBefore = Serial1().OpenCount();

        SetLanguageFileMask(home.path(QStringLiteral("OTLv5_%d.lng")));
        OpenSettingsFile();
        LoadSettings();
        QVERIFY(!Serial1().IsOpen());
        QCOMPARE(Serial1().OpenCount(), opensBefore);
        QCOMPARE(ui.messages, QStringList{LangText("MakeLink") + "|" + BuiltInNotChosenText(1)});
        QVERIFY(BuiltInNotChosenText(1).contains(root.filePath("dev/ttyS0")));
        QVERIFY(!home.readIni().contains("COM1="));

        // The user picks COM1 in the interface window.
        ApplyInterface(1, QStringLiteral("9600"), false);
        QVERIFY(Serial1().IsOpen());
        QVERIFY2(home.readIni().contains("COM1=" + root.filePath("dev/ttyS0").toUtf8()), home.readIni().constData());
        Serial1().Close();
        CloseSettingsFile();

        ui = TRecordingUi();
        OpenSettingsFile();
        LoadSettings();
        QVERIFY(Serial1().IsOpen());
        QVERIFY(ui.messages.isEmpty());
    }

    // First start on a computer without a serial port: the platform UARTs
    // that every PC lists but that have nothing fitted are not offered, and
    // the box says that no port was found instead of blaming COM1.
    void noSerialPortOnTheComputer()
    {
        TTestHome home;
        QTemporaryDir root;
        QDir rootDir(root.path());
        for (const char* tty : {"ttyS0", "ttyS1", "tty1"})
            QVERIFY(rootDir.mkpath(QStringLiteral("sys/class/tty/%1").arg(QLatin1String(tty))));
        QVERIFY(rootDir.mkpath("sys/class/tty/ttyS0/device") && rootDir.mkpath("sys/class/tty/ttyS1/device"));
        for (const char* f : {"sys/class/tty/ttyS0/type", "sys/class/tty/ttyS1/type", "dev/ttyS0", "dev/ttyS1"}) {
            QVERIFY(rootDir.mkpath(QFileInfo(root.filePath(QLatin1String(f))).path()));
            QFile file(root.filePath(QLatin1String(f)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(f).endsWith("type") ? "0\n" : "");
        }
        SetSystemRoot(root.path());
        home.writeIni("[DeskData]\nDefLangID=1033\n");

        SetLanguageFileMask(home.path(QStringLiteral("OTLv5_%d.lng")));
        OpenSettingsFile();
        LoadSettings();

        QVERIFY(SerialDevices().isEmpty());
        QVERIFY(PortPath(1).isEmpty());
        QVERIFY(!Serial1().IsOpen());
        QCOMPARE(ui.messages,
                 QStringList{LangText(QStringLiteral("MakeLink")) + QStringLiteral("|")
                             + QStringLiteral("No serial port was found on this computer. Connect the interface "
                                              "adapter, then choose it under Setup › Interface.")});
        QVERIFY(!home.readIni().contains("Port="));
    }
};

QTEST_GUILESS_MAIN(TestPortOpen)
#include "tst_portopen.moc"
