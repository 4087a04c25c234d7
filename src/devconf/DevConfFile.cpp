#include "DevConfFile.h"

#include "COMMLink.h"
#include "IniFile.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Printout.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <exception>

// Defined beside the programming logic of the same library.
Q_DECLARE_LOGGING_CATEGORY(lcDevConf)

namespace {

const QString Section = QString::fromLatin1(DevConfSection);
const QString EmptyTime = QStringLiteral("  :  :  ");
const QString EmptyDate = QStringLiteral("  .  .  ");
const QString NoBoard = QStringLiteral("- - -");

constexpr int LoadCharTimeout = 8000;
constexpr int NormalCharTimeout = 2500;
constexpr int ProgressMax = 30;
constexpr int BoardWaitMs = 4000;
constexpr int RateWaitMs = 1000;

QString Msg(const char* key) { return LangText(QString::fromLatin1(key)); }

QString Shown(const QString& text, const QString& emptyForm) { return text.isEmpty() ? emptyForm : text; }

QString BoardText(int channels)
{
    for (int n : {10, 20, 30, 40})
        if (channels == n)
            return QString::number(n);
    return QString();
}

QString Without(QString text, const QString& chars)
{
    for (QChar c : chars)
        text.remove(c);
    return text;
}

// The rate entry's code, as the rate box sends it: the two fast rates are
// codes 7 and 8, not 2 and 3.
int RateCode(int index)
{
    static constexpr int codes[] = {0, 1, 7, 8};
    return index >= 0 && index < 4 ? codes[index] : -1;
}

// "+01013. mb" -> "01013": sign and digits only, as a number of five places.
bool PressureDigits(const QString& text, QString* out)
{
    QString kept;
    for (QChar c : text)
        if (c == QLatin1Char('-') || (c.isDigit() && c.unicode() < 128))
            kept += c;
    if (kept.isEmpty())
        kept = QStringLiteral("0");
    bool ok = false;
    const int n = kept.toInt(&ok);
    if (!ok)
        return false;
    const QString digits = QString::number(qAbs(qint64(n)));
    const QString sign = n < 0 ? QStringLiteral("-") : QString();
    *out = sign + digits.rightJustified(5 - int(sign.size()), QLatin1Char('0'));
    return true;
}

// The keys of the configuration section; Raw is the text a value came
// from, for the message when it is refused.
struct TKeyReader {
    const TIniFile& file;

    QString Text(const QString& key, const QString& def) const { return file.ReadString(Section, key, def); }
    int Integer(const QString& key, int def) const { return file.ReadInteger(Section, key, def); }
    bool Flag(const QString& key, bool def) const { return file.ReadBool(Section, key, def); }
    QString Raw(const QString& key, const QString& def) const
    {
        return file.ValueExists(Section, key) ? file.ReadString(Section, key, QString()) : def;
    }
};

TDevConfStep Step(int number, const QString& key, const QString& value, QStringList lines)
{
    TDevConfStep s;
    s.number = number;
    s.key = key;
    s.value = value;
    s.lines = std::move(lines);
    return s;
}

TDevConfStep Invalid(int number, const QString& key, const QString& value)
{
    TDevConfStep s = Step(number, key, value, {});
    s.valid = false;
    return s;
}

TDevConfStep BoardStep(int number, const TKeyReader& r, const QString& key, const char* prefix)
{
    const int n = r.Integer(key, 0);
    const QString raw = r.Raw(key, QStringLiteral("0"));
    if (n == 0)
        return Step(number, key, raw, {});
    if (BoardText(n).isEmpty())
        return Invalid(number, key, raw);
    TDevConfStep s = Step(number, key, raw, {QString::fromLatin1(prefix), QStringLiteral("M") + BoardText(n)});
    s.waitMs = BoardWaitMs;
    return s;
}

// The start and end of a measurement: set, or cleared when the file has none.
TDevConfStep SpanStep(int number, const TKeyReader& r, const QString& key, const QString& def, const char* prefix,
                      const QString& separator, const char* set, const char* clear)
{
    const QString raw = r.Text(key, def);
    const QString v = Without(raw, QStringLiteral(" ") + separator);
    return Step(number, key, raw,
                {QString::fromLatin1(prefix), v.isEmpty() ? QString::fromLatin1(clear) : QString::fromLatin1(set) + v});
}

QString FileMessage(const QString& detail)
{
    return FormatText(Msg("MsgLoadDevConfErr"), {detail});
}

} // namespace

