/*
 * Reads instrument printouts, raw code page 437 bytes, into a TDeviceData record. Each parse step
 * first cuts the answer at its first NUL. It finds sections by a German or English keyword, then
 * reads fixed byte columns from one line at a time through LineFrom, so a short line gives empty
 * cells or a 0 character rather than bytes of the next line. Point rows begin "NN:" and mark that
 * point present. Two-character numbers go through ToNumber, which throws EConvertError on anything
 * but blanks, a sign and digits.
 */
#include "Printout.h"

#include "Cp437.h"
#include "Language.h"
#include "OtlError.h"

namespace {

// The transaction keeps its answer NUL-terminated; nothing behind a NUL
// belongs to it.
QByteArray Terminated(const QByteArray& answer)
{
    const int nul = answer.indexOf('\0');
    return nul < 0 ? answer : answer.left(nul);
}

// The line from pos on: up to the first control character. Columns are cut
// from this view, so a short line never lends its neighbour's characters.
QByteArrayView LineFrom(const QByteArray& text, int pos)
{
    if (pos < 0 || pos >= text.size())
        return {};
    const char* begin = text.constData() + pos;
    const char* end = text.constData() + text.size();
    const char* p = begin;
    // Bytes below 32, including CR and LF, end the line; bytes 128 and up are code page 437
    // characters and count as printable.
    while (p < end && static_cast<unsigned char>(*p) >= 32)
        ++p;
    return QByteArrayView(begin, p - begin);
}

char CharAt(QByteArrayView line, int col)
{
    // 0 stands for a column beyond the line's end; callers treat it like '-' or skip it.
    return col >= 0 && col < line.size() ? line[col] : char(0);
}

QByteArray CutBytes(QByteArrayView line, int col, int count)
{
    // The count is clipped to the line's end, e.g. column 8 and count 7 on a 12-byte line give 4
    // bytes.
    if (col < 0 || col >= line.size() || count <= 0)
        return {};
    return line.sliced(col, qMin<qsizetype>(count, line.size() - col)).toByteArray();
}

QString Cut(QByteArrayView line, int col, int count)
{
    return Cp437ToString(CutBytes(line, col, count));
}

[[noreturn]] void ThrowConvertError(const QByteArray& digits)
{
    throw EConvertError(FormatText(LangText(QStringLiteral("ConvertError")), {Cp437ToString(digits)}));
}

// Strict decimal integer: optional leading blanks and sign, then digits only.
// Anything else is a printout that the program cannot trust.
int ToNumber(const QByteArray& digits)
{
    int i = 0;
    while (i < digits.size() && digits[i] == ' ')
        ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
        negative = digits[i] == '-';
        ++i;
    }
    // Only blanks or a bare sign also throw, so an empty number cell is an error, not zero; e.g. "
    // -7" gives -7.
    if (i >= digits.size())
        ThrowConvertError(digits);
    int value = 0;
    for (; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            ThrowConvertError(digits);
        value = value * 10 + (digits[i] - '0');
    }
    return negative ? -value : value;
}

// The measuring point a list line describes ("NN:" at its start), marked
// present; nullptr for other lines and numbers outside the table.
TChanData* PointOfLine(QByteArrayView line, TDeviceData& r)
{
    if (CharAt(line, 2) != ':')
        return nullptr;
    // A line with ':' third but no number in its first two bytes throws rather than being skipped.
    const int n = ToNumber(line.first(2).toByteArray());
    if (n < 0 || n >= MaxPoints)
        return nullptr;
    r.Chans[n].Present = true;
    return &r.Chans[n];
}

// First position of the next CR LF at or after pos, -1 when none.
int NextLineStart(const QByteArray& text, int pos)
{
    const int crlf = text.indexOf("\r\n", pos);
    return crlf < 0 ? -1 : crlf + 2;
}

