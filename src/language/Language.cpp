#include "Language.h"

#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QLoggingCategory>
#include <QSet>
#include <QtDebug>

#include <exception>
#include <memory>
#include <utility>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcLanguage, "otl.language", QtWarningMsg)

namespace {

struct TRegistration {
    int handle;
    const void* window;
    std::function<void()> apply;
};

// What identifies one state of a file on disk without reading it.
struct TFileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const TFileStamp&) const = default;
};

struct TReadFile {
    TFileStamp stamp;
    std::shared_ptr<TIniFile> ini;
};

struct TPendingMessage {
    QString key;
    QVariantList args;
};

struct TLanguageState {
    int currentId = 1033;
    std::shared_ptr<TIniFile> file;
    QString mask;
    QStringList moreDirs;
    QList<TRegistration> registry;
    int nextHandle = 1;
    bool switching = false;
    std::function<void(const QString&)> messageHandler;
    // Language files as read, by path: start-up lists every file and then
    // switches, and each file is read only once for all of it.
    QHash<QString, TReadFile> read;
    QSet<QString> refusalsTold;
    QList<TPendingMessage> pending;
};

TLanguageState& State()
{
    static TLanguageState s;
    return s;
}

struct TEscape {
    const char* code;
    char16_t ch;
};
// Order matters for decoding: it is the documented replacement order.
constexpr TEscape kEscapes[] = {
    {"^A|", 10}, {"^M|", 13}, {"^L|", 12}, {"^C|", 3}, {"^R|", 18},
};

void Report(const QString& text)
{
    auto& s = State();
    if (s.messageHandler)
        s.messageHandler(text);
    else
        qCWarning(lcLanguage).noquote() << text;
}

// A message in the language in use; without one it waits for the next.
void ReportKeyed(const QString& key, const QVariantList& args)
{
    auto& s = State();
    if (!s.file) {
        s.pending.append(TPendingMessage{key, args});
        return;
    }
    Report(FormatText(LangText(key), args));
}

void ReportPending()
{
    auto& s = State();
    const QList<TPendingMessage> pending = std::exchange(s.pending, {});
    for (const auto& m : pending)
        ReportKeyed(m.key, m.args);
}

TLanguageFileState Examine(const QString& path, TFileStamp* stamp)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return TLanguageFileState::Missing;
    if (stamp) {
        stamp->dev = st.st_dev;
        stamp->ino = st.st_ino;
        stamp->size = st.st_size;
        stamp->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        stamp->ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    if (!S_ISREG(st.st_mode))
        return TLanguageFileState::NotAFile;
    return st.st_size > MaxLanguageFileBytes ? TLanguageFileState::TooLarge : TLanguageFileState::Usable;
}

// Once for each state of the file, however often the menu or a switch
// meets it.
void ReportRefusal(const QString& path, const TFileStamp& stamp, const QString& key, const QVariantList& args)
{
    const QString cause = key + QLatin1Char('|') + path + QLatin1Char('|') + QString::number(stamp.size)
                          + QLatin1Char('|') + QString::number(stamp.mtimeNs);
    if (State().refusalsTold.contains(cause))
        return;
    State().refusalsTold.insert(cause);
    ReportKeyed(key, args);
}

// The parsed file at `path`, read from disk only when it changed since it
// was last read. Null when it is missing or refused; a refusal is told once
// for each state of the file.
std::shared_ptr<TIniFile> ReadLanguageFile(const QString& path)
{
    auto& s = State();
    TFileStamp stamp;
    const TLanguageFileState state = Examine(path, &stamp);
    if (state != TLanguageFileState::Usable) {
        s.read.remove(path);
        if (state == TLanguageFileState::TooLarge)
            ReportRefusal(path, stamp, QStringLiteral("LangFileTooLarge"), {path});
        else if (state == TLanguageFileState::NotAFile)
            ReportRefusal(path, stamp, QStringLiteral("FileNotRegular"), {path});
        return nullptr;
    }
    const auto it = s.read.constFind(path);
    if (it != s.read.constEnd() && it->stamp == stamp)
        return it->ini;
    auto ini = std::make_shared<TIniFile>(path, MaxLanguageFileBytes);
    ini->SetKeepTrailingBlanks(true);
    // Taken for an empty language, a file that cannot be read would leave
    // every window without its texts.
    if (const TFileRead& read = ini->ReadOutcome(); !read.ok()) {
        s.read.remove(path);
        if (read.error == TFileReadError::NotAFile)
            ReportRefusal(path, stamp, QStringLiteral("FileNotRegular"), {path});
        else if (read.error == TFileReadError::TooLarge)
            ReportRefusal(path, stamp, QStringLiteral("LangFileTooLarge"), {path});
        else if (read.error == TFileReadError::Unreadable)
            ReportRefusal(path, stamp, QStringLiteral("FileUnreadable"), {path, read.reason});
        return nullptr;
    }
    s.read.insert(path, TReadFile{stamp, ini});
    return ini;
}