TDevConfValues DevConfValuesOf(const TDeviceData& d)
{
    TDevConfValues v;
    v.DeviceName = d.DeviceName.left(40);
    v.PrintCycle = Shown(d.PrintCycle, EmptyTime);
    v.MeasCycle = Shown(d.MeasCycle, EmptyTime);
    const QStringList rates{QStringLiteral("003"), QStringLiteral("010"), QStringLiteral("050"), QStringLiteral("100")};
    v.MeasRate = int(rates.indexOf(d.MeasRate));
    v.AtmPressure = d.AtmPressure;
    v.Hysteresis = Shown(d.Hysteresis, QStringLiteral("  "));
    v.AnalogChannel = Shown(d.AnalogChannel, QStringLiteral("  "));
    // The measuring board is selectable only on a main unit of ten sockets or more.
    v.DeviceChannelsEnabled = d.ConnCount >= 10 && !BoardText(d.DeviceChannels).isEmpty();
    v.DeviceChannels = v.DeviceChannelsEnabled ? BoardText(d.DeviceChannels) : NoBoard;
    v.ScannerChannelsEnabled = d.ScannerChannels != 0 && !BoardText(d.ScannerChannels).isEmpty();
    v.ScannerChannels = v.ScannerChannelsEnabled ? BoardText(d.ScannerChannels) : NoBoard;
    v.PrintStoring = d.PrintStoring;
    v.Format = d.Format;
    v.MeasStoring = d.MeasStoring;
    v.ContScan = d.ContScan;
    v.ContStore = d.ContStore;
    v.ContPrint = d.ContPrint;
    v.Frequency = d.Frequency ? 1 : 0;
    v.ClearAtStart = d.ClearAtStart;
    v.RingMemory = d.RingMemory;
    v.Year4Digit = d.Year4Digit;
    v.AlarmprintOff = d.AlarmprintOff;
    v.BuzzerOff = d.BuzzerOff;
    v.Config7 = d.Config7;
    v.Config8 = d.Config8;
    v.StartTime = Shown(d.StartTime, EmptyTime);
    v.EndTime = Shown(d.EndTime, EmptyTime);
    v.StartDate = Shown(d.StartDate, EmptyDate);
    v.EndDate = Shown(d.EndDate, EmptyDate);
    return v;
}

