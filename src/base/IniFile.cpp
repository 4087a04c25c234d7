/*
 * Reads, edits and writes an INI file while keeping every byte the program did not change. Parsing
 * turns the file into a linked list of lines that point into the bytes read, each classified as
 * blank, comment, section header, key or other, and an edit only rewrites, appends or marks
 * removed the lines it touches. Each section's first block is indexed by its case-folded name, and
 * its keys go into an open-addressing hash table of line indices. Writes become operations that
 * are applied at once and kept pending until a flush lands them; a flush re-reads the file first
 * and, if it changed on disk, replays the pending operations onto the new contents. Reads fall
 * back to a defaults file for what this one lacks.
 */
#include "IniFile.h"

#include "FileRead.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The UTF-8 byte-order mark: DecodeFileText and Parse skip it, and Serialize writes it back when
// the parsed file had it.
const char kBom[] = "\xEF\xBB\xBF";

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes it
// leaves undefined map to the control characters of the same number, as
// Windows itself does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A character Windows-1252 has no byte for becomes "?".
QByteArray ToCp1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Below 0x80 and from 0xA0 to 0xFF, Windows-1252 and Unicode share the code, so the UTF-16
        // unit is the byte itself.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        const char16_t* hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), u);
        out += hit != std::end(kCp1252High) ? char(0x80 + (hit - std::begin(kCp1252High))) : '?';
    }
    return out;
}

// Tests eight bytes at a time: memcpy loads the word without an unaligned read, and the mask picks
// the high bit of each byte. The remaining zero to seven bytes are tested one by one, e.g. 13
// bytes take one word and then five single bytes.
bool IsAscii(const char* p, qsizetype n)
{
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL)
            return false;
    }
    for (; i < n; ++i)
        if (uchar(p[i]) >= 0x80)
            return false;
    return true;
}

// Counts LF bytes only, as a size hint for Parse's reserve; a file with CR-only line ends counts 0
// and its line list simply grows as it is filled.
qsizetype CountLines(const QByteArray& bytes)
{
    qsizetype n = 0;
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while ((p = static_cast<const char*>(memchr(p, '\n', end - p)))) {
        ++n;
        ++p;
    }
    return n;
}

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF; Qt's
// decoder would replace those silently instead of telling us.
bool IsUtf8(const char* p, qsizetype n)
{
    const auto* s = reinterpret_cast<const uchar*>(p);
    qsizetype i = 0;
    while (i < n) {
        const uchar c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp, min;
        // The lead byte gives the sequence length, its payload bits and the smallest code point
        // that length may encode. Lead bytes 0x80..0xBF or 0xF8 and above fall to the else branch
        // and make the text invalid.
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            const uchar b = s[i + k];
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // E.g. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, at least 0x80, so it is accepted; C0 80
        // gives 0, below 0x80, an overlong form, rejected.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Each byte becomes exactly one UTF-16 unit, so the result has n units: 0x80..0x9F through the
// table, every other byte as the code point of the same number.
QString FromCp1252(const char* p, qsizetype n)
{
    QString out(n, Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = uchar(p[i]);
        d[i] = (c >= 0x80 && c < 0xA0) ? QChar(kCp1252High[c - 0x80]) : QChar(c);
    }
    return out;
}

enum class TCodec { Ascii, Utf8, Cp1252 };

// Chosen per line: pure ASCII first, since it lets names be compared and hashed byte by byte; then
// valid UTF-8; anything else is taken as Windows-1252, which accepts every byte.
TCodec CodecOf(const char* p, qsizetype n)
{
    if (IsAscii(p, n))
        return TCodec::Ascii;
    return IsUtf8(p, n) ? TCodec::Utf8 : TCodec::Cp1252;
}

QString Decode(TCodec codec, const char* p, qsizetype n)
{
    switch (codec) {
    // Latin-1 decoding equals ASCII for bytes below 0x80.
    case TCodec::Ascii: return QString::fromLatin1(p, n);
    case TCodec::Utf8: return QString::fromUtf8(p, n);
    case TCodec::Cp1252: break;
    }
    return FromCp1252(p, n);
}

// The characters trimmed around names and values in Classify; LF is not among them because Parse
// never leaves one inside a line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Section names and key lookups are compared in their case-folded form.
QString Fold(QString s) { return std::move(s).toCaseFolded(); }

// Lowers A..Z only; for an ASCII name this equals case folding, which keeps NameHash's byte path
// and HashFolded giving the same hash for the same name.
char16_t AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char16_t(c - 'A' + 'a') : char16_t(uchar(c)); }

// FNV-1a over the UTF-16 units of a folded name.
constexpr quint32 kHashSeed = 2166136261u;
// One FNV-1a step: XOR in the unit, multiply by the 32-bit FNV prime.
quint32 HashUnit(quint32 h, char16_t u) { return (h ^ u) * 16777619u; }

quint32 HashFolded(const QString& folded)
{
    quint32 h = kHashSeed;
    for (const QChar c : folded)
        h = HashUnit(h, c.unicode());
    return h;
}

// Case-insensitive comparison, used for headers during an erase and for matching pending
// operations.
bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A value is one line; a line break would split it into garbage.
QString OneLine(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // E.g. "a\r\nb " becomes "a  b": each break character turns into a space, then the ends are
    // trimmed.
    return v.trimmed();
}

} // namespace