// After the open file wrote to itself its content on disk is what it holds.
void RestampOpenFile()
{
    auto& s = State();
    if (!s.file)
        return;
    const QString path = s.file->FileName();
    TFileStamp stamp;
    if (Examine(path, &stamp) == TLanguageFileState::Usable)
        s.read.insert(path, TReadFile{stamp, s.file});
    else
        s.read.remove(path);
}

} // namespace

QString LangText(const QString& key)
{
    const auto& s = State();
    if (!s.file)
        return QString();
    if (!s.file->ValueExists(QStringLiteral("Strings"), key))
        return QStringLiteral("Text not Found \"") + key + QLatin1Char('"');
    return DecodeEscapes(s.file->ReadString(QStringLiteral("Strings"), key, QString()));
}

QString LangTextOr(const QString& key, const QString& standard)
{
    const auto& s = State();
    return s.file && s.file->ValueExists(QStringLiteral("Strings"), key) ? LangText(key) : standard;
}

QString LangKeyIndexed(const QString& prefix, int index)
{
    return prefix + QString::number(index).rightJustified(3, QLatin1Char('0'));
}

const QList<TLangKeyRange>& DynamicLangKeys()
{
    static const QList<TLangKeyRange> table = {
        {"DfrColName_", 0, 7},   // device list column headings
        {"CtColTitle_", 0, 12},  // measuring-point list column titles
        {"MscColName_", 0, 9},   // measured-value list column titles
        {"MsgKind_", 1, 7},      // the kind word in message box captions
    };
    return table;
}

QStringList ExpandDynamicLangKeys()
{
    QStringList keys;
    for (const auto& r : DynamicLangKeys())
        for (int i = r.first; i <= r.last; ++i)
            keys << LangKeyIndexed(QString::fromLatin1(r.prefix), i);
    return keys;
}

QString DecodeEscapes(const QString& value)
{
    if (value.size() < 3)
        return value;
    QString out = value;
    for (const auto& e : kEscapes)
        out.replace(QLatin1String(e.code), QString(QChar(e.ch)));
    return out;
}

QString EncodeEscapes(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char* code = nullptr;
        for (const auto& e : kEscapes)
            if (c.unicode() == e.ch)
                code = e.code;
        if (code)
            out += QLatin1String(code);
        else
            out += c;
    }
    return out;
}

void SetLanguageFileMask(const QString& mask, const QStringList& moreDirs)
{
    State().mask = mask;
    State().moreDirs = moreDirs;
}
QString LanguageFileMask() { return State().mask; }

QString LanguageFileName(int id)
{
    QString name = State().mask;
    name.replace(QLatin1String("%d"), QString::number(id));
    if (State().moreDirs.isEmpty() || QFileInfo::exists(name))
        return name;
    const QString file = QFileInfo(name).fileName();
    for (const QString& dir : State().moreDirs) {
        const QString there = QDir(dir).filePath(file);
        if (QFileInfo::exists(there))
            return there;
    }
    return name;
}

int CurrentLanguageId() { return State().currentId; }

int LanguageFromLocaleName(const QString& name)
{
    // "de_AT.UTF-8@euro", "fr-CA", "de": the language is what comes first.
    const QString lang = name.trimmed().section(QRegularExpression(QStringLiteral("[_.@-]")), 0, 0).toLower();
    if (lang == QLatin1String("de"))
        return 1031;
    if (lang == QLatin1String("fr"))
        return 1036;
    return 1033;
}

int LanguageFromEnvironment()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.trimmed().isEmpty())
            return LanguageFromLocaleName(value);
    }
    return 1033;
}
TIniFile* LanguageFile() { return State().file.get(); }

TLanguageFileState LanguageFileState(int id) { return Examine(LanguageFileName(id), nullptr); }

QString LanguageTitle(int id)
{
    const auto ini = ReadLanguageFile(LanguageFileName(id));
    const QString title = ini ? ini->ReadString(QStringLiteral("Language"), QStringLiteral("Title"), QString()) : QString();
    return title.isEmpty() ? QStringLiteral("*") : title;
}