bool SaveConfig(const QString& path, const TDevConfValues& v, QString* error)
{
    TIniFile ini(path);
    QString reason;
    if (ini.Error() == TIniError::TooLarge)
        reason = FormatText(Msg("FileTooLarge"), {path, int(TIniFile::MaxFileSize / (1024 * 1024))});
    else if (ini.Error() == TIniError::Unreadable)
        reason = ini.ErrorReason();
    if (reason.isEmpty()) {
        // One write for all keys: a file is never left holding half of them.
        ini.SetAutoFlush(false);
        auto text = [&](const char* key, const QString& value) { ini.WriteString(Section, QString::fromLatin1(key), value); };
        auto number = [&](const char* key, int value) { ini.WriteInteger(Section, QString::fromLatin1(key), value); };
        auto flag = [&](const char* key, bool value) { ini.WriteBool(Section, QString::fromLatin1(key), value); };
        text("DeviceName", v.DeviceName);
        text("PrintCycle", v.PrintCycle);
        text("MeasCycle", v.MeasCycle);
        number("MeasRate", v.MeasRate);
        text("AtmPressure", v.AtmPressure);
        text("Hysteresis", v.Hysteresis);
        text("AnalogChannel", v.AnalogChannel);
        text("DeviceChannels", v.DeviceChannels);
        text("ScannerChannels", v.ScannerChannels);
        flag("PrintStoring", v.PrintStoring);
        number("Format", v.Format);
        flag("MeasStoring", v.MeasStoring);
        flag("ContScan", v.ContScan);
        flag("ContStore", v.ContStore);
        flag("ContPrint", v.ContPrint);
        number("Frequency", v.Frequency);
        flag("ClearAtStart", v.ClearAtStart);
        flag("RingMemory", v.RingMemory);
        flag("Year4Digit", v.Year4Digit);
        flag("AlarmprintOff", v.AlarmprintOff);
        flag("BuzzerOff", v.BuzzerOff);
        flag("Config7", v.Config7);
        flag("Config8", v.Config8);
        text("StartTime", v.StartTime);
        text("EndTime", v.EndTime);
        text("StartDate", v.StartDate);
        text("EndDate", v.EndDate);
        if (ini.Flush())
            return true;
        reason = ini.ErrorReason();
    }
    qCWarning(lcDevConf) << "device configuration not saved to" << path << reason;
    if (error)
        *error = FormatText(Msg("DevConfNotSaved"), {path, reason});
    return false;
}

