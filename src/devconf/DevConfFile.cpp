#include "DevConfFile.h"

#include "COMMLink.h"
#include "DevProgramming.h"
#include "FileReadText.h"
#include "IniFile.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Printout.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <exception>
#include <optional>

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

// The rate entry's code, as the rate box sends it: the two fast rates are
// codes 7 and 8, not 2 and 3. -1 for no entry.
int FileRateCode(int index)
{
    static constexpr int codes[] = {0, 1, 7, 8};
    return index >= 0 && index < 4 ? codes[index] : -1;
}

bool Matches(const char* pattern, const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(text).hasMatch();
}

// "+01013. mb" -> "01013": the pressure as the window shows it, sign and
// digits as a number of five places. False when it holds no number.
bool PressureDigits(const QString& text, QString* out)
{
    QString v = text;
    v.remove(QLatin1Char(' '));
    if (v.endsWith(QLatin1String("mb"), Qt::CaseInsensitive))
        v.chop(2);
    if (v.endsWith(QLatin1Char('.')))
        v.chop(1);
    if (!Matches("[+-]?[0-9]{1,5}", v))
        return false;
    const bool negative = v.startsWith(QLatin1Char('-'));
    const QString digits = QString::number(v.remove(QLatin1Char('+')).remove(QLatin1Char('-')).toInt());
    const qsizetype width = negative ? 4 : 5;
    if (digits.size() > width)
        return false;
    *out = (negative ? QStringLiteral("-") : QString()) + digits.rightJustified(width, QLatin1Char('0'));
    return true;
}

// A time or date as the masked edit shows it ("08:30:00", "  :  :  " read
// back trimmed as ":  :"): its six digits, or empty for the empty form.
// False for anything else, such as a value cut short.
bool SpanDigits(const QString& text, QChar separator, QString* out)
{
    if (text.count(separator) != 2)
        return false;
    QString digits = text;
    digits.remove(separator).remove(QLatin1Char(' '));
    if (!digits.isEmpty() && !Matches("[0-9]{2}.[0-9]{2}.[0-9]{2}", text))
        return false;
    *out = digits;
    return true;
}

// The keys of the configuration section. Every key a save writes must be
// there: a file that lacks one was cut short or made by hand, and sending
// the window's values in its place would program what nobody asked for.
struct TKeyReader {
    const TIniFile& file;

