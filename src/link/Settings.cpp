#include "Settings.h"

#include "FileReadText.h"
#include "IniFile.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "ProgramPaths.h"
#include "Serial.h"
#include "ServiceCode.h"
#include "Transaction.h"
#include "UsbInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTimer>

#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

int SelectedPort = 1;
int SelectedBaudrate = 9600;
int wEtxTime = 5000, wOutOpMemory = 20000, wClearMemoryOp = 8000;
int nEtxTime = 1000, nOutOpMemory = 10000, nClearMemoryOp = 5000;
bool UseFU = false;
int InterfacePort = 0;
int PortReturnWaitMs = DefaultPortReturnWaitS * 1000;

namespace {
std::unique_ptr<TIniFile> g_settings;
bool g_starting = false;   // LoadSettings opens the port, not the user
QString g_toldWriteError;   // a failed save is told once per cause, not per retry

// The bit-rate choices offered to the user, in order, with the line setting
// of each.
struct RateChoice { const char* text; TBaudrate rate; };
const RateChoice kRates[] = {
    {"150", br_000150},   {"300", br_000300},   {"600", br_000600},
    {"1200", br_001200},  {"2400", br_002400},  {"4800", br_004800},
    {"9600", br_009600},  {"57600", br_057600}, {"115200", br_115200},
};

// A time-out outside what the setup window accepts (a damaged file, a
// negative or zero value) would make every transaction fail at once or hang
// for days; such values fall back to the default.
int readTimeout(const TIniFile& ini, const char* key, int def)
{
    const int v = ini.ReadInteger(QStringLiteral("Timeouts"), QLatin1String(key), def);
    return (v < MinTimeoutMs || v > MaxTimeoutMs) ? def : v;
}
} // namespace

QStringList BaudrateChoices()
{
    QStringList out;
    for (const auto& c : kRates)
        out << QLatin1String(c.text);
    return out;
}

int BaudrateChoiceIndex(const QString& text)
{
    for (int i = 0; i < int(std::size(kRates)); ++i)
        if (text == QLatin1String(kRates[i].text))
            return i;
    return -1;
}

QString ProgramDir() { return WritableDir(); }

QString SettingsFileName() { return ProgramDir() + QStringLiteral("CONTROL.INI"); }

TIniFile* SettingsFile() { return g_settings.get(); }

void AttachSystemSettings(TIniFile& ini)
{
    // Built from the least important up, each the defaults of the next.
    std::shared_ptr<TIniFile> chain;
    const QStringList dirs = SystemConfigDirs();
    for (auto it = dirs.crbegin(); it != dirs.crend(); ++it) {
        const QString name = *it + QStringLiteral("CONTROL.INI");
        if (!QFileInfo::exists(name) || name == ini.FileName())
            continue;
        auto file = std::make_shared<TIniFile>(name);
        file->SetDefaults(chain);
        chain = file;
    }
    ini.SetDefaults(chain);
}

QString IniErrorText(const TIniFile& ini)
{
    const QString name = QDir::toNativeSeparators(ini.FileName());
    switch (ini.Error()) {
    case TIniError::None:
        break;
    case TIniError::TooLarge:
    case TIniError::Unreadable:
        return FileReadErrorText(name, ini.ReadOutcome(), QStringLiteral("FileUnreadable"), ini.MaxBytes());
    case TIniError::WriteFailed:
        return FormatText(LangText(QStringLiteral("SettingsNotSaved")), {name, ini.ErrorReason()});
    case TIniError::Utf16:
        return FormatText(LangText(QStringLiteral("SettingsUtf16")), {name});
    }
    return QString();
}

bool ReportSettingsSave(bool saved)
{
    if (saved || !g_settings) {
        g_toldWriteError.clear();
        return saved;
    }
    const QString text = IniErrorText(*g_settings);
    if (text != g_toldWriteError) {
        g_toldWriteError = text;
        LinkUi().ShowMessage(QCoreApplication::applicationName(), text);
    }
    return false;
}

