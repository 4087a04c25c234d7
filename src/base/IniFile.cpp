#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

TIniFile::TIniFile(const QString& fileName) : m_fileName(fileName) { Reload(); }

QString TIniFile::DecodeFileText(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1252("windows-1252");
    if (cp1252.isValid())
        return cp1252.decode(data);
    return QString::fromLatin1(data);
}

void TIniFile::Reload()
{
    m_sections.clear();
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString text = DecodeFileText(f.readAll());
    int current = -1;
    const auto lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
            continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            const QString name = t.mid(1, t.size() - 2).trimmed();
            current = findSection(name);
            if (current < 0) {
                m_sections.append(Section{name, {}});
                current = m_sections.size() - 1;
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || current < 0)
            continue;   // garbage lines are ignored
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        Section& s = m_sections[current];
        const int k = findKey(s, key);
        if (k < 0)   // the first occurrence of a key wins, as with the classic reader
            s.entries.append(Entry{key, line.mid(eq + 1)});
    }
}

int TIniFile::findSection(const QString& name) const
{
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TIniFile::findKey(const Section& s, const QString& key) const
{
    for (int i = 0; i < s.entries.size(); ++i)
        if (s.entries[i].key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const int si = findSection(section);
    if (si < 0)
        return def;
    const int k = findKey(m_sections[si], key);
    return k < 0 ? def : m_sections[si].entries[k].value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const QString v = ReadString(section, key, QString()).trimmed();
    if (v.isEmpty())
        return def;
    bool ok = false;
    int n = 0;
    if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || v.startsWith(QLatin1Char('$')))
        n = v.mid(v.startsWith(QLatin1Char('$')) ? 1 : 2).toInt(&ok, 16);
    else
        n = v.toInt(&ok, 10);
    return ok ? n : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    int si = findSection(section);
    if (si < 0) {
        m_sections.append(Section{section, {}});
        si = m_sections.size() - 1;
    }
    Section& s = m_sections[si];
    // A value is one line; a line break would split it into garbage.
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int k = findKey(s, key);
    if (k < 0)
        s.entries.append(Entry{key, v});
    else
        s.entries[k].value = v;
    return changed();
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TIniFile::ReadSections() const
{
    QStringList out;
    for (const auto& s : m_sections)
        out << s.name;
    return out;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    QStringList out;
    const int si = findSection(section);
    if (si >= 0)
        for (const auto& e : m_sections[si].entries)
            out << e.key;
    return out;
}

QList<std::pair<QString, QString>> TIniFile::ReadSectionValues(const QString& section) const
{
    QList<std::pair<QString, QString>> out;
    const int si = findSection(section);
    if (si >= 0)
        for (const auto& e : m_sections[si].entries)
            out.append({e.key, e.value});
    return out;
}

bool TIniFile::SectionExists(const QString& section) const { return findSection(section) >= 0; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    const int si = findSection(section);
    return si >= 0 && findKey(m_sections[si], key) >= 0;
}

bool TIniFile::EraseSection(const QString& section)
{
    const int si = findSection(section);
    if (si < 0)
        return true;
    m_sections.removeAt(si);
    return changed();
}

bool TIniFile::DeleteKey(const QString& section, const QString& key)
{
    const int si = findSection(section);
    if (si < 0)
        return true;
    const int k = findKey(m_sections[si], key);
    if (k < 0)
        return true;
    m_sections[si].entries.removeAt(k);
    return changed();
}

bool TIniFile::changed() { return m_autoFlush ? Flush() : true; }

bool TIniFile::Flush()
{
    QString text;
    for (const auto& s : m_sections) {
        text += QLatin1Char('[') + s.name + QLatin1String("]\n");
        for (const auto& e : s.entries)
            text += e.key + QLatin1Char('=') + e.value + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    return f.commit();
}
