// The shipped language files: every key the code looks up is in all three,
// and the three hold the same sections and keys.
#include "TestPaths.h"
#include "IniFile.h"
#include "Language.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Root of the source tree; both the language files and the scanned sources are found from it.
QString SourceDir() { return TestSourceDir(); }

// The three shipped language ids; headers_data pairs them with the titles Deutsch, English and
// Français.
const QList<int> kIds = {1031, 1033, 1036};

// Files are named by id, e.g. 1031 gives lang/OTLv5_1031.lng under the source root.
QString LangFile(int id) { return SourceDir() + QStringLiteral("/lang/OTLv5_%1.lng").arg(id); }

// Every literal key passed to `function` anywhere in the sources: LangText
// looks in section "Strings", otlctl's CtlText in "Otlctl".
QMap<QString, QString> KeysUsedInCode(const QString& function = QStringLiteral("LangText"))
{
    // Matches the function name, optional spaces, an optional QStringLiteral( or QLatin1String(
    // wrapper or a u prefix, then a string literal; group 1 is the literal's text. Literals
    // holding a quote or backslash and keys built at run time are not found, so composed keys are
    // checked through DynamicLangKeys() instead.
    const QRegularExpression call(
        QStringLiteral("\\b") + function
        + QStringLiteral("\\s*\\(\\s*(?:QStringLiteral\\s*\\(\\s*|QLatin1String\\s*\\(\\s*|u)?\"([^\"\\\\]+)\""));
    // A QMap keeps keys sorted, so failure lists come out in key order.
    QMap<QString, QString> keys;   // key -> first file using it
    QDirIterator it(SourceDir() + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // An unreadable file is skipped without a message, so its keys simply go unchecked.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        auto m = call.globalMatch(text);
        while (m.hasNext()) {
            const QString key = m.next().captured(1);
            // Only the first file found for a key is kept; the path is made relative by dropping
            // the source root and the slash after it, so <root>/src/Main.cpp is stored as
            // src/Main.cpp.
            if (!keys.contains(key))
                keys.insert(key, path.mid(SourceDir().size() + 1));
        }
    }
    return keys;
}

// Prefixes of keys that code composes with LangTextIndexed/LangKeyIndexed.
QMap<QString, QString> IndexedPrefixesUsedInCode()
{
    // Same literal pattern as KeysUsedInCode but fixed to the two indexed helpers, so it can be
    // built once as a static; the captured text is a key prefix, not a whole key.
    static const QRegularExpression call(QStringLiteral(
        "\\bLang(?:TextIndexed|KeyIndexed)\\s*\\(\\s*(?:QStringLiteral\\s*\\(\\s*|QLatin1String\\s*\\(\\s*|u)?\"([^\"\\\\]+)\""));
    QMap<QString, QString> prefixes;
    QDirIterator it(SourceDir() + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        auto m = call.globalMatch(QString::fromUtf8(f.readAll()));
        while (m.hasNext()) {
            const QString prefix = m.next().captured(1);
            if (!prefixes.contains(prefix))
                prefixes.insert(prefix, path.mid(SourceDir().size() + 1));
        }
    }
    return prefixes;
}

} // namespace

class TstLangFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void scannerFindsKnownCalls();
    void headers_data();
    void headers();
    void composedKeysAreListed();
    void everyKeyInCodeIsInEveryFile_data();
    void everyKeyInCodeIsInEveryFile();
    void filesHaveTheSameSectionsAndKeys();
    void textsAreUsable_data();
    void textsAreUsable();
    void namedHelpFilesExist();
    void oneWordPerThing_data();
    void oneWordPerThing();
};

void TstLangFiles::initTestCase()
{
    // Every later test reads these files; a failure here names the missing path.
    for (int id : kIds)
        QVERIFY2(QFileInfo::exists(LangFile(id)), qPrintable(LangFile(id)));
}