void ListLanguageFiles(QList<TLanguageInfo>& list)
{
    list.clear();
    const QString mask = State().mask;
    if (mask.isEmpty())
        return;
    const QFileInfo maskInfo(mask);
    QString pattern = maskInfo.fileName();
    pattern.replace(QLatin1String("%d"), QLatin1String("*"));
    QString dir = maskInfo.path();
    dir.replace(QLatin1String("%d"), QLatin1String("*"));
    // File-name order keeps "the first one found" the same on every machine;
    // a name met in an earlier directory hides the same name in a later one.
    QMap<QString, QFileInfo> byName;
    for (const QString& d : QStringList{dir} + State().moreDirs)
        for (const QFileInfo& fi : QDir(d).entryInfoList(QStringList{pattern}, QDir::Files | QDir::Hidden, QDir::Name))
            if (!byName.contains(fi.fileName()))
                byName.insert(fi.fileName(), fi);
    for (const QFileInfo& fi : std::as_const(byName)) {
        const auto ini = ReadLanguageFile(fi.filePath());
        if (!ini)
            continue;
        TLanguageInfo info;
        info.title = ini->ReadString(QStringLiteral("Language"), QStringLiteral("Title"), QString());
        info.id = ini->ReadInteger(QStringLiteral("Language"), QStringLiteral("ID"), 0);
        if (info.id != 0 && !info.title.isEmpty())
            list.append(info);
    }
}

QList<TLanguageInfo> ListLanguagesByTitle()
{
    QList<TLanguageInfo> found;
    ListLanguageFiles(found);
    QList<TLanguageInfo> sorted;
    for (const TLanguageInfo& info : found) {
        bool duplicate = false;
        int at = int(sorted.size());
        for (int i = 0; i < sorted.size(); ++i) {
            const int c = info.title.compare(sorted.at(i).title, Qt::CaseInsensitive);
            if (c == 0) {
                duplicate = true;
                break;
            }
            if (c < 0 && at == sorted.size())
                at = i;
        }
        if (!duplicate)
            sorted.insert(at, info);
    }
    return sorted;
}

bool SwitchLanguage(int id)
{
    auto& s = State();
    if (s.switching)
        return false;
    s.switching = true;
    bool found = false;
    try {
        // The language in use stays open until the new one is read, so a
        // failed switch leaves every later text in the old language.
        if (auto file = ReadLanguageFile(LanguageFileName(id))) {
            s.file = std::move(file);
            s.currentId = id;
            found = true;
            // A component may unregister (its window closes) while events are
            // processed, so walk by handle rather than by a live iterator.
            QList<int> handles;
            QList<const void*> seen;
            for (const auto& r : s.registry) {
                if (seen.contains(r.window))
                    continue;
                seen << r.window;
                handles << r.handle;
            }
            for (int h : handles) {
                std::function<void()> apply;
                for (const auto& r : s.registry)
                    if (r.handle == h)
                        apply = r.apply;
                if (!apply)
                    continue;
                apply();
                if (QCoreApplication::instance())
                    QCoreApplication::processEvents();
            }
        }
    } catch (const std::exception& e) {
        Report(QString::fromUtf8(e.what()));
    } catch (...) {
        Report(QStringLiteral("Language switch failed"));
    }
    RestampOpenFile();
    s.switching = false;
    ReportPending();
    return found;
}

QString UsedLanguageMissingText(const QString& fileName)
{
    return FormatText(QStringLiteral("Error: Used Language file %s not Found.\n\rRe-install/select please."), {fileName});
}

bool StartLanguage(int id)
{
    if (SwitchLanguage(id))
        return true;
    const QList<TLanguageInfo> languages = ListLanguagesByTitle();
    if (languages.isEmpty())
        return false;
    // A file refused for its size has been told about already.
    if (LanguageFileState(id) == TLanguageFileState::Missing)
        Report(UsedLanguageMissingText(LanguageFileName(id)));
    return SwitchLanguage(languages.first().id);
}

void CloseLanguage()
{
    auto& s = State();
    s.file.reset();
    s.mask.clear();
    s.moreDirs.clear();
    s.read.clear();
    s.refusalsTold.clear();
    s.pending.clear();
}

int RegisterLanguageComponent(const void* window, std::function<void()> apply)
{
    auto& s = State();
    const int h = s.nextHandle++;
    s.registry.append(TRegistration{h, window, std::move(apply)});
    return h;
}

void UnregisterLanguageComponent(int handle)
{
    auto& s = State();
    for (int i = 0; i < s.registry.size(); ++i)
        if (s.registry[i].handle == handle) {
            s.registry.removeAt(i);
            return;
        }
}

void SetLanguageMessageHandler(std::function<void(const QString&)> handler)
{
    State().messageHandler = std::move(handler);
}

bool HasLanguageMessageHandler() { return bool(State().messageHandler); }
