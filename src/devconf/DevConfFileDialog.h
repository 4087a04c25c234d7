#pragma once
// The file dialogs of the device configuration, and the programming
// window's two menu actions around SaveConfig and OpenConfig.
#include "DevConfFile.h"

#include <QString>

class QFileDialog;
class QWidget;

// Title and filter from the language file, default extension "agc"; a save
// dialog asks before it overwrites.
void SetUpDevConfDialog(QFileDialog& dialog, bool save);

// Asks for a configuration file, starting where the last one was chosen.
// Empty when cancelled.
QString AskDevConfFile(QWidget* parent, bool save);

// "Speichern": asks for a file and saves the values into it; a failure is
// shown as an error. Returns the file written, or empty.
QString SaveConfigAs(QWidget* parent, const TDevConfValues& values);

// "Laden": asks for a file and loads it into the instrument at address
// (see OpenConfig). False when the user cancelled the dialog.
bool OpenConfigFrom(QWidget* parent, TCOMMLink& link, const TDevConfValues& defaults, int address,
                    const TDevConfRefill& refill);
