#pragma once
// Where a test finds the sources and the built programs. Both are fixed at
// build time, so a test program runs by hand as it does under CTest; the
// environment variables still win when set.
#include <QString>
#include <QtGlobal>

inline QString TestSourceDir()
{
    const QString env = qEnvironmentVariable("OTL_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(OTL_TEST_SOURCE_DIR) : env;
}

inline QString TestBinDir()
{
    const QString env = qEnvironmentVariable("OTL_TEST_BIN");
    return env.isEmpty() ? QStringLiteral(OTL_TEST_BIN_DIR) : env;
}

