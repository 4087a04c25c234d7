// Device configuration files: what a save writes and keeps, what a load
// sends (and when it stops), against the in-process simulator.
#include "TestPaths.h"
#include "DiskFull.h"
#include "../devices/SimBus.h"
#include "COMMLink.h"
#include "DevConfFile.h"
#include "DevConfFileDialog.h"
#include "DeviceData.h"
#include "DeviceScan.h"
#include "IniFile.h"
#include "Language.h"
#include "LinkUi.h"
#include "Printout.h"
#include "Transaction.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include "PlanDialog.h"

#include <QtTest>

#include <optional>

namespace {

constexpr int kAddr = 3;

class TRecordingUi : public TLinkUi {
public:
    QStringList errors;
    QStringList messages;
    QString progressText;
    bool progressOpen = false;
    int progressMax = -1;
    QList<int> positions;
    void ShowError(const QString& text) override { errors << text; }
    void ShowMessage(const QString&, const QString& text) override { messages << text; }
    void OpenProgressWindow(const QString& text, bool, bool) override
    {
        progressText = text;
        progressOpen = true;
    }
    void CloseProgressWindow() override { progressOpen = false; }
    bool ProgressWindowExists() const override { return progressOpen; }
    void SetProgressWindowMax(int n) override { progressMax = n; }
    void SetProgressWindowPosition(int n) override { positions << n; }
    void Clear()
    {
        *this = TRecordingUi();
    }
};
TRecordingUi g_ui;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The values as a configuration file holds them, for a readable comparison.
QStringList SavedText(const TDevConfValues& v)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.agc"));
    return SaveConfig(path, v) ? QString::fromUtf8(ReadAll(path)).split('\n') : QStringList{"not saved"};
}

// A boiler-house logger as a technician left it.
void SetUpInstrument(otlsim::Instrument& i)
{
    i.german = true;
    i.name = QStringLiteral("KESSELHAUS NORD");
    i.printCycle = QStringLiteral("00:15:00");
    i.measCycle = QStringLiteral("00:00:30");
    i.measRate = QStringLiteral("050");
    i.atmPressure = QStringLiteral("+00987. mb");
    i.hysteresis = QStringLiteral("03");
    i.analogChannel = QStringLiteral("07");
    i.config = {false, true, false, false, true, false, false, true};
    i.format = 1;
    i.measStoring = true;
    i.printStoring = false;
    i.contScan = true;
    i.contStore = false;
    i.contPrint = true;
    i.startTime = QStringLiteral("08:30:00");
    i.startDate = QStringLiteral("01.02.2026");
    i.endTime.clear();
    i.endDate.clear();
}

// The same logger after someone else set it up for a store room.
void ChangeInstrument(otlsim::Instrument& i)
{
    i.name = QStringLiteral("LAGER SUED");
    i.printCycle = QStringLiteral("01:00:00");
    i.measCycle = QStringLiteral("00:05:00");
    i.measRate = QStringLiteral("003");
    i.atmPressure = QStringLiteral("+01020. mb");
    i.hysteresis = QStringLiteral("05");
    i.analogChannel.clear();
    i.config = {true, false, true, true, false, true, true, false};
    i.format = 0;
    i.measStoring = false;
    i.printStoring = true;
    i.contScan = false;
    i.contStore = true;
    i.contPrint = false;
    i.startTime.clear();
    i.startDate.clear();
    i.endTime = QStringLiteral("18:00:00");
    i.endDate = QStringLiteral("31.12.2026");
}

} // namespace

class TstDevConfFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void valuesShowTheRecord();
    void enterInThePreviewCancels_data();
    void enterInThePreviewCancels();
    void saveWritesEveryKeyInOrder();
    void saveKeepsTheRestOfTheFile();
    void saveFailureKeepsTheOldFile_data();
    void saveFailureKeepsTheOldFile();
    void loadSteps_data();
    void loadSteps();
    void roundTrip();
    void windows1252_data();
    void windows1252();
    void incompleteFileSendsNothing_data();
    void incompleteFileSendsNothing();
    void refusedLineEndsTheLoad_data();
    void refusedLineEndsTheLoad();
    void loadStopsWhereTheInstrumentFallsSilent();
    void refusedFileSendsNothing_data();
    void refusedFileSendsNothing();
    void dialogs();

