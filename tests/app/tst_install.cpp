// The installed program: where it reads and writes its files, and what the
// Debian package holds. Installs the build into a temporary prefix.
#include "TestPaths.h"
#include "IniFile.h"
#include "Language.h"

#include <QDate>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Installs the build into a temporary prefix once, with cmake --install, then runs the installed
// programs under a private HOME and checks which directories they read and write. BuildDir is the
// directory above the test binaries. Run starts a tool and waits for it, merging both output
// channels into one buffer that serves as a failure message. Snapshot lists every entry under a
// directory with its size and modification time, so two snapshots that compare equal show that
// nothing was written there. Every slot relies on initTestCase having filled m_prefix first. The
// demo-bus slots start otl-sim from the prefix and wait for its link before starting the program
// under test; the last slots check the read-out units with systemd-analyze and build and judge the
// Debian package.
QString BuildDir() { return QFileInfo(TestBinDir()).absolutePath(); }

// Runs a tool to its end; the output of both channels for the failure message.
int Run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 300000,
        const QString& workDir = {})
{
    QProcess p;
    // With merged channels, readAll below returns stdout and stderr interleaved, so a failing
    // tool's error text shows up in the caller's message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    // A process that fails to start or outlives the timeout (by default 300000 ms, five minutes)
    // is killed and reaped, so no child is left behind. It then reports -1, which no real exit
    // code can be confused with.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAll();
    // A crash also gives -1, so callers that compare with 0 count a crash as a failure even though
    // exitCode may read 0.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Every file under `dir` with its size and modification time: a change made
// by the program shows as a difference.
QStringList Snapshot(const QString& dir)
{
    QStringList list;
    // Hidden and System take in dotfiles and special entries, and Subdirectories descends the
    // whole tree, so a write anywhere below dir shows up.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        // One line per entry, "path size mtime". A file rewritten with the same size still
        // differs, because its modification time in milliseconds changes.
        list << QStringLiteral("%1 %2 %3").arg(fi.filePath()).arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch());
    }
    // The iterator's order depends on the file system; sorting lets two snapshots of an unchanged
    // tree compare equal with QCOMPARE.
    list.sort();
    return list;
}

} // namespace

