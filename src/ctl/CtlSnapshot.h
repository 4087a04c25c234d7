#pragma once
// otlctl's snapshot commands: every instrument of the bus into a folder,
// and the bus brought back to such a folder; and the plans that the file
// commands print with --dry-run.
#include "Ctl.h"

int CtlBackup(TCtlContext& ctx, const QStringList& words);
int CtlRestore(TCtlContext& ctx, const QStringList& words);

// What loading or restoring the file would change on the instrument at
// `address`, read just before; printed, nothing sent.
int CtlConfigPlan(TCtlContext& ctx, int address, const QString& file);
int CtlConnectorPlan(TCtlContext& ctx, int address, int point, const QString& file);
int CtlChannelPlan(TCtlContext& ctx, int address, int point, const QString& file);
