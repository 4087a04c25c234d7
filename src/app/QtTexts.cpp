/*
 * Keeps at most one Qt base translation installed and swaps it when the program's language
 * changes.
 */
#include "QtTexts.h"

#include "LanguageLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcQtTexts, "otl.language", QtWarningMsg)

bool FollowLanguageInQt(int languageId)
{
    // The static pointer carries the installed translator across calls; it is removed and deleted
    // first, so translators never stack, and English leaves none installed.
    static QTranslator* loaded = nullptr;
    if (loaded) {
        QCoreApplication::removeTranslator(loaded);
        delete loaded;
        loaded = nullptr;
    }
    const QLocale locale = LanguageLocale(languageId);
    if (locale.language() == QLocale::English)
        return true;
    auto* t = new QTranslator;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        qCInfo(lcQtTexts) << "no Qt translation for" << locale.name() << "in" << dir;
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    loaded = t;
    return true;
}
