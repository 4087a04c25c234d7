#pragma once
// INI reader/writer that keeps a file as its author wrote it.
//
// Sections and keys are compared without regard to case; names and values
// are trimmed when read. Comments (";" and "#", also after a section header),
// blank lines, garbage lines, order, case and line ends (LF, CRLF) survive a
// save: a write changes only the line of that key (or adds one), and it is
// made into the file as it is on disk at that moment, so lines the user added
// while the program ran are kept. A section or key that occurs twice: the
// first one is read and written, the others stay as they are.
//
// Each line is decoded on its own, as UTF-8 or, when it is not valid UTF-8,
// as Windows-1252; untouched lines are written back byte for byte, changed
// ones as UTF-8 (or as Windows-1252, for the exchange files whose format
// names that code page: SetWriteCp1252).
//
// A file larger than its limit (MaxFileSize unless the reader gives one that
// fits its kind of file), or one that cannot be read, is refused: it reads
// as empty and is never written to. A UTF-16 file (with its byte-order
// mark) is read, and never written to. Writes are atomic (a temporary file
// beside the target, then rename); when the directory takes no new file but
// the file itself is writable, the file is rewritten in place.
#include "FileRead.h"

#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

enum class TIniError {
    None,
    TooLarge,      // above MaxFileSize: not read, never written
    Unreadable,    // exists but cannot be read (not a file, no permission, I/O error)
    WriteFailed,   // the last write did not reach the disk
    Utf16,         // a UTF-16 file: read, but never written
};

class TIniFile {
public:
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    explicit TIniFile(const QString& fileName, qint64 maxBytes = MaxFileSize);

    const QString& FileName() const { return m_fileName; }
    qint64 MaxBytes() const { return m_maxBytes; }

    // The state of the last read or write; a later successful one clears it.
    TIniError Error() const { return m_error; }
    // The operating system's reason for Unreadable and WriteFailed, if any.
    const QString& ErrorReason() const { return m_errorReason; }
    // How the last read from disk went, in the guarded reader's terms
    // (Missing included, which reads as an empty file), so that a reader
    // tells a folder from a locked file: TFileRead::reason holds the
    // system's words, bytes stay empty.
    const TFileRead& ReadOutcome() const { return m_read; }

    // Values this file does not hold are read from `defaults` (settings an
    // administrator made for every user); writes never go there. The
    // defaults may have defaults of their own.
    void SetDefaults(std::shared_ptr<const TIniFile> defaults) { m_defaults = std::move(defaults); }
    const TIniFile* Defaults() const { return m_defaults.get(); }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Each returns false when the file could not be written; the value is
    // still kept in memory and written with the next successful write.
    // Writing the value a key already has touches nothing and returns true.
    // A name that would not read back as itself (a key with "=", a section
    // with "]", a line break) is refused with false.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;   // keys of a section
    QList<std::pair<QString, QString>> ReadSectionValues(const QString& section) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Removes every block of that section, with its comments.
    bool EraseSection(const QString& section);
    // Removes the key from the section's first block, duplicates included.
    bool DeleteKey(const QString& section, const QString& key);

    // Re-read the file from disk (another program may have changed it);
    // writes not yet on disk are kept and applied on top.
    void Reload();
    // Writes go to memory only until Flush() when false; true by default.
    void SetAutoFlush(bool on) { m_autoFlush = on; }
    // Values read keep their trailing blanks: a language text may end in the
    // blank before what the program appends ("Device " + address).
    void SetKeepTrailingBlanks(bool on) { m_keepTrailingBlanks = on; }
    // Writes what is pending; true when there was nothing to write.
    bool Flush();

    // Changed lines are written in Windows-1252 (a character it lacks becomes
    // "?"), unless the file starts with a UTF-8 byte-order mark.
    void SetWriteCp1252(bool on);

