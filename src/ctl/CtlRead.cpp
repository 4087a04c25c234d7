// The read commands: the device list's scan, the device record, the
// measuring-point and measured-value lists, and one free command.
#include "Ctl.h"

#include "COMMLink.h"
#include "Cp437.h"
#include "CsvRecorder.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LinkUi.h"
#include "MeasValues.h"
#include "MqttPublisher.h"
#include "OtlError.h"
#include "PointList.h"
#include "PortWatch.h"
#include "Printout.h"
#include "Serial.h"
#include "Settings.h"
#include "Transaction.h"
#include "TrendData.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

namespace {

constexpr int MqttFinishWaitMs = 5000;

QString TwoDigits(int address)
{
    return QString::number(address).rightJustified(2, QLatin1Char('0'));
}

QStringList Titles(const QString& prefix, int count)
{
    QStringList titles;
    for (int c = 0; c < count; ++c)
        titles << LangTextIndexed(prefix, c);
    return titles;
}

// A column of a list in JSON: its text, or a number with the text beside it.
struct TJsonColumn {
    const char* key;
    bool number;
};

QJsonObject RowObject(const TJsonColumn* columns, int count, const QStringList& cells)
{
    QJsonObject o;
    for (int c = 0; c < count; ++c) {
        const QString text = c < cells.size() ? cells[c].trimmed() : QString();
        if (columns[c].number)
            CtlInsertNumber(o, QLatin1String(columns[c].key), text);
        else
            o.insert(QLatin1String(columns[c].key), text);
    }
    return o;
}

class TDeviceRows : public TDeviceRowSink {
public:
    QList<QStringList> rows;
    void ClearRows() override { rows.clear(); }
    void SetHeadings() override {}
    void SetCell(int row, int column, const QString& text) override
    {
        while (rows.size() <= row)
            rows << QStringList(DeviceListColumns);
        rows[row][column] = text;
    }
    void AddressTrouble(int /*address*/, const QString& text) override { troubles << text; }
    QStringList troubles;
};

void PrintScan(TCtlContext& ctx, const TDeviceRows& sink)
{
    if (!ctx.json) {
        CtlPrintTable(ctx.out, Titles(QStringLiteral("DfrColName_"), DeviceListColumns), sink.rows);
        return;
    }
    // One document per instrument and line, as every command prints them.
    for (const QStringList& row : sink.rows) {
        const int address = row.value(0).toInt();
        const TDeviceData& d = DeviceTable()[size_t(address)];
        QJsonObject o{
            {QStringLiteral("address"), address},
            {QStringLiteral("module"), d.ModuleName.trimmed()},
            {QStringLiteral("name"), d.DeviceName.trimmed()},
            {QStringLiteral("version"), d.Version.trimmed()},
            {QStringLiteral("maxChan"), d.MaxChan},
            {QStringLiteral("actChan"), d.ActChan},
            {QStringLiteral("measCycle"), d.MeasCycle.trimmed()},
            {QStringLiteral("printCycle"), d.PrintCycle.trimmed()},
        };
        CtlInsertNumber(o, QStringLiteral("measRate"), d.MeasRate);
        CtlPrintJson(ctx.out, o);
    }
}

// What a field of the device record holds for a script.
enum class TFieldKind { Plain, Number };

struct TDeviceField {
    QString name;       // as the record and "set" name it
    QJsonValue value;
    TFieldKind kind = TFieldKind::Plain;
};

// Every field of the device record by its name, in the record's order.
QList<TDeviceField> DeviceFields(int address, const TDeviceData& d)
{
    QJsonArray relays;
    for (bool r : d.AlarmRelays)
        relays.append(r);
    auto text = [](const QString& s) { return QJsonValue(s); };
    const TFieldKind number = TFieldKind::Number;
    return {
        {QStringLiteral("Address"), address},
        {QStringLiteral("Present"), d.Present},
        {QStringLiteral("HasUserMenus"), d.HasUserMenus},
        {QStringLiteral("Programmable"), d.Programmable},
        {QStringLiteral("DeviceName"), text(d.DeviceName)},
        {QStringLiteral("ModuleName"), text(d.ModuleName)},
        {QStringLiteral("Version"), text(d.Version)},
        {QStringLiteral("CompactModel"), d.CompactModel},
        {QStringLiteral("MaxChan"), d.MaxChan},
        {QStringLiteral("ActChan"), d.ActChan},
        {QStringLiteral("MeasRate"), text(d.MeasRate), number},
        {QStringLiteral("MeasCycle"), text(d.MeasCycle)},
        {QStringLiteral("PrintCycle"), text(d.PrintCycle)},
        {QStringLiteral("StartTime"), text(d.StartTime)},
        {QStringLiteral("StartDate"), text(d.StartDate)},
        {QStringLiteral("EndTime"), text(d.EndTime)},
        {QStringLiteral("EndDate"), text(d.EndDate)},
        {QStringLiteral("SysTime"), text(d.SysTime)},
        {QStringLiteral("SysDate"), text(d.SysDate)},
        {QStringLiteral("Number"), text(d.Number)},
        {QStringLiteral("AtmPressure"), text(d.AtmPressure), number},
        {QStringLiteral("Hysteresis"), text(d.Hysteresis), number},
        {QStringLiteral("USensor"), text(d.USensor), number},
        {QStringLiteral("RefTemp"), text(d.RefTemp), number},
        {QStringLiteral("AnaOutVal"), text(d.AnaOutVal), number},
        {QStringLiteral("AnalogChannel"), text(d.AnalogChannel)},
        {QStringLiteral("Frequency"), d.Frequency},
        {QStringLiteral("ClearAtStart"), d.ClearAtStart},
        {QStringLiteral("RingMemory"), d.RingMemory},
        {QStringLiteral("Year4Digit"), d.Year4Digit},
        {QStringLiteral("AlarmprintOff"), d.AlarmprintOff},
        {QStringLiteral("BuzzerOff"), d.BuzzerOff},
        {QStringLiteral("Config7"), d.Config7},
        {QStringLiteral("Config8"), d.Config8},
        {QStringLiteral("AlarmRelays"), relays},
        {QStringLiteral("Format"), d.Format},
        {QStringLiteral("PrintStoring"), d.PrintStoring},
        {QStringLiteral("MeasStoring"), d.MeasStoring},
        {QStringLiteral("ContScan"), d.ContScan},
        {QStringLiteral("ContStore"), d.ContStore},
        {QStringLiteral("ContPrint"), d.ContPrint},
        {QStringLiteral("ConnCount"), d.ConnCount},
        {QStringLiteral("DeviceChannels"), d.DeviceChannels},
        {QStringLiteral("ScannerChannels"), d.ScannerChannels},
        {QStringLiteral("OutputModuleA1"), text(d.OutputModuleA1)},
        {QStringLiteral("OutputModuleA2"), text(d.OutputModuleA2)},
    };
}

// A text field for a script: trimmed, and a blank mask ("  :  :  ", a
// time or date not set) empty.
QString JsonText(const QString& text)
{
    static const QRegularExpression mask(QStringLiteral("^[ .:]*$"));
    return mask.match(text).hasMatch() ? QString() : text.trimmed();
}

QString FieldText(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    if (v.isDouble())
        return QString::number(v.toInt());
    if (v.isArray()) {
        // The relays that are on: "R0 R2".
        QStringList on;
        const QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i)
            if (a.at(i).toBool())
                on << QStringLiteral("R%1").arg(i);
        return on.join(QLatin1Char(' '));
    }
    // Quoted, so that blanks the instrument printed stay visible.
    return QLatin1Char('"') + v.toString() + QLatin1Char('"');
}