QString TIniFile::DecodeLine(const QByteArray& line)
{
    // The whole line is decoded with the one codec its bytes fit.
    return Decode(CodecOf(line.constData(), line.size()), line.constData(), line.size());
}

QString TIniFile::DecodeFileText(const QByteArray& bytes)
{
    // Each LF-terminated piece is decoded on its own with its own codec, so a file mixing UTF-8
    // and Windows-1252 lines decodes each correctly; CR bytes stay in the text.
    qsizetype pos = bytes.startsWith(kBom) ? 3 : 0;
    QString out;
    out.reserve(bytes.size());
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        end = end < 0 ? bytes.size() : end + 1;
        const char* p = bytes.constData() + pos;
        out += Decode(CodecOf(p, end - pos), p, end - pos);
        pos = end;
    }
    return out;
}

// The file is read and parsed at once; Reload also replays pending operations, of which there are
// none yet.
TIniFile::TIniFile(const QString& fileName, qint64 maxBytes) : m_fileName(fileName), m_maxBytes(maxBytes) { Reload(); }

// a..b is the line without leading and trailing blanks. Blank and comment lines return before a
// codec is chosen; headers, keys and other lines get the codec of the whole line, not just of the
// name.
void TIniFile::Classify(TLine& line, const char* p)
{
    int a = 0, b = line.len;
    while (a < b && IsBlank(p[a]))
        ++a;
    while (b > a && IsBlank(p[b - 1]))
        --b;
    line.kind = TKind::Other;
    if (a == b) {
        line.kind = TKind::Blank;
        return;
    }
    if (p[a] == ';' || p[a] == '#') {
        line.kind = TKind::Comment;
        return;
    }
    line.codec = quint8(CodecOf(p, line.len));
    // A "[" without a later "]" is not a header and goes on to the key test below.
    if (p[a] == '[') {
        // Whatever follows the bracket (a comment, usually) is kept as
        // written and does not change the name.
        for (int i = a + 1; i < b; ++i) {
            if (p[i] == ']') {
                line.kind = TKind::Header;
                line.nameOff = a + 1;
                line.nameLen = i - a - 1;
                return;
            }
        }
    }
    // Only the first "=" counts. The name is what precedes it, trimmed; "=x" has an empty name and
    // stays Other. E.g. "  Port = 5  " gives a=2, b=10, name at 2 length 4, value at 9 length 1.
    for (int i = a; i < b; ++i) {
        if (p[i] != '=')
            continue;
        int k = i;
        while (k > a && IsBlank(p[k - 1]))
            --k;
        if (k > a) {
            line.kind = TKind::Key;
            line.nameOff = a;
            line.nameLen = k - a;
            int v = i + 1;
            while (v < b && IsBlank(p[v]))
                ++v;
            line.valueOff = v;
            line.valueLen = b - v;
        }
        return;
    }
}

QByteArray TIniFile::RawOf(const TDoc& doc, const TLine& line)
{
    // Views the line's bytes without its line end: an edited line's owned copy, otherwise its span
    // of the source. fromRawData does not copy, so the result is only valid while that buffer
    // stays unchanged.
    const char* p = line.own >= 0 ? doc.owned[line.own].constData() : doc.source.constData() + line.off;
    return QByteArray::fromRawData(p, line.len);
}