    // Text of a whole file, each line decoded as described above.
    static QString DecodeFileText(const QByteArray& bytes);
    static QString DecodeLine(const QByteArray& line);

private:
    enum class TKind : quint8 { Other, Blank, Comment, Header, Key };
    enum class TEol : quint8 { None, Lf, CrLf, Cr };
    // Lines hold offsets only (into TDoc::source, or into a line of
    // TDoc::owned once written): a file of 30,000 keys is read without
    // 60,000 small strings.
    struct TLine {
        qsizetype off = 0;
        int len = 0;
        int own = -1;                 // index into TDoc::owned, or -1
        int next = -1;                // lines are a list: new ones go anywhere
        int nameOff = 0, nameLen = 0; // section or key, within the line
        int valueOff = 0, valueLen = 0;
        TKind kind = TKind::Other;
        TEol eol = TEol::None;        // none: the last line
        quint8 codec = 0;
        bool removed = false;
    };
    // Keys of a section by name, open addressing over line numbers: the
    // names are hashed and compared straight from the line, so reading a
    // file makes no string per key.
    struct TKeyIndex {
        std::vector<int> slot;        // line, 0 empty, -1 removed
        std::vector<quint32> hash;
        int used = 0;                 // slots not empty
    };
    struct TSection {
        QString name;
        int header = -1;
        int last = -1;                // where a new key of the first block goes
        bool erased = false;
        QList<int> keys;              // first occurrences, in file order
        TKeyIndex index;
    };
    struct TDoc {
        QByteArray source;
        QList<QByteArray> owned;      // lines written by us
        bool bom = false;
        TEol eol = TEol::Lf;          // for new lines: the file's own
        std::vector<TLine> lines;     // lines[0] is the head of the list
        int tail = 0;
        std::vector<TSection> sections;
        QHash<QString, int> index;    // folded section -> sections
        bool cp1252 = false;          // how changed lines are encoded
        QByteArray Encode(const QString& text) const;
    };
    struct TOp {
        enum Kind { Set, Delete, Erase } kind;
        QString section, key, value;
    };

    static TDoc Parse(const QByteArray& bytes);
    static QByteArray Serialize(const TDoc& doc);
    static bool Apply(TDoc& doc, const TOp& op);
    static void Classify(TLine& line, const char* p);
    static QByteArray RawOf(const TDoc& doc, const TLine& line);
    static QString NameOf(const TDoc& doc, const TLine& line);
    static QString ValueOf(const TDoc& doc, const TLine& line, bool keepTrailingBlanks = false);
    static void SetRaw(TDoc& doc, TLine& line, const QByteArray& raw);
    static int AppendLine(TDoc& doc, int after, const QByteArray& raw);
    static void RemoveKeyLines(TDoc& doc, TSection& s, int first);
    static quint32 NameHash(const TDoc& doc, const TLine& line);
    static bool NameIs(const TDoc& doc, const TLine& line, const QString& folded);
    static bool SameName(const TDoc& doc, const TLine& a, const TLine& b);
    static int FindKeyLine(const TDoc& doc, const TSection& s, const QString& folded);
    static bool AddKey(TDoc& doc, TSection& s, int line);
    static void Rehash(TKeyIndex& index, size_t size);
    const TSection* FindSection(const QString& name) const;
    const TLine* FindKey(const QString& section, const QString& key) const;

    bool ReadDisk(QByteArray& bytes);
    bool WriteDisk(const QByteArray& bytes, const QByteArray& previous);
    bool Change(TOp op);

    QString m_fileName;
    qint64 m_maxBytes = MaxFileSize;
    TFileRead m_read;
    TDoc m_doc;                 // m_base with m_pending applied
    QByteArray m_base;          // the bytes m_doc was parsed from
    QList<TOp> m_pending;       // writes not yet on disk
    bool m_autoFlush = true;
    bool m_keepTrailingBlanks = false;
    bool m_writeCp1252 = false;
    std::shared_ptr<const TIniFile> m_defaults;
    bool m_utf16 = false;
    TIniError m_error = TIniError::None;
    QString m_errorReason;
};
