#pragma once
// Small INI reader/writer: sections and keys compared without regard to case,
// values kept in file order. Every write goes to disk at once, so a crash
// never loses an earlier write. Files are read as UTF-8 when they are valid
// UTF-8 and as Windows-1252 otherwise; they are always written as UTF-8.
#include <QString>
#include <QStringList>
#include <QList>
#include <utility>

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Each returns false when the file could not be written.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;   // keys of a section
    QList<std::pair<QString, QString>> ReadSectionValues(const QString& section) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    bool EraseSection(const QString& section);
    bool DeleteKey(const QString& section, const QString& key);

    // Re-read the file from disk (another program may have changed it).
    void Reload();
    // Writes go to memory only until Flush() when false; true by default.
    void SetAutoFlush(bool on) { m_autoFlush = on; }
    bool Flush();

    static QString DecodeFileText(const QByteArray& bytes);

private:
    struct Entry { QString key; QString value; };
    struct Section { QString name; QList<Entry> entries; };

    int findSection(const QString& name) const;
    int findKey(const Section& s, const QString& key) const;
    bool changed();

    QString m_fileName;
    QList<Section> m_sections;
    bool m_autoFlush = true;
};
