// Snapshots of the whole bus: backup, the plan of a restore, the restore
// itself and its re-read, over every kind of instrument the simulator has.
#include "../app/TestHome.h"

#include "Bus.h"
#include "CtlRun.h"
#include "DeviceData.h"
#include "Instrument.h"
#include "SimHost.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

namespace {

// 00 a measuring board, 01 a scanner board, 02 a compact model (point 0
// inside the instrument), 03 a display panel with user menus that cannot
// be programmed.
const char* const kBus = R"([Bus]

[Device 00]
Wording = English
Name = BOILER HOUSE
Version = OTL 5120-9 V5.12
Type = 5120-9
Boards = 5/20/0
MaxChan = 20
Hysteresis = 02
MeasCycle = 00:01:00
Point 00 = NiCr | +0950.0 | +0020.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Flow
Point 01 = NiCr | +0950.0 | +0020.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Return
Point 05 = P104 | +0120.0 |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Room

[Device 01]
Wording = German
Name = KLIMAKAMMER 2
Version = OTL 6180-2 V6.03
Type = 6180-2
Boards = 10/20/10
Hysteresis = 05
MeasCycle = 00:00:10
Point 00 = Pt10 | +0200.0 | -0050.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Kammer
Point 10 = NiCr | +0400.0 |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Heizung

[Device 02]
Wording = English
Name = FIELD BOX
Version = OTL 7340-1 V1.10
Type = 7340-1
Boards = 4/04/0
Hysteresis = 01
Point 00 = NiCr | | | +0000.0 | °C | +1.0000 | E 0 | ------ | Internal
Point 01 = P104 | +0080.0 | -0020.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Outside

[Device 03]
Wording = German
Name = ANZEIGE NORD
Version = OTL 4470-1 V2.40
Type = 4470-1
Boards = 2/04/0
Programmable = no
UserMenus = yes
Menu1 = Wetter | 39, 0, 1
Point 00 = P104 | +0060.0 | -0030.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Luft
)";

// Splits on LF and drops empty pieces, so an output with a trailing newline, or no output at all,
// compares cleanly with a list of plan lines; an empty output gives an empty list.
QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// One simulator and one home serve every test function, so the simulated instruments keep what one
// function changed. Each function that changes them ends with a restore or a load that puts the
// backup's values back, because later backups and the "was" values read from DeviceTable() see the
// same model.
class TstSnapshot : public QObject {
    Q_OBJECT
    TTestHome m_home;
    // Loaded from kBus once in initTestCase; init clears its faults and log before each function.
    otlsim::SimHost m_sim;
    // Counts the folders handed out so far; only NewDir changes it.
    int m_dirs = 0;