private:
    // The commands the simulator received since the last ClearLog, each
    // "f" prefix joined to the command it selects.
    QStringList Sent() const;
    TDeviceData& Record() { return DeviceTable()[kAddr]; }
    // Loads `path` into the instrument, the window's values as shown now.
    TDevConfLoadResult Load(const QString& path, const TDevConfRefill& refill = {})
    {
        return OpenConfig(*CommLink(), path, DevConfValuesOf(Record()), TDeviceContext(kAddr), refill);
    }
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    template <class F>
    void Change(F change)
    {
        m_bus->host.Lock();
        change(*m_bus->host.Model().Device(kAddr));
        m_bus->host.Unlock();
    }
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<QTemporaryDir> m_dir;
};

QStringList TstDevConfFile::Sent() const
{
    return m_bus->Sent();
}

void TstDevConfFile::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
    CreateCommLink(Serial1());
}

void TstDevConfFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_bus = std::make_unique<TSimBus>();
    m_bus->Add(kAddr, SetUpInstrument);
    Record() = TDeviceData();
    Record().Present = true;
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    ReadDevice(kAddr, Record());
    QCOMPARE(Record().DeviceName.trimmed(), QStringLiteral("KESSELHAUS NORD"));
    SelectedDevice = kAddr;
    m_bus->host.ClearLog();
    g_ui.Clear();
}

void TstDevConfFile::cleanup()
{
    m_bus.reset();
    m_dir.reset();
    CharTimeout = 2500;
}

void TstDevConfFile::valuesShowTheRecord()
{
    TDevConfValues v = DevConfValuesOf(Record());
    QCOMPARE(v.MeasRate, 2);
    QCOMPARE(v.AtmPressure, QStringLiteral("+00987. mb"));
    QCOMPARE(v.AnalogChannel, QStringLiteral("07"));
    QCOMPARE(v.StartTime, QStringLiteral("08:30:00"));
    QCOMPARE(v.EndTime, QStringLiteral("  :  :  "));
    QCOMPARE(v.EndDate, QStringLiteral("  .  .  "));
    // Five sockets: the measuring board cannot be chosen; no scanner board.
    QCOMPARE(v.DeviceChannels, QStringLiteral("- - -"));
    QVERIFY(!v.DeviceChannelsEnabled);
    QCOMPARE(v.ScannerChannels, QStringLiteral("- - -"));
    QVERIFY(!v.ScannerChannelsEnabled);

    TDeviceData d = Record();
    d.ConnCount = 10;
    d.DeviceChannels = 30;
    d.ScannerChannels = 20;
    d.MeasRate = QStringLiteral("007");
    d.AnalogChannel.clear();
    v = DevConfValuesOf(d);
    QCOMPARE(v.DeviceChannels, QStringLiteral("30"));
    QVERIFY(v.DeviceChannelsEnabled);
    QCOMPARE(v.ScannerChannels, QStringLiteral("20"));
    QVERIFY(v.ScannerChannelsEnabled);
    QCOMPARE(v.MeasRate, -1);
    QCOMPARE(v.AnalogChannel, QStringLiteral("  "));
}

void TstDevConfFile::saveWritesEveryKeyInOrder()
{
    const QString path = Path(QStringLiteral("kessel.agc"));
    QString error;
    QVERIFY(SaveConfig(path, DevConfValuesOf(Record()), &error));
    QVERIFY(error.isEmpty());
    const QByteArray expected = "[C]\n"
                                "DeviceName=KESSELHAUS NORD\n"
                                "PrintCycle=00:15:00\n"
                                "MeasCycle=00:00:30\n"
                                "MeasRate=2\n"
                                "AtmPressure=+00987. mb\n"
                                "Hysteresis=03\n"
                                "AnalogChannel=07\n"
                                "DeviceChannels=- - -\n"
                                "ScannerChannels=- - -\n"
                                "PrintStoring=0\n"
                                "Format=1\n"
                                "MeasStoring=1\n"
                                "ContScan=1\n"
                                "ContStore=0\n"
                                "ContPrint=1\n"
                                "Frequency=0\n"
                                "ClearAtStart=1\n"
                                "RingMemory=0\n"
                                "Year4Digit=0\n"
                                "AlarmprintOff=1\n"
                                "BuzzerOff=0\n"
                                "Config7=0\n"
                                "Config8=1\n"
                                "StartTime=08:30:00\n"
                                "EndTime=:  :\n"
                                "StartDate=01.02.26\n"
                                "EndDate=.  .\n";
    const QByteArray written = ReadAll(path);
    QCOMPARE(QString::fromUtf8(written).split('\n'), QString::fromUtf8(expected).split('\n'));
}

