// The INI class on files written by hand: what it reads, what a write leaves
// of the rest of the file, and what it does when the disk says no.
#include "FileRead.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Truncates any earlier content and checks that every byte was written.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as "<missing>", so it never equals an expected content, not
// even an empty one.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs `body` in a child process and returns its result (or -1 when the child
// died). Root ignores file permissions, so a child of root that must meet
// them gives up its rights first; a limit on file size set there makes the
// disk full for the child alone.
int InChild(bool unprivileged, rlim_t fileSizeLimit, const std::function<int()>& body)
{
    // The child gets its own copy of the test's memory, so body may use locals captured by
    // reference. Nothing it changes comes back to the parent except the exit code.
    const pid_t pid = fork();
    if (pid == 0) {
        // The child exits with 100 when it cannot set itself up, a code no caller expects as a
        // result.
        int rc = 100;
        // The group is dropped before the user, because once root's user ID is given up the
        // process can no longer change its group. This happens only when the effective user is
        // root.
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(rc);
        if (fileSizeLimit != RLIM_INFINITY) {
            // Without this, the default action of SIGXFSZ would kill the child at the limit, and
            // the parent would see -1.
            std::signal(SIGXFSZ, SIG_IGN);   // the write fails with EFBIG instead
            // The soft and the hard limit are both set, so the child cannot raise the soft limit
            // again.
            rlimit lim{fileSizeLimit, fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                _exit(rc);
        }
        rc = body();
        // _exit skips atexit handlers and static destructors. Returning normally would carry the
        // child back into the test runner, so the remaining tests would run twice and the
        // temporary directory could be removed under the parent.
        _exit(rc);
    }
    int status = 0;
    // The result is -1 when fork or waitpid fails, or when the child ended by a signal rather than
    // an exit.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// Each test function builds its files in one temporary directory, and cleanup() empties it after
// each function and each data row.
class TestIni : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    QString path(const QString& name = QStringLiteral("CONTROL.INI")) const { return tmp.filePath(name); }

private Q_SLOTS:
    // The owner's permissions are restored first, because tests leave read-only files and folders
    // behind that could not be removed otherwise. QDir::System also lists FIFOs, and a link to a
    // directory is removed as a link rather than followed.
    void cleanup()
    {
        const auto entries = QDir(tmp.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        for (const QFileInfo& fi : entries) {
            QFile::setPermissions(fi.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            if (fi.isDir() && !fi.isSymLink())
                QDir(fi.filePath()).removeRecursively();
            else
                QFile::remove(fi.filePath());
        }
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");   // "<none>": the default

        // A comment may follow the section header on the same line.
        const QByteArray ports = "[Ports]  ; the USB adapter\nCOM1=/dev/ttyUSB0\n";
        QTest::newRow("comment after a header") << ports << "Ports" << "COM1" << "/dev/ttyUSB0";
        QTest::newRow("# comment after a header") << QByteArray("[Ports]\t# adapter\nCOM1=x\n") << "ports" << "com1" << "x";
        QTest::newRow("blanks around the value") << QByteArray("[Hardware]\nPort= COM2 \t\n") << "Hardware" << "Port" << "COM2";
        QTest::newRow("blanks around the key") << QByteArray("[ Hardware ]\n  Port  =COM2\n") << "Hardware" << "Port" << "COM2";
        QTest::newRow("CRLF") << QByteArray("[Hardware]\r\nPort=COM2\r\n") << "Hardware" << "Port" << "COM2";
        // A lone CR ends a line, so the last line, which has no line break, is read as well.
        QTest::newRow("CR alone ends a line") << QByteArray("[Hardware]\rPort=COM2\rBaudrate=4800") << "Hardware" << "Baudrate" << "4800";
        QTest::newRow("names without regard to case") << QByteArray("[HARDWARE]\nport=COM3\n") << "hardware" << "PORT" << "COM3";
        QTest::newRow("empty value") << QByteArray("[H]\nA=\n") << "H" << "A" << "";
        // With duplicate keys the first one wins, and the next row shows the same for a section
        // that appears twice.
        QTest::newRow("first of two keys") << QByteArray("[H]\nA=1\nA=2\n") << "H" << "A" << "1";
        QTest::newRow("first of two sections") << QByteArray("[H]\nA=1\n[X]\n[h]\nA=2\n") << "H" << "A" << "1";
        // B stands only in a later [H] block, so it is not found. Only the first block of a
        // section is read.
        QTest::newRow("later block of a section unread") << QByteArray("[H]\nA=1\n[X]\n[H]\nB=2\n") << "H" << "B" << "<none>";
        QTest::newRow("commented-out key") << QByteArray("[H]\n;A=1\n  #A=2\n") << "H" << "A" << "<none>";
        // "[X" lacks its closing bracket and is no header, so B=2 still belongs to [H].
        QTest::newRow("header without bracket") << QByteArray("[H]\nA=1\n[X\nB=2\n") << "H" << "B" << "2";
        // A key before the first header belongs to no section.
        QTest::newRow("key before any section") << QByteArray("A=1\n[H]\n") << "H" << "A" << "<none>";
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[H]\nA=1\n") << "H" << "A" << "1";
        QTest::newRow("UTF-8") << QByteArray("[H]\nName=Ger\xC3\xA4t\n") << "H" << "Name" << "Gerät";
        QTest::newRow("non-ASCII key without regard to case") << QByteArray("[H]\nGER\xC3\x84T=1\n") << "h" << "gerät" << "1";
        // Each line is decoded on its own: a line that is not valid UTF-8 is read as Windows-1252.
        QTest::newRow("ASCII key on a Windows-1252 line") << QByteArray("[H]\nKey=\xE4\n") << "H" << "KEY" << "ä";
        QTest::newRow("Windows-1252 line") << QByteArray("[H]\nName=Ger\xE4t \x80\n") << "H" << "Name" << "Gerät €";
        // A single-byte comment line does not change how the UTF-8 line below it is read.
        QTest::newRow("Latin-1 comment spoils nothing else")
            << QByteArray("; K\xF6ln\n[H]\nName=Ger\xC3\xA4t\n") << "H" << "Name" << "Gerät";
        // The later Windows-1252 line under [X] does not spoil the UTF-8 path under [Ports].
        QTest::newRow("by-id path with an umlaut")
            << QByteArray("[Ports]\nCOM2=/dev/serial/by-id/usb-K\xC3\xBChn_A1-if00\n[X]\nY=\xFC\n")
            << "Ports" << "COM2" << "/dev/serial/by-id/usb-Kühn_A1-if00";
        // Overlong and surrogate sequences are rejected as UTF-8, so each byte is read as its
        // Windows-1252 character, as the expected values show.
        QTest::newRow("overlong UTF-8 is no UTF-8") << QByteArray("[H]\nA=\xC0\xAF\n") << "H" << "A" << "À¯";
        QTest::newRow("surrogate is no UTF-8") << QByteArray("[H]\nA=\xED\xA0\x80\n") << "H" << "A" << "í\u00A0€";
    }

    void reads()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        WriteBytes(path(), file);
        const TIniFile ini(path());
        QCOMPARE(ini.ReadString(section, key, QStringLiteral("<none>")), value);
        // ValueExists must agree with whether ReadString found the key, and reading sets no error.
        QCOMPARE(ini.ValueExists(section, key), value != QLatin1String("<none>"));
        QCOMPARE(ini.Error(), TIniError::None);
    }

    void keepsTrailingBlanksOnlyWhenAsked()
    {
        // A text that ends in the blank before what the program appends.
        WriteBytes(path(), "[S]\nCap=  Data Memory of Device \t\r\nPlain = value  \nEmpty=   \n");
        TIniFile ini(path());
        // By default blanks are trimmed on both sides of the value.
        QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("Cap"), QString()), QStringLiteral("Data Memory of Device"));
        ini.SetKeepTrailingBlanks(true);
        // With trailing blanks kept, the leading blanks still go. The space before the tab is
        // kept, while the tab and the CR of the line end are not.
        QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("Cap"), QString()), QStringLiteral("Data Memory of Device "));
        QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("Plain"), QString()), QStringLiteral("value  "));
        // A value made only of blanks still reads as empty, not as blanks.
        QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("Empty"), QStringLiteral("<none>")), QString());
        const auto values = ini.ReadSectionValues(QStringLiteral("S"));
        // ReadSectionValues follows the same setting as ReadString.
        QCOMPARE(values.at(0).second, QStringLiteral("Data Memory of Device "));
    }

    void listsSectionsAndKeys()
    {
        // The file holds a key before any section, a commented-out key, a duplicate key, a header
        // with a comment, and a second block of One spelt [ONE].
        WriteBytes(path(), "A=0\n[One]\nx=1\n; y=2\nZ = 3\nx=4\n[two]  ; c\n[ONE]\nw=5\n");
        const TIniFile ini(path());
        // Each section is listed once, under the spelling of its first header, and the later [ONE]
        // block adds nothing.
        QCOMPARE(ini.ReadSections(), (QStringList{"One", "two"}));
        // Keys are listed once each, in file order and as spelt. The commented y and the w from
        // the later block do not appear.
        QCOMPARE(ini.ReadSection(QStringLiteral("one")), (QStringList{"x", "Z"}));
        QCOMPARE(ini.ReadSectionValues(QStringLiteral("ONE")),
                 (QList<std::pair<QString, QString>>{{"x", "1"}, {"Z", "3"}}));
        // An empty section still exists.
        QVERIFY(ini.SectionExists(QStringLiteral("TWO")));
        QVERIFY(ini.ReadSection(QStringLiteral("two")).isEmpty());
        QCOMPARE(ini.ReadInteger(QStringLiteral("one"), QStringLiteral("z"), -1), 3);
    }

    // Thousands of keys in one section, some deleted and written again: the
    // index finds each one, and none twice.
    void manyKeys()
    {
        QByteArray text = "[Big]\n";
        for (int i = 0; i < 3000; ++i)
            text += "Key" + QByteArray::number(i) + '=' + QByteArray::number(i) + '\n';
        WriteBytes(path(), text);
        TIniFile ini(path());
        QCOMPARE(ini.ReadSection(QStringLiteral("big")).size(), 3000);
        // With auto-flush off, writes stay in memory until Flush.
        ini.SetAutoFlush(false);
        // Deletes the 1500 even-numbered keys, each by a name spelt differently from the file.
        for (int i = 0; i < 3000; i += 2)
            QVERIFY(ini.DeleteKey(QStringLiteral("BIG"), QStringLiteral("key%1").arg(i)));
        // Writes back every fourth key (750 of them) with its negated number. The index has to
        // find each deleted key as gone and add it once.
        for (int i = 0; i < 3000; i += 4)
            QVERIFY(ini.WriteInteger(QStringLiteral("Big"), QStringLiteral("KEY%1").arg(i), -i));
        QVERIFY(ini.Flush());
        const TIniFile fresh(path());
        // 1500 odd keys plus 750 written again gives 2250 names.
        QCOMPARE(fresh.ReadSection(QStringLiteral("Big")).size(), 1500 + 750);
        for (int i = 0; i < 3000; ++i) {
            // For example, key 8 reads -8, key 6 was deleted and gives the default 12345, and key
            // 7 reads 7. Both the file read afresh and the object in memory must agree.
            const int expected = i % 4 == 0 ? -i : i % 2 == 0 ? 12345 : i;
            QCOMPARE(fresh.ReadInteger(QStringLiteral("big"), QStringLiteral("Key%1").arg(i), 12345), expected);
            QCOMPARE(ini.ReadInteger(QStringLiteral("big"), QStringLiteral("Key%1").arg(i), 12345), expected);
        }
    }

    // The file after one write, byte for byte.
    void keepsTheFileAsWritten_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("op");   // "set", "delete" or "erase"
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        const QByteArray ports = "; COM ports of this desk\n[Ports]  ; the USB adapter\nCOM1=/dev/ttyUSB0\n";
        // A new section goes at the end after one blank line. Comments, including one after a
        // header, stay as written.
        QTest::newRow("hand-written ports survive")
            << ports << "set" << "Hardware" << "Port" << "COM1" << ports + "\n[Hardware]\nPort=COM1\n";
        QTest::newRow("only the changed line")
            << QByteArray("; top\n\n[Hardware]\n# which one\nPort=COM1\n\n; end\n") << "set" << "hardware" << "PORT"
            << "COM3" << QByteArray("; top\n\n[Hardware]\n# which one\nPort=COM3\n\n; end\n");
        // Only the value is replaced. The key keeps its spelling and the blanks around "=", and
        // the old trailing blanks go.
        QTest::newRow("case and blanks of the line")
            << QByteArray("[HardWare]\nBAUDRATE = 4800   \n") << "set" << "Hardware" << "Baudrate" << "9600"
            << QByteArray("[HardWare]\nBAUDRATE = 9600\n");
        // A new key follows the last key of its section, ahead of the comment and blank line that
        // end it.
        QTest::newRow("new key after the last one")
            << QByteArray("[H]\nA=1\n; old\n\n[I]\nB=2\n") << "set" << "H" << "C" << "3"
            << QByteArray("[H]\nA=1\nC=3\n; old\n\n[I]\nB=2\n");
        QTest::newRow("new key in an empty section")
            << QByteArray("[H]\n[I]\n") << "set" << "H" << "C" << "3" << QByteArray("[H]\nC=3\n[I]\n");
        QTest::newRow("key before the first section")
            << QByteArray("orphan=1\n[H]\nA=1\n") << "set" << "H" << "A" << "2" << QByteArray("orphan=1\n[H]\nA=2\n");
        QTest::newRow("first of two keys")
            << QByteArray("[H]\nA=1\nA=4\n") << "set" << "H" << "A" << "2" << QByteArray("[H]\nA=2\nA=4\n");
        // B goes into the first [H] block even though the later block holds a B, which matches how
        // reads see only the first block.
        QTest::newRow("first of two sections")
            << QByteArray("[H]\nA=1\n[X]\n[H]\nB=2\n") << "set" << "H" << "B" << "3"
            << QByteArray("[H]\nA=1\nB=3\n[X]\n[H]\nB=2\n");
        // New lines take the CRLF line ends the file already uses.
        QTest::newRow("CRLF, new key")
            << QByteArray("[H]\r\nA=1\r\n") << "set" << "H" << "B" << "2" << QByteArray("[H]\r\nA=1\r\nB=2\r\n");
        QTest::newRow("CRLF, new section")
            << QByteArray("[H]\r\nA=1\r\n") << "set" << "X" << "Y" << "1" << QByteArray("[H]\r\nA=1\r\n\r\n[X]\r\nY=1\r\n");
        // A line break is added before the new line, and the new line ends with one.
        QTest::newRow("no line break at the end")
            << QByteArray("[H]\nA=1") << "set" << "H" << "B" << "2" << QByteArray("[H]\nA=1\nB=2\n");
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF[H]\nA=1\n") << "set" << "H" << "A" << "2" << QByteArray("\xEF\xBB\xBF[H]\nA=2\n");
        QTest::newRow("untouched Windows-1252 line stays")
            << QByteArray("; K\xF6ln\n[H]\nA=1\n") << "set" << "H" << "A" << "2" << QByteArray("; K\xF6ln\n[H]\nA=2\n");
        // The QString for the value is built from a UTF-8 literal. The changed line is written
        // whole in UTF-8, key included.
        QTest::newRow("changed Windows-1252 line becomes UTF-8")
            << QByteArray("[H]\nGer\xE4t=1\n") << "set" << "H" << "Gerät" << "M\xC3\xBCller"
            << QByteArray("[H]\nGer\xC3\xA4t=M\xC3\xBCller\n");
        // Each of the CR and LF becomes a space, so the value stays on one line and reads back as
        // "x  y".
        QTest::newRow("value of two lines becomes one")
            << QByteArray("[H]\n") << "set" << "H" << "A" << "x\r\ny" << QByteArray("[H]\nA=x  y\n");
        // The stored value equals the new one, since ";" inside a value is no comment. Nothing is
        // written, so even the mixed line ends stay.
        QTest::newRow("same value changes nothing")
            << QByteArray("[H]\r\nA = 1 ; not a comment\n") << "set" << "H" << "A" << "1 ; not a comment"
            << QByteArray("[H]\r\nA = 1 ; not a comment\n");
        // A file that does not exist yet is created with LF line ends.
        QTest::newRow("new file") << QByteArray() << "set" << "H" << "A" << "1" << QByteArray("[H]\nA=1\n");
        // Every A in [H] is removed whatever its case, while the comment between them and the A in
        // [X] stay.
        QTest::newRow("delete a key and its duplicates")
            << QByteArray("[H]\nA=1\n; note\nB=2\na=3\n[X]\nA=4\n") << "delete" << "h" << "a" << ""
            << QByteArray("[H]\n; note\nB=2\n[X]\nA=4\n");
        // Each block of the section is removed along with the comment lines inside it. The comment
        // before the first block stays.
        QTest::newRow("erase every block of a section")
            << QByteArray("; c\n[H]\nA=1\n; of H\n[I]\nB=2\n[h]\nC=3\n") << "erase" << "H" << "" << ""
            << QByteArray("; c\n[I]\nB=2\n");
    }

    void keepsTheFileAsWritten()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, op);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        // An empty "before" means no file is written, because the "new file" row starts without
        // one.
        if (!before.isEmpty())
            WriteBytes(path(), before);
        TIniFile ini(path());
        bool ok = false;
        if (op == QLatin1String("set"))
            ok = ini.WriteString(section, key, value);
        else if (op == QLatin1String("delete"))
            ok = ini.DeleteKey(section, key);
        else
            ok = ini.EraseSection(section);
        // Every operation in these rows must report success.
        QVERIFY(ok);
        QCOMPARE(ReadBytes(path()), after);

        // What is in memory is what a fresh read of the file gives.
        const TIniFile fresh(path());
        for (const QString& s : fresh.ReadSections())
            QCOMPARE(ini.ReadSectionValues(s), fresh.ReadSectionValues(s));
        QCOMPARE(ini.ReadSections(), fresh.ReadSections());
    }

    // Each name, once written, would read back as a different key or section or as none at all:
    // "=", a comment sign, a header, a blank, "]" or a line break.
    void refusesNamesThatReadBackOtherwise_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("key with =") << "H" << "a=b";
        QTest::newRow("key like a comment") << "H" << "; a";
        QTest::newRow("key like a header") << "H" << "[a]";
        QTest::newRow("blank key") << "H" << " ";
        QTest::newRow("section with ]") << "H]x" << "a";
        QTest::newRow("key over two lines") << "H" << "a\nb=c";
    }

    void refusesNamesThatReadBackOtherwise()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        WriteBytes(path(), "[H]\nA=1\n");
        TIniFile ini(path());
        // The write is refused and the file keeps its bytes.
        QVERIFY(!ini.WriteString(section, key, QStringLiteral("v")));
        QCOMPARE(ReadBytes(path()), QByteArray("[H]\nA=1\n"));
    }

    // A write goes into the file as it is on disk then: what the user added
    // or changed while the program ran stays.
    void writesIntoTheFileOnDisk()
    {
        WriteBytes(path(), "[Hardware]\nPort=COM1\n");
        // Owner read and write plus group read, so the checks at the end show that the rewritten
        // file keeps its permissions.
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        TIniFile ini(path());
        // The file is changed behind the object's back after it was loaded.
        WriteBytes(path(), "[Hardware]\nPort=COM1\nBaudrate=4800\n[Ports]\nCOM1=/dev/ttyUSB1\n");
        // The write merges into the file as it is on disk now, so the user's Baudrate and Ports
        // survive.
        QVERIFY(ini.WriteString(QStringLiteral("Hardware"), QStringLiteral("Port"), QStringLiteral("COM2")));
        QCOMPARE(ReadBytes(path()), QByteArray("[Hardware]\nPort=COM2\nBaudrate=4800\n[Ports]\nCOM1=/dev/ttyUSB1\n"));
        // The object in memory also takes in what it found on disk while writing.
        QCOMPARE(ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM1"), QString()), QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(QFileInfo(path()).permissions() & QFileDevice::ReadGroup, QFileDevice::ReadGroup);
        QVERIFY(!(QFileInfo(path()).permissions() & QFileDevice::ReadOther));

        // Our value wins over one the user wrote to the same key meanwhile.
        WriteBytes(path(), "[Hardware]\nPort=COM4\n");
        QVERIFY(ini.WriteString(QStringLiteral("Hardware"), QStringLiteral("Port"), QStringLiteral("COM3")));
        QCOMPARE(ReadBytes(path()), QByteArray("[Hardware]\nPort=COM3\n"));

        // Removed meanwhile: made again, with our value only.
        QFile::remove(path());
        QVERIFY(ini.WriteString(QStringLiteral("Hardware"), QStringLiteral("Baudrate"), QStringLiteral("600")));
        QCOMPARE(ReadBytes(path()), QByteArray("[Hardware]\nBaudrate=600\n"));
    }

    // Writes held back go out in one save, and one that fails is kept for the
    // next.
    void heldBackWrites()
    {
        // Writes are held back so that one later Flush carries them.
        WriteBytes(path(), "[T]\n");
        TIniFile ini(path());
        ini.SetAutoFlush(false);
        QVERIFY(ini.WriteInteger(QStringLiteral("T"), QStringLiteral("a"), 1));
        QVERIFY(ini.WriteBool(QStringLiteral("T"), QStringLiteral("b"), true));
        // Nothing has reached the file yet, but reads already see the held value.
        QCOMPARE(ReadBytes(path()), QByteArray("[T]\n"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("T"), QStringLiteral("a"), 0), 1);

        // Refused on disk (grown too large): the save fails and nothing is
        // written; once the file is small again the next save carries the
        // writes.
        QVERIFY(QFile::resize(path(), TIniFile::MaxFileSize + 1));
        // The too-large file is neither read nor rewritten, and its size stays.
        QVERIFY(!ini.Flush());
        QCOMPARE(ini.Error(), TIniError::TooLarge);
        QCOMPARE(QFileInfo(path()).size(), TIniFile::MaxFileSize + 1);
        // The file is small again and holds a key the object has not seen.
        WriteBytes(path(), "[T]\nc=3\n");
        QVERIFY(ini.Flush());
        QCOMPARE(ini.Error(), TIniError::None);
        // The held writes follow c=3 in the order they were made, and true is written as 1.
        QCOMPARE(ReadBytes(path()), QByteArray("[T]\nc=3\na=1\nb=1\n"));
        QVERIFY(ini.Flush());   // nothing left to write
    }

    void refusedFiles_data()
    {
        // Each kind sets up CONTROL.INI as something that must not be read, and the error shows
        // which rule refused it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<TIniError>("error");
        QTest::newRow("above 16 MB") << "large" << TIniError::TooLarge;
        QTest::newRow("a directory") << "directory" << TIniError::Unreadable;
        QTest::newRow("a pipe, which would block") << "pipe" << TIniError::Unreadable;
        QTest::newRow("a link to /dev/zero, which never ends") << "zero" << TIniError::Unreadable;
    }

    void refusedFiles()
    {
        QFETCH(QString, kind);
        QFETCH(TIniError, error);
        const QByteArray head = "[H]\nA=1\n";
        if (kind == QLatin1String("large")) {
            WriteBytes(path(), head);
            QVERIFY(QFile::resize(path(), TIniFile::MaxFileSize + 1));
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("CONTROL.INI")));
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path()));
        } else {
            // A FIFO with no writer, so opening it for reading would wait.
            QCOMPARE(mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
        }
        // The error is set when the object is built, and reads then give their defaults.
        TIniFile ini(path());
        QCOMPARE(ini.Error(), error);
        QCOMPARE(ini.ReadString(QStringLiteral("H"), QStringLiteral("A"), QStringLiteral("def")), QStringLiteral("def"));
        // A write on a refused file fails and keeps the same error.
        QVERIFY(!ini.WriteString(QStringLiteral("H"), QStringLiteral("A"), QStringLiteral("2")));
        QCOMPARE(ini.Error(), error);
        QCOMPARE(ini.FileName(), path());

        const QFileInfo after(path());
        if (kind == QLatin1String("large")) {
            QCOMPARE(after.size(), TIniFile::MaxFileSize + 1);
            QFile f(path());
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The oversized file still begins with its original bytes, so nothing was rewritten.
            QCOMPARE(f.read(head.size()), head);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(after.isDir());
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(after.isSymLink());
        } else {
            QVERIFY(!after.isFile() && !after.isDir() && after.exists());
        }
        // Only the one entry is in the folder, so no temporary or replacement file was made.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 1);
    }

    // An editor's "Unicode" file is read; lines of ours in another code
    // would spoil it, so it is never written.
    void utf16File_data()
    {
        QTest::addColumn<bool>("littleEndian");
        QTest::newRow("little-endian") << true;
        QTest::newRow("big-endian") << false;
    }
    void utf16File()
    {
        QFETCH(bool, littleEndian);
        // Every character lies within one UTF-16 unit, so the loop below writes two bytes for
        // each.
        const QString text = QStringLiteral("; Einstellungen\r\n[Hardware]\r\nName=Ger\u00E4t\r\n");
        // The byte-order mark tells which byte comes first in each unit.
        QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            bytes.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
        }
        WriteBytes(path(), bytes);
        TIniFile ini(path());
        QCOMPARE(ini.Error(), TIniError::None);
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Name"), QString()), QStringLiteral("Ger\u00E4t"));
        // The write is refused and reported as Utf16, and the file keeps every byte.
        QVERIFY(!ini.WriteString(QStringLiteral("Hardware"), QStringLiteral("Port"), QStringLiteral("1")));
        QCOMPARE(ini.Error(), TIniError::Utf16);
        QCOMPARE(ReadBytes(path()), bytes);
    }

    // Whole files the program reads: regular files only, bounded, and never
    // a wait on a pipe.
    void readRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("a file") << "file" << int(TFileReadError::None);
        QTest::newRow("missing") << "missing" << int(TFileReadError::Missing);
        QTest::newRow("a directory") << "directory" << int(TFileReadError::NotAFile);
        QTest::newRow("a FIFO without writer") << "pipe" << int(TFileReadError::NotAFile);
        QTest::newRow("a link to /dev/zero") << "zero" << int(TFileReadError::NotAFile);
        QTest::newRow("above the limit") << "large" << int(TFileReadError::TooLarge);
        QTest::newRow("no permission") << "private" << int(TFileReadError::Unreadable);
    }
    // ReadRegularFile is given a limit of 1024 bytes. The "large" file has 1025, one more.
    void readRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, error);
        const QString p = path(QStringLiteral("help.txt"));
        if (kind == "file" || kind == "private")
            WriteBytes(p, "Hilfe\n");
        else if (kind == "large")
            WriteBytes(p, QByteArray(1025, 'x'));
        else if (kind == "directory")
            QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("help.txt")));
        else if (kind == "pipe")
            QCOMPARE(mkfifo(QFile::encodeName(p).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), p));
        // The file gets only the owner's write permission. If it can still be opened, the test
        // runs as root and cannot check this case.
        if (kind == "private") {
            QFile::setPermissions(p, QFileDevice::WriteOwner);
            if (QFile(p).open(QIODevice::ReadOnly))
                QSKIP("running as root: a file without read permission is still readable");
        }
        const TFileRead r = ReadRegularFile(p, 1024);
        QCOMPARE(int(r.error), error);
        // On any error the bytes are empty, so no partial content comes back.
        QCOMPARE(r.bytes, kind == "file" ? QByteArray("Hilfe\n") : QByteArray());
    }

    void largestFileIsRead()
    {
        WriteBytes(path(), "[H]\nA=1\n");
        // The file is padded up to exactly MaxFileSize. The limit includes that size, and A=1 at
        // the start still reads.
        QVERIFY(QFile::resize(path(), TIniFile::MaxFileSize));
        const TIniFile ini(path());
        QCOMPARE(ini.Error(), TIniError::None);
        QCOMPARE(ini.ReadInteger(QStringLiteral("H"), QStringLiteral("A"), 0), 1);
    }

    // Unwritable targets. Root may write anything, so the permission cases
    // run in a child without rights; a full disk is a file size limit in the
    // child.
    void unwritableTargets_data()
    {
        // written says whether the write must succeed. inPlace says whether the file must keep its
        // inode, meaning it was rewritten rather than replaced.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("inPlace");

        QTest::newRow("read-only file") << "ro-file" << "2" << false << false;
        // The value is already 1, so nothing has to be written and the read-only file is no
        // obstacle.
        QTest::newRow("read-only file, same value") << "ro-file" << "1" << true << false;
        QTest::newRow("read-only directory, no file yet") << "ro-dir-new" << "2" << false << false;
        // The folder allows no new file, but the file itself is writable, so it is rewritten in
        // place.
        QTest::newRow("read-only directory, writable file") << "ro-dir" << "2" << true << true;
        QTest::newRow("directory is a file") << "dir-is-file" << "2" << false << false;
        // The child's file size limit is before.size() + 20 = 15 + 20 = 35 bytes, and the new
        // content with 200 x's is far longer.
        QTest::newRow("disk full") << "full" << QString(200, QLatin1Char('x')) << false << false;
        // Writing in place into a full disk must fail, and the file must still hold its old bytes
        // afterwards.
        QTest::newRow("disk full, writing in place") << "ro-dir-full" << QString(200, QLatin1Char('x')) << false << true;
    }

    void unwritableTargets()
    {
        QFETCH(QString, setup);
        QFETCH(QString, value);
        QFETCH(bool, written);
        QFETCH(bool, inPlace);

        const QByteArray before = "; kept\n[H]\nA=1\n";
        const QString dir = tmp.filePath(QStringLiteral("home"));
        const QString file = dir + QStringLiteral("/CONTROL.INI");
        const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const auto all = readOnly | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther
                         | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QVERIFY(QDir().mkpath(dir));
        // The temporary folder is opened for all users, so the child without rights can reach the
        // home folder inside it.
        QVERIFY(QFile::setPermissions(tmp.path(), all));
        // Only the ro-dir-new case starts without a file.
        if (setup != QLatin1String("ro-dir-new")) {
            WriteBytes(file, before);
            QVERIFY(QFile::setPermissions(file, setup == QLatin1String("ro-file") ? readOnly : all));
        }
        const bool roDir = setup.startsWith(QLatin1String("ro-dir"));
        // Every ro-dir setup takes away all write permission from the folder.
        QVERIFY(QFile::setPermissions(dir, roDir ? (all & ~(QFileDevice::WriteOwner | QFileDevice::WriteGroup
                                                             | QFileDevice::WriteOther))
                                                 : all));
        // A file of that name stands where the directory should be.
        const QString target = setup == QLatin1String("dir-is-file") ? file + QStringLiteral("/CONTROL.INI") : file;
        struct stat st0{};
        // Records whether the file existed and its inode, for the checks after the write.
        const bool existed = ::stat(QFile::encodeName(file).constData(), &st0) == 0;

        const bool full = setup.endsWith(QLatin1String("full"));
        // The child runs without rights for the ro- setups and with a file size limit for the full
        // ones. Its codes are 10 for an error on load, 0 for a clean write, 11 for a write that
        // left an error, 1 for a refused write with WriteFailed and a reason, and 12 otherwise.
        const int rc = InChild(setup.startsWith(QLatin1String("ro-")), full ? rlim_t(before.size() + 20) : RLIM_INFINITY, [&] {
            TIniFile ini(target);
            if (ini.Error() != TIniError::None)
                return 10;
            if (ini.WriteString(QStringLiteral("H"), QStringLiteral("A"), value))
                return ini.Error() == TIniError::None ? 0 : 11;
            return ini.Error() == TIniError::WriteFailed && !ini.ErrorReason().isEmpty() ? 1 : 12;
        });
        // The folder's permissions are restored before any check, because a failing check returns
        // at once and cleanup still has to remove everything.
        QVERIFY(QFile::setPermissions(dir, all));
        QCOMPARE(rc, written ? 0 : 1);

        // A successful write with a new value shows up in the file. In any other case an existing
        // file keeps its old bytes.
        if (written && value != QLatin1String("1"))
            QCOMPARE(ReadBytes(file), QByteArray("; kept\n[H]\nA=") + value.toUtf8() + '\n');
        else if (existed)
            QCOMPARE(ReadBytes(file), before);
        struct stat st1{};
        // The file exists afterwards exactly when it existed before or was written.
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st1) == 0, existed || written);
        if (inPlace)
            QCOMPARE(st1.st_ino, st0.st_ino);
        // No temporary file is left behind.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 existed || written ? QStringList{QStringLiteral("CONTROL.INI")} : QStringList{});
    }

    // The folder was moved away and a file put in its place: the write
    // fails, and what was read before is still there to read.
    void failedWriteKeepsWhatWasRead()
    {
        // The ini file lies in its own folder so that the folder can be moved away.
        const QString dir = tmp.filePath(QStringLiteral("moved"));
        const QString file = dir + QStringLiteral("/OTLv5_1031.lng");
        QVERIFY(QDir().mkpath(dir));
        WriteBytes(file, "[W]\nCap=Gruppe\n[V]\nL=neu\n");
        TIniFile ini(file);
        QVERIFY(QDir().rename(dir, dir + QStringLiteral(".away")));
        // A regular file now stands at the folder's path, so the ini's path leads through a file.
        WriteBytes(dir, "in the way");
        QVERIFY(!ini.WriteString(QStringLiteral("W"), QStringLiteral("Cnt"), QStringLiteral("2")));
        QCOMPARE(ini.Error(), TIniError::WriteFailed);
        // The sections read before the failure are still readable from memory.
        QCOMPARE(ini.ReadString(QStringLiteral("V"), QStringLiteral("L"), QString()), QStringLiteral("neu"));
        QCOMPARE(ini.ReadString(QStringLiteral("W"), QStringLiteral("Cap"), QString()), QStringLiteral("Gruppe"));
    }

    // Exchange files are written in Windows-1252 so other installations
    // read them unchanged; lines nobody touched keep their bytes.
    void writesWindows1252_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // New content goes out in Windows-1252. The expected bytes show each character as one
        // byte.
        QTest::newRow("new file") << QByteArray() << QStringLiteral("Me\u00DFwert \u00B0C \u20AC")
                                  << QByteArray("[C]\nName=Me\xDFwert \xB0" "C \x80\n");
        // A character without a Windows-1252 byte is written as "?".
        QTest::newRow("a character it lacks") << QByteArray() << QStringLiteral("\u03A9 5")
                                              << QByteArray("[C]\nName=? 5\n");
        // The untouched UTF-8 line keeps its bytes, while the changed line is written in
        // Windows-1252.
        QTest::newRow("untouched UTF-8 line kept")
            << QByteArray("[C]\nNote=Ger\xC3\xA4t\nName=x\n") << QStringLiteral("\u00E4")
            << QByteArray("[C]\nNote=Ger\xC3\xA4t\nName=\xE4\n");
        QTest::newRow("a byte-order mark keeps UTF-8")
            << QByteArray("\xEF\xBB\xBF[C]\nName=x\n") << QStringLiteral("\u00E4")
            << QByteArray("\xEF\xBB\xBF[C]\nName=\xC3\xA4\n");
    }
    void writesWindows1252()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            WriteBytes(path(), before);
        {
            TIniFile ini(path());
            ini.SetWriteCp1252(true);
            QVERIFY(ini.WriteString(QStringLiteral("C"), QStringLiteral("Name"), value));
        }
        QCOMPARE(ReadBytes(path()), after);
        // The Ω was stored as "?", so that is what reads back.
        const QString expected = value.contains(QChar(0x03A9)) ? QStringLiteral("? 5") : value;
        QCOMPARE(TIniFile(path()).ReadString(QStringLiteral("C"), QStringLiteral("Name"), QString()), expected);
    }

    void decodesEachLineOnItsOwn()
    {
        const QByteArray bytes = "\xEF\xBB\xBFGer\xC3\xA4t\r\n; K\xF6ln \x93x\x94\nGer\xC3\xA4t";
        // The byte-order mark is dropped and line ends are kept. Each line is decoded on its own,
        // so the UTF-8 lines read as UTF-8 and the middle line as Windows-1252.
        QCOMPARE(TIniFile::DecodeFileText(bytes), QStringLiteral("Gerät\r\n; Köln “x”\nGerät"));
        // As the expectation shows, bytes 0x81 and 0x8D become the code points of the same number,
        // while 0x9F follows Windows-1252.
        QCOMPARE(TIniFile::DecodeLine("\x81\x8D\x9F"), QStringLiteral("\u0081\u008D\u0178"));
    }
};

// These tests need no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
