#pragma once
// A snapshot of an instrument: its configuration file and its connector
// files, and the plan that tells, setting by setting and point by point,
// what bringing the instrument back to such files would change. No
// widgets: otlctl prints a plan, the desktop program lists it in a dialog.
//
// The plan compares what the files hold with what the instrument reported
// in its last read (the device record and the measuring-point list), the
// same way the files are written, so that an instrument saved and compared
// at once has an empty plan.
#include "DeviceData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class TIniFile;
struct TDevConfValues;

// One difference between an instrument and its files.
struct TPlanEntry {
    int address = 0;
    int point = -1;          // -1: a setting of the instrument itself
    QString setting;         // the file key ("Hysteresis", "Range" …)
    QString now;             // what the instrument holds
    QString after;           // what the file holds
    bool nowSet = true;      // false: the instrument has no such value (or the point is off)
    bool afterSet = true;    // false: the file has none (or the point is not in it)
    bool operator==(const TPlanEntry&) const = default;
};
using TPlan = QList<TPlanEntry>;

// "00 Hysteresis 05 -> 10", "01 point 20 Range NiCr -> P104". `pointWord`
// is the word before the point number; `unset` stands for a value that is
// not there, `off` for the range of a point that is off.
QString PlanLine(const TPlanEntry& e, const QString& pointWord, const QString& unset, const QString& off);

// The keys of a configuration file with their texts, as saving writes them.
QList<std::pair<QString, QString>> DevConfKeyTexts(const TDevConfValues& values);

// The point keys of a record with their values, as a connector file holds them.
QList<std::pair<QString, QString>> PointKeyTexts(const TChanData& c);

// What loading the configuration file would change. Only the keys the
// load sends count: a board box the instrument does not offer, or a file
// that says "- - -" for it, changes nothing.
TPlan DevConfPlan(int address, const TDeviceData& d, const TIniFile& agc);

// What restoring a connector file onto connector `connector` would change:
// a point with a section gets its values, a point without one is switched
// off.
TPlan ConnectorPlan(int address, const TDeviceData& d, int connector, const TIniFile& stc);
// What restoring a channel file onto `point` would change.
TPlan ChannelPlan(int address, const TDeviceData& d, int point, const TIniFile& stc);

// The connector a connector file was saved from; -1 when it names none.
int ConnectorOfFile(const TIniFile& stc);

// The connectors with a present point, ascending.
QList<int> UsedConnectors(const TDeviceData& d);

// File names inside a snapshot folder.
QString ConfigFileName(int address);                  // "00.agc"
QString ConnectorFileName(int address, int connector); // "00-03.stc"

// Reads the instrument at `address` once, as the device list and the
// measuring-point list read it: the device printout, then the point list
// when it is programmable. Throws EOtlError ("NoReaction", …) from the
// reads; returns false when nothing answers at the address.
bool ReadInstrument(int address);

// Writes the instrument's configuration file and one file per used
// connector into `dir`, from its record; returns the names written.
// Throws EOtlError when a file cannot be written.
QStringList SaveInstrumentFiles(int address, const QString& dir);

// The plan of an instrument against the files of a snapshot folder.
// `files` are names inside `dir`. Throws EOtlError for a file that cannot
// be read or is not what its name says.
TPlan InstrumentPlan(int address, const QString& dir, const QStringList& files);

// Brings the instrument to the files through the same sequences as the
// programming windows' file commands: the configuration load when a
// setting differs, then the connector restore of each connector whose
// points differ. `plan` is the instrument's current plan. Throws
// EOtlError / ERefusedError when a step fails; `inform` gets the
// restores' information messages.
void ApplyInstrument(int address, const QString& dir, const QStringList& files, const TPlan& plan,
                     const std::function<void(const QString&)>& inform);

// An instrument as a snapshot's manifest (bus.json) records it.
struct TSnapshotEntry {
    int address = 0;
    QString name;
    QString version;
    QString model;
    int pointCount = 0;
    bool programmable = false;
    QStringList files;
};

// The manifest's file name inside a snapshot folder.
inline constexpr char SnapshotManifestName[] = "bus.json";

// Reads every instrument on the bus once, as the scan does (from address
// 00 up to the fourth that does not answer), and saves it into `dir`,
// which must exist and be empty; the manifest goes last, so a folder with
// one holds a whole snapshot. `saved` is told each instrument; returning
// false stops the snapshot (no manifest is written then). Throws EOtlError
// ("SnapshotNotWritten", the reads' errors).
QList<TSnapshotEntry> SaveBusSnapshot(const QString& dir, const QString& port,
                                      const std::function<bool(const TSnapshotEntry&)>& saved);

// The instruments of the manifest in `dir`. Throws EOtlError
// ("SnapshotUnreadable", "SnapshotBad"); a file name that leads out of the
// folder makes a manifest bad.
QList<TSnapshotEntry> ReadSnapshotManifest(const QString& dir);

// The instrument at the entry's address is of another kind than the one saved.
bool OtherInstrument(const TSnapshotEntry& saved, const TDeviceData& now);