void TstDevConfFile::saveKeepsTheRestOfTheFile()
{
    const QString path = Path(QStringLiteral("kessel.agc"));
    WriteAll(path, "; Kesselhaus, Anlage 2\r\n"
                   "[Notes]\r\n"
                   "Operator=J. Brandt\r\n"
                   "[C]\r\n"
                   "DeviceName=ALTER NAME\r\n"
                   "Site=Halle 4\r\n");
    QVERIFY(SaveConfig(path, DevConfValuesOf(Record())));
    TIniFile ini(path);
    QCOMPARE(ini.ReadString("Notes", "Operator", QString()), QStringLiteral("J. Brandt"));
    QCOMPARE(ini.ReadString("C", "Site", QString()), QStringLiteral("Halle 4"));
    QCOMPARE(ini.ReadString("C", "DeviceName", QString()), QStringLiteral("KESSELHAUS NORD"));
    QCOMPARE(ini.ReadSection("C").size(), 28);
    const QByteArray text = ReadAll(path);
    QVERIFY(text.startsWith("; Kesselhaus, Anlage 2\r\n[Notes]\r\nOperator=J. Brandt\r\n[C]\r\nDeviceName=KESSELHAUS NORD\r\nSite=Halle 4\r\n"));
}

void TstDevConfFile::saveFailureKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("disk full") << "kessel.agc" << true;
    QTest::newRow("no such folder") << "missing/kessel.agc" << false;
}

void TstDevConfFile::saveFailureKeepsTheOldFile()
{
    QFETCH(QString, name);
    QFETCH(bool, diskFull);
    const QString path = Path(name);
    const QByteArray old = "[C]\nDeviceName=ALTER NAME\nMeasRate=1\n";
    if (QFileInfo(path).dir().exists())
        WriteAll(path, old);
    QString error;
    std::optional<TDiskFull> full;
    if (diskFull) {
        full.emplace(8);
        QVERIFY(full->Active());
    }
    const bool saved = SaveConfig(path, DevConfValuesOf(Record()), &error);
    full.reset();
    QVERIFY(!saved);
    QVERIFY2(error.contains(path), qPrintable(error));
    if (QFileInfo(path).dir().exists()) {
        QCOMPARE(ReadAll(path), old);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"kessel.agc"});
    } else {
        QVERIFY(!QFileInfo::exists(path));
    }
}

