/*
 * Gives each test a temporary program directory. TTestHome points OTL_HOME at it and copies the
 * *.lng and *.txt files there from the test binary directory. TRecordingUi collects each message,
 * error and beep that the link UI would have shown.
 */
#pragma once
// A private program directory with the language files, and a link UI that
// records what the user would have been shown.
#include "TestPaths.h"
#include "LinkUi.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class TRecordingUi : public TLinkUi {
public:
    QStringList messages;   // "caption|text"
    QStringList errors;
    int beeps = 0;
    void ShowMessage(const QString& caption, const QString& text) override { messages << caption + QLatin1Char('|') + text; }
    void ShowError(const QString& text) override { errors << text; }
    void Beep() override { ++beeps; }
};

struct TTestHome {
    QTemporaryDir dir;
    TTestHome()
    {
        qputenv("OTL_HOME", dir.path().toLocal8Bit());
        const QDir bin(TestBinDir());
        for (const QString& f : bin.entryList({QStringLiteral("*.lng"), QStringLiteral("*.txt")}, QDir::Files))
            QFile::copy(bin.filePath(f), dir.filePath(f));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Replaces CONTROL.INI in the temporary directory; readIni returns an empty array when the
    // file cannot be opened.
    void writeIni(const QByteArray& text) const
    {
        QFile f(path(QStringLiteral("CONTROL.INI")));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    QByteArray readIni() const
    {
        QFile f(path(QStringLiteral("CONTROL.INI")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