class TPointRows : public TPointListSink {
public:
    QString caption;
    QList<QStringList> rows;
    void SetCaption(const QString& c) override { caption = c; }
    void ClearCells() override { rows.clear(); }
    void SetTitles(const QStringList&) override {}
    void AddRow(const QStringList& texts) override
    {
        // The window's single "0" of an empty list is no point.
        if (texts.size() == PointListColumns)
            rows << texts;
    }
};

class TMeasRows : public TMeasListSink {
public:
    QString caption;
    QList<QStringList> rows;
    QList<int> listed;
    void SetCaption(const QString& c) override { caption = c; }
    void ClearCells() override { rows.clear(); }
    void SetTitles(const QStringList&) override {}
    void AddRow(const QStringList& texts) override { rows << texts; }
    void ValuesRead(const QList<int>& l) override { listed = l; }
};

const TJsonColumn kMeasColumns[MeasListColumns] = {
    {"point", false}, {"range", false},   {"comment", false}, {"value", true},        {"dimension", false},
    {"max", true},    {"min", true},      {"average", true},  {"averageMode", false}, {"value5", true}};

void PrintValues(TCtlContext& ctx, int address, const TMeasRows& sink, const QDateTime& time, bool heading)
{
    if (ctx.json) {
        QJsonArray points;
        for (const QStringList& r : sink.rows) {
            QJsonObject o = RowObject(kMeasColumns, MeasListColumns, r);
            o.insert(QStringLiteral("point"), r.value(0).toInt());
            o.insert(QStringLiteral("measured"), sink.listed.contains(r.value(0).toInt()));
            points.append(o);
        }
        CtlPrintJson(ctx.out, QJsonObject{{QStringLiteral("address"), address},
                                          {QStringLiteral("name"), DeviceTable()[size_t(address)].DeviceName.trimmed()},
                                          {QStringLiteral("time"), IsoTimeText(time)},
                                          {QStringLiteral("points"), points}});
        return;
    }
    if (heading)
        ctx.out << '\n' << CtlText(QStringLiteral("CycleHeading"), {QLocale().toString(time.time(), QLocale::LongFormat)}) << '\n';
    else
        ctx.out << CtlVisible(sink.caption.trimmed()) << '\n';
    CtlPrintTable(ctx.out, Titles(QStringLiteral("MscColName_"), MeasListColumns), sink.rows);
}