void TstDevConfFile::loadSteps_data()
{
    QTest::addColumn<QString>("key");      // set in a complete file; a number names a fixed step
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("lines");    // joined with "|"; empty: nothing sent
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("waitMs");

    QTest::newRow("name with its carriage return") << "DeviceName" << "OFEN 2" << "f4|$OFEN 2\r" << true << 0;
    QTest::newRow("print cycle without colons") << "PrintCycle" << "01:30:00" << "Z013000" << true << 0;
    QTest::newRow("print cycle empty") << "PrintCycle" << "  :  :  " << "" << false << 0;
    QTest::newRow("print cycle cut short") << "PrintCycle" << "01:3" << "" << false << 0;
    QTest::newRow("print cycle in minutes") << "PrintCycle" << "90 min" << "" << false << 0;
    QTest::newRow("measuring cycle") << "MeasCycle" << "00:00:10" << "I000010" << true << 0;
    QTest::newRow("pressure as shown") << "AtmPressure" << "+01013. mb" << "g01013" << true << 0;
    QTest::newRow("pressure without digits") << "AtmPressure" << "+     . mb" << "" << false << 0;
    QTest::newRow("pressure not a number") << "AtmPressure" << "10-13" << "" << false << 0;
    QTest::newRow("hysteresis empty") << "Hysteresis" << "" << "Y00" << true << 0;
    QTest::newRow("hysteresis not two digits") << "Hysteresis" << "7x" << "" << false << 0;
    QTest::newRow("analogue channel blanks") << "AnalogChannel" << "  " << "f9|E-00" << true << 0;
    QTest::newRow("analogue channel -1") << "AnalogChannel" << "- 1" << "f9|E-01" << true << 0;
    QTest::newRow("analogue channel 12") << "AnalogChannel" << "12" << "f9|E12" << true << 0;
    QTest::newRow("analogue channel +5") << "AnalogChannel" << "+5" << "f9|E+05" << true << 0;
    QTest::newRow("analogue channel a letter") << "AnalogChannel" << "A1" << "" << false << 0;
    QTest::newRow("measuring board none") << "DeviceChannels" << "- - -" << "" << true << 0;
    QTest::newRow("measuring board 30") << "DeviceChannels" << "30" << "f9|M30" << true << 4000;
    QTest::newRow("measuring board 25") << "DeviceChannels" << "25" << "" << false << 0;
    QTest::newRow("scanner board 10") << "ScannerChannels" << "10" << "f8|M10" << true << 4000;
    QTest::newRow("storing in the measuring cycle") << "MeasStoring" << "1" << "I+A1" << true << 0;
    QTest::newRow("storing in the print cycle off") << "PrintStoring" << "0" << "A1" << true << 0;
    QTest::newRow("flag that is no number") << "PrintStoring" << "yes" << "" << false << 0;
    QTest::newRow("format") << "Format" << "2" << "N2" << true << 0;
    QTest::newRow("format unknown") << "Format" << "5" << "" << false << 0;
    QTest::newRow("continuous switches cleared first") << "13" << "" << "f5|k0" << true << 0;
    QTest::newRow("rate 03") << "MeasRate" << "0" << "f5|k0" << true << 1000;
    QTest::newRow("rate 10") << "MeasRate" << "1" << "f5|k1" << true << 1000;
    QTest::newRow("rate 50") << "MeasRate" << "2" << "f5|k7" << true << 1000;
    QTest::newRow("rate 100") << "MeasRate" << "3" << "f5|k8" << true << 1000;
    QTest::newRow("rate none chosen") << "MeasRate" << "-1" << "" << false << 0;
    QTest::newRow("rate unknown") << "MeasRate" << "4" << "" << false << 0;
    QTest::newRow("continuous storing") << "ContStore" << "1" << "f5|k4" << true << 0;
    QTest::newRow("continuous output off") << "ContPrint" << "0" << "" << true << 0;
    QTest::newRow("switches cleared first") << "16" << "" << "f6|k0" << true << 0;
    QTest::newRow("60 Hz") << "Frequency" << "1" << "f6|k1" << true << 0;
    QTest::newRow("50 Hz") << "Frequency" << "0" << "" << true << 0;
    QTest::newRow("frequency unknown") << "Frequency" << "2" << "" << false << 0;
    QTest::newRow("clear at start off") << "ClearAtStart" << "0" << "" << true << 0;
    QTest::newRow("flag any non-zero") << "RingMemory" << "-7" << "f6|k3" << true << 0;
    QTest::newRow("switch 8") << "Config8" << "1" << "f6|k8" << true << 0;
    QTest::newRow("start time empty") << "StartTime" << "  :  :  " << "f1|C10" << true << 0;
    // Worked mappings from the rows here: "17:45:00" sends U174500 with the colons dropped, and a
    // blank start time or end date sends a C line instead.
    QTest::newRow("end time set") << "EndTime" << "17:45:00" << "f2|U174500" << true << 0;
    QTest::newRow("end time cut short") << "EndTime" << "17:45" << "" << false << 0;
    QTest::newRow("start date set") << "StartDate" << "24.12.26" << "f1|d241226" << true << 0;
    QTest::newRow("start date with colons") << "StartDate" << "24:12:26" << "" << false << 0;
    QTest::newRow("end date empty") << "EndDate" << "  .  .  " << "f2|C13" << true << 0;
    QTest::newRow("end date cut short") << "EndDate" << "31.12.2" << "" << false << 0;
}

void TstDevConfFile::loadSteps()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, lines);
    QFETCH(bool, valid);
    QFETCH(int, waitMs);
    const QString path = Path(QStringLiteral("steps.agc"));
    TDevConfValues shown = DevConfValuesOf(Record());
    shown.DeviceChannelsEnabled = shown.ScannerChannelsEnabled = true;
    QVERIFY(SaveConfig(path, shown));
    bool fixed = false;
    const int number = key.toInt(&fixed);
    if (!fixed)
        QVERIFY(TIniFile(path).WriteString("C", key, value));
    const QList<TDevConfStep> steps = DevConfLoadSteps(TIniFile(path), shown);

    // Every key of a saved file is a step, numbered in order, each counted
    // once against the progress maximum; only the row's key can be invalid.
    QCOMPARE(steps.size(), 29);
    for (int i = 1; i < steps.size(); ++i)
        QVERIFY(steps[i - 1].number <= steps[i].number);
    for (const TDevConfStep& s : steps)
        QVERIFY2(s.valid || s.key == key, qPrintable(s.key));
    const auto it = std::find_if(steps.begin(), steps.end(), [&](const TDevConfStep& s) {
        return fixed ? s.number == number && s.key.isEmpty() : s.key == key;
    });
    QVERIFY(it != steps.end());
    QCOMPARE(it->lines.join(QLatin1Char('|')), lines);
    QCOMPARE(it->valid, valid);
    QVERIFY(!it->missing);
    QCOMPARE(it->waitMs, waitMs);
    QCOMPARE(it->checked, key != QLatin1String("MeasStoring"));
}