QString TIniFile::NameOf(const TDoc& doc, const TLine& line)
{
    const QByteArray raw = RawOf(doc, line);
    // The name bytes are decoded with the line's codec and trimmed of Unicode white space.
    return Decode(TCodec(line.codec), raw.constData() + line.nameOff, line.nameLen).trimmed();
}

QString TIniFile::ValueOf(const TDoc& doc, const TLine& line, bool keepTrailingBlanks)
{
    const QByteArray raw = RawOf(doc, line);
    if (!keepTrailingBlanks)
        return Decode(TCodec(line.codec), raw.constData() + line.valueOff, line.valueLen).trimmed();
    // The line's classification stops the value before its trailing
    // blanks; here only tabs and other white space go, spaces stay.
    QString v = Decode(TCodec(line.codec), raw.constData() + line.valueOff, int(raw.size()) - line.valueOff);
    qsizetype end = v.size();
    while (end > 0 && v.at(end - 1).isSpace() && v.at(end - 1) != QLatin1Char(' '))
        --end;
    v.truncate(end);
    // A value of nothing but spaces still reads as empty, as it does without keeping blanks.
    if (v.trimmed().isEmpty())
        return Decode(TCodec(line.codec), raw.constData() + line.valueOff, line.valueLen).trimmed();
    return v;
}

void TIniFile::SetRaw(TDoc& doc, TLine& line, const QByteArray& raw)
{
    // The first edit of a source line gives it an owned copy; later edits overwrite that copy.
    // Reclassifying makes the offsets, kind and codec match the new bytes.
    if (line.own < 0) {
        line.own = int(doc.owned.size());
        doc.owned.append(raw);
    } else {
        doc.owned[line.own] = raw;
    }
    line.len = int(raw.size());
    Classify(line, raw.constData());
}

TIniFile::TDoc TIniFile::Parse(const QByteArray& bytes)
{
    TDoc doc;
    doc.source = bytes;
    // One entry more for the head and one for a last line without LF.
    doc.lines.reserve(CountLines(bytes) + 2);
    // Index 0 is a removed head node, so the list always starts at lines[0].next and an insertion
    // after 0 puts a line first.
    doc.lines.emplace_back();   // head of the list
    doc.lines[0].removed = true;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    if (bytes.startsWith(kBom)) {
        doc.bom = true;
        pos = 3;
    }
    bool eolKnown = false;
    int current = -1;   // the section whose first block is being read
    while (pos < size) {
        qsizetype end = pos;
        // CR, LF and CR LF all end a line; each line keeps its own end, so Serialize gives back
        // exactly the bytes parsed.
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        const int idx = int(doc.lines.size());
        TLine& line = doc.lines.emplace_back();
        line.off = pos;
        line.len = int(end - pos);
        pos = end;
        if (end < size) {
            const bool crlf = data[end] == '\r' && end + 1 < size && data[end + 1] == '\n';
            line.eol = crlf ? TEol::CrLf : data[end] == '\r' ? TEol::Cr : TEol::Lf;
            pos += crlf ? 2 : 1;
            // The first line end of the file becomes the one AppendLine gives new lines.
            if (!eolKnown) {
                doc.eol = line.eol;
                eolKnown = true;
            }
        }
        // Lines arrive in file order, so the previous vector entry (or the head) is the previous
        // list node.
        doc.lines[idx - 1].next = idx;
        Classify(line, data + line.off);

        if (line.kind == TKind::Header) {
            const QString name = NameOf(doc, line);
            QString folded = Fold(name);
            // A repeated header of a section already seen stops indexing: its keys stay in the
            // file and are written back, but are never read. Lines before the first header are not
            // read either.
            if (doc.index.contains(folded)) {
                current = -1;   // a later block of a section: kept, not read
            } else {
                current = int(doc.sections.size());
                doc.index.insert(std::move(folded), current);
                TSection& s = doc.sections.emplace_back();
                s.name = name;
                s.header = s.last = idx;
            }
        } else if (current >= 0 && line.kind != TKind::Blank && line.kind != TKind::Comment) {
            TSection& s = doc.sections[current];
            s.last = idx;
            // AddKey refuses a name already indexed, so the first occurrence of a key in the block
            // is the one read.
            if (line.kind == TKind::Key)
                AddKey(doc, s, idx);
        }
    }
    // The last line; 0, the head, for an empty file.
    doc.tail = int(doc.lines.size()) - 1;
    return doc;
}

