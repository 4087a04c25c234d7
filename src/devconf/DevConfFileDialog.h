#pragma once
// The file dialogs of the device configuration, and the programming
// window's two menu actions around SaveConfig and OpenConfig.
#include "DevConfFile.h"

#include <QString>

class QWidget;
class TFileDialogTexts;

// Title and filter from the language file, default extension "agc".
void SetDevConfDialogTexts(TFileDialogTexts& texts, bool save);

// "Speichern": asks for a file, starting where the last configuration was
// saved or loaded, and saves the values into it; a failure is shown as an
// error. Returns the file written, or empty.
QString SaveConfigAs(QWidget* parent, const TDevConfValues& values);

// "Laden": asks for a file and loads it into the context's instrument (see
// OpenConfig). False when the user cancelled the dialog.
bool OpenConfigFrom(QWidget* parent, TCOMMLink& link, const TDevConfValues& shown, const TDeviceContext& device,
                    const TDevConfRefill& refill);