// The recording is read on terminals and in spreadsheets: the instrument's
// texts in it are shown as on standard output.
TTrendBlock VisibleBlock(TTrendBlock block)
{
    for (TTrendSample& s : block.samples) {
        s.point.comment = CtlVisible(s.point.comment);
        s.point.unit = CtlVisible(s.point.unit);
        s.text = CtlVisible(s.text);
    }
    return block;
}

// A read the lost port cut short: that is the failure, not the silence.
void ThrowIfPortLost()
{
    if (PortLost(Serial1()))
        throw ECtlFailure{CtlNoPort, LangText(QStringLiteral("PortVanished"))};
}

// A list read that failed: the window shows what it got, a script must not
// take it for the instrument's state.
void ThrowReadFailure(int rc, const QString& command)
{
    if (rc == rcRefused)
        throw ECtlFailure{CtlRefused, CtlText(QStringLiteral("CommandRefused"), {command})};
    throw ECtlFailure{CtlNoReaction, NoAnswerText()};
}

} // namespace

int CtlScan(TCtlContext& ctx, const QStringList& words)
{
    CtlExpectWords(words, 0, 0, "scan");
    TDeviceRows sink;
    bool lost = false;
    try {
        ScanBus(sink, &lost);
        // What was found before the port went away is not the bus.
        if (lost)
            throw ECtlFailure{CtlNoPort, LangText(QStringLiteral("PortVanished"))};
    } catch (const EOtlError&) {
        // The rows found before the printout that could not be read stay.
        PrintScan(ctx, sink);
        throw;
    }
    if (sink.rows.isEmpty() && sink.troubles.isEmpty() && !CtlWasInterrupted())
        throw ECtlFailure{CtlNoDevice, CtlText(QStringLiteral("NoInstruments"))};
    PrintScan(ctx, sink);
    if (CtlWasInterrupted())
        return CtlInterrupted;
    // The list holds what answered as instruments do; an address that
    // answered otherwise is a fault on the bus a script must see.
    if (!sink.troubles.isEmpty())
        throw ECtlFailure{CtlNoReaction, sink.troubles.join(QLatin1Char('\n'))};
    return CtlOk;
}