void TstLangFiles::scannerFindsKnownCalls()
{
    // The scanner itself must see calls, or the check below proves nothing.
    const auto keys = KeysUsedInCode();
    QVERIFY(keys.contains(QStringLiteral("PleaseWait")));
    QVERIFY(KeysUsedInCode(QStringLiteral("CtlText")).contains(QStringLiteral("NoInstruments")));
    // Composed keys are checked through ExpandDynamicLangKeys(), so its expansion must be
    // non-empty and must yield whole keys such as DfrColName_007.
    QVERIFY(!ExpandDynamicLangKeys().isEmpty());
    QVERIFY(ExpandDynamicLangKeys().contains(QStringLiteral("DfrColName_007")));
}

void TstLangFiles::headers_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("title");
    QTest::newRow("German") << 1031 << QStringLiteral("Deutsch");
    QTest::newRow("English") << 1033 << QStringLiteral("English");
    QTest::newRow("French") << 1036 << QStringLiteral("Français");
}

void TstLangFiles::headers()
{
    QFETCH(int, id);
    QFETCH(QString, title);
    QFile raw(LangFile(id));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // UTF-8 is checked on the raw bytes because TIniFile also accepts non-UTF-8 input (brokenFiles
    // in tst_language reads it as Windows-1252), so an encoding slip would not otherwise show.
    QStringDecoder utf8(QStringDecoder::Utf8);
    utf8.decode(raw.readAll());
    QVERIFY2(!utf8.hasError(), "language files are UTF-8");
    const TIniFile ini(LangFile(id));
    QCOMPARE(ini.ReadString(QStringLiteral("Language"), QStringLiteral("Title"), QString()), title);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Language"), QStringLiteral("ID"), 0), id);
    // Each of these sections must exist in every file, whatever keys it holds.
    for (const char* section : {"Strings", "MainForm", "DeviceForm", "ComWahlForm", "SetupForm", "MeldForm"})
        QVERIFY2(ini.SectionExists(QLatin1String(section)), section);
}

// A composed key family must have its row in DynamicLangKeys(), or the
// check below cannot see its keys.
void TstLangFiles::composedKeysAreListed()
{
    QSet<QString> listed;
    // Collect the prefixes DynamicLangKeys() already expands; any prefix passed to LangTextIndexed
    // or LangKeyIndexed but absent here is reported with the first file that uses it.
    for (const auto& r : DynamicLangKeys())
        listed << QString::fromLatin1(r.prefix);
    QStringList unlisted;
    const auto used = IndexedPrefixesUsedInCode();
    for (auto it = used.begin(); it != used.end(); ++it)
        if (!listed.contains(it.key()))
            unlisted << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    QVERIFY2(unlisted.isEmpty(), qPrintable(QStringLiteral("add to DynamicLangKeys(): ") + unlisted.join(QStringLiteral(", "))));
}

void TstLangFiles::everyKeyInCodeIsInEveryFile_data()
{
    QTest::addColumn<int>("id");
    // One data row per language file, named by its id.
    for (int id : kIds)
        QTest::newRow(qPrintable(QString::number(id))) << id;
}

void TstLangFiles::everyKeyInCodeIsInEveryFile()
{
    QFETCH(int, id);
    const TIniFile ini(LangFile(id));
    QStringList missing;
    const auto used = KeysUsedInCode();
    // Literal keys read through LangText must be in section Strings; each miss is reported with
    // the first source file that used it.
    for (auto it = used.begin(); it != used.end(); ++it)
        if (!ini.ValueExists(QStringLiteral("Strings"), it.key()))
            missing << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    // Composed keys have no source file to name, so they are tagged with DynamicLangKeys instead.
    for (const QString& key : ExpandDynamicLangKeys())
        if (!ini.ValueExists(QStringLiteral("Strings"), key))
            missing << key + QStringLiteral(" (DynamicLangKeys)");
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing in section Strings: ") + missing.join(QStringLiteral(", "))));
    // The QVERIFY2 above returns on any miss, so missing is empty here and any list below holds
    // only Otlctl misses.
    const auto ctl = KeysUsedInCode(QStringLiteral("CtlText"));
    for (auto it = ctl.begin(); it != ctl.end(); ++it)
        if (!ini.ValueExists(QStringLiteral("Otlctl"), it.key()))
            missing << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing in section Otlctl: ") + missing.join(QStringLiteral(", "))));
}

