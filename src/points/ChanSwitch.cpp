/*
 * A modal choice of measuring points to switch on or off for one connector of one instrument.
 * PrepareActivation fills a fixed set of ActivationChoices radio buttons from the plan that
 * ::PrepareActivation returns. Each button gets its caption, its enabled state, a colour for
 * switching on or off, and in m_points the point it stands for. OkClick maps the checked button
 * back through m_points, sends SwitchPoint and accepts, so PrepareActivation must run before the
 * dialog is shown.
 */
#include "ChanSwitch.h"

#include "LanguageComponent.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TChanSwitchForm::TChanSwitchForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ChanSwitchForm"));
    setWindowTitle(QStringLiteral("Meßstelle aktivieren"));
    setModal(true);

    GroupBox1 = new QGroupBox(QStringLiteral("Meßstellen"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* choices = new QVBoxLayout(GroupBox1);
    // Every button starts disabled and unchecked; only a plan enables it.
    for (int i = 0; i < ActivationChoices; ++i) {
        // The captions are made by PrepareActivation, not by the language file.
        auto* b = new QRadioButton(GroupBox1);
        b->setObjectName(QStringLiteral("SwitchChan%1").arg(i + 1));
        b->setEnabled(false);
        choices->addWidget(b);
        SwitchChan[size_t(i)] = b;
    }

    Ok = new QPushButton(QStringLiteral("Ok"), this);
    Ok->setObjectName(QStringLiteral("Ok"));
    Ok->setDefault(true);
    Quit = new QPushButton(QStringLiteral("Abbruch"), this);
    Quit->setObjectName(QStringLiteral("Quit"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Ok);
    buttons->addWidget(Quit);
    auto* main = new QVBoxLayout(this);
    main->addWidget(GroupBox1);
    main->addLayout(buttons);

    connect(Ok, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(Quit, &QPushButton::clicked, this, &QDialog::reject);

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("ChanSwitchForm"));
}

TChanSwitchForm::~TChanSwitchForm() = default;

void TChanSwitchForm::PrepareActivation(int address, int connector)
{
    m_address = address;
    // The qualified call reaches the free function that computes the plan, not this member of the
    // same name.
    const TActivationPlan plan = ::PrepareActivation(address, connector);
    setWindowTitle(plan.Caption);
    for (int i = 0; i < ActivationChoices; ++i) {
        const TActivationChoice& c = plan.Choices[size_t(i)];
        QRadioButton* b = SwitchChan[size_t(i)];
        // An exclusive button cannot be unchecked while it is exclusive.
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
        b->setText(c.Caption);
        b->setEnabled(c.Enabled);
        QPalette pal = b->palette();
        // Disabled choices take the default palette's text colour, so a colour left from an
        // earlier plan never stays on them; enabled ones are red when they switch off and dark
        // green otherwise.
        const QColor colour = !c.Enabled ? QPalette().color(QPalette::WindowText)
                              : c.Deactivates ? QColor(Qt::red)
                                              : QColor(Qt::darkGreen);
        pal.setColor(QPalette::WindowText, colour);
        pal.setColor(QPalette::ButtonText, colour);
        b->setPalette(pal);
        // The point is kept at the same index as its button, so OkClick can map a checked button
        // to its point.
        m_points[size_t(i)] = c.Point;
    }
    adjustSize();
}

void TChanSwitchForm::OkClick()
{
    int point = -1;
    // The loop stops at the first checked button; a checked choice that stands for -1 leaves point
    // at -1 and so closes as if nothing were chosen.
    for (int i = 0; i < ActivationChoices && point < 0; ++i)
        if (SwitchChan[size_t(i)]->isChecked())
            point = m_points[size_t(i)];
    if (point < 0) {
        reject();
        return;
    }
    // A failed command only beeps: the list is rebuilt either way and shows
    // what the instrument holds.
    SwitchPoint(m_address, point);
    accept();
}

void TChanSwitchForm::showEvent(QShowEvent* e)
{
    if (isMinimized())
        showNormal();
    QDialog::showEvent(e);
}