QByteArray TIniFile::Serialize(const TDoc& doc)
{
    QByteArray out;
    out.reserve(doc.source.size() + 256);
    if (doc.bom)
        out += kBom;
    // Removed lines are skipped; every other line is written with its own line end, so an
    // unchanged document reproduces the bytes it was parsed from, which lets Flush skip writing.
    for (int i = doc.lines[0].next; i >= 0; i = doc.lines[i].next) {
        const TLine& line = doc.lines[i];
        if (line.removed)
            continue;
        out += RawOf(doc, line);
        switch (line.eol) {
        case TEol::None: break;
        case TEol::Lf: out += '\n'; break;
        case TEol::CrLf: out += "\r\n"; break;
        case TEol::Cr: out += '\r'; break;
        }
    }
    return out;
}

int TIniFile::AppendLine(TDoc& doc, int after, const QByteArray& raw)
{
    // The line that ended the file without a line break gets one now.
    if (after != 0 && doc.lines[after].eol == TEol::None)
        doc.lines[after].eol = doc.eol;
    // The new line goes at the end of the vector and into the list after `after`; list order, not
    // vector order, is file order.
    const int idx = int(doc.lines.size());
    TLine& line = doc.lines.emplace_back();
    line.eol = doc.eol;
    line.next = doc.lines[after].next;
    SetRaw(doc, line, raw);
    doc.lines[after].next = idx;
    if (doc.tail == after)
        doc.tail = idx;
    return idx;
}

// The key's slot becomes a tombstone (-1) instead of empty, so probe chains that pass through it
// still reach later keys. Every key line of the same name in this block is removed as well, so an
// older duplicate cannot become the value after the next parse.
void TIniFile::RemoveKeyLines(TDoc& doc, TSection& s, int first)
{
    TKeyIndex& x = s.index;
    for (size_t i = 0; i < x.slot.size(); ++i)
        if (x.slot[i] == first)
            x.slot[i] = -1;
    s.keys.removeOne(first);
    // The walk stops at the next header line, whether it is live, removed or a later block.
    for (int i = doc.lines[s.header].next; i >= 0 && doc.lines[i].kind != TKind::Header; i = doc.lines[i].next)
        if (doc.lines[i].kind == TKind::Key && (i == first || SameName(doc, doc.lines[i], doc.lines[first])))
            doc.lines[i].removed = true;
}

// Returns whether the document changed. Section and key names are matched case-folded; Set trims
// the key and flattens the value into one line.
bool TIniFile::Apply(TDoc& doc, const TOp& op)
{
    const auto it = doc.index.constFind(Fold(op.section));
    TSection* s = it == doc.index.constEnd() ? nullptr : &doc.sections[*it];

    switch (op.kind) {
    case TOp::Erase: {
        if (!s)
            return false;
        // Every block of the section goes, the later ones that were never
        // read included.
        bool inBlock = false;
        // inBlock is re-decided at every live header, so each block with the section's name is
        // removed, header included, and any block of another name is left alone.
        for (int i = doc.lines[0].next; i >= 0; i = doc.lines[i].next) {
            TLine& line = doc.lines[i];
            if (line.kind == TKind::Header && !line.removed)
                inBlock = Same(NameOf(doc, line), s->name);
            if (inBlock)
                line.removed = true;
        }
        // The section stays in the vector, so the indices held by the index stay valid; it only
        // leaves the name index, so lookups miss it and a later Set creates it anew at the end.
        s->erased = true;
        doc.index.erase(it);
        return true;
    }
    case TOp::Delete: {
        const int first = s ? FindKeyLine(doc, *s, Fold(op.key.trimmed())) : -1;
        if (first < 0)
            return false;
        RemoveKeyLines(doc, *s, first);
        return true;
    }
    case TOp::Set:
        break;
    }

    const QString key = op.key.trimmed();
    const QString value = OneLine(op.value);
    if (!s) {
        int after = doc.tail;
        // A new section at the end of a non-empty file is preceded by a blank line unless the last
        // line already is a live blank one.
        if (after != 0 && (doc.lines[after].kind != TKind::Blank || doc.lines[after].removed))
            after = AppendLine(doc, after, QByteArray());
        const QString name = op.section.trimmed();
        const int header = AppendLine(doc, after, '[' + doc.Encode(name) + ']');
        doc.index.insert(Fold(name), int(doc.sections.size()));
        s = &doc.sections.emplace_back();
        s->name = name;
        s->header = s->last = header;
    }
    // Key lines are never at index 0, the head, so any hit is positive and a miss is -1.
    if (const int k = FindKeyLine(doc, *s, Fold(key)); k > 0) {
        TLine& line = doc.lines[k];
        // Setting the value it already has changes nothing and needs no write.
        if (ValueOf(doc, line) == value)
            return false;
        // Keep the key as the user spelled it and the blanks after "=".
        const QByteArray raw = RawOf(doc, line);
        // The prefix is everything up to the value, i.e. the key as spelled, "=" and the blanks
        // after it; it is re-encoded with the document's encoding together with the new value.
        const QString prefix = Decode(TCodec(line.codec), raw.constData(), line.valueOff);
        SetRaw(doc, line, doc.Encode(prefix) + doc.Encode(value));
        return true;
    }
    // A new key goes after the section's last entry and becomes its last, so the next new key
    // follows it.
    const int idx = AppendLine(doc, s->last, doc.Encode(key) + '=' + doc.Encode(value));
    s->last = idx;
    AddKey(doc, *s, idx);
    return true;
}