void TstLangFiles::filesHaveTheSameSectionsAndKeys()
{
    // English (1033) is the reference; the loop also compares 1033 with itself, which never
    // reports a difference.
    const TIniFile reference(LangFile(1033));
    QStringList diffs;
    for (int id : kIds) {
        const TIniFile ini(LangFile(id));
        // Names are compared without case, since lookups ignore case (a key asked for as HELLO
        // finds Hello); files that differ only in case are not flagged.
        auto lower = [](QStringList l) {
            for (QString& s : l)
                s = s.toLower();
            return QSet<QString>(l.begin(), l.end());
        };
        if (lower(ini.ReadSections()) != lower(reference.ReadSections()))
            diffs << QStringLiteral("%1: sections differ").arg(id);
        // Only the reference's sections are walked; a section found only in another file is caught
        // by the section-set compare above.
        for (const QString& section : reference.ReadSections()) {
            const QSet<QString> mine = lower(ini.ReadSection(section));
            const QSet<QString> ref = lower(reference.ReadSection(section));
            // Keys are checked both ways so the message names the file that lacks a key: ref minus
            // mine are missing here, mine minus ref are missing in English.
            for (const QString& k : ref - mine)
                diffs << QStringLiteral("%1 lacks [%2] %3").arg(id).arg(section, k);
            for (const QString& k : mine - ref)
                diffs << QStringLiteral("1033 lacks [%2] %3 (found in %1)").arg(id).arg(section, k);
        }
    }
    QVERIFY2(diffs.isEmpty(), qPrintable(diffs.join(QLatin1Char('\n'))));
}

void TstLangFiles::textsAreUsable_data()
{
    QTest::addColumn<int>("id");
    for (int id : kIds)
        QTest::newRow(qPrintable(QString::number(id))) << id;
}