    bool Has(const QString& key) const { return file.ValueExists(Section, key); }
    QString Text(const QString& key) const { return file.ReadString(Section, key, QString()); }
    // An integer, as the key's whole text; nullopt when it is none.
    std::optional<int> Integer(const QString& key) const
    {
        bool ok = false;
        const int n = Text(key).toInt(&ok);
        return ok ? std::optional(n) : std::nullopt;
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

TDevConfStep Missing(int number, const QString& key)
{
    TDevConfStep s = Invalid(number, key, QString());
    s.missing = true;
    return s;
}

TDevConfStep BoardStep(int number, const TKeyReader& r, const QString& key, const char* prefix, bool enabled)
{
    const QString raw = r.Text(key);
    // A board the window could not choose was saved as "- - -".
    if (raw == NoBoard)
        return Step(number, key, raw, {});
    const std::optional<int> n = r.Integer(key);
    if (!n || (*n != 0 && BoardText(*n).isEmpty()))
        return Invalid(number, key, raw);
    // A board that the window cannot change is not sent either.
    if (*n == 0 || !enabled)
        return Step(number, key, raw, {});
    TDevConfStep s = Step(number, key, raw, {QString::fromLatin1(prefix), QStringLiteral("M") + BoardText(*n)});
    s.waitMs = BoardWaitMs;
    return s;
}

// The start and end of a measurement: set, or cleared when the file has none.
TDevConfStep SpanStep(int number, const TKeyReader& r, const QString& key, const char* prefix, QChar separator,
                      const char* set, const char* clear)
{
    const QString raw = r.Text(key);
    QString v;
    if (!SpanDigits(raw, separator, &v))
        return Invalid(number, key, raw);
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
    // A folder, a pipe or a locked file in the way is never written over.
    const TFileRead& read = ini.ReadOutcome();
    if (read.error == TFileReadError::Unreadable)
        reason = read.reason;
    else if (read.error != TFileReadError::Missing)
        reason = IniReadErrorText(ini, QStringLiteral("FileUnreadable"));
    if (reason.isEmpty()) {
        // One write for all keys: a file is never left holding half of them.
        ini.SetAutoFlush(false);
        // The format's code page, so that other installations read it unchanged.
        ini.SetWriteCp1252(true);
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

QList<TDevConfStep> DevConfLoadSteps(const TIniFile& file, const TDevConfValues& shown)
{
    const TKeyReader r{file};
    QList<TDevConfStep> steps;
    // Each step's key is looked at once; a missing one stands for its step.
    auto add = [&](int number, const char* k, const std::function<TDevConfStep(const QString&)>& make) {
        const QString key = QString::fromLatin1(k);
        steps << (r.Has(key) ? make(key) : Missing(number, key));
    };
    auto flag = [&](int number, const char* k, const std::function<QStringList(bool)>& lines) {
        add(number, k, [&](const QString& key) {
            const std::optional<int> n = r.Integer(key);
            return n ? Step(number, key, r.Text(key), lines(*n != 0)) : Invalid(number, key, r.Text(key));
        });
    };
    auto time = [&](int number, const char* k, const char* command) {
        add(number, k, [&](const QString& key) {
            const QString raw = r.Text(key);
            QString v;
            // A cycle has no empty form the instrument would take.
            if (!SpanDigits(raw, QLatin1Char(':'), &v) || v.isEmpty())
                return Invalid(number, key, raw);
            return Step(number, key, raw, {QString::fromLatin1(command) + v});
        });
    };

    add(2, "DeviceName", [&](const QString& key) {
        const QString name = r.Text(key);
        return Step(2, key, name, {QStringLiteral("f4"), QStringLiteral("$") + name + QLatin1Char('\r')});
    });
    time(3, "PrintCycle", "Z");
    time(4, "MeasCycle", "I");
    add(5, "AtmPressure", [&](const QString& key) {
        const QString v = r.Text(key);
        QString digits;
        return PressureDigits(v, &digits) ? Step(5, key, v, {QStringLiteral("g") + digits}) : Invalid(5, key, v);
    });
    add(6, "Hysteresis", [&](const QString& key) {
        const QString v = r.Text(key);
        if (!v.isEmpty() && !Matches("[0-9]{2}", v))
            return Invalid(6, key, v);
        return Step(6, key, v, {QStringLiteral("Y") + (v.isEmpty() ? QStringLiteral("00") : v)});
    });
    add(7, "AnalogChannel", [&](const QString& key) {
        const QString raw = r.Text(key);
        const QString v = QString(raw).remove(QLatin1Char(' '));
        if (!Matches("[+-]?[0-9]{0,2}", v))
            return Invalid(7, key, raw);
        // The channel box's own rule: "-1" is "-01", empty is "-00".
        return Step(7, key, raw, {QStringLiteral("f9"), QStringLiteral("E") + AnalogChannelValue(v)});
    });
    add(8, "DeviceChannels",
        [&](const QString& key) { return BoardStep(8, r, key, "f9", shown.DeviceChannelsEnabled); });
    add(9, "ScannerChannels",
        [&](const QString& key) { return BoardStep(9, r, key, "f8", shown.ScannerChannelsEnabled); });
    flag(10, "MeasStoring", [](bool on) { return QStringList{on ? QStringLiteral("I+A1") : QStringLiteral("I-A1")}; });
    steps.last().checked = false;
    flag(11, "PrintStoring", [](bool on) { return QStringList{on ? QStringLiteral("A4") : QStringLiteral("A1")}; });
    add(12, "Format", [&](const QString& key) {
        const std::optional<int> n = r.Integer(key);
        if (!n || *n < 0 || *n > 3)
            return Invalid(12, key, r.Text(key));
        return Step(12, key, r.Text(key), {QStringLiteral("N") + QString::number(*n)});
    });
    steps << Step(13, QString(), QString(), {QStringLiteral("f5"), QStringLiteral("k0")});
    add(14, "MeasRate", [&](const QString& key) {
        const std::optional<int> index = r.Integer(key);
        const int code = index ? FileRateCode(*index) : -1;
        if (code < 0)
            return Invalid(14, key, r.Text(key));
        TDevConfStep s = Step(14, key, r.Text(key), {QStringLiteral("f5"), QStringLiteral("k") + QString::number(code)});
        s.waitMs = RateWaitMs;
        return s;
    });
    auto switches = [&](int number, const char* prefix, std::initializer_list<std::pair<const char*, int>> list) {
        for (const auto& [k, n] : list)
            flag(number, k, [&, n = n](bool on) {
                return on ? QStringList{QString::fromLatin1(prefix), QStringLiteral("k%1").arg(n)} : QStringList();
            });
    };
    switches(15, "f5", {{"ContScan", 2}, {"ContStore", 4}, {"ContPrint", 5}});
    steps << Step(16, QString(), QString(), {QStringLiteral("f6"), QStringLiteral("k0")});
    add(17, "Frequency", [&](const QString& key) {
        const std::optional<int> n = r.Integer(key);
        if (n == 0)
            return Step(17, key, r.Text(key), {});
        if (n == 1)
            return Step(17, key, r.Text(key), {QStringLiteral("f6"), QStringLiteral("k1")});
        return Invalid(17, key, r.Text(key));
    });
    switches(18, "f6", {{"ClearAtStart", 2}, {"RingMemory", 3}, {"Year4Digit", 4}, {"AlarmprintOff", 5},
                        {"BuzzerOff", 6}, {"Config7", 7}, {"Config8", 8}});
    add(19, "StartTime", [&](const QString& key) { return SpanStep(19, r, key, "f1", QLatin1Char(':'), "U", "C10"); });
    add(20, "EndTime", [&](const QString& key) { return SpanStep(20, r, key, "f2", QLatin1Char(':'), "U", "C10"); });
    add(21, "StartDate", [&](const QString& key) { return SpanStep(21, r, key, "f1", QLatin1Char('.'), "d", "C13"); });
    add(22, "EndDate", [&](const QString& key) { return SpanStep(22, r, key, "f2", QLatin1Char('.'), "d", "C13"); });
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
    // No probe of our own: opening a FIFO to look at it would block. The
    // INI class read it through the guarded reader.
    if (const QString why = IniReadErrorText(ini, QStringLiteral("DevConfFileUnreadable")); !why.isEmpty())
        return why;
    if (!ini.SectionExists(Section))
        return FormatText(Msg("DevConfFileWrong"), {path});
    return QString();
}

QString StepName(const TDevConfStep& s)
{
    return s.key.isEmpty() ? s.lines.join(QString()) : s.key;
}

// The command a refused line belongs to: a line after an "f" prefix is
// named with it ("f5k7", not "k7"), as the instrument's manual names it.
QString CommandOf(const QStringList& lines, const QString& refused)
{
    static const QRegularExpression prefix(QStringLiteral("^f[0-9]$"));
    const qsizetype i = lines.indexOf(refused);
    if (i > 0 && prefix.match(lines[i - 1]).hasMatch())
        return lines[i - 1] + refused;
    return refused;
}

// Why the steps cannot be sent, naming the first key at fault; empty when
// every step can.
QString RefusedSteps(const QString& path, const QList<TDevConfStep>& steps, TDevConfLoadResult* result)
{
    for (const TDevConfStep& s : steps) {
        if (s.valid)
            continue;
        result->failedKey = s.key;
        return s.missing ? FormatText(Msg("DevConfKeyMissing"), {path, s.key})
                         : FormatText(Msg("DevConfBadValue"), {s.key, s.value});
    }
    return QString();
}

} // namespace

TDevConfLoadResult OpenConfig(TCOMMLink& link, const QString& path, const TDevConfValues& shown,
                              const TDeviceContext& device, const TDevConfRefill& refill)
{
    if (!device.IsSet())
        throw EOtlError(Msg("NoDevSelect"));
    TDevConfLoadResult result;
    const TIniFile ini(path, MaxExchangeFileBytes);
    QString why = RefusedFile(path, ini);
    QList<TDevConfStep> steps;
    if (why.isEmpty()) {
        steps = DevConfLoadSteps(ini, shown);
        why = RefusedSteps(path, steps, &result);
    }
    if (!why.isEmpty()) {
        result.message = FileMessage(why);
        qCWarning(lcDevConf) << "device configuration not loaded:" << why;
        LinkUi().ShowMessage(QCoreApplication::applicationName(), result.message);
        return result;
    }

    TLoadBracket bracket;
    result.status = TDevConfLoadStatus::Loaded;
    int position = 0;
    for (const TDevConfStep& s : steps) {
        QString failure;
        if (!s.lines.isEmpty()) {
            try {
                // Each step on the window's instrument, whatever was selected
                // during the pauses.
                device.Select();
                if (s.checked) {
                    link.RunLinesChecked(s.lines);
                } else if (!link.RunLines(s.lines) && !link.RefusedLine().isEmpty()) {
                    // Silence is what this step may meet; a refusal is still one.
                    throw ERefusedError(RefusedLineText(link.RefusedLine()), link.RefusedLine());
                }
            } catch (const ERefusedError& e) {
                result.refusedLine = CommandOf(s.lines, e.Line());
                failure = FormatText(Msg("DevConfNoAnswer"), {StepName(s), RefusedLineText(result.refusedLine)});
            } catch (const EOtlError& e) {
                failure = FormatText(Msg("DevConfNoAnswer"), {StepName(s), e.Text()});
            }
            if (failure.isEmpty() && s.waitMs > 0)
                Delay(s.waitMs);
        }
        if (!failure.isEmpty()) {
            result.status = TDevConfLoadStatus::StepFailed;
            result.failedStep = s.number;
            result.failedKey = s.key;
            result.message = FormatText(Msg("MsgLoadDevConfErr"), {failure});
            qCWarning(lcDevConf) << "device configuration load stopped at step" << s.number << StepName(s)
                                 << result.refusedLine;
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
        const int address = device.Address();
        if (device.TrySelect())
            ReadDevice(address, device.Device());
        else
            throw EOtlError(Msg("NoReaction"));
    } catch (...) {
        pending = std::current_exception();
    }
    if (refill) {
        try {
            refill(device.Address());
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
    const TDeviceContext device(address);
    return OpenConfig(link, path, DevConfValuesOf(device.Device()), device, refill);
}
