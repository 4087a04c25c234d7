#pragma once
// Connector and channel files (".stc"): a connector's points, or one point,
// saved as sections and keys, and restored by sending only the values that
// differ from what the instrument holds. Widget-free; the programming window
// brings the file names, its instrument and point, and the refill of itself.
//
// Only set values are written; a restore reads a missing key of a point's
// section as "not set", and clears that value where the instrument has it
// set now. The files are written in Windows-1252 (their format's code page),
// the instrument's ohm sign as "Ohm".
#include "DeviceContext.h"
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
// A value as the file holds it: the ohm sign, which Windows-1252 lacks,
// spelled "Ohm".
QString ExchangeText(const QString& text);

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

// One step of a restore: a batch of command lines, a word for the connector
// memory, or a value the instrument cannot be brought back to (Kept: lines
// hold the key and the value it keeps; nothing is sent for it).
struct TRestoreStep {
    enum TKind { Strict, Plain, ConnectorWord, Kept };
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
// Sends SectionSteps to `point` (its instrument and point): strict batches
// with RunLinesPaced (EOtlError "NoReaction" when not fully answered),
// plain ones with RunLines, words with WriteConnectorWord; a refused line
// throws ERefusedError with the text "StckRestoreRefused". Sets `written`
// once a word is going out; adds a text to `kept` for each Kept step.
void RestoreSection(int index, const TIniFile& file, const QString& section, bool& written, TChanData& record,
                    const TDeviceContext& point, QStringList* kept = nullptr);

// What a restore needs from the programming window.
struct TRestoreContext {
    // The instrument and the point the window shows.
    TDeviceContext device;
    QString connectorText;   // the connector the window shows
    // Re-reads the device through the measuring-point list.
    std::function<void()> RebuildPointList;
    // Refills the window for a point (OpenPoint) and returns the points of
    // its connector as it now shows them.
    std::function<std::array<TChanData*, 4>(int point)> Refill;
    // An information message.
    std::function<void(const QString& text)> Inform;
};

// Both check the whole file before anything is sent: a file that cannot be
// read gives "StckFileUnreadable", "FileNotRegular" or "FileTooLarge"
// naming it; a wrong signature, a
// point section with a range or multiplexer that is not in the tables, a
// connector file without any point section, a channel file without its
// point section give "BadStckFile"; a connector field that is no number
// 0..99 "BadConnector". Then they send only what differs. Errors
// ("NoReaction", ERefusedError "StckRestoreRefused", "NoDevSelect") come
// after the clean-up: the list is rebuilt and the window refilled whatever
// happened, and "StckInOut" is told when calibration words went into the
// connector.
//
// A connector restore works on the points the instrument has on that
// connector (ConnectorPointNumbers): a point with a section gets its range
// and multiplexer when they differ (switching it on when it is off), one
// without a section is switched off when it is on ("C00").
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