void OpenSettingsFile()
{
    g_toldWriteError.clear();
    g_settings = std::make_unique<TIniFile>(SettingsFileName());
    AttachSystemSettings(*g_settings);
    // Read at each use, so a code the technician changes in the file counts
    // without a restart.
    SetCalibrationCodeSource([] {
        return g_settings ? g_settings->ReadInteger(QStringLiteral("Service"), QStringLiteral("CalibrationCode"),
                                                    DeliveredCalibrationCode)
                          : DeliveredCalibrationCode;
    });
}

void CloseSettingsFile() { g_settings.reset(); }

void SelectActiveTimeouts()
{
    if (UseFU) {
        EtxTime = wEtxTime;
        OutOpMemory = wOutOpMemory;
        ClearMemoryOp = wClearMemoryOp;
    } else {
        EtxTime = nEtxTime;
        OutOpMemory = nOutOpMemory;
        ClearMemoryOp = nClearMemoryOp;
    }
}

void LoadPortMap()
{
    if (g_settings)
        LoadPortMapFrom(*g_settings);
}

void LoadPortMapFrom(const TIniFile& ini)
{
    for (int n = 1; n <= 4; ++n)
        SetPortPath(n, ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(n), QString()).trimmed());
    ProbePorts();
}

namespace {
QString PortKey(int n) { return QStringLiteral("COM%1").arg(n); }

bool PortConfigured(const TIniFile& ini, int n)
{
    return !ini.ReadString(QStringLiteral("Ports"), PortKey(n), QString()).trimmed().isEmpty();
}

// Writes the device of port n into "Ports", so that another adapter
// plugged in later never takes the number over.
void PinPort(int n, const QString& device)
{
    if (!g_settings || device.isEmpty() || PortConfigured(*g_settings, n))
        return;
    ReportSettingsSave(g_settings->WriteString(QStringLiteral("Ports"), PortKey(n), device));
    SetPortPath(n, device);
    ProbePorts();
}
} // namespace

bool PortChosen(const TIniFile& ini, int n)
{
    return PortConfigured(ini, n) || !IsBuiltInPort(PortPath(n));
}

QString BuiltInNotChosenText(int n)
{
    return FormatText(LangText(QStringLiteral("ComBuiltInNotChosen")), {PortKey(n), PortPath(n)});
}

int ReadSettingsValues(const TIniFile& ini)
{
    LoadPortMapFrom(ini);

    const QString port = ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Port"), QStringLiteral("COM1"));
    SelectedPort = 1;
    for (int n = 1; n <= 4; ++n)
        if (port == QStringLiteral("COM%1").arg(n))
            SelectedPort = n;

    const int b = ini.ReadInteger(QStringLiteral("Hardware"), QStringLiteral("Baudrate"), 9600);
    SelectedBaudrate = BaudrateChoiceIndex(QString::number(b)) >= 0 ? b : 9600;

    wEtxTime = readTimeout(ini, "wEtxTime", 5000);
    wOutOpMemory = readTimeout(ini, "wOutOpMemory", 20000);
    wClearMemoryOp = readTimeout(ini, "wClearMemoryOp", 8000);
    nEtxTime = readTimeout(ini, "nEtxTime", 1000);
    nOutOpMemory = readTimeout(ini, "nOutOpMemory", 10000);
    nClearMemoryOp = readTimeout(ini, "nClearMemoryOp", 5000);
    UseFU = ini.ReadBool(QStringLiteral("Timeouts"), QStringLiteral("UseFU"), false);
    const int factor = ini.ReadInteger(QStringLiteral("Timeouts"), QStringLiteral("TotalTimeFactor"), 10);
    TotalTimeFactor = factor >= 2 && factor <= 1000 ? factor : 10;
    const int returnWait =
        ini.ReadInteger(QStringLiteral("Timeouts"), QStringLiteral("PortReturnWait"), DefaultPortReturnWaitS);
    PortReturnWaitMs = (returnWait >= 0 && returnWait <= MaxPortReturnWaitS ? returnWait : DefaultPortReturnWaitS) * 1000;
    const int limitMb = ini.ReadInteger(QStringLiteral("DataMemory"), QStringLiteral("ReadOutLimitMB"), 64);
    ReadOutLimitBytes = qint64(limitMb >= 1 && limitMb <= 1024 * 1024 ? limitMb : 64) * 1024 * 1024;

    SelectActiveTimeouts();
    TimeOutTimer()->setInterval(EtxTime);
    // Without a choice of the user's, the language of the desktop session.
    return ini.ReadInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), LanguageFromEnvironment());
}

