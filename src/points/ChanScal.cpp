/*
 * The scaling dialog for one measuring point. The user enters two measured values and the two
 * scaled values they should become; Calc turns them into a scaling, and TakeValues sends it to the
 * point chosen by PrepareScaling. PrepareScaling must run first, because Calc returns without
 * computing while no device and point are set. The two-line Info box shows the resulting command
 * line, or a rounding or range message. TakeValuesReason shows a language key's text for why the
 * values cannot be taken yet, and it is retranslated when the language changes. After a send,
 * OnPointChanged lets the caller refill its own window.
 */
#include "ChanScal.h"
#include "DisabledReason.h"

#include "DeviceData.h"
#include "FormTeardown.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Names the widget and hands back the same pointer with its own type, so creating and naming a
// field fit in one assignment.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Zero-pads to at least two digits without cutting longer numbers: 3 gives "03", 12 gives "12",
// 123 gives "123".
QString Two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

TChanScalForm::TChanScalForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ChanScalForm"));
    setWindowTitle(QStringLiteral("Skalieren"));

    LabelMeas = Named(new QLabel(QStringLiteral("Meßwerte:"), this), "LabelMeas");
    QFont bold = LabelMeas->font();
    bold.setBold(true);
    LabelMeas->setFont(bold);
    LabelScaled = Named(new QLabel(QStringLiteral("skalierte Werte:"), this), "LabelScaled");
    LabelScaled->setFont(bold);
    LabelValue1 = Named(new QLabel(QStringLiteral("Wert &1:"), this), "LabelValue1");
    LabelValue2 = Named(new QLabel(QStringLiteral("Wert &2:"), this), "LabelValue2");
    MeasValue1 = Named(new QLineEdit(this), "MeasValue1");
    MeasValue2 = Named(new QLineEdit(this), "MeasValue2");
    ScalValue1 = Named(new QLineEdit(this), "ScalValue1");
    ScalValue2 = Named(new QLineEdit(this), "ScalValue2");
    LabelValue1->setBuddy(MeasValue1);
    LabelValue2->setBuddy(MeasValue2);
    // The scaled values share the rows' labels with the measured ones.
    ScalValue1->setAccessibleName(QStringLiteral("ScalValue1"));
    ScalValue2->setAccessibleName(QStringLiteral("ScalValue2"));
    // Each edit takes at most 7 characters. The event filter drops keys that are not number
    // characters, and leaving the edit runs EditExit's check.
    for (QLineEdit* e : {MeasValue1, MeasValue2, ScalValue1, ScalValue2}) {
        e->setMaxLength(7);
        e->installEventFilter(this);
        connect(e, &QLineEdit::editingFinished, this, [this, e] { EditExit(e); });
    }

    Info = Named(new QPlainTextEdit(this), "Info");
    Info->setReadOnly(true);
    Info->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The box is exactly two text lines high plus its frame, matching the two lines SetInfo always
    // writes.
    Info->setFixedHeight(Info->fontMetrics().lineSpacing() * 2 + 2 * Info->frameWidth() + 8);
    Info->setAccessibleName(QStringLiteral("Info"));

    Calc = Named(new QPushButton(QStringLiteral("&Berechnen"), this), "Calc");
    TakeValues = Named(new QPushButton(QStringLiteral("Über&nehmen"), this), "TakeValues");
    TakeValuesReason = new TDisabledReason(TakeValues, this);
    Quit = Named(new QPushButton(QStringLiteral("&Abbrechen"), this), "Quit");
    Calc->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(LabelMeas, 0, 1);
    grid->addWidget(LabelScaled, 0, 2);
    grid->addWidget(LabelValue1, 1, 0);
    grid->addWidget(MeasValue1, 1, 1);
    grid->addWidget(ScalValue1, 1, 2);
    grid->addWidget(LabelValue2, 2, 0);
    grid->addWidget(MeasValue2, 2, 1);
    grid->addWidget(ScalValue2, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Calc);
    buttons->addWidget(TakeValues);
    buttons->addWidget(TakeValuesReason, 1);
    buttons->addWidget(Quit);
    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addWidget(Info);
    main->addLayout(buttons);
    setTabOrder(MeasValue1, ScalValue1);
    setTabOrder(ScalValue1, MeasValue2);
    setTabOrder(MeasValue2, ScalValue2);
    setTabOrder(ScalValue2, Calc);

    connect(Calc, &QPushButton::clicked, this, [this] { CalcClick(); });
    connect(TakeValues, &QPushButton::clicked, this, [this] { TakeValuesClick(); });
    connect(Quit, &QPushButton::clicked, this, [this] { reject(); });

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("ChanScalForm"));
    // Starts with two one-space lines so that InfoLine(0) and InfoLine(1) both exist.
    SetInfo(QStringLiteral(" "), QStringLiteral(" "));
    NotCalculated(QStringLiteral("ScalNeedsCalc"));
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        // Only a stored key is retranslated. After a successful Calc the key is cleared, so a
        // language change cannot take back the ready state.
        if (!m_reasonKey.isEmpty())
            NotCalculated(m_reasonKey);
    });
}

void TChanScalForm::NotCalculated(const QString& key)
{
    // The key is kept so the reason text can be rebuilt in a new language.
    m_reasonKey = key;
    TakeValuesReason->Update(false, LangText(key));
}

TChanScalForm::~TChanScalForm()
{
    DetachSlotsOf(this);
}