QList<TDevConfStep> DevConfLoadSteps(const TIniFile& file, const TDevConfValues& def)
{
    const TKeyReader r{file};
    QList<TDevConfStep> steps;
    auto key = [](const char* k) { return QString::fromLatin1(k); };

    {
        const QString name = r.Text(key("DeviceName"), def.DeviceName);
        steps << Step(2, key("DeviceName"), name, {QStringLiteral("f4"), QStringLiteral("$") + name + QLatin1Char('\r')});
    }
    {
        const QString v = r.Text(key("PrintCycle"), def.PrintCycle);
        steps << Step(3, key("PrintCycle"), v, {QStringLiteral("Z") + Without(v, QStringLiteral(":"))});
    }
    {
        const QString v = r.Text(key("MeasCycle"), def.MeasCycle);
        steps << Step(4, key("MeasCycle"), v, {QStringLiteral("I") + Without(v, QStringLiteral(":"))});
    }
    {
        const QString v = r.Text(key("AtmPressure"), QString());
        QString digits;
        steps << (PressureDigits(v, &digits) ? Step(5, key("AtmPressure"), v, {QStringLiteral("g") + digits})
                                             : Invalid(5, key("AtmPressure"), v));
    }
    {
        const QString v = r.Text(key("Hysteresis"), QString());
        steps << Step(6, key("Hysteresis"), v, {QStringLiteral("Y") + (v.isEmpty() ? QStringLiteral("00") : v)});
    }
    {
        const QString raw = r.Text(key("AnalogChannel"), QString());
        QString v = Without(raw, QStringLiteral(" "));
        if (v.isEmpty())
            v = QStringLiteral("-00");
        else if (v == QLatin1String("-1"))
            v = QStringLiteral("-01");
        steps << Step(7, key("AnalogChannel"), raw, {QStringLiteral("f9"), QStringLiteral("E") + v});
    }
    // A board that the window cannot change is not sent either.
    if (def.DeviceChannelsEnabled)
        steps << BoardStep(8, r, key("DeviceChannels"), "f9");
    if (def.ScannerChannelsEnabled)
        steps << BoardStep(9, r, key("ScannerChannels"), "f8");
    {
        const bool on = r.Flag(key("MeasStoring"), def.MeasStoring);
        TDevConfStep s = Step(10, key("MeasStoring"), r.Raw(key("MeasStoring"), QString::number(int(on))),
                              {on ? QStringLiteral("I+A1") : QStringLiteral("I-A1")});
        s.checked = false;
        steps << s;
    }
    {
        const bool on = r.Flag(key("PrintStoring"), def.PrintStoring);
        steps << Step(11, key("PrintStoring"), r.Raw(key("PrintStoring"), QString::number(int(on))),
                      {on ? QStringLiteral("A4") : QStringLiteral("A1")});
    }
    {
        const int n = r.Integer(key("Format"), def.Format);
        steps << Step(12, key("Format"), r.Raw(key("Format"), QString::number(n)), {QStringLiteral("N") + QString::number(n)});
    }
    steps << Step(13, QString(), QString(), {QStringLiteral("f5"), QStringLiteral("k0")});
    {
        const int index = r.Integer(key("MeasRate"), -1);
        const QString raw = r.Raw(key("MeasRate"), QString::number(index));
        if (RateCode(index) < 0) {
            steps << Invalid(14, key("MeasRate"), raw);
        } else {
            TDevConfStep s = Step(14, key("MeasRate"), raw, {QStringLiteral("f5"), QStringLiteral("k") + QString::number(RateCode(index))});
            s.waitMs = RateWaitMs;
            steps << s;
        }
    }
    struct TSwitch {
        const char* key;
        bool def;
        int number;
    };
    auto switches = [&](int number, const char* prefix, std::initializer_list<TSwitch> list) {
        for (const TSwitch& w : list) {
            const bool on = r.Flag(key(w.key), w.def);
            steps << Step(number, key(w.key), r.Raw(key(w.key), QString::number(int(on))),
                          on ? QStringList{QString::fromLatin1(prefix), QStringLiteral("k%1").arg(w.number)} : QStringList());
        }
    };
    switches(15, "f5", {{"ContScan", def.ContScan, 2}, {"ContStore", def.ContStore, 4}, {"ContPrint", def.ContPrint, 5}});
    steps << Step(16, QString(), QString(), {QStringLiteral("f6"), QStringLiteral("k0")});
    {
        const int n = r.Integer(key("Frequency"), def.Frequency);
        const QString raw = r.Raw(key("Frequency"), QString::number(n));
        if (n == 0)
            steps << Step(17, key("Frequency"), raw, {});
        else if (n == 1)
            steps << Step(17, key("Frequency"), raw, {QStringLiteral("f6"), QStringLiteral("k1")});
        else
            steps << Invalid(17, key("Frequency"), raw);
    }
    switches(18, "f6", {{"ClearAtStart", def.ClearAtStart, 2}, {"RingMemory", def.RingMemory, 3},
                        {"Year4Digit", def.Year4Digit, 4}, {"AlarmprintOff", def.AlarmprintOff, 5},
                        {"BuzzerOff", def.BuzzerOff, 6}, {"Config7", def.Config7, 7}, {"Config8", def.Config8, 8}});
    steps << SpanStep(19, r, key("StartTime"), def.StartTime, "f1", QStringLiteral(":"), "U", "C10");
    steps << SpanStep(20, r, key("EndTime"), def.EndTime, "f2", QStringLiteral(":"), "U", "C10");
    steps << SpanStep(21, r, key("StartDate"), def.StartDate, "f1", QStringLiteral("."), "d", "C13");
    steps << SpanStep(22, r, key("EndDate"), def.EndDate, "f2", QStringLiteral("."), "d", "C13");
    return steps;
}

