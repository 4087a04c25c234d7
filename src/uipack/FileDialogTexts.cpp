#include "FileDialogTexts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

QString TFileDialogTexts::ToQtFilter(const QString& classic)
{
    const QStringList parts = classic.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i).trimmed();
        QStringList patterns;
        for (const QString& p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            for (const QString& v : {t, t.toLower(), t.toUpper()})
                if (!v.isEmpty() && !patterns.contains(v))
                    patterns << v;
        }
        if (patterns.isEmpty())
            continue;
        // Qt reads the patterns from the last parenthesised group, so drop a
        // descriptive one that would otherwise be mistaken for them.
        desc.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
        filters << desc + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

static QString RunDialog(QFileDialog& dialog, const QString& start)
{
    if (!start.isEmpty() && !QFileInfo(start).isDir())
        dialog.selectFile(start);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                  : QString();
}

QString TFileDialogTexts::AskSave(QWidget* parent, const QString& start) const
{
    QFileDialog dialog(parent, m_title, start, QtFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(m_defaultExt);
    return RunDialog(dialog, start);
}

QString TFileDialogTexts::AskOpen(QWidget* parent, const QString& start) const
{
    QFileDialog dialog(parent, m_title, start, QtFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(m_defaultExt);
    return RunDialog(dialog, start);
}