int CtlInfo(TCtlContext& ctx, const QStringList& words)
{
    CtlExpectWords(words, 1, 1, "info");
    const int address = CtlAddress(words[0]);
    CtlReadDevice(address);
    const auto fields = DeviceFields(address, DeviceTable()[size_t(address)]);
    if (ctx.json) {
        QJsonObject o;
        for (const TDeviceField& f : fields) {
            // The record's names with a small first letter: "USensor" is "uSensor".
            const QString key = f.name.left(1).toLower() + f.name.mid(1);
            if (f.kind == TFieldKind::Number)
                CtlInsertNumber(o, key, f.value.toString());
            else
                o.insert(key, f.value.isString() ? QJsonValue(JsonText(f.value.toString())) : f.value);
        }
        CtlPrintJson(ctx.out, o);
    } else {
        QList<QStringList> rows;
        for (const TDeviceField& f : fields)
            rows << QStringList{f.name, FieldText(f.value)};
        CtlPrintTable(ctx.out, {}, rows);
    }
    return CtlOk;
}

int CtlPoints(TCtlContext& ctx, const QStringList& words)
{
    CtlExpectWords(words, 1, 1, "points");
    const int address = CtlAddress(words[0]);
    CtlReadDevice(address);
    TPointRows sink;
    int read = 0;
    BuildPointList(sink, &read);
    if (CtlWasInterrupted())
        return CtlInterrupted;
    if (read != 0)
        ThrowReadFailure(read, QStringLiteral("P15"));
    if (ctx.json) {
        static const TJsonColumn columns[PointListColumns] = {
            {"connector", false}, {"point", false}, {"range", false},  {"dimension", false}, {"comment", false},
            {"limitMax", true},   {"limitMin", true}, {"base", true},  {"factor", true},     {"exponent", true},
            {"zero", true},       {"slope", true},  {"lockingMode", false}};
        QJsonArray points;
        for (const QStringList& r : sink.rows) {
            QJsonObject o = RowObject(columns, PointListColumns, r);
            o.insert(QStringLiteral("connector"), r.value(0).toInt());
            o.insert(QStringLiteral("point"), r.value(1).toInt());
            points.append(o);
        }
        CtlPrintJson(ctx.out, QJsonObject{{QStringLiteral("address"), address},
                                          {QStringLiteral("name"), DeviceTable()[size_t(address)].DeviceName.trimmed()},
                                          {QStringLiteral("points"), points}});
    } else {
        ctx.out << CtlVisible(sink.caption.trimmed()) << '\n';
        CtlPrintTable(ctx.out, PointListTitles(), sink.rows);
    }
    return CtlOk;
}

