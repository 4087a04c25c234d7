#include "DeviceTest.h"

#include "COMMLink.h"
#include "DeviceContext.h"
#include "DeviceScan.h"
#include "Language.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcDevTest, "otl.devtest", QtWarningMsg)

namespace {

// Ends a run; carries the text of the error box.
struct TStepFailed {
    QString text;
};

} // namespace

QStringList DevTestHeader(const QDateTime& when)
{
    // The header marks a report for the service tools that read it, so it
    // is the same in every language.
    const QLocale locale = QLocale::system();
    return {QStringLiteral("- RADADI 001 -"),
            QStringLiteral("Test ") + locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(':')
                + locale.toString(when.time(), QLocale::LongFormat) + QStringLiteral(" OK "),
            QStringLiteral("Do not edit this text."), QStringLiteral("Diesen Text bitte nicht bearbeiten."), QString()};
}

QString ReadableControls(const QString& line, bool pictures)
{
    static const char* const names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    QString out;
    out.reserve(line.size());
    for (QChar c : line) {
        const bool control = (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F;
        if (!control)
            out += c;
        else if (pictures)
            out += QChar(c.unicode() == 0x7F ? 0x2421 : 0x2400 + c.unicode());
        else
            out += QLatin1Char('<') + QLatin1String(c.unicode() == 0x7F ? "DEL" : names[c.unicode()]) + QLatin1Char('>');
    }
    return out;
}

QStringList ReportLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QChar FormatLetterOf(TTextParser& parser)
{
    for (int i = 0; i < 7; ++i)
        parser.ReadLine(true);
    const QString rest = parser.Rest();
    const int k = int(rest.indexOf(QLatin1String("A1:"))) + 1;   // 1-based, 0 when absent
    return rest.size() >= k + 16 ? rest.at(k + 15) : QLatin1Char('E');
}

QString FormatCommandOf(QChar letter)
{
    if (letter == QLatin1Char('a'))
        return QStringLiteral("N3");
    if (letter == QLatin1Char('n'))
        return QStringLiteral("N1");
    if (letter == QLatin1Char('t'))
        return QStringLiteral("N2");
    return QStringLiteral("N0");
}

bool SaveReport(const QStringList& lines, const QString& path, QString* reason)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + '\n';
    // Unbuffered: a buffered QSaveFile takes a short write on a full disk for
    // success and commits the cut file.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (reason)
        *reason = file.errorString();
    file.cancelWriting();
    return false;
}

void TDeviceTest::SetProgress(int position)
{
    m_position = position;
    if (OnProgress)
        OnProgress(position);
}

void TDeviceTest::AddText(const QString& text)
{
    m_report << ReportLines(text);
    if (OnReport)
        OnReport(m_report);
}

void TDeviceTest::Fail(const char* key)
{
    // A refusal names its command; a missing answer has only the short text.
    const QString refused = m_link.RefusedLine();
    if (!refused.isEmpty())
        throw TStepFailed{FormatText(LangText(QStringLiteral("DevTestRefused")), {refused})};
    throw TStepFailed{LangText(QLatin1String(key))};
}

void TDeviceTest::Record(const QStringList& lines)
{
    // Events ran since the last step: another window may have taken the bus.
    if (!(m_device ? m_device->RunLines(m_link, lines) : m_link.RunLines(lines)))
        Fail("DevTestError");
    SetProgress(m_position + 1);
    AddText(m_link.Parser()->Rest());
    ProcessPendingEvents();
}

bool TDeviceTest::Run(const TDeviceContext& device)
{
    if (!device.IsSet()) {
        if (OnError)
            OnError(LangText(QStringLiteral("NoDevSelect")));
        return false;
    }
    TBusyGuard busy;
    const QString g = AddressCommand(device.Address());
    m_report = DevTestHeader(QDateTime::currentDateTime());
    if (OnReport)
        OnReport(m_report);
    SetProgress(0);

    QString failure;
    m_device = nullptr;
    try {
        // The first step selects the instrument itself.
        Record({g, QStringLiteral("X"), g});
        m_device = &device;
        Record({QStringLiteral("t0")});
        Record({QStringLiteral("P19")});
        const QChar letter = FormatLetterOf(*m_link.Parser());
        for (const QString& c : {QStringLiteral("A1"), QStringLiteral("N1"), QStringLiteral("P15"), QStringLiteral("f1"),
                                 QStringLiteral("P15"), QStringLiteral("f1"), QStringLiteral("P11"), QStringLiteral("f1"),
                                 QStringLiteral("P12"), QStringLiteral("P13"), QStringLiteral("p"), QStringLiteral("f1"), g,
                                 QStringLiteral("S1"), QStringLiteral("P18")})
            Record({c});

        if (!device.RunLines(m_link, {QStringLiteral("f3"), QStringLiteral("k9"), QStringLiteral("f4"), QStringLiteral("k1"),
                                      QStringLiteral("f7"), QStringLiteral("P15")}))
            Fail("DevTestError");
        m_link.Parser()->ReadWord(20);
        SetProgress(m_position + 1);
        AddText(m_link.Parser()->Rest());
        ProcessPendingEvents();

        Record({QStringLiteral("f4"), QStringLiteral("k0"), QStringLiteral("f9")});
        for (const QString& c : {QStringLiteral("P19"), QStringLiteral("P05"), QStringLiteral("f1"), QStringLiteral("P04"),
                                 QStringLiteral("f2"), QStringLiteral("P04")})
            Record({c});
        // The memory may hold days of values: a dozen lines show that it reads.
        m_link.LineLimit = 12;
        Record({QStringLiteral("P04")});
        // The next command purges the line; the stop must have left by then.
        Delay(50);
        AddText(QStringLiteral("..."));

        if (!device.RunLines(m_link, {FormatCommandOf(letter)}))
            Fail("DevTestFormatError");
    } catch (const TStepFailed& f) {
        failure = f.text;
    }
    m_device = nullptr;

    if (!failure.isEmpty()) {
        qCInfo(lcDevTest) << "test of" << g << "stopped after step" << m_position;
        if (OnError)
            OnError(failure);
        if (OnRescan)
            OnRescan();
    }
    SetProgress(65);
    m_link.DrainInput();
    QString reason;
    if (!ReportPath.isEmpty() && !SaveReport(m_report, ReportPath, &reason) && OnSaveError)
        OnSaveError(FormatText(LangText(QStringLiteral("DevTestSaveError")), {ReportPath, reason}));
    SetProgress(DevTestProgressMax);
    return failure.isEmpty();
}