    // Each call gives a fresh path (snap1, snap2, ...), so no backup meets the folder of an
    // earlier one and gets refused as in backupRefusesAFolderInUse. Only the path is made here,
    // not the folder.
    QString NewDir() { return m_home.path(QStringLiteral("snap%1").arg(++m_dirs)); }
    // The simulator's log through JoinPrefixes; the tests compare its entries with whole commands
    // such as "C00" and "E12" and look for the prefixes "Y" and "f2$".
    QStringList Sent() const { return JoinPrefixes(m_sim.Log()); }
    // The commands a backup sends: reads and selections only.
    QSet<QString> ReadCommands(const QString& dir)
    {
        // Cleared first, so the set holds only what this backup sent.
        m_sim.ClearLog();
        const TRun r = Ctl({"backup", dir});
        // A failed backup is only warned about here; the caller still gets whatever was sent and
        // checks that the set is not empty.
        if (r.code != CtlOk)
            qWarning() << r.err;
        const QStringList sent = Sent();
        // As a set, order and repeats are lost: a dry run is checked only for sending nothing
        // outside it.
        return QSet<QString>(sent.begin(), sent.end());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sim.LoadScenarioText(QString::fromUtf8(kBus)));
        QVERIFY(m_sim.Start());
        // COM1 is mapped to the simulator's link path, which is what the manifest's "port" must
        // name later.
        m_home.writeIni("[Ports]\nCOM1=" + m_sim.LinkPath().toLocal8Bit()
                        + "\n[Timeouts]\nnEtxTime=2000\n[DeskData]\nDefLangID=1033\n");
    }
    void init()
    {
        // Without this, a fault or log entry from the previous function would reach this one.
        m_sim.ClearFaults();
        m_sim.ClearLog();
    }

    // The folder holds each programmable instrument's files and a manifest
    // that names them.
    void backupWritesFilesAndManifest()
    {
        const QString dir = NewDir();
        const TRun r = Ctl({"backup", dir});
        QCOMPARE(r.code, int(CtlOk));
        QFile f(QDir(dir).filePath(QStringLiteral("bus.json")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(f.readAll()).object();
        // The time stamp must parse as ISO 8601, and the next line also requires it to end in a
        // zone offset or "Z", so a local time without a zone fails.
        QVERIFY(QDateTime::fromString(manifest.value("when").toString(), Qt::ISODate).isValid());
        QVERIFY(manifest.value("when").toString().contains(QRegularExpression("([+-][0-9]{2}:[0-9]{2}|Z)$")));
        // The manifest names the link path the ini maps COM1 to, not the name "COM1".
        QCOMPARE(manifest.value("port").toString(), m_sim.LinkPath());
        const QJsonArray list = manifest.value("instruments").toArray();
        // All four instruments of kBus are listed, including the display panel that has no files.
        QCOMPARE(list.size(), 4);
        const QStringList names{"BOILER HOUSE", "KLIMAKAMMER 2", "FIELD BOX", "ANZEIGE NORD"};
        QStringList onDisk = QDir(dir).entryList(QDir::Files);
        // Only the instruments' files stay in onDisk, to be compared with the files the manifest
        // lists.
        onDisk.removeOne(QStringLiteral("bus.json"));
        QStringList listed;
        for (int i = 0; i < 4; ++i) {
            const QJsonObject o = list[i].toObject();
            // The entries come in address order, and each model and point count matches what the
            // backup read into DeviceTable().
            QCOMPARE(o.value("address").toInt(), i);
            QCOMPARE(o.value("name").toString(), names[i]);
            QCOMPARE(o.value("model").toString(), DeviceTable()[size_t(i)].ModuleName);
            QCOMPARE(o.value("pointCount").toInt(), DeviceTable()[size_t(i)].MaxChan);
            QVERIFY(!o.value("version").toString().isEmpty());
            for (const QJsonValue& v : o.value("files").toArray())
                listed << v.toString();
        }
        // 00: five connectors, points 00 and 05 on connector 0, 01 on connector 1.
        QVERIFY2(listed.contains("00.agc") && listed.contains("00-00.stc") && listed.contains("00-01.stc"),
                 qPrintable(listed.join(' ')));
        // No listed name contains "03" anywhere, so the panel at address 03 (Programmable = no)
        // got no file.
        QVERIFY(!listed.join(' ').contains(QLatin1String("03")));
        listed.sort();
        onDisk.sort();
        // Sorted and compared whole: every file on disk is listed and every listed file exists.
        QCOMPARE(listed, onDisk);
    }

    void backupRefusesAFolderInUse()
    {
        const QString dir = NewDir();
        // The folder exists and holds a file that is not a backup's.
        QVERIFY(QDir().mkpath(dir));
        QFile other(QDir(dir).filePath("notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("keep me\n");
        other.close();
        m_sim.ClearLog();
        const TRun r = Ctl({"backup", dir});
        // Refused as a bad argument, with the folder named in the message.
        QCOMPARE(r.code, int(CtlBadArgs));
        QVERIFY2(r.err.contains(dir), qPrintable(r.err));
        // The foreign file is left alone and no bus.json is written.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"notes.txt"});
        // The refusal comes before any command reaches the bus.
        QVERIFY(m_sim.Log().isEmpty());
    }

    // Per kind of instrument: one setting and one point value changed after
    // the backup; the dry run names exactly those two, sends no programming
    // command and changes nothing; the restore brings them back, and a
    // second dry run is empty.
    void restoreBringsBackWhatChanged_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("point");
        QTest::addColumn<QString>("pointSetting");
        QTest::addColumn<QString>("pointValue");
        QTest::newRow("measuring board") << 0 << "Hysteresis" << "10" << 5 << "Zero" << "1.5";
        QTest::newRow("scanner board") << 1 << "MeasCycle" << "00:02:00" << 10 << "Comment" << "Tuer";
        QTest::newRow("compact model") << 2 << "Hysteresis" << "07" << 1 << "LimitMax" << "90";
        // The panel row changes nothing (empty setting, point -1), so the expected plan stays
        // empty: the dry run and the restore must both print nothing.
        QTest::newRow("display panel") << 3 << "" << "" << -1 << "" << "";
    }
    void restoreBringsBackWhatChanged()
    {
        QFETCH(int, address);
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(int, point);
        QFETCH(QString, pointSetting);
        QFETCH(QString, pointValue);
        // The address as two digits, e.g. 0 becomes "00", as the commands take it.
        const QString two = QString::number(address).rightJustified(2, '0');
        const QString dir = NewDir();
        // The backup goes into this row's own folder; its commands are the yardstick for the dry
        // run.
        const QSet<QString> reads = ReadCommands(dir);
        QVERIFY(!reads.isEmpty());

        QStringList expected;
        if (!setting.isEmpty()) {
            // The values as the instrument reported them to the backup.
            const TDeviceData& d = DeviceTable()[size_t(address)];
            // Only "Hysteresis" and "MeasCycle" appear as settings in the data; any other name
            // would read MeasCycle.
            const QString was = setting == "Hysteresis" ? d.Hysteresis : d.MeasCycle;
            // Chans is indexed by point number, e.g. 5 for the measuring board's Room point.
            const TChanData& c = d.Chans[size_t(point)];
            // Zero, Comment, else LimitMax: the three point settings the data use.
            const QString pointWas = pointSetting == "Zero" ? c.Zero : pointSetting == "Comment" ? c.Comment : c.LimitMax;
            const TRun set = Ctl({"set", two, setting, value});
            QCOMPARE(set.code, int(CtlOk));
            // A plan line reads "<address> <setting> <now> -> <was>", with "now" taken from what
            // set printed, e.g. "00 Hysteresis 09 -> 02" as otherModelIsSkipped expects it.
            expected << QStringLiteral("%1 %2 %3 -> %4").arg(two, setting, set.out.trimmed(), was);
            const TRun setPoint = Ctl({"set", two, QString::number(point), pointSetting, pointValue});
            QCOMPARE(setPoint.code, int(CtlOk));
            // The point number is padded to two digits, and "was" is trimmed, e.g. "00 point 05
            // Zero <now> -> <was>".
            expected << QStringLiteral("%1 point %2 %3 %4 -> %5")
                            .arg(two, QString::number(point).rightJustified(2, '0'), pointSetting,
                                 setPoint.out.trimmed(), pointWas.trimmed());
        }

        // From here the log holds only the dry run's commands.
        m_sim.ClearLog();
        const TRun dry = Ctl({"restore", dir, "--dry-run", "--address", two});
        QCOMPARE(dry.code, int(CtlOk));
        QCOMPARE(Lines(dry.out), expected);
        // Everything the dry run sent, the backup sent too: reads and selections, nothing that
        // programs.
        for (const QString& c : Sent())
            QVERIFY2(reads.contains(c), qPrintable(QStringLiteral("dry run sent %1").arg(c)));

        const TRun restore = Ctl({"restore", dir, "--address", two});
        QVERIFY2(restore.code == CtlOk, qPrintable(restore.err));
        // The restore prints the same lines the dry run planned.
        QCOMPARE(Lines(restore.out), expected);
        // Without --address this covers all four instruments; nothing may differ from this row's
        // backup anywhere on the bus.
        const TRun again = Ctl({"restore", dir, "--dry-run"});
        QCOMPARE(again.code, int(CtlOk));
        QCOMPARE(again.out, QString());
    }

    // The manifest names another model: skipped with a message and status 9
    // unless --force.
    void otherModelIsSkipped()
    {
        const QString dir = NewDir();
        QCOMPARE(Ctl({"backup", dir}).code, int(CtlOk));
        QFile f(QDir(dir).filePath("bus.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonObject manifest = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        QJsonArray list = manifest.value("instruments").toArray();
        QJsonObject first = list[0].toObject();
        // The device reports 20 points (MaxChan = 20 in kBus); 40 in the manifest makes the backup
        // look like another model.
        first.insert("pointCount", 40);
        list[0] = first;
        manifest.insert("instruments", list);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(manifest).toJson());
        f.close();
        // A real difference, so a restore that went ahead would have something to write.
        QCOMPARE(Ctl({"set", "00", "Hysteresis", "09"}).code, int(CtlOk));

        m_sim.ClearLog();
        const TRun r = Ctl({"restore", dir, "--address", "00"});
        // Refused as differing, with the manifest's 40 named in the message and nothing planned on
        // standard output.
        QCOMPARE(r.code, int(CtlDiffers));
        QVERIFY2(r.err.contains(QLatin1String("40")), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        for (const QString& c : Sent())
            QVERIFY2(!c.startsWith('Y'), qPrintable(c));

        const TRun forced = Ctl({"restore", dir, "--address", "00", "--force"});
        QVERIFY2(forced.code == CtlOk, qPrintable(forced.err));
        // Forced, the restore undoes the change from above, back to the 02 of kBus that the backup
        // recorded.
        QCOMPARE(Lines(forced.out), QStringList{"00 Hysteresis 09 -> 02"});
    }

    // A connector whose points were all off at backup has no file: a point
    // switched on there since is switched off again, and nothing else.
    void pointOffAtBackupIsSwitchedOff()
    {
        const QString dir = NewDir();
        QCOMPARE(Ctl({"backup", dir}).code, int(CtlOk));
        // Switched on at the instrument's own keys.
        m_sim.Lock();
        QList<otlsim::Point>& points = m_sim.Model().Device(0)->points;
        // A default point except for number and comment.
        otlsim::Point p;
        p.number = 12;
        p.comment = "Bypass";
        qsizetype at = 0;
        // Finds the first point numbered 12 or higher, so the list stays ordered by number; device
        // 00 holds 00, 01 and 05, so 12 goes last.
        while (at < points.size() && points[at].number < p.number)
            ++at;
        points.insert(at, p);
        m_sim.Unlock();

        const TRun dry = Ctl({"restore", dir, "--dry-run", "--address", "00"});
        QCOMPARE(dry.code, int(CtlOk));
        const QStringList planned = Lines(dry.out);
        // Exactly one planned line: point 12's Range, nothing about the other points.
        QCOMPARE(planned.size(), 1);
        QVERIFY2(planned[0].startsWith("00 point 12 Range NiCr -> "), qPrintable(planned[0]));

        m_sim.ClearLog();
        const TRun restore = Ctl({"restore", dir, "--address", "00"});
        QVERIFY2(restore.code == CtlOk, qPrintable(restore.err));
        const QStringList sent = Sent();
        const qsizetype off = sent.indexOf("C00");
        // "E12" comes right before "C00"; the check off > 0 also fails when "C00" is missing (-1)
        // or is the first entry.
        QVERIFY2(off > 0 && sent[off - 1] == "E12", qPrintable(sent.join(' ')));
        for (const QString& c : sent)
            QVERIFY2(!c.startsWith('Y') && !c.startsWith("f2$"), qPrintable(c));
        const TRun again = Ctl({"restore", dir, "--dry-run", "--address", "00"});
        QCOMPARE(again.code, int(CtlOk));
        // After the restore nothing differs, so the model is as the backup found it for the
        // functions that follow.
        QCOMPARE(again.out, QString());
    }

    // Single files: the plan of a load or a restore, nothing sent that programs.
    void fileCommandsPreview()
    {
        const QString agc = m_home.path("one.agc");
        const QString stc = m_home.path("one.stc");
        QCOMPARE(Ctl({"save-config", "00", agc}).code, int(CtlOk));
        QCOMPARE(Ctl({"save-connector", "00", "0", stc}).code, int(CtlOk));
        // Read after save-config, so this is the value the file holds.
        const QString was = DeviceTable()[0].Hysteresis;
        QCOMPARE(Ctl({"set", "00", "Hysteresis", "11"}).code, int(CtlOk));
        // Point 05's comment, "Room" in kBus, is changed on connector 0, which the .stc file
        // covers.
        QCOMPARE(Ctl({"set", "00", "5", "Comment", "Bypass"}).code, int(CtlOk));
        m_sim.ClearLog();
        const TRun load = Ctl({"load-config", "--dry-run", "00", agc});
        QCOMPARE(load.code, int(CtlOk));
        // The plan of a load has the same form as a restore's: the instrument's value, then the
        // file's.
        QCOMPARE(Lines(load.out), QStringList{"00 Hysteresis 11 -> " + was});
        // --dry-run is accepted after the file argument too.
        const TRun conn = Ctl({"restore-connector", "00", "0", stc, "--dry-run"});
        QCOMPARE(conn.code, int(CtlOk));
        QCOMPARE(Lines(conn.out), QStringList{"00 point 05 Comment Bypass -> Room"});
        // Neither plan sent a programming command.
        for (const QString& c : Sent())
            QVERIFY2(!c.startsWith('Y') && !c.startsWith("f2$"), qPrintable(c));
        // The real load and restore put both changes back, so the simulator ends as it began.
        QCOMPARE(Ctl({"load-config", "00", agc}).code, int(CtlOk));
        QCOMPARE(Ctl({"restore-connector", "00", "0", stc}).code, int(CtlOk));
    }
};

QTEST_GUILESS_MAIN(TstSnapshot)
#include "tst_snapshot.moc"