// m_prefix is created with the test object and removed with it, so every slot works on the same
// installed tree that initTestCase produced.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir m_prefix;

    // Path of an installed executable in the prefix's bin directory, e.g. bin("otlctl") gives
    // <prefix>/bin/otlctl.
    QString bin(const QString& name) const { return m_prefix.filePath(QStringLiteral("bin/") + name); }

    // A clean environment for the installed program: only HOME and what the
    // row adds; no OTL_HOME from the test run.
    QProcessEnvironment envFor(const QString& home, const QStringList& extra) const
    {
        // Starts from the test's own environment so that PATH and the like still hold.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // OTL_HOME and XDG_CONFIG_HOME would redirect where the program writes, so they come only
        // from a row's extra entries.
        env.remove(QStringLiteral("OTL_HOME"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("HOME"), home);
        // The offscreen platform lets the GUI program start without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Each entry is split at its first '=': section 0 is the name, and section 1 onward is the
        // value, so a value that contains '=' stays whole. For example "OTL_HOME=/h/own" sets
        // OTL_HOME to /h/own.
        for (const QString& kv : extra)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        return env;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // isValid is false when the temporary directory could not be created; nothing below would
        // work without it.
        QVERIFY(m_prefix.isValid());
        QByteArray out;
        // Runs the command named by OTL_CMAKE_COMMAND with --install on the build directory and
        // the temporary prefix as target; its merged output becomes the failure message.
        const int rc = Run(QStringLiteral(OTL_CMAKE_COMMAND),
                           {QStringLiteral("--install"), BuildDir(), QStringLiteral("--prefix"), m_prefix.path()}, &out);
        QVERIFY2(rc == 0, out.constData());
        // These checks make an incomplete install fail here, during setup, instead of in the slots
        // that use these programs and files.
        QVERIFY(QFileInfo(bin(QStringLiteral("otl-control"))).isExecutable());
        QVERIFY(QFileInfo(bin(QStringLiteral("otlctl"))).isExecutable());
        QVERIFY(QFile::exists(m_prefix.filePath(QStringLiteral("share/man/man1/otlctl.1.gz"))));
        QVERIFY(QFile::exists(m_prefix.filePath(QStringLiteral("share/otl-control/OTLv5_1033.lng"))));
    }

    // --version names the directories in use and creates none of them.
    void versionNamesTheDirectory_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("written");    // relative to HOME, "@prefix" for the prefix
        QTest::addColumn<bool>("readsShared");
        // The rows expect HOME/.config when nothing is set; an absolute XDG_CONFIG_HOME moves the
        // directory there; a relative one is not used. OTL_HOME overrides XDG_CONFIG_HOME, and the
        // shared data directory is then not named in the output.
        QTest::newRow("installed") << QStringList{} << ".config/otl-control/" << true;
        QTest::newRow("XDG_CONFIG_HOME") << QStringList{"XDG_CONFIG_HOME=@home/cfg"} << "cfg/otl-control/" << true;
        QTest::newRow("relative XDG_CONFIG_HOME ignored")
            << QStringList{"XDG_CONFIG_HOME=cfg"} << ".config/otl-control/" << true;
        QTest::newRow("OTL_HOME wins") << QStringList{"OTL_HOME=@home/own", "XDG_CONFIG_HOME=@home/cfg"} << "own/"
                                       << false;
    }
    void versionNamesTheDirectory()
    {
        QFETCH(QStringList, env);
        QFETCH(QString, written);
        QFETCH(bool, readsShared);
        QTemporaryDir home;
        // "@home" in a row becomes the fresh temporary HOME, which lets rows name absolute paths
        // inside a directory that does not exist until the test runs.
        env.replaceInStrings(QStringLiteral("@home"), home.path());
        QProcess p;
        p.setProcessEnvironment(envFor(home.path(), env));
        p.start(bin(QStringLiteral("otl-control")), {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString dir = home.filePath(written);
        // home.filePath keeps the trailing slash of written, e.g. "<home>/own/", so the printed
        // path must end with a slash for the comparison to match.
        QVERIFY2(out.contains(QStringLiteral("files written to: ") + dir), qPrintable(out));
        // cleanPath strips any trailing slash, and exactly one is added back, so the shared
        // directory is looked for in the same form as the written one.
        const QString shared = QDir::cleanPath(m_prefix.filePath(QStringLiteral("share/otl-control"))) + QLatin1Char('/');
        // readsShared is false only in the OTL_HOME row; there the shared data directory must not
        // appear in the output at all.
        QCOMPARE(out.contains(shared), readsShared);
        // HOME starts empty, so an existing directory here can only have been made by --version.
        QVERIFY2(!QFileInfo::exists(dir), "--version created the directory");
    }

    // A language file in the user's directory hides the shipped one of the
    // same name; the others are still found in the data directory.
    void languageFilesFromBothDirectories()
    {
        QTemporaryDir user;
        const QString shared = m_prefix.filePath(QStringLiteral("share/otl-control"));
        QFile mine(user.filePath(QStringLiteral("OTLv5_1033.lng")));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("[Language]\nTitle=Mine\nID=1033\n[Strings]\nNoDevSelect=changed\n");
        mine.close();
        // The mask places files in the user directory, with %d standing for the id; the list adds
        // the shared directory as a further place to look.
        SetLanguageFileMask(user.filePath(QStringLiteral("OTLv5_%d.lng")), {shared});

        // 1033 exists in both places and the user's copy wins. 1031 exists only in the shared
        // directory and is found there.
        QCOMPARE(LanguageFileName(1033), mine.fileName());
        QCOMPARE(LanguageFileName(1031), QDir(shared).filePath(QStringLiteral("OTLv5_1031.lng")));
        // 1040 exists nowhere; the name expected for it is the one in the user directory, the
        // first place searched.
        QCOMPARE(LanguageFileName(1040), user.filePath(QStringLiteral("OTLv5_1040.lng")));
        QList<TLanguageInfo> list;
        ListLanguageFiles(list);
        QStringList seen;
        for (const TLanguageInfo& l : list)
            seen << QStringLiteral("%1 %2").arg(l.id).arg(l.title);
        // Three entries: the shipped 1031, 1033 and 1036, with the user's 1033 replacing the
        // shipped one rather than adding a fourth.
        QCOMPARE(seen.size(), 3);
        QVERIFY2(seen.contains(QStringLiteral("1033 Mine")), qPrintable(seen.join(QLatin1Char('|'))));
        // Switching to 1033 loads the user's file, whose NoDevSelect is "changed"; 1036 comes from
        // the shared directory and must not show that text.
        QVERIFY(SwitchLanguage(1033));
        QCOMPARE(LangText(QStringLiteral("NoDevSelect")), QStringLiteral("changed"));
        QVERIFY(SwitchLanguage(1036));
        QVERIFY(LangText(QStringLiteral("NoDevSelect")) != QStringLiteral("changed"));
        CloseLanguage();
    }

    // The program started from the build folder keeps its files beside itself.
    void buildFolderKeepsFilesBesideProgram()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only OTL_HOME is removed, and HOME stays that of the test run: the expected directory
        // depends only on where the binary sits.
        env.remove(QStringLiteral("OTL_HOME"));
        p.setProcessEnvironment(env);
        p.start(TestBinDir() + QStringLiteral("/otl-control"), {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        // canonicalPath resolves symlinks in the build path and returns it without a trailing
        // slash, hence the added '/'; the program's output is expected in this canonical form.
        const QString dir = QDir(TestBinDir()).canonicalPath() + QLatin1Char('/');
        QVERIFY2(out.contains(QStringLiteral("files written to: ") + dir + QStringLiteral(" (beside the program)")),
                 qPrintable(out));
    }

    // The installed program on the demo bus with a fresh HOME: it scans the
    // bus, its settings land in HOME, the prefix stays as installed. A first
    // start without any configuration directory makes one.
    void installedProgramOnTheDemoBus_data()
    {
        QTest::addColumn<bool>("portsConfigured");
        QTest::newRow("ports configured") << true;
        QTest::newRow("first start, nothing in HOME") << false;
    }
    void installedProgramOnTheDemoBus()
    {
        QFETCH(bool, portsConfigured);
        QTemporaryDir home, run;
        // The simulator is told to create its link at this path and to record its traffic in
        // sim.log, which the test reads to see what the program asked.
        const QString link = run.filePath(QStringLiteral("ttyDEMO"));
        const QString log = run.filePath(QStringLiteral("sim.log"));
        // Taken before anything runs; it is compared at the end to show that the run left the
        // prefix as installed.
        const QStringList before = Snapshot(m_prefix.path());

        QProcess sim;
        // The simulator's stderr goes straight to the test's output so that its complaints are
        // visible.
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(bin(QStringLiteral("otl-sim")),
                  {QStringLiteral("--scenario"), m_prefix.filePath(QStringLiteral("share/otl-control/scenarios/demo.ini")),
                   QStringLiteral("--link"), link, QStringLiteral("--log"), log});
        QVERIFY(sim.waitForStarted());
        // The program can only open the port once otl-sim has made the link, so the test waits up
        // to 10 s for it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), 10000);

        const QString config = home.filePath(QStringLiteral(".config/otl-control"));
        const QString ini = config + QStringLiteral("/CONTROL.INI");
        // The first row maps COM1 to the link and sets one timeout behind a leading comment line;
        // the second leaves HOME empty, so the program must create the directory itself.
        if (portsConfigured) {
            QVERIFY(QDir().mkpath(config));
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("; my bus\n[Ports]\nCOM1=" + link.toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n");
        }

        QProcess p;
        p.setProcessEnvironment(envFor(home.path(), {}));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(bin(QStringLiteral("otl-control")));
        QVERIFY(p.waitForStarted());
        // Reads the whole log on every call. A log that cannot be opened yet counts as empty, so
        // polling can begin before the simulator writes anything.
        auto simLog = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        if (portsConfigured) {
            // The scan reads the instruments at 0, 1 and 5 and ends after
            // the fourth silent address.
            QTRY_VERIFY_WITH_TIMEOUT(simLog().contains("G06\n"), 60000);
            // After up to 60 s of polling for the G06 line, the log must also hold the exchange
            // with address 5 in exactly this order.
            QVERIFY2(simLog().contains("G05\nX\nf1\nP20\n"), simLog().constData());
        } else {
            // No port is mapped: the program tells so and waits in its box.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(config).isDir(), 20000);
            // The configuration directory's appearance marks that the program has started; half a
            // second more passes before it is checked to be still running.
            QTest::qWait(500);
        }
        // In both rows the program must still be running, either scanning or waiting in its box,
        // and must not have exited on its own.
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), SIGTERM);
        // SIGTERM must lead to a normal exit within 20 s. A process ended by the signal's default
        // action would report CrashExit, so the program has to handle the signal itself.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // The simulator is stopped only after the program has exited.
        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));

        // Read after the program has ended. Both rows expect seven keys under Timeouts, so the
        // full section is written even when the file held only nEtxTime or did not exist.
        TIniFile settings(ini);
        QCOMPARE(settings.ReadSection(QStringLiteral("Timeouts")).size(), 7);
        if (portsConfigured) {
            // The program stores the port it used as COM1 and keeps the user's nEtxTime of 2000.
            QCOMPARE(settings.ReadString(QStringLiteral("Hardware"), QStringLiteral("Port"), QString()),
                     QStringLiteral("COM1"));
            QCOMPARE(settings.ReadInteger(QStringLiteral("Timeouts"), QStringLiteral("nEtxTime"), 0), 2000);
            QFile f(ini);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The user's comment line ahead of the first section survives the program's rewrite of
            // the file.
            QVERIFY(f.readAll().startsWith("; my bus\n"));
        }
        // The prefix must match entry for entry, sizes and times included.
        QCOMPARE(Snapshot(m_prefix.path()), before);
    }

    // The installed otlctl on the demo bus reads the settings and the
    // language files where the program does, and writes nothing anywhere.
    void installedOtlctlOnTheDemoBus()
    {
        QTemporaryDir home, run;
        const QString link = run.filePath(QStringLiteral("ttyDEMO"));
        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(bin(QStringLiteral("otl-sim")),
                  {QStringLiteral("--scenario"), m_prefix.filePath(QStringLiteral("share/otl-control/scenarios/demo.ini")),
                   QStringLiteral("--link"), link});
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), 10000);
        const QString config = home.filePath(QStringLiteral(".config/otl-control"));
        QVERIFY(QDir().mkpath(config));
        QFile f(config + QStringLiteral("/CONTROL.INI"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // DefLangID=1036 chooses the language of the message that info gives below.
        f.write("; my bus\n[Ports]\nCOM1=" + link.toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n[DeskData]\nDefLangID=1036\n");
        f.close();
        // Taken after the test's own writes, so the only state allowed at the end is the one the
        // test made.
        const QStringList homeBefore = Snapshot(home.path());
        const QStringList prefixBefore = Snapshot(m_prefix.path());

        QProcess p;
        p.setProcessEnvironment(envFor(home.path(), {}));
        p.start(bin(QStringLiteral("otlctl")), {QStringLiteral("scan"), QStringLiteral("--json")});
        // Within 60 s scan --json must exit 0 and print nothing on stderr.
        QVERIFY(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(err.isEmpty(), err.constData());
        // One object per instrument and line.
        QList<QByteArray> list = p.readAllStandardOutput().split('\n');
        // Splitting leaves an empty piece after the final newline; removing every empty piece
        // makes the count equal the number of JSON lines.
        list.removeAll(QByteArray());
        QCOMPARE(list.size(), 3);
        // The third object is the instrument at address 5, the last of 0, 1 and 5 in the order the
        // scan reads them.
        QCOMPARE(QJsonDocument::fromJson(list.at(2)).object().value(QStringLiteral("address")).toInt(), 5);

        // An address without an instrument: told in French, as CONTROL.INI says.
        p.start(bin(QStringLiteral("otlctl")), {QStringLiteral("info"), QStringLiteral("7")});
        QVERIFY(p.waitForFinished(60000));
        // Address 7 has no instrument: otlctl exits with 3 and its message comes from the 1036
        // file chosen in CONTROL.INI.
        QCOMPARE(p.exitCode(), 3);
        QVERIFY2(p.readAllStandardError().startsWith("otlctl: Aucun appareil"), "French message");

        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
        // Although otlctl read its settings from HOME and its language files from the prefix,
        // neither snapshot may have changed.
        QCOMPARE(Snapshot(home.path()), homeBefore);
        QCOMPARE(Snapshot(m_prefix.path()), prefixBefore);
    }

    // The nightly read-out as installed: script, units and the user's
    // sysusers.d line; the units pass systemd's own checks and the service
    // is well hardened.
    void readoutServiceInstalled()
    {
        // The units sit under lib/systemd/system in the prefix, and the script under
        // libexec/otl-control.
        const QString unit = m_prefix.filePath(QStringLiteral("lib/systemd/system/otlctl-readout.service"));
        QVERIFY(QFileInfo::exists(unit));
        QVERIFY(QFileInfo::exists(m_prefix.filePath(QStringLiteral("lib/systemd/system/otlctl-readout.timer"))));
        QVERIFY(QFileInfo(m_prefix.filePath(QStringLiteral("libexec/otl-control/otlctl-readout"))).isExecutable());
        QFile users(m_prefix.filePath(QStringLiteral("lib/sysusers.d/otl-control.conf")));
        QVERIFY(users.open(QIODevice::ReadOnly));
        const QByteArray lines = users.readAll();
        // Each pattern begins with a newline, so it matches only at the start of a line: a user
        // line for otl, and a line that puts otl in the dialout group.
        QVERIFY(lines.contains("\nu otl ") && lines.contains("\nm otl dialout\n"));
        QVERIFY(QFileInfo::exists(m_prefix.filePath(QStringLiteral("share/bash-completion/completions/otlctl"))));
        QVERIFY(QFileInfo::exists(m_prefix.filePath(QStringLiteral("share/zsh/vendor-completions/_otlctl"))));

        // Without systemd-analyze the rest of this slot is skipped, the verify step included.
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze missing");
        QByteArray text;
        // security --offline=yes judges the unit file alone. Its overall exposure level must be at
        // most 2.0, so a reported 1.9 passes and 2.1 fails.
        QVERIFY2(Run(analyze, {QStringLiteral("security"), QStringLiteral("--offline=yes"), unit}, &text) == 0,
                 text.constData());
        const QRegularExpression level(QStringLiteral("Overall exposure level for \\S+: ([0-9.]+)"));
        const QRegularExpressionMatch m = level.match(QString::fromUtf8(text));
        QVERIFY2(m.hasMatch(), text.constData());
        QVERIFY2(m.captured(1).toDouble() <= 2.0, text.constData());

        // verify wants the units where systemd looks for them: a root of
        // their own, with the package's paths.
        QTemporaryDir root;
        // verify resolves paths below --root, so the units and the script are placed in the
        // usr/... layout the package uses.
        const QString units = root.filePath(QStringLiteral("usr/lib/systemd/system"));
        const QString libexec = root.filePath(QStringLiteral("usr/libexec/otl-control"));
        QVERIFY(QDir().mkpath(units) && QDir().mkpath(libexec));
        // The system's own units (targets, slices) that ours name.
        const QString systemUnits = QFileInfo(QStringLiteral("/usr/lib/systemd/system")).canonicalFilePath();
        // canonicalFilePath is empty when the directory does not exist; it also follows a
        // symlinked /usr/lib, so cp copies the real directory.
        if (systemUnits.isEmpty())
            QSKIP("no systemd units on this machine");
        // Copying "dir/." with -a brings over the directory's contents, hidden entries and
        // symlinks included, so unit names our units refer to can be resolved.
        QVERIFY(Run(QStringLiteral("cp"), {QStringLiteral("-a"), systemUnits + QStringLiteral("/."), units}) == 0);
        // QFile::copy fails when the target exists, so a system unit of the same name would fail
        // the test here instead of being overwritten.
        for (const char* name : {"otlctl-readout.service", "otlctl-readout.timer"})
            QVERIFY(QFile::copy(m_prefix.filePath(QStringLiteral("lib/systemd/system/") + QLatin1String(name)),
                                units + QLatin1Char('/') + QLatin1String(name)));
        QVERIFY(QFile::copy(m_prefix.filePath(QStringLiteral("libexec/otl-control/otlctl-readout")),
                            libexec + QStringLiteral("/otlctl-readout")));
        // verify checks both units and the ExecStart script they name in the private root, without
        // looking up man pages.
        const int rc = Run(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), QStringLiteral("--root=") + root.path(),
                                     units + QStringLiteral("/otlctl-readout.timer"),
                                     units + QStringLiteral("/otlctl-readout.service")},
                           &text);
        // Besides a zero exit, no output line may name otlctl-readout, so a warning about our
        // units fails the test even when verify succeeds.
        QVERIFY2(rc == 0 && !text.contains("otlctl-readout"), text.constData());
    }

    // The read-out script hands a stop on to otlctl and ends with otlctl's
    // status; the files it writes itself appear only when complete. An
    // otlctl stand-in on PATH plays the instrument side.
    void readoutScriptPassesTheStop_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("status");
        // With a stop, the script is sent SIGTERM while read-memory loops, and the trap there
        // exits with 8. Without a stop, read-memory exits with 4 at once; in both cases the script
        // must end with that status.
        QTest::newRow("systemctl stop during the read-out") << true << 8;
        QTest::newRow("read-out fails on its own") << false << 4;
    }
    void readoutScriptPassesTheStop()
    {
        QFETCH(bool, stop);
        QFETCH(int, status);
        QTemporaryDir work;
        const QString fakeDir = work.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(fakeDir));
        QFile fake(fakeDir + QStringLiteral("/otlctl"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        // scan reports one instrument at address 3 and info echoes a record for its argument.
        // read-memory marks itself ready, then either exits with 4 or loops until TERM, logging
        // "term" and exiting with 8.
        fake.write("#!/bin/sh\n"
                   "case $1 in\n"
                   "scan) echo '{\"address\":3}' ;;\n"
                   "info) echo \"record of $2\" ;;\n"
                   "read-memory)\n"
                   "  trap 'echo term >> \"$FAKE_LOG\"; exit 8' TERM\n"
                   "  echo running > \"$FAKE_READY\"\n"
                   "  [ \"$FAKE_STOP\" = 1 ] || exit 4\n"
                   "  while :; do sleep 0.1; done ;;\n"
                   "esac\n");
        fake.close();
        // The owner execute bit lets the script be run through PATH.
        QVERIFY(fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner));

        const QString out = work.filePath(QStringLiteral("out"));
        const QString ready = work.filePath(QStringLiteral("ready"));
        const QString log = work.filePath(QStringLiteral("log"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The directory goes first on PATH, so the otlctl the read-out script runs is the shell
        // script written above.
        env.insert(QStringLiteral("PATH"), fakeDir + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        // OTL_READOUT_DIR makes the script write under the work directory, where the day directory
        // is looked up below.
        env.insert(QStringLiteral("OTL_READOUT_DIR"), out);
        env.insert(QStringLiteral("FAKE_READY"), ready);
        env.insert(QStringLiteral("FAKE_LOG"), log);
        env.insert(QStringLiteral("FAKE_STOP"), stop ? QStringLiteral("1") : QStringLiteral("0"));
        p.setProcessEnvironment(env);
        p.start(m_prefix.filePath(QStringLiteral("libexec/otl-control/otlctl-readout")), {});
        QVERIFY(p.waitForStarted());
        // Waiting for the ready file makes the signal arrive during read-memory, not before it
        // starts.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 20000);
        // SIGTERM goes to the script process alone; a "term" line in the log proves that the
        // script passed it on to its otlctl.
        if (stop)
            ::kill(pid_t(p.processId()), SIGTERM);
        // A read-out that fails on its own may have ended while the file was awaited.
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(20000));
        // The exit must be normal, and its code must be otlctl's: 8 after a stop, 4 otherwise.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        QFile told(log);
        // A missing log reads as empty; "term" is required after a stop and forbidden otherwise.
        QCOMPARE(told.open(QIODevice::ReadOnly) ? told.readAll() : QByteArray(), stop ? QByteArray("term\n") : QByteArray());

        // The script files results by the current date in yyyy-MM-dd form.
        const QDir day(out + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        // read-memory never completes in either row, so its file must not exist at all, not even
        // in part; only the info file may be there.
        QCOMPARE(day.entryList(QDir::Files), QStringList{QStringLiteral("device-03.info")});
        QFile info(day.filePath(QStringLiteral("device-03.info")));
        QVERIFY(info.open(QIODevice::ReadOnly));
        // "record of 3" shows that the script took address 3 from the scan's JSON and passed it to
        // info; the file name carries it as two digits, device-03.
        QCOMPARE(info.readAll(), QByteArray("record of 3\n"));
    }

    // The Debian package: built by cpack with the shared-library dependencies
    // found by dpkg-shlibdeps, checked by the Debian tools.
    void debianPackage()
    {
        const QString cpack = QStandardPaths::findExecutable(QStringLiteral("cpack"));
        const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
        // Without the packaging tools the whole slot is skipped; the validators further down fail
        // instead, as the package could be built.
        if (cpack.isEmpty() || dpkgDeb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
            QSKIP("cpack, dpkg-deb or dpkg-shlibdeps missing: run scripts/install-deps");
        QTemporaryDir out;
        QByteArray text;
        // cpack builds the DEB generator's package from the build's CPackConfig.cmake and writes
        // it into the temporary directory.
        QVERIFY2(Run(cpack, {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path(),
                             QStringLiteral("--config"), BuildDir() + QStringLiteral("/CPackConfig.cmake")},
                     &text) == 0,
                 text.constData());
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")});
        // Exactly one .deb must come out; its path is used by every step that follows.
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        // dpkg-deb -c lists each entry with its "./usr/..." path at the end of a line. Requiring
        // '\n' after a path keeps a longer name such as "./usr/bin/otlctl-x" from counting as
        // "./usr/bin/otlctl".
        QVERIFY(Run(dpkgDeb, {QStringLiteral("-c"), deb}, &text) == 0);
        for (const char* path : {"./usr/bin/otl-control", "./usr/bin/otl-sim",
                                 "./usr/share/otl-control/OTLv5_1031.lng", "./usr/share/otl-control/OTLHelp_1033.txt",
                                 "./usr/share/otl-control/OTLCommands_1036.txt",
                                 "./usr/share/otl-control/scenarios/demo.ini",
                                 "./usr/share/applications/io.otlcontrol.OTLControl.desktop",
                                 "./usr/share/icons/hicolor/scalable/apps/io.otlcontrol.OTLControl.svg",
                                 "./usr/share/metainfo/io.otlcontrol.OTLControl.metainfo.xml",
                                 "./usr/bin/otlctl",
                                 "./usr/share/man/man1/otl-control.1.gz", "./usr/share/man/man1/otl-sim.1.gz",
                                 "./usr/share/man/man1/otlctl.1.gz",
                                 "./usr/share/doc/otl-control/copyright",
                                 "./usr/share/bash-completion/completions/otlctl",
                                 "./usr/share/zsh/vendor-completions/_otlctl",
                                 "./usr/lib/systemd/system/otlctl-readout.service",
                                 "./usr/lib/systemd/system/otlctl-readout.timer",
                                 "./usr/lib/sysusers.d/otl-control.conf",
                                 "./usr/libexec/otl-control/otlctl-readout"})
            QVERIFY2(text.contains(QByteArray(path) + '\n'), path);

        // The Depends field must hold libraries found by dpkg-shlibdeps along with the
        // qt6-qpa-plugins package.
        QVERIFY(Run(dpkgDeb, {QStringLiteral("-f"), deb, QStringLiteral("Depends")}, &text) == 0);
        QVERIFY2(text.contains("libqt6widgets6") && text.contains("libc6") && text.contains("qt6-qpa-plugins"),
                 text.constData());

        // The read-out user is made at installation; nothing is enabled.
        QVERIFY(Run(dpkgDeb, {QStringLiteral("-I"), deb, QStringLiteral("postinst")}, &text) == 0);
        // The postinst printed by -I must create the user from the sysusers file and must not
        // enable any unit.
        QVERIFY2(text.contains("systemd-sysusers otl-control.conf") && !text.contains("systemctl enable"), text.constData());

        // The tools that judge the files, each on what the package holds.
        QTemporaryDir tree;
        // The package's data is unpacked so that the validators judge the files as shipped, not as
        // found in the build.
        QVERIFY(Run(dpkgDeb, {QStringLiteral("-x"), deb, tree.path()}) == 0);
        const QString share = tree.filePath(QStringLiteral("usr/share/"));
        // Each validator runs with its arguments on the unpacked tree or on the .deb; lintian
        // fails on errors and warnings alike.
        const struct { const char* tool; QStringList args; } checks[] = {
            {"desktop-file-validate", {share + QStringLiteral("applications/io.otlcontrol.OTLControl.desktop")}},
            {"appstreamcli", {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
                              share + QStringLiteral("metainfo/io.otlcontrol.OTLControl.metainfo.xml")}},
            {"lintian", {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), deb}},
        };
        for (const auto& c : checks) {
            const QString tool = QStandardPaths::findExecutable(QLatin1String(c.tool));
            if (tool.isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 missing: run scripts/install-deps").arg(QLatin1String(c.tool))));
            // The failure message names the tool and gives its merged output.
            QVERIFY2(Run(tool, c.args, &text) == 0, qPrintable(QLatin1String(c.tool) + QLatin1Char(' ') + text));
        }
    }
};

// A core application without GUI is enough; the installed GUI program runs in its own process on
// the offscreen platform.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