QByteArray TIniFile::TDoc::Encode(const QString& text) const
{
    // A file that starts with a byte-order mark says it is UTF-8.
    return cp1252 && !bom ? ToCp1252(text) : text.toUtf8();
}

// Kept in the object too, since Reload and Flush build fresh documents whose encoding is set from
// it.
void TIniFile::SetWriteCp1252(bool on)
{
    m_writeCp1252 = on;
    m_doc.cp1252 = on;
}

// For an ASCII line the name's bytes are lowered and hashed directly, with no decoding or folding,
// and yield the same hash as HashFolded(Fold(name)). The codec covers the whole line, so an ASCII
// key with a non-ASCII value takes the slower path with the same result.
quint32 TIniFile::NameHash(const TDoc& doc, const TLine& line)
{
    if (TCodec(line.codec) != TCodec::Ascii)
        return HashFolded(Fold(NameOf(doc, line)));
    const char* p = RawOf(doc, line).constData() + line.nameOff;
    quint32 h = kHashSeed;
    for (int i = 0; i < line.nameLen; ++i)
        h = HashUnit(h, AsciiLower(p[i]));
    return h;
}

bool TIniFile::NameIs(const TDoc& doc, const TLine& line, const QString& folded)
{
    if (TCodec(line.codec) != TCodec::Ascii)
        return Fold(NameOf(doc, line)) == folded;
    // In ASCII one byte is one UTF-16 unit, so different lengths cannot match.
    if (line.nameLen != folded.size())
        return false;
    const char* p = RawOf(doc, line).constData() + line.nameOff;
    const QChar* f = folded.constData();
    for (int i = 0; i < line.nameLen; ++i)
        if (AsciiLower(p[i]) != f[i].unicode())
            return false;
    return true;
}

bool TIniFile::SameName(const TDoc& doc, const TLine& a, const TLine& b)
{
    // Unless both lines are ASCII, both names are decoded and folded.
    if (TCodec(a.codec) != TCodec::Ascii || TCodec(b.codec) != TCodec::Ascii)
        return Fold(NameOf(doc, a)) == Fold(NameOf(doc, b));
    if (a.nameLen != b.nameLen)
        return false;
    const char* pa = RawOf(doc, a).constData() + a.nameOff;
    const char* pb = RawOf(doc, b).constData() + b.nameOff;
    for (int i = 0; i < a.nameLen; ++i)
        if (AsciiLower(pa[i]) != AsciiLower(pb[i]))
            return false;
    return true;
}

// Linear probing from the hash's low bits: an empty slot (0) ends the search, a tombstone (-1) is
// passed over, and the cached hash is compared before any name. The table is a power of two at
// most half full counting tombstones, so an empty slot is always reached.
int TIniFile::FindKeyLine(const TDoc& doc, const TSection& s, const QString& folded)
{
    const TKeyIndex& x = s.index;
    if (x.slot.empty())
        return -1;
    const quint32 h = HashFolded(folded);
    const size_t mask = x.slot.size() - 1;
    for (size_t i = h & mask; x.slot[i] != 0; i = (i + 1) & mask)
        if (x.slot[i] > 0 && x.hash[i] == h && NameIs(doc, doc.lines[x.slot[i]], folded))
            return x.slot[i];
    return -1;
}