// MaxChan/ActChan rule: " M:0" as the first " M" means 100 points.
int CountAfter(const QByteArray& line, const char* tag, const char* hundredTag)
{
    const int p = line.indexOf(tag) + 1;          // 1-based, 0 when absent
    const int q = line.indexOf(hundredTag) + 1;
    // Only when the first " M" is itself the start of " M:0" does the count read 100; e.g. " M16"
    // gives 16 and " M:0" gives 100.
    if (q > 0 && p == q)
        return 100;
    // p is the 1-based position of the blank, so p + 1 is the 0-based index just behind the
    // letter.
    return ToNumber(line.mid(p + 1, 2));          // the two characters behind the letter
}

QString ActionText(char c)
{
    if (c == 'S')
        return QStringLiteral("START");
    if (c == 'E')
        return QStringLiteral("STOP ");
    return QStringLiteral(" - - ");
}

QString RelayText(char c)
{
    // '-' and a column past the line's end both mean no relay; any other byte c reads as "R"
    // followed by c.
    if (c == '-' || c == 0)
        return QStringLiteral("- ");
    return QLatin1Char('R') + Cp437ToString(QByteArray(1, c));
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Lower-case letters and any other byte count as 0, so a short line gives zero flag bits.
    return 0;
}

QString CutDate(QByteArrayView line, bool year4)
{
    // Four-digit years drop the century: DD.MM.CCYY keeps columns 0-5 and 8-9 and becomes
    // DD.MM.YY.
    if (year4)
        return Cut(line, 0, 6) + Cut(line, 8, 2);
    return Cut(line, 0, 8);
}

} // namespace

int FindKeyword(const QByteArray& answer, const char* first, const char* second,
                bool skipBlanks, int from)
{
    const QByteArray text = Terminated(answer);
    const QByteArray k1(first), k2(second);
    int pos = text.indexOf(k1, from);
    int len = k1.size();
    // second is searched only when first is absent; passing the same keyword twice repeats the
    // search.
    if (pos < 0) {
        pos = text.indexOf(k2, from);
        len = k2.size();
    }
    if (pos < 0)
        return -1;
    // E.g. "DEVICE:  X" with skipBlanks gives 9, the position of 'X' counted from the answer's
    // start.
    pos += len;
    if (skipBlanks)
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
    return pos;
}

QByteArray CopyPrintableBytes(const QByteArray& text, int pos, int maxCount)
{
    if (maxCount <= 0 || pos < 0)
        return {};
    int end = pos;
    // Stops at a control byte or after maxCount bytes; a pos beyond the text gives an empty
    // result.
    while (end < text.size() && end - pos < maxCount && static_cast<unsigned char>(text[end]) >= 32)
        ++end;
    return text.mid(pos, end - pos);
}

QString CopyPrintable(const QByteArray& text, int pos, int maxCount)
{
    return Cp437ToString(CopyPrintableBytes(text, pos, maxCount));
}

