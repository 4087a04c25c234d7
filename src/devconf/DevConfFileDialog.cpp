#include "DevConfFileDialog.h"

#include "FileDialogTexts.h"
#include "FileRead.h"
#include "IniFile.h"
#include "Language.h"
#include "LinkUi.h"
#include "PlanDialog.h"

#include <QFileInfo>

namespace {

// The file last saved or loaded; the next dialog opens there.
QString g_lastFile;

QString Ask(QWidget* parent, bool save)
{
    TFileDialogTexts texts;
    SetDevConfDialogTexts(texts, save);
    const QString path = save ? texts.AskSave(parent, g_lastFile)
                              : texts.AskOpen(parent, g_lastFile.isEmpty() ? QString() : QFileInfo(g_lastFile).path());
    if (!path.isEmpty())
        g_lastFile = path;
    return path;
}

} // namespace

void SetDevConfDialogTexts(TFileDialogTexts& texts, bool save)
{
    texts.SetTitle(LangText(save ? QStringLiteral("DevConfSaveTit") : QStringLiteral("DevConfOpenTit")));
    texts.SetFilter(LangText(QStringLiteral("DevConfFtr")));
    texts.SetDefaultExt(QStringLiteral("agc"));
}

QString SaveConfigAs(QWidget* parent, const TDevConfValues& values)
{
    const QString path = Ask(parent, true);
    if (path.isEmpty())
        return QString();
    QString error;
    if (!SaveConfig(path, values, &error)) {
        LinkUi().ShowError(error);
        return QString();
    }
    return path;
}

bool OpenConfigFrom(QWidget* parent, TCOMMLink& link, const TDevConfValues& shown, const TDeviceContext& device,
                    const TDevConfRefill& refill)
{
    const QString path = Ask(parent, false);
    if (path.isEmpty())
        return false;
    // A file that cannot be read or is no whole configuration is refused by
    // the load itself, before it sends anything; one that can be loaded is
    // previewed first.
    const TIniFile file(path, MaxExchangeFileBytes);
    const auto loadable = [&] {
        if (file.ReadOutcome().error != TFileReadError::None)
            return false;
        for (const TDevConfStep& step : DevConfLoadSteps(file, shown))
            if (!step.valid)
                return false;
        return true;
    };
    if (loadable() && !ConfirmPlan(parent, DevConfPlan(device.Address(), device.Device(), file)))
        return false;
    OpenConfig(link, path, shown, device, refill);
    return true;
}