bool LoadSettings()
{
    if (!g_settings)
        OpenSettingsFile();
    try {
        TIniFile& ini = *g_settings;
        // The language comes before the port, whose box needs its texts. A
        // configured language without a usable file gives way to the first
        // installed one, which is stored in its place. Without any language
        // the program ends at the language menu: raise no textless box first.
        const int langId = ReadSettingsValues(ini);
        if (!StartLanguage(langId))
            return true;
        // Told now that there are texts: the program runs on the defaults,
        // and the file is left as it is.
        if (ini.ReadOutcome().error != TFileReadError::Missing && !ini.ReadOutcome().ok())
            LinkUi().ShowMessage(QCoreApplication::applicationName(), IniErrorText(ini));
        else if (CurrentLanguageId() != langId)
            ini.WriteInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), CurrentLanguageId());

        // The adapter found for the port is kept by its stable name: a
        // second one plugged in later gets another number.
        const int n = SelectedPort;
        if (!PortConfigured(ini, n))
            PinPort(n, StablePortName(SystemRoot(), PortPath(n)));
        if (!PortChosen(ini, n)) {
            ApplyInterface(0, QString::number(SelectedBaudrate), UseFU);
            LinkUi().ShowMessage(LangText(QStringLiteral("MakeLink")), BuiltInNotChosenText(n));
        } else {
            g_starting = true;
            ApplyInterface(n, QString::number(SelectedBaudrate), UseFU);
            g_starting = false;
        }
    } catch (const EOtlError& e) {
        g_starting = false;
        LinkUi().ShowMessage(QCoreApplication::applicationName(), e.Text());
    } catch (const std::exception& e) {
        g_starting = false;
        LinkUi().ShowMessage(QCoreApplication::applicationName(), QString::fromLocal8Bit(e.what()));
    }
    return true;
}

bool SaveTimeouts()
{
    if (!g_settings)
        return true;
    TIniFile& ini = *g_settings;
    const QString s = QStringLiteral("Timeouts");
    ini.SetAutoFlush(false);
    ini.WriteInteger(s, QStringLiteral("wEtxTime"), wEtxTime);
    ini.WriteInteger(s, QStringLiteral("wOutOpMemory"), wOutOpMemory);
    ini.WriteInteger(s, QStringLiteral("wClearMemoryOp"), wClearMemoryOp);
    ini.WriteInteger(s, QStringLiteral("nEtxTime"), nEtxTime);
    ini.WriteInteger(s, QStringLiteral("nOutOpMemory"), nOutOpMemory);
    ini.WriteInteger(s, QStringLiteral("nClearMemoryOp"), nClearMemoryOp);
    ini.WriteBool(s, QStringLiteral("UseFU"), UseFU);
    ini.SetAutoFlush(true);
    return ReportSettingsSave(ini.Flush());
}