void TstDevConfFile::roundTrip()
{
    const QString path = Path(QStringLiteral("kessel.agc"));
    const TDevConfValues saved = DevConfValuesOf(Record());
    QVERIFY(SaveConfig(path, saved));
    Change(ChangeInstrument);
    ReadDevice(kAddr, Record());
    QCOMPARE(Record().DeviceName.trimmed(), QStringLiteral("LAGER SUED"));
    m_bus->host.ClearLog();

    QList<int> refilled;
    TDevConfValues shownAfter;
    int charTimeoutInLoad = 0;
    const TDevConfLoadResult r = Load(path, [&](int address) {
        refilled << address;
        shownAfter = DevConfValuesOf(DeviceTable()[address]);
        charTimeoutInLoad = CharTimeout;
    });
    QCOMPARE(int(r.status), int(TDevConfLoadStatus::Loaded));
    QCOMPARE(g_ui.messages, QStringList{LangText("MsgLoadDevConfOk")});
    QCOMPARE(refilled, QList<int>{kAddr});
    QCOMPARE(charTimeoutInLoad, 8000);
    QCOMPARE(CharTimeout, 2500);
    QCOMPARE(g_ui.progressText, LangText("MsgLoadDevConf"));
    QCOMPARE(g_ui.progressMax, 30);
    QCOMPARE(g_ui.positions.size(), 29);
    QCOMPARE(g_ui.positions.last(), 29);
    QVERIFY(!g_ui.progressOpen);
    QCOMPARE(BusyDepth(), 0);

    const QStringList load{"f4$KESSELHAUS NORD", "Z001500", "I000030", "g00987", "Y03", "f9E07", "I+A1", "A1",
                           "N1", "f5k0", "f5k7", "f5k2", "f5k5", "f6k0", "f6k2", "f6k5", "f6k8", "f1U083000",
                           "f2C10", "f1d010226", "f2C13"};
    const QStringList sent = Sent();
    QCOMPARE(sent.mid(0, load.size()), load);
    // Then the instrument is read back, from its device information on.
    QCOMPARE(sent.value(load.size()), QStringLiteral("P19"));

    // The instrument is back where it was, and the window shows it.
    QCOMPARE(SavedText(shownAfter), SavedText(saved));
    QVERIFY(shownAfter == saved);
    m_bus->host.Lock();
    const otlsim::Instrument& i = *m_bus->host.Model().Device(kAddr);
    QCOMPARE(i.name, QStringLiteral("KESSELHAUS NORD"));
    QCOMPARE(i.measRate, QStringLiteral("050"));
    QCOMPARE(i.config, (std::array<bool, 8>{false, true, false, false, true, false, false, true}));
    QCOMPARE(i.endTime, QString());
    m_bus->host.Unlock();
}

// Other installations read the file in its own code page; ours still
// reads one written as UTF-8.
void TstDevConfFile::windows1252_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::newRow("saved here, Windows-1252") << false;
    QTest::newRow("written elsewhere as UTF-8") << true;
}

void TstDevConfFile::windows1252()
{
    QFETCH(bool, utf8);
    const QString name = QStringLiteral("Meßraum 20°");
    Change([&](otlsim::Instrument& i) { i.name = name; });
    ReadDevice(kAddr, Record());
    QCOMPARE(Record().DeviceName.trimmed(), name);
    const QString path = Path(QStringLiteral("messraum.agc"));
    QVERIFY(SaveConfig(path, DevConfValuesOf(Record())));
    const QByteArray saved = ReadAll(path);
    QVERIFY2(saved.contains("DeviceName=Me\xDFraum 20\xB0\n"), saved.constData());
    QVERIFY(!saved.contains("\xC3\x9F"));
    if (utf8) {
        QByteArray asUtf8 = saved;
        asUtf8.replace("Me\xDFraum 20\xB0", name.toUtf8());
        WriteAll(path, asUtf8);
    }

    Change([](otlsim::Instrument& i) { i.name = QStringLiteral("LAGER"); });
    ReadDevice(kAddr, Record());
    m_bus->host.ClearLog();
    QCOMPARE(int(Load(path).status), int(TDevConfLoadStatus::Loaded));
    QCOMPARE(Sent().value(0).remove(QLatin1Char('\r')), QStringLiteral("f4$") + name);
    QCOMPARE(Record().DeviceName.trimmed(), name);
}