// A translated text must take the same placeholders as the English one, and
// no value may be empty (an empty value would leave a control unlabelled).
void TstLangFiles::textsAreUsable()
{
    QFETCH(int, id);
    const TIniFile ini(LangFile(id));
    const TIniFile en(LangFile(1033));
    // A placeholder is %, an optional index such as 1:, an optional minus, optional width and
    // precision digits, then a letter or %; so %% counts too, and a translation must keep literal
    // percent signs as well as fields.
    static const QRegularExpression placeholder(QStringLiteral("%(?:\\d+:)?-?\\d*(?:\\.\\d+)?[a-zA-Z%]"));
    auto placeholders = [](const QString& s) {
        QStringList l;
        auto m = placeholder.globalMatch(s);
        while (m.hasNext())
            l << m.next().captured(0);
        return l;
    };
    QStringList problems;
    for (const QString& section : ini.ReadSections()) {
        for (const auto& [key, value] : ini.ReadSectionValues(section)) {
            if (value.trimmed().isEmpty())
                problems << section + QLatin1Char('/') + key + QStringLiteral(" is empty");
            const QString ref = en.ReadString(section, key, QString());
            // Lists are compared in order, so "%s of %d" against "%d of %s" is reported even
            // though both hold the same placeholders; for 1033 the file is compared with itself,
            // so only empty values can fail there.
            if (placeholders(value) != placeholders(ref))
                problems << section + QLatin1Char('/') + key + QStringLiteral(" placeholders differ from English");
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TstLangFiles::namedHelpFilesExist()
{
    for (int id : kIds) {
        const TIniFile ini(LangFile(id));
        // Both names are read from section Strings and must point at files under lang/ in the
        // source tree.
        for (const char* key : {"HelpFileName", "CommandListFileName"}) {
            const QString name = ini.ReadString(QStringLiteral("Strings"), QLatin1String(key), QString());
            QVERIFY2(!name.isEmpty(), key);
            QFile f(SourceDir() + QStringLiteral("/lang/") + name);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name));
            // A file of 200 bytes or fewer counts as having no content, so a near-empty stub fails
            // too.
            QVERIFY2(f.size() > 200, qPrintable(name + QStringLiteral(" has no real content")));
        }
    }
}

void TstLangFiles::oneWordPerThing_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("avoided");   // a pattern, case as written
    QTest::addColumn<QString>("word");      // the word the file uses instead
    // Each row gives the file to search, a pattern no value may contain, and the preferred word
    // quoted in the failure message; patterns are case-sensitive unless they start with (?i).
    QTest::newRow("de Abbruch") << 1031 << QStringLiteral("\\bAbbruch") << QStringLiteral("Abbrechen");
    QTest::newRow("de Ok") << 1031 << QStringLiteral("\\bOk\\b") << QStringLiteral("OK");
    QTest::newRow("de Usermenü") << 1031 << QStringLiteral("(?i)usermen") << QStringLiteral("Benutzermenü");
    QTest::newRow("de Meß") << 1031 << QStringLiteral("(?i)meß") << QStringLiteral("Mess");
    QTest::newRow("de Timeout") << 1031 << QStringLiteral("(?i)time-?out") << QStringLiteral("Wartezeit");
    QTest::newRow("de COM-Schnittstelle") << 1031 << QStringLiteral("(?i)COM-Schnittstelle") << QStringLiteral("serielle Schnittstelle");
    QTest::newRow("de Bindestrich-Liste") << 1031 << QStringLiteral("-Liste") << QStringLiteral("Messstellenliste, Geräteliste");
    QTest::newRow("de Bitrate") << 1031 << QStringLiteral("(?i)bitrate") << QStringLiteral("Baudrate");
    QTest::newRow("en Ok") << 1033 << QStringLiteral("\\bOk\\b") << QStringLiteral("OK");
    QTest::newRow("en bit rate") << 1033 << QStringLiteral("(?i)\\bbit rate") << QStringLiteral("baud rate");
    QTest::newRow("en timeout") << 1033 << QStringLiteral("(?i)\\btimeout") << QStringLiteral("time-out");
    QTest::newRow("en link") << 1033 << QStringLiteral("(?i)\\blink\\b") << QStringLiteral("connection");
    QTest::newRow("en serial interface") << 1033 << QStringLiteral("(?i)serial interface") << QStringLiteral("serial port");
    QTest::newRow("fr Ok") << 1036 << QStringLiteral("\\bOk\\b") << QStringLiteral("OK");
    QTest::newRow("fr time-out") << 1036 << QStringLiteral("(?i)time-?out") << QStringLiteral("délai");
    QTest::newRow("fr port série") << 1036 << QStringLiteral("(?i)port série") << QStringLiteral("interface série");
}

// One word per thing in each file: a user who meets two words for one
// action wonders whether they differ.
void TstLangFiles::oneWordPerThing()
{
    QFETCH(int, id);
    QFETCH(QString, avoided);
    QFETCH(QString, word);
    // Unicode properties make \b treat letters such as ü and é as word characters, so the word
    // boundaries in these patterns work next to them.
    const QRegularExpression pattern(avoided, QRegularExpression::UseUnicodePropertiesOption);
    QVERIFY(pattern.isValid());
    const TIniFile ini(LangFile(id));
    QStringList found;
    for (const QString& section : ini.ReadSections())
        for (const auto& [key, value] : ini.ReadSectionValues(section)) {
            // "&Ok" reads as "Ok" on screen.
            QString shown = value;
            // An escaped && stands for a shown ampersand; it is parked as \x01 first so dropping
            // accelerator marks does not delete it, and "Save && Exit" is still searched as two
            // separate words.
            shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
            // One match anywhere in a value fails it; the message quotes the raw value, ampersands
            // included, as it stands in the file.
            if (pattern.match(shown).hasMatch())
                found << section + QLatin1Char('/') + key + QStringLiteral(": ") + value;
        }
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("use \"") + word + QStringLiteral("\":\n") + found.join(QLatin1Char('\n'))));
}

// Factory used by main in tst_language.cpp, which runs this class after TstLanguage.
QObject* NewLangFilesTest() { return new TstLangFiles; }

#include "tst_langfiles.moc"