void ApplyInterface(int n, const QString& rateText, bool radio)
{
    UseFU = radio;
    InterfacePort = (n >= 1 && n <= 4) ? n : 0;
    if (Serial1().IsOpen())
        Serial1().Close();
    SelectActiveTimeouts();
    TimeOutTimer()->setInterval(EtxTime);

    int k = BaudrateChoiceIndex(rateText);
    if (k < 0) {
        SelectedBaudrate = 9600;
        k = 6;
    } else {
        SelectedBaudrate = rateText.trimmed().toInt();
    }
    if (n <= 0 || n > 4)
        return;
    Serial1().SetCOMPort(n);
    Serial1().SetBaudrate(kRates[k].rate);
    if (OpenPort(n)) {
        SelectedPort = n;
        // The user chose the device behind the number: keep that one.
        if (!g_starting) {
            const QString path = PortPath(n);
            const QString stable = StablePortName(SystemRoot(), path);
            PinPort(n, stable.isEmpty() ? path : stable);
        }
        if (g_settings) {
            g_settings->SetAutoFlush(false);
            g_settings->WriteString(QStringLiteral("Hardware"), QStringLiteral("Port"), QStringLiteral("COM%1").arg(n));
            g_settings->WriteString(QStringLiteral("Hardware"), QStringLiteral("Baudrate"), rateText);
            g_settings->SetAutoFlush(true);
            ReportSettingsSave(g_settings->Flush());
        }
    }
}

TPortAccess PortAccessOf(const QString& path)
{
    TPortAccess a{QStringLiteral("dialout"), QString()};
    struct stat st {};
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0) {
        const group* g = ::getgrgid(st.st_gid);
        a.group = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
    }
    const passwd* p = ::getpwuid(::geteuid());
    a.user = p ? QString::fromLocal8Bit(p->pw_name) : qEnvironmentVariable("USER");
    if (a.user.isEmpty())
        a.user = QString::number(::geteuid());
    return a;
}

namespace {
// One line that names the port, its device and why it cannot be used, so the
// user sees which adapter to plug in or which program to close.
QString PortFailureLine(int n, const TSerial& port, TOpenFailure why)
{
    const QString name = QStringLiteral("COM%1").arg(n);
    const QString path = PortPath(n);
    auto line = [&](const char* key, const QVariantList& more = {}) {
        return FormatText(LangText(QLatin1String(key)), QVariantList{name, path} + more);
    };
    switch (why) {
    case TOpenFailure::None:
    case TOpenFailure::NoDevice: return FormatText(LangText(QStringLiteral("ComNoDevice")), {name});
    case TOpenFailure::Missing: return line("ComNotPresent");
    case TOpenFailure::NoPermission: return line("ComNoPermission");
    case TOpenFailure::NotSerial: return line("ComNotSerial");
    case TOpenFailure::Busy: {
        QStringList holders;
        for (const TPortHolder& h : PortHolders(path))
            holders << (h.name.isEmpty() ? QString::number(h.pid) : QStringLiteral("%1 (%2)").arg(h.pid).arg(h.name));
        return holders.isEmpty() ? line("ComInUse") : line("ComInUseBy", {holders.join(QStringLiteral(", "))});
    }
    case TOpenFailure::Other: break;
    }
    return line("ComOpenError", {qt_error_string(port.LastOpenError())});
}
} // namespace

bool OpenPort(int n)
{
    TSerial& port = Serial1();
    if (port.IsOpen())
        port.Close();
    ProbePorts();   // an adapter plugged in since the last look counts
    port.SetCOMPort(n);
    if (port.Open())
        return true;
    LinkUi().Beep();
    // A port that was never tried (not mapped, gone, not a device) has no
    // errno of its own: its path tells why.
    const TOpenFailure why = port.COMPort() > 0 ? ClassifyOpenError(port.LastOpenError()) : PortPathFailure(PortPath(n));
    QString text;
    if (why == TOpenFailure::NoDevice && !AnyPortAvailable) {
        // First start on a machine without any serial port: nothing to choose
        // from, so say that instead of blaming a port number.
        text = LinkUi().PortAdvice(QStringLiteral("NoSerialPort"), {});
    } else {
        text = PortFailureLine(n, port, why) + QStringLiteral("\r\n") + LinkUi().PortAdvice(QStringLiteral("NoComAccess"), {});
        if (why == TOpenFailure::NoPermission) {
            const TPortAccess access = PortAccessOf(PortPath(n));
            text += QStringLiteral("\r\n") + LinkUi().PortAdvice(QStringLiteral("NoComPermission"), {access.group, access.user});
        }
    }
    LinkUi().ShowWarning(LangText(QStringLiteral("MakeLink")), text);
    return false;
}