// A file that lacks a key or holds a value no step can send is refused
// whole, naming the key: nothing reaches the instrument.
void TstDevConfFile::incompleteFileSendsNothing_data()
{
    // Changes to a complete saved file, ";"-separated: "cut:N" keeps N
    // bytes (negative: drops -N from the end), "cutat:Key" cuts before the
    // key's line, "drop:Key" removes a key, "set:Key=Value" changes one.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("key");   // the key the message names
    QTest::newRow("cut after 80 bytes") << "cut:80" << "AtmPressure";
    QTest::newRow("cut inside the name") << "cut:20" << "PrintCycle";
    QTest::newRow("cut before the measurement span") << "cutat:StartTime" << "StartTime";
    QTest::newRow("cut inside the last date") << "set:EndDate=31.12.26;cut:-2" << "EndDate";
    QTest::newRow("no device name") << "drop:DeviceName" << "DeviceName";
    QTest::newRow("no rate") << "drop:MeasRate" << "MeasRate";
    QTest::newRow("no scanner board") << "drop:ScannerChannels" << "ScannerChannels";
    QTest::newRow("no switch 7") << "drop:Config7" << "Config7";
    QTest::newRow("no end time") << "drop:EndTime" << "EndTime";
    QTest::newRow("frequency 2") << "set:Frequency=2" << "Frequency";
    QTest::newRow("no rate chosen") << "set:MeasRate=-1" << "MeasRate";
    QTest::newRow("board of 25 points") << "set:DeviceChannels=25" << "DeviceChannels";
    QTest::newRow("pressure without digits") << "set:AtmPressure=+     . mb" << "AtmPressure";
    QTest::newRow("flag that is no number") << "set:RingMemory=yes" << "RingMemory";
    QTest::newRow("bad value after good ones") << "set:EndTime=25:00" << "EndTime";
}

void TstDevConfFile::incompleteFileSendsNothing()
{
    QFETCH(QString, change);
    QFETCH(QString, key);
    const QString path = Path(QStringLiteral("kessel.agc"));
    QVERIFY(SaveConfig(path, DevConfValuesOf(Record())));
    for (const QString& c : change.split(QLatin1Char(';'))) {
        const QString what = c.section(QLatin1Char(':'), 0, 0);
        const QString arg = c.section(QLatin1Char(':'), 1);
        QByteArray bytes = ReadAll(path);
        if (what == QLatin1String("cut")) {
            const int n = arg.toInt();
            bytes = n >= 0 ? bytes.left(n) : bytes.chopped(-n);
        } else if (what == QLatin1String("cutat")) {
            const qsizetype at = bytes.indexOf("\n" + arg.toLatin1() + "=");
            QVERIFY(at > 0);
            bytes = bytes.left(at + 1);
        } else if (what == QLatin1String("drop")) {
            QVERIFY(TIniFile(path).DeleteKey("C", arg));
            continue;
        } else {
            QVERIFY(TIniFile(path).WriteString("C", arg.section('=', 0, 0), arg.section('=', 1)));
            continue;
        }
        WriteAll(path, bytes);
    }

    int refills = 0;
    const TDevConfLoadResult r = Load(path, [&](int) { ++refills; });
    QCOMPARE(int(r.status), int(TDevConfLoadStatus::FileError));
    QCOMPARE(r.failedKey, key);
    QCOMPARE(Sent(), QStringList());
    QCOMPARE(refills, 0);
    QCOMPARE(g_ui.messages, QStringList{r.message});
    QVERIFY(r.message.startsWith(FormatText(LangText("MsgLoadDevConfErr"), {QString()})));
    QVERIFY2(r.message.contains(key), qPrintable(r.message));
    QCOMPARE(CharTimeout, 2500);
    QCOMPARE(ProgressDepth(), 0);
    QCOMPARE(BusyDepth(), 0);
}