// Only live entries move, with their cached hashes, so tombstones vanish and used becomes the live
// count; `size` must be a power of two for the mask.
void TIniFile::Rehash(TKeyIndex& index, size_t size)
{
    TKeyIndex fresh;
    fresh.slot.assign(size, 0);
    fresh.hash.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t k = 0; k < index.slot.size(); ++k) {
        if (index.slot[k] <= 0)
            continue;
        size_t i = index.hash[k] & mask;
        while (fresh.slot[i] != 0)
            i = (i + 1) & mask;
        fresh.slot[i] = index.slot[k];
        fresh.hash[i] = index.hash[k];
        ++fresh.used;
    }
    index = std::move(fresh);
}

bool TIniFile::AddKey(TDoc& doc, TSection& s, int line)
{
    TKeyIndex& x = s.index;
    // Grows before one more entry would fill over half: empty tables start at 16; at 16 slots with
    // 8 used, 9 * 2 = 18 > 16 and the table doubles to 32.
    if (size_t(x.used + 1) * 2 > x.slot.size())
        Rehash(x, std::max<size_t>(16, x.slot.size() * 2));
    const quint32 h = NameHash(doc, doc.lines[line]);
    const size_t mask = x.slot.size() - 1;
    size_t i = h & mask;
    // A key already indexed under the same name is not added, and stays out of the key list.
    for (; x.slot[i] != 0; i = (i + 1) & mask)
        if (x.slot[i] > 0 && x.hash[i] == h && SameName(doc, doc.lines[x.slot[i]], doc.lines[line]))
            return false;
    x.slot[i] = line;
    x.hash[i] = h;
    ++x.used;
    // keys keeps file order, which ReadSection and ReadSectionValues report.
    s.keys.append(line);
    return true;
}

const TIniFile::TSection* TIniFile::FindSection(const QString& name) const
{
    const auto it = m_doc.index.constFind(Fold(name));
    // An erased section is no longer in the index and is not found.
    return it == m_doc.index.constEnd() ? nullptr : &m_doc.sections[*it];
}

const TIniFile::TLine* TIniFile::FindKey(const QString& section, const QString& key) const
{
    const TSection* s = FindSection(section);
    const int line = s ? FindKeyLine(m_doc, *s, Fold(key)) : -1;
    return line > 0 ? &m_doc.lines[line] : nullptr;
}

bool TIniFile::ReadDisk(QByteArray& bytes)
{
    // Returns true when the bytes can be used, a missing file counting as empty; false sets
    // m_error and its reason. Missing leaves m_error as it was.
    bytes.clear();
    // A directory, a device or a pipe: reading one could block or never end,
    // and replacing it would destroy it.
    TFileRead r = ReadRegularFile(m_fileName, m_maxBytes);
    m_read.error = r.error;
    m_read.reason = r.reason;
    switch (r.error) {
    case TFileReadError::None:
        break;
    case TFileReadError::Missing:
        return true;   // created by the first write
    case TFileReadError::TooLarge:
        m_error = TIniError::TooLarge;
        m_errorReason.clear();
        return false;
    case TFileReadError::NotAFile:
        m_error = TIniError::Unreadable;
        // ReadRegularFile gives no reason for a non-regular file, so a directory gets the system's
        // text for EISDIR here.
        m_errorReason = QFileInfo(m_fileName).isDir() ? qt_error_string(EISDIR) : QString();
        return false;
    case TFileReadError::Unreadable:
        m_error = TIniError::Unreadable;
        m_errorReason = r.reason;
        return false;
    }
    // UTF-16 (an editor's "Unicode"): read as text, and never written back
    // with 8-bit lines in it.
    m_utf16 = r.bytes.startsWith("\xFF\xFE") || r.bytes.startsWith("\xFE\xFF");
    if (m_utf16) {
        // FF FE marks little-endian, FE FF big-endian. Pairs of bytes become UTF-16 units
        // (surrogate pairs pass through as two units), an odd last byte is dropped, and the text
        // goes on as UTF-8 for Parse. E.g. FF FE 41 00 gives "A".
        const bool little = r.bytes.at(0) == '\xFF';
        QString text;
        text.reserve((r.bytes.size() - 2) / 2);
        for (qsizetype i = 2; i + 1 < r.bytes.size(); i += 2) {
            const uchar a = uchar(r.bytes.at(i)), b = uchar(r.bytes.at(i + 1));
            text += QChar(char16_t(little ? (b << 8 | a) : (a << 8 | b)));
        }
        bytes = text.toUtf8();
        return true;
    }
    bytes = std::move(r.bytes);
    return true;
}

