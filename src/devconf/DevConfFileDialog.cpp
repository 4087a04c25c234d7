#include "DevConfFileDialog.h"

#include "FileDialogTexts.h"
#include "Language.h"
#include "LinkUi.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

// The file last saved or loaded; the next dialog opens there.
QString g_lastFile;

} // namespace

void SetUpDevConfDialog(QFileDialog& dialog, bool save)
{
    dialog.setWindowTitle(LangText(save ? QStringLiteral("DevConfSaveTit") : QStringLiteral("DevConfOpenTit")));
    dialog.setNameFilter(TFileDialogTexts::ToQtFilter(LangText(QStringLiteral("DevConfFtr"))));
    dialog.setDefaultSuffix(QStringLiteral("agc"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !save);
}

QString AskDevConfFile(QWidget* parent, bool save)
{
    QFileDialog dialog(parent);
    SetUpDevConfDialog(dialog, save);
    if (!g_lastFile.isEmpty()) {
        dialog.setDirectory(QFileInfo(g_lastFile).absolutePath());
        if (save)
            dialog.selectFile(QFileInfo(g_lastFile).fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    g_lastFile = dialog.selectedFiles().first();
    return g_lastFile;
}

QString SaveConfigAs(QWidget* parent, const TDevConfValues& values)
{
    const QString path = AskDevConfFile(parent, true);
    if (path.isEmpty())
        return QString();
    QString error;
    if (!SaveConfig(path, values, &error)) {
        LinkUi().ShowError(error);
        return QString();
    }
    return path;
}

bool OpenConfigFrom(QWidget* parent, TCOMMLink& link, const TDevConfValues& defaults, int address,
                    const TDevConfRefill& refill)
{
    const QString path = AskDevConfFile(parent, false);
    if (path.isEmpty())
        return false;
    OpenConfig(link, path, defaults, address, refill);
    return true;
}