// A step whose line the instrument refuses ends the load there: nothing
// after the line is sent, the message names its key and the line, and the
// window then shows what the instrument has.
void TstDevConfFile::refusedLineEndsTheLoad_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("key");
    QTest::newRow("hysteresis") << "Y03" << 6 << "Hysteresis";
    QTest::newRow("rate, after its prefix") << "f5k7" << 14 << "MeasRate";
    QTest::newRow("storing switch, whose silence is ignored") << "I+A1" << 10 << "MeasStoring";
    QTest::newRow("switches cleared") << "f6k0" << 16 << "";
}

void TstDevConfFile::refusedLineEndsTheLoad()
{
    QFETCH(QString, refused);
    QFETCH(int, step);
    QFETCH(QString, key);
    const QString path = Path(QStringLiteral("kessel.agc"));
    QVERIFY(SaveConfig(path, DevConfValuesOf(Record())));
    Change(ChangeInstrument);
    ReadDevice(kAddr, Record());
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, refused));
    m_bus->host.ClearLog();

    int refills = 0;
    const TDevConfLoadResult r = Load(path, [&](int) { ++refills; });
    QCOMPARE(int(r.status), int(TDevConfLoadStatus::StepFailed));
    QCOMPARE(r.failedStep, step);
    QCOMPARE(r.failedKey, key);
    QCOMPARE(r.refusedLine, refused);
    QCOMPARE(g_ui.messages, QStringList{r.message});
    QVERIFY(r.message.startsWith(FormatText(LangText("MsgLoadDevConfErr"), {QString()})));
    QVERIFY2(r.message.contains(QLatin1Char('"') + refused + QLatin1Char('"')), qPrintable(r.message));
    QVERIFY2(r.message.contains(key), qPrintable(r.message));

    const QStringList load{"f4$KESSELHAUS NORD", "Z001500", "I000030", "g00987", "Y03", "f9E07", "I+A1", "A1",
                           "N1", "f5k0", "f5k7", "f5k2", "f5k5", "f6k0", "f6k2"};
    const QStringList sent = Sent();
    const int at = int(load.indexOf(refused));
    QCOMPARE(sent.mid(0, at + 1), load.mid(0, at + 1));
    // Then the read-back, nothing more of the file.
    QCOMPARE(sent.value(at + 1), QStringLiteral("P19"));
    for (const QString& c : load.mid(at + 1))
        QVERIFY2(!sent.contains(c) || c == QLatin1String("N1"), qPrintable(c));
    QCOMPARE(refills, 1);
    QCOMPARE(CharTimeout, 2500);
    QVERIFY(!g_ui.progressOpen);
    // The record holds the instrument's own values: the refused one unchanged.
    if (refused == QLatin1String("Y03"))
        QCOMPARE(Record().Hysteresis, QStringLiteral("05"));
    if (refused == QLatin1String("f5k7"))
        QCOMPARE(Record().MeasRate, QStringLiteral("003"));
}

void TstDevConfFile::loadStopsWhereTheInstrumentFallsSilent()
{
    // Ten sockets: the measuring board can be chosen and is in the file.
    Change([](otlsim::Instrument& i) { i.connCount = 10; });
    ReadDevice(kAddr, Record());
    const QString path = Path(QStringLiteral("kessel.agc"));
    QVERIFY(SaveConfig(path, DevConfValuesOf(Record())));
    QCOMPARE(TIniFile(path).ReadString("C", "DeviceChannels", QString()), QStringLiteral("20"));
    Change(ChangeInstrument);
    ReadDevice(kAddr, Record());
    m_bus->host.SetFault(MakeFault(otlsim::Fault::SilentAddress, kAddr, QStringLiteral("f9M20")));
    m_bus->host.ClearLog();

    int refills = 0;
    const TDevConfLoadResult r = Load(path, [&](int) { ++refills; });
    QCOMPARE(int(r.status), int(TDevConfLoadStatus::StepFailed));
    QCOMPARE(r.failedStep, 8);
    QVERIFY(r.refusedLine.isEmpty());
    QCOMPARE(g_ui.messages, QStringList{r.message});
    QVERIFY2(r.message.contains(QStringLiteral("DeviceChannels")), qPrintable(r.message));
    QCOMPARE(refills, 1);
    QCOMPARE(CharTimeout, 2500);
    QVERIFY(!g_ui.progressOpen);

    // Name, cycles, pressure, hysteresis and analogue channel went out, then
    // nothing more of the file: the next command starts the read-back.
    const QStringList sent = Sent();
    QCOMPARE(sent.mid(0, 7), (QStringList{"f4$KESSELHAUS NORD", "Z001500", "I000030", "g00987", "Y03", "f9E07",
                                          "f9M20"}));
    QCOMPARE(sent.value(7), QStringLiteral("P19"));
    QVERIFY(!sent.contains(QStringLiteral("f5k0")));
    // The record holds what the instrument has now: the file's name and
    // cycles, the store room's rate and switches.
    QCOMPARE(Record().DeviceName.trimmed(), QStringLiteral("KESSELHAUS NORD"));
    QCOMPARE(Record().PrintCycle, QStringLiteral("00:15:00"));
    QCOMPARE(Record().MeasRate, QStringLiteral("003"));
    QVERIFY(Record().Frequency);
    QCOMPARE(Record().DeviceChannels, 20);
}