int ParseDeviceInfo(const QByteArray& raw, TDeviceData& r)
{
    const QByteArray a = Terminated(raw);

    int pos = FindKeyword(a, "GERAET:", "DEVICE:", true);
    if (pos < 0)
        pos = FindKeyword(a, "MODULE:", "MODULE:", true);
    // The record is untouched when neither device keyword is found.
    if (pos < 0)
        return -1;
    // The counts and the P group are searched only within the first 40 printable bytes of the
    // device line.
    const QByteArray line = CopyPrintableBytes(a, pos, 40);

    r.MaxChan = CountAfter(line, " M", " M:0");
    r.ActChan = CountAfter(line, " A", " A:0");

    const int p = line.indexOf(" P");
    if (p < 0) {
        r.ConnCount = r.DeviceChannels = r.ScannerChannels = -1;
    } else {
        // Three numbers at offsets 2, 5 and 8 behind " P", e.g. " P01/08/16" gives 1, 8 and 16;
        // the separator bytes are not checked.
        r.ConnCount = ToNumber(line.mid(p + 2, 2));
        r.DeviceChannels = ToNumber(line.mid(p + 5, 2));
        r.ScannerChannels = ToNumber(line.mid(p + 8, 2));
    }

    // Keyword pairs with the field widths read behind them; an absent keyword leaves its field as
    // it was.
    struct { const char* de; const char* en; int count; QString* field; } values[] = {
        {"LUFTDRUCK:", "A.PRESSURE:", 10, &r.AtmPressure},
        {"VK-TEMP:", "CJ-TEMP:", 10, &r.RefTemp},
        {"U-SENSOR:", "U-SENSOR:", 10, &r.USensor},
        {"HYSTERESE:", "HYSTERESIS:", 2, &r.Hysteresis},
    };
    for (const auto& v : values) {
        const int at = FindKeyword(a, v.de, v.en, true);
        if (at >= 0)
            *v.field = CopyPrintable(a, at, v.count);
    }

    const int c = FindKeyword(a, "KONFIG:", "CONFIG:", true);
    if (c >= 0) {
        const QByteArrayView cl = LineFrom(a, c);
        // The first eight bytes of the configuration line are switches: '-' or a missing byte is
        // off, any other byte on.
        bool* switches[8] = {&r.Frequency, &r.ClearAtStart, &r.RingMemory, &r.Year4Digit,
                             &r.AlarmprintOff, &r.BuzzerOff, &r.Config7, &r.Config8};
        for (int i = 0; i < 8; ++i) {
            const char ch = CharAt(cl, i);
            *switches[i] = ch != '-' && ch != 0;
        }
        // 'B' at column 14 introduces a two-character analog channel, 'a' at column 18 a
        // six-character output value; otherwise the field is cleared.
        r.AnalogChannel = CharAt(cl, 14) == 'B' ? Cut(cl, 15, 2) : QString();
        r.AnaOutVal = CharAt(cl, 18) == 'a' ? Cut(cl, 19, 6) : QString();
    }

    const int al = FindKeyword(a, "ALARM:", "ALARM:", true);
    if (al >= 0)
        for (int i = 0; i < 4; ++i) {
            const char ch = CharAt(LineFrom(a, al), i);
            r.AlarmRelays[i] = ch != '-' && ch != 0;
        }

    const int a1 = a.indexOf("A1:");
    if (a1 >= 0) {
        // Columns count from the 'A' of "A1:"; any other letter or a line too short gives format
        // 0.
        switch (CharAt(LineFrom(a, a1), 16)) {
        case 'a': r.Format = 3; break;
        case 't': r.Format = 2; break;
        case 'n': r.Format = 1; break;
        default: r.Format = 0; break;
        }
        r.OutputModuleA1 = Cut(LineFrom(a, a1), 11, 3);
    }
    const int a2 = a.indexOf("A2:");
    if (a2 >= 0)
        r.OutputModuleA2 = Cut(LineFrom(a, a2), 11, 3);
    return 0;
}