void TChanScalForm::PrepareScaling(int address, int point)
{
    // Any earlier m_scaling stays, but the reason is reset to needing a calculation. The title
    // gets the point first, then the address, e.g. point 5 at address 12 gives "05" and "12".
    m_device = TDeviceContext(address, point);
    SetInfo(QStringLiteral(" "), QStringLiteral(" "));
    setWindowTitle(FormatText(LangText(QStringLiteral("DefEchelleChan_Cap")), {Two(point), Two(address)}));
    NotCalculated(QStringLiteral("ScalNeedsCalc"));
}

QString TChanScalForm::InfoLine(int line) const
{
    // value() gives an empty string for a line past the end instead of failing.
    return Info->toPlainText().split(QLatin1Char('\n')).value(line);
}

void TChanScalForm::SetInfo(const QString& line0, const QString& line1)
{
    Info->setPlainText(line0 + QLatin1Char('\n') + line1);
}

bool TChanScalForm::ParseEdit(QLineEdit* edit, double& x)
{
    const bool comma = LanguageUsesDecimalComma();
    const TParsedNumber p = ParseNumber(edit->text(), comma);
    // x and the rewritten text come from p.x even when parsing failed; only the return value
    // reports failure.
    x = p.x;
    // A form the next calculation reads back as the same number.
    edit->setText(EditFormat(p.x, comma));
    return p.ok;
}

void TChanScalForm::EditExit(QLineEdit* edit)
{
    const QString typed = edit->text();
    double x = 0;
    const bool ok = ParseEdit(edit, x);
    // Parsing here only checks the input; the typed text is put back, so leaving a field never
    // reformats what the user wrote.
    edit->setText(typed);
    if (!ok) {
        LinkUi().Beep();
        edit->setFocus();
    }
}

void TChanScalForm::CalcClick()
{
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // The parse results are ignored, but each edit is rewritten in the normalised form of the
    // number that was used.
    ParseEdit(MeasValue1, x1);
    ParseEdit(MeasValue2, x2);
    ParseEdit(ScalValue1, y1);
    ParseEdit(ScalValue2, y2);
    // Equal measured values (4 and 4) or equal scaled values give no line through two points, so
    // nothing is computed.
    if (x1 == x2 || y1 == y2) {
        LinkUi().Beep();
        LinkUi().Beep();
        NotCalculated(QStringLiteral("ScalSameValues"));
        return;
    }
    SetInfo(QStringLiteral(" "), QStringLiteral(" "));
    // The not-ready state is set before computing, so every early return below leaves the values
    // not takeable.
    NotCalculated(QStringLiteral("ScalNeedsCalc"));
    // Guards the index into Chans for an unset device or a point outside 0..MaxPoints-1.
    if (!m_device.IsSet() || m_device.Point() < 0 || m_device.Point() >= MaxPoints)
        return;
    const TChanData& c = m_device.Device().Chans[size_t(m_device.Point())];
    try {
        m_scaling = CalcScaling(x1, x2, y1, y2, c.DecimalPlaces, c.Exponent);
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
        return;
    }
    switch (m_scaling.outcome) {
    case TScalingOutcome::SameValues:
        NotCalculated(QStringLiteral("ScalSameValues"));
        return;
    case TScalingOutcome::OutOfRange:
        LinkUi().Beep();
        SetInfo(LangText(QStringLiteral("ScalingRangeTooLarge")), QStringLiteral(" "));
        NotCalculated(QStringLiteral("ScalingRangeTooLarge"));
        return;
    // Only Exact and Rounded fall through to the ready state. Rounded still lets the user take the
    // values, and it shows the command in parentheses under the warning.
    case TScalingOutcome::Exact:
        SetInfo(QStringLiteral(" ") + ScalingCommandLine(m_scaling), QStringLiteral(" "));
        break;
    case TScalingOutcome::Rounded:
        LinkUi().Beep();
        SetInfo(LangText(QStringLiteral("ScalingRoundingError")),
                QStringLiteral("( ") + ScalingCommandLine(m_scaling) + QLatin1Char(')'));
        break;
    }
    m_reasonKey.clear();
    TakeValuesReason->Update(true, QString());
}

void TChanScalForm::TakeValuesClick()
{
    // A nonzero result keeps the dialog open with an error line.
    const int result = TakeScaling(m_scaling, m_device);
    if (result != 0) {
        SetInfo(LangText(QStringLiteral("ScalingSendError")), QStringLiteral(" "));
        LinkUi().Beep();
    }
    // Runs after both success and failure, so the caller re-reads what the instrument now holds.
    // Its error is shown here and does not escape the click.
    if (OnPointChanged) {
        try {
            OnPointChanged();
        } catch (const EOtlError& e) {
            LinkUi().ShowError(e.Text());
        }
    }
    if (result == 0)
        accept();
}

void TChanScalForm::showEvent(QShowEvent* e)
{
    // A minimised dialog is restored whenever it is shown.
    if (isMinimized())
        showNormal();
    QDialog::showEvent(e);
}

bool TChanScalForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        // Numbers only: the edits drop every other printable key. A comma
        // stays, so that a decimal comma is never silently lost (20,5 read
        // as 205); where the language has none, leaving the edit refuses it.
        const QString text = static_cast<QKeyEvent*>(e)->text();
        // Keys with no text and control characters (below 32, or 127) pass, so Backspace, Enter
        // and navigation keys still work.
        if (!text.isEmpty() && text[0].unicode() >= 32 && text[0].unicode() != 127
            && !QStringLiteral(" +-.,0123456789").contains(text[0]))
            return true;
    }
    return QDialog::eventFilter(watched, e);
}