int CtlValues(TCtlContext& ctx, const QStringList& wordsIn)
{
    QStringList words = wordsIn;
    const bool watch = CtlTakeFlag(words, QStringLiteral("--watch"));
    const QString csv = CtlTakeValue(words, QStringLiteral("--csv"));
    const QString portWait = CtlTakeValue(words, QStringLiteral("--port-wait"));
    const QString mqttUrl = CtlTakeValue(words, QStringLiteral("--mqtt"));
    const QString mqttUser = CtlTakeValue(words, QStringLiteral("--mqtt-user"));
    const QString mqttPasswordFile = CtlTakeValue(words, QStringLiteral("--mqtt-password-file"));
    CtlExpectWords(words, 1, 1, "values");
    if ((!mqttUrl.isNull() || !mqttUser.isNull() || !mqttPasswordFile.isNull()) && (!watch || mqttUrl.isEmpty()))
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("MqttNeedsWatch"))};
    TMqttTarget mqtt;
    if (!mqttUrl.isNull()) {
        QString error;
        if (!ParseMqttUrl(mqttUrl, &mqtt, &error))
            throw ECtlFailure{CtlBadArgs, error};
        mqtt.user = mqttUser;
        if (!mqttPasswordFile.isNull() && !ReadMqttPasswordFile(mqttPasswordFile, &mqtt.password, &error))
            throw ECtlFailure{CtlFailed, error};
    }
    if (!csv.isNull() && (!watch || csv.isEmpty()))
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("CsvNeedsWatch"))};
    int waitMs = PortReturnWaitMs;
    if (!portWait.isNull()) {
        bool ok = false;
        const int seconds = portWait.toInt(&ok);
        if (!watch || !ok || seconds < 0 || seconds > MaxPortReturnWaitS)
            throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("BadPortWait"), {portWait, MaxPortReturnWaitS})};
        waitMs = seconds * 1000;
    }
    const int address = CtlAddress(words[0]);

    // Made before anything is sent: a file that cannot be written ends the
    // command while the instrument is still untouched.
    TCsvRecorder recorder;
    if (!csv.isNull()) {
        QString error;
        if (!recorder.Open(csv, &error))
            throw ECtlFailure{CtlFailed, error};
    }

    CtlReadDevice(address);
    const TDeviceContext device(address);
    TMeasRows sink;
    int read = 0;
    try {
        BuildMeasuredList(device, true, sink, &read);
    } catch (const EOtlError&) {
        ThrowIfPortLost();
        throw;
    }
    if (CtlWasInterrupted())
        return CtlInterrupted;
    ThrowIfPortLost();
    if (read != 0)
        ThrowReadFailure(read, QStringLiteral("P18"));
    PrintValues(ctx, address, sink, QDateTime::currentDateTime(), false);
    // Nobody reads the tables: the watch is over before it began.
    if (!watch || CtlOutputGone(ctx.out))
        return CtlOk;

    TCOMMLink* link = CommLink();
    if (!link)
        return CtlFailed;
    // The broker's state is told, never a reason to stop: the display and
    // the recording go on, the values wait for it.
    std::unique_ptr<TMqttPublisher> publisher;
    const QString deviceName = DeviceTable()[size_t(address)].DeviceName.trimmed();
    if (!mqtt.host.isEmpty()) {
        publisher = std::make_unique<TMqttPublisher>(mqtt, address, MqttQueueLimitSetting());
        QObject::connect(publisher.get(), &TMqttPublisher::Told, [](const QString& text) {
            LinkUi().ShowMessage(QString(), IsoTimeText(QDateTime::currentDateTime()) + QStringLiteral(": ") + text);
        });
        publisher->Start();
    }
    std::optional<ECtlFailure> recordingFailed;
    // `measured`: false for the gap of a lost port, which is no value to publish.
    auto record = [&](const TTrendBlock& block, bool measured) {
        QString error;
        const TTrendBlock visible = VisibleBlock(block);
        if (recorder.Active() && !recorder.Write(visible, &error)) {
            recordingFailed = ECtlFailure{CtlFailed, error};
            MeasStopRequested = true;
        }
        if (publisher && measured)
            publisher->PublishBlock(visible, deviceName);
    };
    // The same watch as the program's main window: it reopens the port when
    // its device comes back.
    TPortWatch portWatch(Serial1());
    portWatch.Watch(SelectedPort);
    TCyclicHooks hooks;
    hooks.Watch = &portWatch;
    hooks.PortWaitMs = waitMs;
    hooks.Cycle = [&] {
        BuildMeasuredList(device, false, sink);
        // The read was cut short (a stop, a lost port): no table of half a cycle.
        if (MeasStopRequested || PortLost(Serial1()))
            return;
        const QDateTime now = QDateTime::currentDateTime();
        PrintValues(ctx, address, sink, now, true);
        record(MeasTrendBlock(device, sink.listed, now), true);
        // The reader left (head has its lines): stop as for Ctrl+C.
        if (CtlOutputGone(ctx.out))
            MeasStopRequested = true;
    };
    // Told on standard error with the date and its UTC offset: an unattended
    // run is read later, perhaps across a change of summer time.
    auto tell = [](const QString& format, const QDateTime& time, const QVariantList& more = {}) {
        const QVariantList args = QVariantList{IsoTimeText(time)} + more;
        LinkUi().ShowMessage(QString(), FormatText(format, args));
    };
    hooks.PortLost = [&](const QDateTime& time) {
        record(PortGapBlock(device, time), false);
        tell(LangText(QStringLiteral("MeasPortWaiting")), time, {(waitMs + 999) / 1000});
    };
    hooks.PortBack = [&](const QDateTime& time) { tell(LangText(QStringLiteral("MeasPortBack")), time); };
    try {
        RunCyclicDisplay(device, *link, hooks);
    } catch (const EOtlError&) {
        // A read cut short by the stop signal ends the display, not in failure.
        if (!CtlWasInterrupted())
            throw;
    }
    recorder.Close();
    // What the broker has not acknowledged yet gets a moment after the stop.
    if (publisher)
        publisher->Finish(MqttFinishWaitMs);
    if (recordingFailed)
        throw *recordingFailed;
    // Stopped while waiting for the port: the work was not done, and the
    // instrument may still be printing its cycles.
    if (PortLost(Serial1()) && CtlWasInterrupted())
        return CtlInterrupted;
    return CtlOk;
}