void TstDevConfFile::refusedFileSendsNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");   // null: no such file; "dir": a folder
    QTest::newRow("missing file") << "nirgends.agc" << QByteArray();
    QTest::newRow("a folder") << "ordner.agc" << QByteArray("dir");
    QTest::newRow("no section C") << "stecker.stc" << QByteArray("[OTLS000]\nRange=NiCr\n");
    QTest::newRow("binary") << "bild.agc" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
}

void TstDevConfFile::refusedFileSendsNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = Path(name);
    if (content == "dir")
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    else if (!content.isNull())
        WriteAll(path, content);
    int refills = 0;
    CharTimeout = 2500;
    const TDevConfLoadResult r = Load(path, [&](int) { ++refills; });
    QCOMPARE(int(r.status), int(TDevConfLoadStatus::FileError));
    QCOMPARE(Sent(), QStringList());
    QCOMPARE(refills, 0);
    QCOMPARE(g_ui.messages, QStringList{r.message});
    QVERIFY(r.message.startsWith(FormatText(LangText("MsgLoadDevConfErr"), {QString()})));
    QVERIFY2(r.message.contains(path), qPrintable(r.message));
    QCOMPARE(CharTimeout, 2500);
    QCOMPARE(ProgressDepth(), 0);
    QCOMPARE(BusyDepth(), 0);
}

void TstDevConfFile::dialogs()
{
    // Answers the next file dialog with a name typed into the test folder.
    QString title;
    QString filter;
    auto answer = [&](const QString& name) {
        QTimer::singleShot(0, this, [&, name] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            title = d->windowTitle();
            filter = d->nameFilters().join(';');
            d->setDirectory(m_dir->path());
            d->selectFile(name);
            static_cast<QDialog*>(d)->accept();
        });
    };
    // A name typed without extension gets ".agc".
    answer(QStringLiteral("werk"));
    QCOMPARE(SaveConfigAs(nullptr, DevConfValuesOf(Record())), Path(QStringLiteral("werk.agc")));
    QCOMPARE(title, LangText("DevConfSaveTit"));
    QVERIFY2(filter.contains(QStringLiteral("*.agc")), qPrintable(filter));
    QVERIFY(TIniFile(Path(QStringLiteral("werk.agc"))).ValueExists("C", "EndDate"));

    WriteAll(Path(QStringLiteral("leer.agc")), "[Notes]\n");
    answer(QStringLiteral("leer.agc"));
    QVERIFY(OpenConfigFrom(nullptr, *CommLink(), DevConfValuesOf(Record()), TDeviceContext(kAddr), {}));
    QCOMPARE(title, LangText("DevConfOpenTit"));
    QCOMPARE(g_ui.messages.size(), 1);
    QVERIFY(g_ui.messages.first().contains(Path(QStringLiteral("leer.agc"))));
    QCOMPARE(Sent(), QStringList());
}

// Nothing is sent unless the user asks for it: Enter in the preview, as it
// opens, is Cancel, with changes listed or none.
void TstDevConfFile::enterInThePreviewCancels_data()
{
    QTest::addColumn<bool>("changes");
    QTest::newRow("nothing to change") << false;
    QTest::newRow("one change") << true;
}

void TstDevConfFile::enterInThePreviewCancels()
{
    QFETCH(bool, changes);
    TPlan plan;
    if (changes)
        plan << TPlanEntry{3, -1, QStringLiteral("Hysteresis"), QStringLiteral("05"), QStringLiteral("10")};
    TPlanDialog dialog(nullptr, plan);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key_Return);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(TstDevConfFile)
#include "tst_devconffile.moc"