int ParsePointList(const QByteArray& raw, int address, TDeviceData& r)
{
    const QByteArray a = Terminated(raw);

    // The name is the line after the first line break.
    const int nameStart = NextLineStart(a, 0);
    if (nameStart < 0)
        return -1;
    // The name line counts only when a CR LF follows it; otherwise the name is empty.
    QByteArray name = a.indexOf("\r\n", nameStart) >= 0 ? CopyPrintableBytes(a, nameStart, a.size()) : QByteArray();

    static const QByteArray moduleHeader("OTL QUORVA 8840-3 MODUL:");
    // ModuleName becomes "[" plus 14 bytes from "MODUL" plus "]   ", and the header and the nine
    // bytes behind it are cut from the name.
    if (name.contains(moduleHeader)) {
        r.ModuleName = QLatin1Char('[') + Cp437ToString(name.mid(name.indexOf("MODUL"), 14)) + QStringLiteral("]   ");
        name.remove(0, moduleHeader.size() + 9);
    } else {
        r.ModuleName.clear();
    }

    // For a bus address, an eight-byte tail naming this address ends the name and is dropped, e.g.
    // address 3 and "ABC MODUL:03" leave "ABC".
    if (address > 0) {
        while (name.endsWith(' '))
            name.chop(1);
        if (name.size() > 8) {
            const QByteArray tail = name.right(8);
            const QByteArray own = tail.mid(6, 2);
            const QByteArray number = QByteArray::number(address);
            if (tail.contains("MODUL:") && (own == number || own == "0" + number))
                name.chop(8);
        }
    }
    r.DeviceName = Cp437ToString(name);

    const int header = FindKeyword(a, "MS BER", "CH RANGE", false);
    if (header < 0)
        return -1;
    const int listStart = NextLineStart(a, header);
    if (listStart < 0)
        return -1;
    // The list ends at the measuring-cycle keyword searched from the list's start.
    const int listEnd = FindKeyword(a, "MESSZYKLUS:", "MEAS. CYCLE:", false, listStart);
    if (listEnd < 0)
        return -1;

    // NextLineStart gives -1 after the last CR LF, which ends the loop even before listEnd.
    for (int pos = listStart; pos >= 0 && pos < listEnd; pos = NextLineStart(a, pos)) {
        const QByteArrayView line = LineFrom(a, pos);
        TChanData* point = PointOfLine(line, r);
        if (!point)
            continue;
        TChanData& ch = *point;
        // Each cell is cut from the row alone, so a short row leaves its trailing cells empty.
        ch.Range = Cut(line, 3, 4);
        ch.LimitMax = Cut(line, 8, 7);
        ch.LimitMin = Cut(line, 16, 7);
        ch.Base = Cut(line, 24, 7);
        ch.Dimension = Cut(line, 31, 2);
        ch.Factor = Cut(line, 33, 7);
        ch.Exponent = Cut(line, 41, 3);
        ch.AverageMode = Cut(line, 45, 6);
        ch.Comment = Cut(line, 52, 10);
        const TRangeLookup range = LookupRange(ch.Range);
        // Marked only for ranges found in the table with code number 70 or above.
        ch.FunctionRange = range.Found && range.CodeNumber >= 70;
    }

    const int m = FindKeyword(a, "MESSZYKLUS:", "MEAS. CYCLE:", true);
    if (m < 0)
        return -1;
    // Returning -1 after this point leaves the name, the points and the measuring fields already
    // written.
    r.MeasCycle = CopyPrintable(a, m, 8);
    r.MeasStoring = CharAt(LineFrom(a, m), 9) == 'S';

    const int w = a.indexOf(" W", m);
    if (w >= 0) {
        QString rate;
        // Only digits and '-' of the three bytes behind " W" are kept, e.g. "05x" gives "05"; none
        // gives "0".
        for (QChar ch : CopyPrintable(a, w + 2, 3))
            if (ch.isDigit() || ch == QLatin1Char('-'))
                rate += ch;
        r.MeasRate = rate.isEmpty() ? QStringLiteral("0") : rate;
        r.Programmable = true;
        // Columns count from the blank before 'W'; an answer without " W" marks the device not
        // programmable.
        r.ContScan = CharAt(LineFrom(a, w), 6) == 'C';
        r.ContStore = CharAt(LineFrom(a, w), 8) == 'S';
        r.ContPrint = CharAt(LineFrom(a, w), 9) == 'U';
    } else {
        r.Programmable = false;
    }

    const int pc = FindKeyword(a, "DRUCKZYKLUS:", "PRINT CYCLE:", true);
    if (pc < 0)
        return -1;
    r.PrintCycle = CopyPrintable(a, pc, 8);
    r.PrintStoring = CharAt(LineFrom(a, pc), 9) == 'S';

    struct { const char* de; const char* en; QString* field; bool date; } times[] = {
        {"ANFANGSZEIT:", "START TIME:", &r.StartTime, false},
        {"ANFANGSDATUM:", "START DATE:", &r.StartDate, true},
        {"ENDEZEIT:", "END TIME:", &r.EndTime, false},
        {"ENDEDATUM:", "END DATE:", &r.EndDate, true},
    };
    for (const auto& t : times) {
        const int at = FindKeyword(a, t.de, t.en, true);
        if (at < 0)
            continue;
        QString value = t.date ? CutDate(LineFrom(a, at), r.Year4Digit) : CopyPrintable(a, at, 8);
        // The "- - -" placeholder becomes a blank mask that keeps the separators of a time or
        // date.
        if (value.trimmed() == QLatin1String("- - -"))
            value = t.date ? QStringLiteral("  .  .  ") : QStringLiteral("  :  :  ");
        *t.field = value;
    }
    return 0;
}

