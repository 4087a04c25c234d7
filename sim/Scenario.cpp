/*
 * Parses scenario text into sections, fixture replies and faults for the simulator. Parse walks
 * the text line by line and tracks the current section, with its device address taken from
 * DeviceAddress. Fault values go through ParseFault. Reply and RawReply keys become fixtures, with
 * their values run through Unescape. Every other key lands in the current section's table. Parse
 * clears earlier results first and stops at the first bad line with a numbered message, keeping
 * whatever it had stored before that line.
 */
#include "Scenario.h"

#include "SimCp437.h"

namespace otlsim {

bool Scenario::DeviceAddress(const QString& section, int* address)
{
    // simplified collapses runs of blanks, so "  device   05 " splits into exactly two words; any
    // other word count is rejected.
    const QStringList parts = section.simplified().split(QLatin1Char(' '));
    if (parts.size() != 2 || parts[0].compare(QLatin1String("Device"), Qt::CaseInsensitive) != 0)
        return false;
    bool ok = false;
    const int a = parts[1].toInt(&ok);
    // toInt accepts leading zeros, so "05" gives 5; addresses outside 0..99 are refused.
    if (!ok || a < 0 || a > 99)
        return false;
    *address = a;
    return true;
}

QByteArray Scenario::Unescape(const QString& text)
{
    // Conversion to code page 437 comes first, so escapes are read from bytes and an \xHH escape
    // can produce any byte value directly.
    const QByteArray in = ToCp437(text);
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        // A lone backslash at the very end of the text is copied as it is.
        if (c != '\\' || i + 1 >= in.size()) {
            out.append(c);
            continue;
        }
        const char e = in.at(++i);
        switch (e) {
        case 'r': out.append('\r'); break;
        case 'n': out.append('\n'); break;
        case 't': out.append('\t'); break;
        case '\\': out.append('\\'); break;
        case 'x': {
            bool ok = false;
            // Exactly two characters after the x are read as hex: "\x41" gives byte 0x41 and both
            // digits are skipped. If they are not hex, or fewer than two remain, "\x" is kept
            // literally and the following characters are copied in later rounds.
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok && i + 2 < in.size()) {
                out.append(char(v));
                i += 2;
            } else {
                out.append("\\x");
            }
            break;
        }
        // Unknown escapes such as \q keep both the backslash and the letter.
        default:
            out.append('\\');
            out.append(e);
        }
    }
    return out;
}

bool Scenario::ParseFault(const QString& value, int address, Fault* fault, QString* why)
{
    static const struct {
        const char* name;
        Fault::Kind kind;
    } kKinds[] = {
        {"Silent", Fault::SilentAddress}, {"Refuse", Fault::Refuse}, {"NoEtx", Fault::NoEtx},
        {"Delay", Fault::Delay}, {"Garbage", Fault::Garbage}, {"Stall", Fault::Stall},
        {"Vanish", Fault::Vanish}, {"EndlessPrintout", Fault::EndlessPrintout},
        {"EndlessNoLf", Fault::EndlessNoLf}, {"Cut", Fault::Cut},
    };
    // The first word is the kind, a word without '=' is the command, and the remaining words are
    // name=value options.
    const QStringList words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        *why = QStringLiteral("a fault needs a kind");
        return false;
    }
    Fault f;
    f.address = address;
    bool known = false;
    // Kind names match case-insensitively, so "delay" and "DELAY" both give Fault::Delay.
    for (const auto& k : kKinds) {
        if (words[0].compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) {
            f.kind = k.kind;
            known = true;
        }
    }
    if (!known) {
        *why = QStringLiteral("unknown fault kind \"%1\"").arg(words[0]);
        return false;
    }
    for (int i = 1; i < words.size(); ++i) {
        const QString& w = words[i];
        const int eq = w.indexOf(QLatin1Char('='));
        if (eq < 0) {
            // Only one bare word may name the command, so "Delay STATUS RESET" fails on RESET.
            if (!f.command.isEmpty()) {
                *why = QStringLiteral("a fault names one command, not \"%1\" too").arg(w);
                return false;
            }
            f.command = w;
            continue;
        }
        // Option names are lowercased, so MS=10 sets ms.
        const QString name = w.left(eq).toLower();
        const QString arg = w.mid(eq + 1);
        // bytes takes escaped text rather than a number, so it is handled before the numeric
        // parse.
        if (name == QLatin1String("bytes")) {
            f.bytes = Unescape(arg);
            continue;
        }
        bool ok = false;
        const int n = arg.toInt(&ok);
        // Only count may be -1; every other number must be zero or more, so "count=-1" passes and
        // "ms=-1" fails.
        if (!ok || n < (name == QLatin1String("count") ? -1 : 0)) {
            *why = QStringLiteral("\"%1\" needs a number").arg(w);
            return false;
        }
        if (name == QLatin1String("ms")) {
            f.ms = n;
        } else if (name == QLatin1String("after")) {
            f.afterBytes = n;
        } else if (name == QLatin1String("before")) {
            f.beforeBytes = n;
        } else if (name == QLatin1String("count")) {
            f.count = n;
        } else {
            *why = QStringLiteral("unknown fault option \"%1\"").arg(name);
            return false;
        }
    }
    *fault = f;
    // The fault is written out only on success; on failure *fault is untouched and why holds the
    // reason.
    return true;
}

