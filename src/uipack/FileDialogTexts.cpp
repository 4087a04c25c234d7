#include "FileDialogTexts.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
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

QString TFileDialogTexts::AskOpen(QWidget* parent, const QString& start, const QString& readOnlyText, bool* readOnly) const
{
    QFileDialog dialog(parent, m_title, start, QtFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(m_defaultExt);
    // A platform dialog has no room for a check box of ours.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* box = new QCheckBox(readOnlyText, &dialog);
    box->setObjectName(QStringLiteral("OpenReadOnly"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    const QString path = RunDialog(dialog, start);
    if (readOnly)
        *readOnly = !path.isEmpty() && box->isChecked();
    return path;
}
