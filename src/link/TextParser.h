#pragma once
// Cursor over one collected answer: splits it into lines and words. Positions
// are 1-based; the limits of each operation (which look at the last stored
// character and which stop one short of it) are what the printout readers
// rely on.
#include <QByteArray>
#include <QString>

class TTextParser {
public:
    static constexpr int MaxLength = 0xF800;   // 63488
    static constexpr int BufferSize = 65536;
    static constexpr int MaxWordLength = 526;

    TTextParser();

    void Reset();
    int Remaining() const;
    void Append(const QByteArray& bytes);
    void Append(const QString& text);          // encoded in code page 437
    void Append(const char* bytes) { Append(QByteArray(bytes)); }
    void Append(char c) { Append(QByteArray(1, c)); }

    QString Rest() const;
    QString ReadLine(bool skipSeparators);
    QString ReadWord(int n);
    QString ReadWordEx(int n, bool skipAfter);
    QString Word(int k);
    void Skip(int n);

    int Length() const { return m_length; }
    int Cursor() const { return m_cursor; }
    QString LastWord() const { return m_lastWord; }
    QByteArray Text() const;                   // the stored bytes
    QString Contents() const;                  // the stored text, decoded

    static bool IsWordChar(unsigned char c);

private:
    unsigned char At(int pos) const { return static_cast<unsigned char>(m_buf.at(pos)); }
    bool IsSep(int pos) const { return !IsWordChar(At(pos)); }
    QString Slice(int from, int count) const;

    QByteArray m_buf;
    int m_length = 0;
    int m_cursor = 1;
    QString m_lastWord;
};
