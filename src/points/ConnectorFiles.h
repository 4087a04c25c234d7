#pragma once
// Connector and channel files (".stc"): a connector's points, or one point,
// saved as sections and keys, and restored by sending only the values that
// differ from what the instrument holds. Widget-free; the programming window
// brings the file names, its field texts and the refill of itself.
#include "DeviceData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class TIniFile;

inline constexpr char ConnectorFileSignature[] = "OTLS000";
inline constexpr char ChannelFileSignature[] = "OTLCHN00";

// Texts compared after dropping NULs, trimming blanks and line ends, turning
// inner line ends into blanks and collapsing runs of blanks; case counts.
QString NormalizedText(const QString& text);
bool SameNormalized(const QString& a, const QString& b);
// Only the ASCII digits and "-" of the text; "0" when none remain.
QString DigitsOnly(const QString& text);
// DigitsOnly read as a signed 32-bit integer; 0 when it is none ("-", "1-2").
qint32 DigitsValue(const QString& text);
// |DigitsValue|, kept to 16 bits.
quint16 DigitsMagnitude(const QString& text);
// The instrument prints "- " or "--" for a value that is not set.
bool IsSetValue(const QString& text);

// The point keys of one record into a section, in their order, each only
// when its value is there to save.
void WritePointKeys(TIniFile& file, const QString& section, const TChanData& c);

// Both write the file in one atomic step; other sections of an existing file
// stay. Throw EOtlError("StckWriteError") when it cannot be written.
void SaveConnector(const QString& fileName, const std::array<TChanData*, 4>& connectorPoints);
void SaveChannel(const QString& fileName, int pointNo, const std::array<TChanData*, 4>& connectorPoints);

// Refusals before the file dialog: EOtlError("MptIsLocked") when a point of
// the connector, or the point whose locking mode field shows lockModeText,
// has a locking mode other than 0.
void CheckConnectorUnlocked(const std::array<TChanData*, 4>& connectorPoints);
void CheckChannelUnlocked(const QString& lockModeText);

// One step of a restore: a batch of command lines, or a word for the
// connector memory.
struct TRestoreStep {
    enum TKind { Strict, Plain, ConnectorWord };
    TKind kind = Strict;
    QStringList lines;
    quint16 word = 0;
    int memoryAddress = 0;
    bool operator==(const TRestoreStep&) const = default;
};

// What restoring one section would send to bring `record` to the file, in
// the order it is sent. Calibration words only when calibrationUnlocked.
QList<TRestoreStep> SectionSteps(int index, const TIniFile& file, const QString& section, const TChanData& record,
                                 bool calibrationUnlocked);
// Sends SectionSteps: strict batches with RunLinesPaced (EOtlError
// "NoReaction" when not fully answered), plain ones with RunLines, words
// with WriteConnectorWord; sets `written` once a word has gone out.
void RestoreSection(int index, const TIniFile& file, const QString& section, bool& written, TChanData& record);

// What a restore needs from the programming window.
struct TRestoreContext {
    int address = -1;
    QString pointText;       // ChanChanNr
    QString connectorText;   // ChanSteckerNr
    // Re-reads the device through the measuring-point list.
    std::function<void()> RebuildPointList;
    // Refills the window for a point (OpenPoint) and returns the points of
    // its connector as it now shows them.
    std::function<std::array<TChanData*, 4>(int point)> Refill;
    // An information message.
    std::function<void(const QString& text)> Inform;
};

// Both throw EOtlError ("BadStckFile", "BadConnector", "NoReaction",
// "NoDevSelect") after the clean-up: once anything was sent, the list is
// rebuilt and the window refilled whatever happened, and "StckInOut" is told
// when calibration words went into the connector. A file that cannot be read
// or carries the wrong signature sends nothing.
void RestoreConnector(const QString& fileName, const TRestoreContext& context);
void RestoreChannel(const QString& fileName, const TRestoreContext& context);

// A restore once its file was chosen: first the information "CalLock"
// through context.Inform while the calibration fields are locked (their
// values are skipped), then RestoreConnector / RestoreChannel.
void RestoreConnectorFile(const QString& fileName, const TRestoreContext& context);
void RestoreChannelFile(const QString& fileName, const TRestoreContext& context);

// The four file commands of the programming window for point `point` of
// the device at `address`, without the window: the point is opened as the
// window opens it (OpenPointSettings, PointSetting.h), then the command
// runs on the points of its connector as the window shows them. The
// restores refuse a locked point before reading the file, tell through
// `inform` that calibration values will be skipped while the calibration
// fields are locked, and re-read the list and the point afterwards.
void SaveConnectorOf(int address, int point, const QString& fileName);
void SaveChannelOf(int address, int point, const QString& fileName);
void RestoreConnectorOf(int address, int point, const QString& fileName,
                        const std::function<void(const QString& text)>& inform);
void RestoreChannelOf(int address, int point, const QString& fileName,
                      const std::function<void(const QString& text)>& inform);