int ParsePointDetails(const QByteArray& raw, TDeviceData& r)
{
    const QByteArray a = Terminated(raw);

    const int header = FindKeyword(a, "MS NULLPKT", "CH ZERO", false);
    if (header < 0)
        return -1;
    const int listStart = NextLineStart(a, header);
    if (listStart < 0)
        return -1;
    // The list ends just before the last DC2 byte; without one no row is read and the result is
    // still 0.
    const int dc2 = a.lastIndexOf('\x12');
    if (dc2 < 0)
        return 0;
    const int listEnd = dc2 - 1;

    for (int pos = listStart; pos >= 0 && pos < listEnd; pos = NextLineStart(a, pos)) {
        const QByteArrayView line = LineFrom(a, pos);
        TChanData* point = PointOfLine(line, r);
        if (!point)
            continue;
        TChanData& ch = *point;
        ch.Zero = Cut(line, 3, 7);
        ch.Slope = Cut(line, 11, 7);
        const QString lock = Cut(line, 19, 1);
        // A '.' behind the locking mode puts it in parentheses, e.g. "3." gives "(3)".
        ch.LockingMode = CharAt(line, 20) == '.' ? QLatin1Char('(') + lock + QLatin1Char(')') : lock;
        const char dp = CharAt(line, 22);
        if (dp != 0) {
            const int code = static_cast<unsigned char>(dp);
            // A digit gives its value ('3' gives 3), a byte above '9' is stored as its raw code,
            // and a missing column leaves the field unchanged.
            ch.DecimalPlaces = code <= '9' ? code - '0' : code;
        }
        ch.OutputFunction = Cut(line, 24, 4);
        ch.CalOffset = Cut(line, 28, 7);
        ch.CalFactor = Cut(line, 35, 7);
        ch.AnalogStart = Cut(line, 42, 7);
        ch.AnalogEnd = Cut(line, 50, 7);
        ch.RefChannelB1 = Cut(line, 57, 3);
        ch.RefChannelB2 = Cut(line, 60, 3);
        // Two hexadecimal characters form one byte, e.g. "1F" gives 31.
        ch.ElementFlags = static_cast<std::uint8_t>(HexDigit(CharAt(line, 64)) * 16 + HexDigit(CharAt(line, 65)));
        ch.ActionMax = ActionText(CharAt(line, 67));
        ch.RelayMax = RelayText(CharAt(line, 68));
        ch.ActionMin = ActionText(CharAt(line, 70));
        ch.RelayMin = RelayText(CharAt(line, 71));
        ch.PrintCycleFactor = Cut(line, 73, 2);
        ch.MinSensorVoltage = Cut(line, 76, 4);
    }
    return 0;
}

void ParseVersion(const QByteArray& answer, TDeviceData& r)
{
    // The version is the first 20 printable bytes of the answer.
    r.Version = CopyPrintable(Terminated(answer), 0, 20);
    r.CompactModel = CompactModelOf(r.Version);
}