bool TIniFile::WriteDisk(const QByteArray& bytes, const QByteArray& previous)
{
    // Unbuffered: a buffered QSaveFile takes a short write on a full disk
    // for success and commits the cut file.
    QSaveFile save(m_fileName);
    if (save.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // errno is cleared before the write and saved right after it, before later calls can
        // change it, so a short write reports the system's reason.
        errno = 0;
        const qint64 n = save.write(bytes);
        const int err = errno;
        if (n == bytes.size() && save.commit())
            return true;
        m_errorReason = n != bytes.size() && err != 0 ? qt_error_string(err) : save.errorString();
        save.cancelWriting();
        m_error = TIniError::WriteFailed;
        return false;
    }
    m_errorReason = save.errorString();
    m_error = TIniError::WriteFailed;

    // No temporary file could be made beside it (a directory the user may
    // not write to): rewrite the file itself, if that is allowed.
    const QFileInfo info(m_fileName);
    // The in-place path needs an existing regular file the process may write.
    if (!info.isFile() || ::access(QFile::encodeName(m_fileName).constData(), W_OK) != 0)
        return false;
    QFile f(m_fileName);
    // ReadWrite does not truncate, so the old bytes remain until the new ones are written over
    // them.
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        m_errorReason = f.errorString();
        return false;
    }
    errno = 0;
    const qint64 n = f.write(bytes);
    const int err = errno;
    // resize cuts off what is left of a longer old text; fsync makes the new bytes reach the disk
    // before success is reported.
    if (n == bytes.size() && f.resize(bytes.size()) && ::fsync(f.handle()) == 0) {
        m_error = TIniError::None;
        m_errorReason.clear();
        return true;
    }
    m_errorReason = n != bytes.size() && err != 0 ? qt_error_string(err) : f.errorString();
    // Put the old text back: it fits in the blocks it had.
    f.seek(0);
    f.write(previous);
    f.resize(previous.size());
    return false;
}

void TIniFile::Reload()
{
    QByteArray bytes;
    // On a read failure the error stays set and the document is parsed from empty bytes.
    if (ReadDisk(bytes)) {
        m_error = TIniError::None;
        m_errorReason.clear();
    }
    // What was read is remembered so Flush can tell whether the file changed on disk since.
    m_base = bytes;
    m_doc = Parse(bytes);
    m_doc.cp1252 = m_writeCp1252;
    // Pending operations are replayed, so unflushed changes still read back after a reload.
    for (const TOp& op : std::as_const(m_pending))
        Apply(m_doc, op);
}

bool TIniFile::Change(TOp op)
{
    // Nothing changed and nothing pending: no write is needed. An operation that changes nothing
    // is still queued when others are pending, because it replaces an earlier one on the same key,
    // which a replay onto a re-read file would otherwise apply again.
    if (!Apply(m_doc, op) && m_pending.isEmpty())
        return true;
    // A later write of the same key (or an erase of its section) makes the
    // earlier one moot; so the list stays short while the disk refuses.
    m_pending.removeIf([&](const TOp& o) {
        if (!Same(o.section, op.section))
            return false;
        return op.kind == TOp::Erase || (o.kind != TOp::Erase && Same(o.key, op.key));
    });
    m_pending.append(std::move(op));
    // Without auto-flush the operation waits for Flush and the call reports success.
    return m_autoFlush ? Flush() : true;
}