namespace {

// The load's bracket: busy cursor, progress window and the long character
// time-out, undone however the load ends.
class TLoadBracket {
public:
    TLoadBracket()
    {
        BeginBusy();
        ShowProgress(Msg("MsgLoadDevConf"), false, true);
        SetProgressMax(ProgressMax);
        CharTimeout = LoadCharTimeout;
    }
    ~TLoadBracket()
    {
        HideProgress();
        CharTimeout = NormalCharTimeout;
        EndBusy();
    }
    TLoadBracket(const TLoadBracket&) = delete;
    TLoadBracket& operator=(const TLoadBracket&) = delete;
};

// Why a file is refused before anything is sent; empty when it can be loaded.
QString RefusedFile(const QString& path, const TIniFile& ini)
{
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        return FormatText(Msg("DevConfFileUnreadable"), {path, probe.errorString()});
    probe.close();
    if (ini.Error() == TIniError::TooLarge)
        return FormatText(Msg("FileTooLarge"), {path, int(TIniFile::MaxFileSize / (1024 * 1024))});
    if (ini.Error() != TIniError::None)
        return FormatText(Msg("DevConfFileUnreadable"), {path, ini.ErrorReason()});
    if (!ini.SectionExists(Section))
        return FormatText(Msg("DevConfFileWrong"), {path});
    return QString();
}

QString StepName(const TDevConfStep& s)
{
    return s.key.isEmpty() ? s.lines.join(QLatin1Char(' ')) : s.key;
}

} // namespace

TDevConfLoadResult OpenConfig(TCOMMLink& link, const QString& path, const TDevConfValues& defaults, int address,
                              const TDevConfRefill& refill)
{
    if (address < 0 || address >= MaxDevices)
        throw EOtlError(Msg("NoDevSelect"));
    TDevConfLoadResult result;
    const TIniFile ini(path);
    if (const QString why = RefusedFile(path, ini); !why.isEmpty()) {
        result.message = FileMessage(why);
        qCWarning(lcDevConf) << "device configuration not loaded:" << why;
        LinkUi().ShowMessage(QCoreApplication::applicationName(), result.message);
        return result;
    }
    const QList<TDevConfStep> steps = DevConfLoadSteps(ini, defaults);

    TLoadBracket bracket;
    result.status = TDevConfLoadStatus::Loaded;
    int position = 0;
    for (const TDevConfStep& s : steps) {
        QString failure;
        if (!s.valid) {
            result.badValue = true;
            failure = FormatText(Msg("DevConfBadValue"), {s.key, s.value});
        } else if (!s.lines.isEmpty()) {
            if (!s.checked) {
                link.RunLines(s.lines);
            } else {
                try {
                    link.RunLinesChecked(s.lines);
                } catch (const EOtlError& e) {
                    failure = FormatText(Msg("DevConfNoAnswer"), {StepName(s), e.Text()});
                }
            }
            if (failure.isEmpty() && s.waitMs > 0)
                Delay(s.waitMs);
        }
        if (!failure.isEmpty()) {
            result.status = TDevConfLoadStatus::StepFailed;
            result.failedStep = s.number;
            result.message = FormatText(Msg("MsgLoadDevConfErr"), {failure});
            qCWarning(lcDevConf) << "device configuration load stopped at step" << s.number << StepName(s);
            break;
        }
        SetProgressPosition(++position);
    }
    if (result.status == TDevConfLoadStatus::Loaded)
        result.message = Msg("MsgLoadDevConfOk");
    LinkUi().ShowMessage(QCoreApplication::applicationName(), result.message);

    // The window shows what the instrument took, not what the file said.
    std::exception_ptr pending;
    try {
        ReadDevice(address, DeviceTable()[size_t(address)]);
    } catch (...) {
        pending = std::current_exception();
    }
    if (refill) {
        try {
            refill(address);
        } catch (...) {
            if (!pending)
                pending = std::current_exception();
        }
    }
    if (pending)
        std::rethrow_exception(pending);
    return result;
}

bool SaveDeviceConfig(int address, const QString& path, QString* error)
{
    if (address < 0 || address >= MaxDevices) {
        if (error)
            *error = Msg("NoDevSelect");
        return false;
    }
    return SaveConfig(path, DevConfValuesOf(DeviceTable()[size_t(address)]), error);
}

TDevConfLoadResult LoadDeviceConfig(TCOMMLink& link, int address, const QString& path, const TDevConfRefill& refill)
{
    if (address < 0 || address >= MaxDevices)
        throw EOtlError(Msg("NoDevSelect"));
    return OpenConfig(link, path, DevConfValuesOf(DeviceTable()[size_t(address)]), address, refill);
}
