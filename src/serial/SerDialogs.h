#pragma once
// Settings holders for port dialogs. The main window carries one of each;
// no command of the program runs their dialogs.
#include "Serial.h"

#include <QString>

// The line settings a dialog edits, in the platform's builder form
// "baud=9600 parity=N data=8 stop=1".
struct TLineSettings {
    int baud = 0;
    TParityBit parity = TParityBit::none;
    int dataBits = 0;
    TStopBits stopBits = sb_1;
    bool operator==(const TLineSettings&) const = default;
};

// Fills `out` from a builder text: words "key=value" separated by blanks,
// keys baud, parity (N, O, E, M, S), data (5..8), stop (1, 1.5, 2), in any
// order and letter case. False, and `out` unchanged, on any word it does not
// understand.
bool BuildLineSettings(const QString& text, TLineSettings& out);
// The text BuildLineSettings reads back to the same settings.
QString LineSettingsText(const TLineSettings& s);

inline const char* const DefaultLineSettingsText = "baud=9600 parity=N data=8 stop=1";

class TSerSel {
public:
    TCustomSerial* Serial = nullptr;
};

class TSerStdDlg {
public:
    TSerStdDlg();
    TSerial* Serial = nullptr;
    TLineSettings Settings;
};

enum class TDlgPosition { Designed, ScreenCenter, Custom };

class TSerExtDlg {
public:
    TSerExtDlg();
    TSerial* Serial = nullptr;
    TLineSettings Settings;
    TDlgPosition PositionDlg = TDlgPosition::Designed;
    int LeftDlg = 0;
    int TopDlg = 0;
};