bool TIniFile::Flush()
{
    if (m_pending.isEmpty())
        return true;
    // A UTF-16 file is never written, and the pending operations stay.
    if (m_utf16) {
        // Lines of ours in UTF-8 would spoil it for the editor that wrote it.
        m_error = TIniError::Utf16;
        m_errorReason.clear();
        return false;
    }
    QByteArray disk;
    if (!ReadDisk(disk))
        return false;   // a refused file is never overwritten
    // If the disk differs from what was last read or written, the pending operations go onto the
    // current contents, keeping changes made outside the program.
    const bool changedOnDisk = disk != m_base;
    TDoc before;
    if (changedOnDisk) {
        // Changed behind our back: apply what we wrote to what is there now.
        before = std::move(m_doc);
        m_doc = Parse(disk);
        m_doc.cp1252 = m_writeCp1252;
        for (const TOp& op : std::as_const(m_pending))
            Apply(m_doc, op);
    }
    const QByteArray out = Serialize(m_doc);
    // When the result equals the disk bytes nothing is written. On failure the operations stay
    // pending for the next Flush.
    if (out != disk && !WriteDisk(out, disk)) {
        // Keep what was read before: a file that vanished together with its
        // folder must not leave the program without its texts and values.
        if (changedOnDisk)
            m_doc = std::move(before);
        return false;
    }
    // The written bytes become the reference for the next change check.
    m_base = out;
    m_pending.clear();
    m_error = TIniError::None;
    m_errorReason.clear();
    return true;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    // A key present here, even with an empty value, hides the defaults' value; otherwise the
    // defaults are asked, then def.
    const TLine* line = FindKey(section, key);
    if (line)
        return ValueOf(m_doc, *line, m_keepTrailingBlanks);
    return m_defaults ? m_defaults->ReadString(section, key, def) : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    // Empty reads as def. "0x" and "$" prefixes mean hexadecimal, e.g. "$ff" and "0xFF" give 255;
    // anything toInt rejects, such as "1F" in decimal or a value beyond int, gives def.
    const QString v = ReadString(section, key, QString());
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
    // Any non-zero integer is true; text that is no integer, such as "yes", gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // Names that would read back as something else are not written.
    const QString k = key.trimmed();
    if (k.isEmpty() || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';'))
        || k.startsWith(QLatin1Char('#')) || section.contains(QLatin1Char(']')) || section.contains(QLatin1Char('\n'))
        || k.contains(QLatin1Char('\n')) || k.contains(QLatin1Char('\r')) || section.contains(QLatin1Char('\r')))
        return false;
    return Change(TOp{TOp::Set, section, key, value});
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    // Stored as 1 or 0, which ReadBool reads back.
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TIniFile::ReadSections() const
{
    QStringList out;
    // Sections of this file in file order, erased ones left out, then the defaults' sections that
    // this file does not have.
    for (const auto& s : m_doc.sections)
        if (!s.erased)
            out << s.name;
    if (m_defaults)
        for (const QString& name : m_defaults->ReadSections())
            if (!FindSection(name))
                out << name;
    return out;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    QStringList out;
    // Key names in file order, the first occurrence of each, then the defaults' keys this section
    // lacks.
    if (const TSection* s = FindSection(section))
        for (int i : s->keys)
            out << NameOf(m_doc, m_doc.lines[i]);
    if (m_defaults)
        for (const QString& key : m_defaults->ReadSection(section))
            if (!FindKey(section, key))
                out << key;
    return out;
}

QList<std::pair<QString, QString>> TIniFile::ReadSectionValues(const QString& section) const
{
    QList<std::pair<QString, QString>> out;
    // Pairs as ReadString would give them, in file order, then the defaults' pairs for keys not
    // found here.
    if (const TSection* s = FindSection(section))
        for (int i : s->keys)
            out.append({NameOf(m_doc, m_doc.lines[i]), ValueOf(m_doc, m_doc.lines[i], m_keepTrailingBlanks)});
    if (m_defaults)
        for (const auto& kv : m_defaults->ReadSectionValues(section))
            if (!FindKey(section, kv.first))
                out.append(kv);
    return out;
}

bool TIniFile::SectionExists(const QString& section) const
{
    // True when either this file or the defaults have the section.
    return FindSection(section) != nullptr || (m_defaults && m_defaults->SectionExists(section));
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindKey(section, key) != nullptr || (m_defaults && m_defaults->ValueExists(section, key));
}

// The erase removes every block of the section once applied.
bool TIniFile::EraseSection(const QString& section) { return Change(TOp{TOp::Erase, section, {}, {}}); }

bool TIniFile::DeleteKey(const QString& section, const QString& key)
{
    return Change(TOp{TOp::Delete, section, key, {}});
}