int CtlSend(TCtlContext& ctx, const QStringList& wordsIn)
{
    QStringList words = wordsIn;
    const bool raw = CtlTakeFlag(words, QStringLiteral("--raw"));
    CtlExpectWords(words, 2, 2, "send");
    const int address = CtlAddress(words[0]);
    const QString command = words[1];
    TimeOutTimer()->setInterval(EtxTime);
    QByteArray answer;
    if (RunCommand(AddressCommand(address), answer, 100) != 0) {
        if (CtlWasInterrupted())
            return CtlInterrupted;
        throw ECtlFailure{CtlNoDevice, CtlText(QStringLiteral("NoDeviceAt"), {TwoDigits(address)})};
    }
    const int rc = RunCommand(command, answer, ListAnswerCapacity);
    QString text = Cp437ToString(answer);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).remove(QChar(0x03));
    if (ctx.json) {
        // The answer's lines, without their line ends and the ETX.
        QJsonArray lines;
        const QStringList split = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < split.size(); ++i)
            if (i + 1 < split.size() || !split[i].isEmpty())
                lines.append(split[i]);
        CtlPrintJson(ctx.out, QJsonObject{{QStringLiteral("address"), address},
                                          {QStringLiteral("command"), command},
                                          {QStringLiteral("answer"), lines},
                                          {QStringLiteral("result"), rc}});
    } else {
        if (!raw)
            text = CtlVisible(text);
        ctx.out << text;
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            ctx.out << '\n';
        ctx.out << CtlText(QStringLiteral("ResultLine"), {rc}) << '\n';
        ctx.out.flush();
    }
    switch (rc) {
    case rcComplete:
        return CtlOk;
    case rcRefused:
        throw ECtlFailure{CtlRefused, CtlText(QStringLiteral("CommandRefused"), {command})};
    case rcTimedOut:
        throw ECtlFailure{CtlNoReaction, NoAnswerText()};
    default:
        if (CtlWasInterrupted())
            return CtlInterrupted;
        throw ECtlFailure{CtlNoReaction, CtlText(QStringLiteral("AnswerTooLong"), {ListAnswerCapacity})};
    }
}
