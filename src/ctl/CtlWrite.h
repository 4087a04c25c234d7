#pragma once
// The write commands of otlctl: programming one setting, the device
// configuration, connector and channel files, and the data memory.
#include "Ctl.h"

int CtlSet(TCtlContext& ctx, const QStringList& words);
int CtlSaveConfig(TCtlContext& ctx, const QStringList& words);
int CtlLoadConfig(TCtlContext& ctx, const QStringList& words);
int CtlSaveConnector(TCtlContext& ctx, const QStringList& words);
int CtlRestoreConnector(TCtlContext& ctx, const QStringList& words);
int CtlSaveChannel(TCtlContext& ctx, const QStringList& words);
int CtlRestoreChannel(TCtlContext& ctx, const QStringList& words);
int CtlReadMemory(TCtlContext& ctx, const QStringList& words);
int CtlClearMemory(TCtlContext& ctx, const QStringList& words);
