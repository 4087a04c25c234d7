#pragma once
// A throw-away directory of language files with the mask pointing at it.
#include "Language.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TLangDir {
public:
    TLangDir() { SetLanguageFileMask(Mask()); }
    ~TLangDir() { CloseLanguage(); }

    QString Dir() const { return m_dir.path(); }
    QString Mask() const { return m_dir.path() + QStringLiteral("/OTLv5_%d.lng"); }
    QString Path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString FileOf(int id) const { return Path(QStringLiteral("OTLv5_%1.lng").arg(id)); }

    void WriteRaw(const QString& name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    // A language file with a "Language" section and the given body.
    void Write(int id, const QString& title, const QString& body = QString()) const
    {
        WriteRaw(QStringLiteral("OTLv5_%1.lng").arg(id),
                 (QStringLiteral("[Language]\nTitle=%1\nID=%2\n").arg(title).arg(id) + body).toUtf8());
    }
    bool Remove() { return m_dir.remove(); }

    // Puts a plain file where the directory was: nothing can be written into
    // it any more, not even by root (a language file beside an installed
    // program is read-only). Unlock() puts the directory back.
    bool Lock() const
    {
        QFile blocker(Dir());
        return QDir().rename(Dir(), Dir() + QStringLiteral(".away")) && blocker.open(QIODevice::WriteOnly);
    }
    bool Unlock() const { return QFile::remove(Dir()) && QDir().rename(Dir() + QStringLiteral(".away"), Dir()); }

private:
    QTemporaryDir m_dir;
};
