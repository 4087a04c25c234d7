#include "Language.h"

#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <exception>
#include <memory>

namespace {

struct TRegistration {
    int handle;
    const void* window;
    std::function<void()> apply;
};

struct TLanguageState {
    int currentId = 1033;
    std::unique_ptr<TIniFile> file;
    QString mask;
    QList<TRegistration> registry;
    int nextHandle = 1;
    bool switching = false;
    std::function<void(const QString&)> messageHandler;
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
        qWarning().noquote() << text;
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

QString LangKeyIndexed(const QString& prefix, int index)
{
    return prefix + QString::number(index).rightJustified(3, QLatin1Char('0'));
}

const QList<TLangKeyRange>& DynamicLangKeys()
{
    static const QList<TLangKeyRange> table = {
        {"DfrColName_", 0, 7},   // device list column headings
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

void SetLanguageFileMask(const QString& mask) { State().mask = mask; }
QString LanguageFileMask() { return State().mask; }

QString LanguageFileName(int id)
{
    QString name = State().mask;
    return name.replace(QLatin1String("%d"), QString::number(id));
}

int CurrentLanguageId() { return State().currentId; }
TIniFile* LanguageFile() { return State().file.get(); }

QString LanguageTitle(int id)
{
    const QString name = LanguageFileName(id);
    if (name.isEmpty() || !QFileInfo(name).isFile())
        return QStringLiteral("*");
    const TIniFile ini(name);
    const QString title = ini.ReadString(QStringLiteral("Language"), QStringLiteral("Title"), QString());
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
    // File-name order keeps "the first one found" the same on every machine.
    const auto files = QDir(dir).entryInfoList(QStringList{pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& fi : files) {
        const TIniFile ini(fi.filePath());
        TLanguageInfo info;
        info.title = ini.ReadString(QStringLiteral("Language"), QStringLiteral("Title"), QString());
        info.id = ini.ReadInteger(QStringLiteral("Language"), QStringLiteral("ID"), 0);
        if (info.id != 0 && !info.title.isEmpty())
            list.append(info);
    }
}

bool SwitchLanguage(int id)
{
    auto& s = State();
    if (s.switching)
        return false;
    s.switching = true;
    bool found = false;
    try {
        s.file.reset();
        const QString name = LanguageFileName(id);
        if (!name.isEmpty() && QFileInfo(name).isFile()) {
            s.file = std::make_unique<TIniFile>(name);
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
    s.switching = false;
    return found;
}

void CloseLanguage()
{
    auto& s = State();
    s.file.reset();
    s.mask.clear();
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
