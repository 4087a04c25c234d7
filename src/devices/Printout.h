#pragma once
// Reading the instruments' printouts into the device records. Each reader is
// split into the commands it sends and a parse step over the answer bytes,
// so the column rules can be checked on fixed texts without a port.
//
// Positions and columns count bytes of the raw answer (code page 437); texts
// that end up in a record are decoded from code page 437.
#include "DeviceData.h"
#include <QByteArray>
#include <QString>

// Capacities handed to the command transaction.
constexpr int ShortAnswerCapacity = 2048;
constexpr int ListAnswerCapacity = 20480;

// Position just behind `first`, or behind `second` when `first` does not
// occur at or after `from`; with skipBlanks also behind the blanks that
// follow. -1 when neither occurs.
int FindKeyword(const QByteArray& answer, const char* first, const char* second,
                bool skipBlanks, int from = 0);

// Bytes from pos on, up to the first control character or maxCount bytes.
QByteArray CopyPrintableBytes(const QByteArray& text, int pos, int maxCount);
// The same, decoded from code page 437.
QString CopyPrintable(const QByteArray& text, int pos, int maxCount);

// Parse steps. Each returns 0, or -1 when a structural keyword is missing.
// A two-character number that is not a number throws EConvertError.
int ParseDeviceInfo(const QByteArray& answer, TDeviceData& record);
int ParsePointList(const QByteArray& answer, int address, TDeviceData& record);
int ParsePointDetails(const QByteArray& answer, TDeviceData& record);
void ParseVersion(const QByteArray& answer, TDeviceData& record);

// Readers: send the commands and parse. Results are 0, the transaction's
// -1/-2/-3, or -1 for a missing keyword.
int ReadDeviceInfo(TDeviceData& record);
int ReadPointList(int address, TDeviceData& record);
int ReadPointDetails(TDeviceData& record);
// Clears the record, then device information, point list and version; an
// early stop leaves the record partly filled and returns the failed read's
// code (a refused device information alone does not stop it).
int ReadDevice(int address, TDeviceData& record);