bool Scenario::Parse(const QString& text, QString* error)
{
    // Earlier results are dropped, so each call describes only the given text.
    m_order.clear();
    m_sections.clear();
    m_fixtures.clear();
    m_faults.clear();
    QString current;
    int currentAddress = -1;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Lines ending in CR LF lose the CR, so Windows-style files parse the same way.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            if (!t.endsWith(QLatin1Char(']'))) {
                if (error)
                    *error = QStringLiteral("line %1: unclosed section name").arg(n + 1);
                return false;
            }
            // Brackets are stripped and blanks collapsed. currentAddress resets to -1, so faults
            // in [Bus] get address -1, which means any instrument.
            current = t.mid(1, t.size() - 2).simplified();
            currentAddress = -1;
            if (!DeviceAddress(current, &currentAddress)
                && current.compare(QLatin1String("Bus"), Qt::CaseInsensitive) != 0) {
                if (error)
                    *error = QStringLiteral("line %1: unknown section [%2]").arg(n + 1).arg(current);
                return false;
            }
            // Duplicates are found on the lowercased name, so [Bus] and [bus] clash.
            if (m_sections.contains(current.toLower())) {
                if (error)
                    *error = QStringLiteral("line %1: section [%2] appears twice").arg(n + 1).arg(current);
                return false;
            }
            m_order.append(current);
            // An empty table is inserted so the section is listed even when it has no keys.
            m_sections.insert(current.toLower(), {});
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // A key line before any section header is an error, as is a line with no '='.
        if (eq < 0 || current.isEmpty()) {
            if (error)
                *error = QStringLiteral("line %1: expected key = value inside a section").arg(n + 1);
            return false;
        }
        const QString key = line.left(eq).trimmed();
        // Values keep inner blanks; a value in double quotes keeps its outer ones too.
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Fault may repeat within a section, because each one is appended rather than stored as a
        // key.
        if (key.compare(QLatin1String("Fault"), Qt::CaseInsensitive) == 0) {
            Fault f;
            QString why;
            if (!ParseFault(value, currentAddress, &f, &why)) {
                if (error)
                    *error = QStringLiteral("line %1: %2").arg(n + 1).arg(why);
                return false;
            }
            m_faults.append(f);
            continue;
        }
        const QStringList kp = key.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Only a two-word key such as "Reply STATUS" or "RawReply STATUS" is a fixture, and its
        // second word is the command. Keys with one or three words fall through to plain storage.
        if (kp.size() == 2 && (kp[0].compare(QLatin1String("Reply"), Qt::CaseInsensitive) == 0
                               || kp[0].compare(QLatin1String("RawReply"), Qt::CaseInsensitive) == 0)) {
            if (currentAddress < 0) {
                if (error)
                    *error = QStringLiteral("line %1: a reply belongs to a device section").arg(n + 1);
                return false;
            }
            // The fixture's raw flag is true only for RawReply.
            m_fixtures.append({currentAddress, kp[1], Unescape(value),
                               kp[0].compare(QLatin1String("RawReply"), Qt::CaseInsensitive) == 0});
            continue;
        }
        // Plain keys are stored lowercased, and a repeated key overwrites the earlier value.
        m_sections[current.toLower()].insert(key.toLower(), value);
    }
    return true;
}

} // namespace otlsim
