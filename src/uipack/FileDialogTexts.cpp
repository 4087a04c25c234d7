/*
 * Converts classic filter strings to Qt's form and runs file dialogs that open in a folder
 * remembered per kind of file. AskSave and AskOpen configure a QFileDialog and hand it to
 * ExecFileDialog. ExecFileDialog asks DialogStartFolder where to open, runs the dialog and passes
 * the choice to RememberDialogFolder. A remembered folder is stored under "FileFolders" in the
 * desk state and also in a hash that lasts for the run; the desk value is preferred when both
 * exist.
 */
#include "FileDialogTexts.h"

#include "WindowDesk.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

QString TFileDialogTexts::ToQtFilter(const QString& classic)
{
    const QStringList parts = classic.split(QLatin1Char('|'));
    QStringList filters;
    // Parts pair up as description, then patterns; a last part with no partner is ignored. For
    // example, "Text files (*.txt)|*.TXT|All files|*.*" becomes "Text files (*.TXT *.txt);;All
    // files (*.*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i).trimmed();
        QStringList patterns;
        for (const QString& p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            for (const QString& v : {t, t.toLower(), t.toUpper()})
                if (!v.isEmpty() && !patterns.contains(v))
                    patterns << v;
        }
        // A pair whose patterns are all blank is dropped entirely, description included.
        if (patterns.isEmpty())
            continue;
        // Qt reads the patterns from the last parenthesised group, so drop a
        // descriptive one that would otherwise be mistaken for them.
        desc.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
        filters << desc + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString TFileDialogTexts::Kind() const
{
    if (!m_defaultExt.isEmpty())
        return m_defaultExt.toLower();
    // Without a default extension, the kind is the first "*.ext" found anywhere in the raw filter,
    // even inside a description: "Text files (*.txt)|..." gives "txt". When there is none, the
    // kind is the object name.
    static const QRegularExpression firstPattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch m = firstPattern.match(m_filter);
    return m.hasMatch() ? m.captured(1).toLower() : objectName();
}

namespace {

const QString kFolders = QStringLiteral("FileFolders");

QString& ProgramFolder()
{
    // The folder is set by SetProgramFolder. Until then it is empty, and SameFolder is false for
    // an empty path, so no start folder is passed over.
    static QString dir;
    return dir;
}

// Without a desk (otlctl, tests of one window) the folders last for the run.
QHash<QString, QString>& RunFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

bool SameFolder(const QString& a, const QString& b)
{
    // Paths are compared canonically, so different spellings of the same existing folder count as
    // equal.
    return !a.isEmpty() && !b.isEmpty() && QDir(a).canonicalPath() == QDir(b).canonicalPath();
}

} // namespace

void SetProgramFolder(const QString& dir)
{
    ProgramFolder() = dir;
}

QString DialogStartFolder(const QString& kind, const QString& start)
{
    const QFileInfo given(start);
    // `start` is kept when it is not a directory (a file, or a path that does not exist) or when
    // it is a directory other than the program's folder. An empty start or the program's folder
    // falls through to the remembered folder.
    if (!start.isEmpty() && (!given.isDir() || !SameFolder(start, ProgramFolder())))
        return start;
    QString folder = DeskValue(kFolders, kind);
    if (folder.isEmpty())
        folder = RunFolders().value(kind);
    // A remembered folder is used only while it still exists. After that come the documents
    // folder, then the home folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void RememberDialogFolder(const QString& kind, const QString& chosenFile)
{
    if (kind.isEmpty() || chosenFile.isEmpty())
        return;
    const QFileInfo chosen(chosenFile);
    // When a directory itself was chosen, that directory is remembered; otherwise the file's
    // folder is.
    const QString folder = chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath();
    RunFolders().insert(kind, folder);
    SetDeskValue(kFolders, kind, folder);
}

QString ExecFileDialog(QFileDialog& dialog, const QString& kind, const QString& start)
{
    const QString from = DialogStartFolder(kind, start);
    // A directory opens as it is. Anything else opens in its parent folder with the file
    // preselected.
    if (QFileInfo(from).isDir()) {
        dialog.setDirectory(from);
    } else {
        dialog.setDirectory(QFileInfo(from).absolutePath());
        dialog.selectFile(from);
    }
    // On cancel, or when nothing is selected, the result is empty and no folder is remembered.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().first();
    RememberDialogFolder(kind, path);
    return path;
}


QString TFileDialogTexts::AskSave(QWidget* parent, const QString& start) const
{
    // `start` also reaches the constructor, but ExecFileDialog then sets the directory from
    // DialogStartFolder.
    QFileDialog dialog(parent, m_title, start, QtFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(m_defaultExt);
    return ExecFileDialog(dialog, Kind(), start);
}

QString TFileDialogTexts::AskOpen(QWidget* parent, const QString& start) const
{
    QFileDialog dialog(parent, m_title, start, QtFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(m_defaultExt);
    return ExecFileDialog(dialog, Kind(), start);
}

QString TFileDialogTexts::AskOpen(QWidget* parent, const QString& start, const QString& readOnlyText, bool* readOnly) const
{
    QFileDialog dialog(parent, m_title, start, QtFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(m_defaultExt);
    // A platform dialog has no room for a check box of ours.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The box is parented to the dialog, so it is destroyed with it.
    auto* box = new QCheckBox(readOnlyText, &dialog);
    box->setObjectName(QStringLiteral("OpenReadOnly"));
    // The box is placed only when the dialog's layout is a QGridLayout; there it gets a new bottom
    // row spanning every column.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    const QString path = ExecFileDialog(dialog, Kind(), start);
    if (readOnly)
        *readOnly = !path.isEmpty() && box->isChecked();
    return path;
}
