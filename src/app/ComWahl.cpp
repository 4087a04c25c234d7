/*
 * A modal dialog for choosing one of four ports, a bit rate and the radio module option. Each time
 * it is shown, FormShow reloads the port map, fills in the device path behind each port, lists the
 * USB adapters found under /dev/serial/by-id, and preselects the stored port, rate and radio
 * setting. OkClick passes the choice to ApplyInterface and closes the dialog. The setup form it is
 * given reads the radio checkbox live through a callback and can be opened from here with the
 * "Time Setup" button. A language change relabels the adapter list and resizes it.
 */
#include "ComWahl.h"

#include "Language.h"
#include "LanguageComponent.h"
#include "Serial.h"
#include "Settings.h"
#include "SetupForm.h"
#include "UsbInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QHeaderView>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

TComWahlForm::TComWahlForm(TSetupForm* setup, QWidget* parent) : QDialog(parent), m_setup(setup)
{
    setObjectName(QStringLiteral("ComWahlForm"));
    setWindowTitle(QStringLiteral("COM-Schnittstelle auswählen:"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // The four port buttons go in column 0 and their paths in column 1. Column 1 stretches and is
    // kept at least as wide as a sample by-id path, so short or empty paths do not shrink the
    // dialog.
    auto* ports = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        COM[i] = new QRadioButton(QStringLiteral("COM%1").arg(i + 1), this);
        COM[i]->setObjectName(QStringLiteral("COM%1").arg(i + 1));
        PortPathLabel[i] = new QLabel(this);
        PortPathLabel[i]->setObjectName(QStringLiteral("PortPath%1").arg(i + 1));
        PortPathLabel[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        PortPathLabel[i]->setForegroundRole(QPalette::PlaceholderText);
        ports->addWidget(COM[i], i, 0);
        ports->addWidget(PortPathLabel[i], i, 1);
    }
    ports->setColumnStretch(1, 1);
    ports->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance(QStringLiteral("/dev/serial/by-id/usb-0000")));

    UsbDevicesLabel = new QLabel(this);
    UsbDevicesLabel->setObjectName(QStringLiteral("UsbDevicesLabel"));
    UsbDevices = new QTreeWidget(this);
    UsbDevices->setObjectName(QStringLiteral("UsbDevices"));
    UsbDevices->setColumnCount(3);
    UsbDevices->setRootIsDecorated(false);
    // Child rows holding maker, product and serial are indented by the width of "COM1 ", and
    // fitUsbDevices counts this indentation in the width it needs.
    UsbDevices->setIndentation(fontMetrics().horizontalAdvance(QStringLiteral("COM1 ")));
    UsbDevices->setItemsExpandable(false);
    // The list only shows information: nothing can be selected, but it can still be reached with
    // Tab and through its label's buddy shortcut.
    UsbDevices->setSelectionMode(QAbstractItemView::NoSelection);
    UsbDevices->setFocusPolicy(Qt::TabFocus);
    UsbDevices->header()->setStretchLastSection(false);
    UsbDevicesLabel->setBuddy(UsbDevices);

    Label1 = new QLabel(QStringLiteral("&Baudrate:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Baudrate = new QComboBox(this);
    Baudrate->setObjectName(QStringLiteral("Baudrate"));
    // The rate can be typed in, but a typed rate is never added to the list. OkClick passes the
    // text on as it stands.
    Baudrate->setEditable(true);
    Baudrate->setInsertPolicy(QComboBox::NoInsert);
    Baudrate->addItems(BaudrateChoices());
    Label1->setBuddy(Baudrate);
    auto* rate = new QHBoxLayout;
    rate->addWidget(Label1);
    rate->addWidget(Baudrate, 1);

    cb_Funk = new QCheckBox(QStringLiteral("Mit &FunkModul"), this);
    cb_Funk->setObjectName(QStringLiteral("cb_Funk"));

    Ok = new QPushButton(QStringLiteral("&Ok"), this);
    Ok->setObjectName(QStringLiteral("Ok"));
    Quit = new QPushButton(QStringLiteral("&Abbruch"), this);
    Quit->setObjectName(QStringLiteral("Quit"));
    Quit->setDefault(true);   // reacts to Enter; Escape rejects the dialog anyway
    Button1 = new QPushButton(QStringLiteral("Time Setup"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // With auto-default off on Ok and Button1, Enter goes only to Quit.
    Button1->setAutoDefault(false);
    Ok->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(Ok);
    buttons->addWidget(Quit);

    auto* top = new QVBoxLayout(this);
    top->addLayout(ports);
    top->addSpacing(8);
    top->addWidget(UsbDevicesLabel);
    top->addWidget(UsbDevices);
    top->addLayout(rate);
    top->addWidget(cb_Funk);
    top->addSpacing(8);
    top->addLayout(buttons);
    // The dialog takes its size from the layout, so it grows and shrinks when fitUsbDevices
    // changes the list's size.
    top->setSizeConstraint(QLayout::SetFixedSize);

    connect(Ok, &QPushButton::clicked, this, &TComWahlForm::OkClick);
    connect(Quit, &QPushButton::clicked, this, &TComWahlForm::QuitClick);
    connect(Button1, &QPushButton::clicked, this, &TComWahlForm::Button1Click);

    // The setup form asks this checkbox directly, so while it runs from Button1 it sees the
    // current, unconfirmed state. The lambda captures this, so it stays valid only while this
    // dialog exists.
    if (m_setup)
        m_setup->RadioLinkChecked = [this] { return cb_Funk->isChecked(); };

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("ComWahlForm"));
    connect(Language1, &TLanguage::LanguageChanged, this, &TComWahlForm::showUsbTexts);
    // Called once here so the headers and label have text before the dialog is first shown.
    showUsbTexts();
}

void TComWahlForm::showUsbTexts()
{
    UsbDevices->setHeaderLabels({LangText(QStringLiteral("ComDevCol_000")), LangText(QStringLiteral("ComDevCol_001")),
                                 LangText(QStringLiteral("ComDevCol_002"))});
    // The label reads "ComDevTitle" when adapters are listed and "ComDevNone" when the list is
    // empty, but the accessible name is always the title.
    UsbDevicesLabel->setText(LangText(UsbDevices->topLevelItemCount() ? QStringLiteral("ComDevTitle")
                                                                      : QStringLiteral("ComDevNone")));
    UsbDevices->setAccessibleName(LangText(QStringLiteral("ComDevTitle")));
    // The translated headers change the column widths, so the list is refitted.
    fitUsbDevices();
}

void TComWahlForm::showUsbDevices()
{
    // Each adapter on two lines: its by-id name (after the port that maps
    // to it), then its maker, product and serial number in columns. Side
    // by side they would not fit a small screen.
    UsbDevices->clear();
    for (const TByIdDevice& d : ListByIdDevices(SystemRoot())) {
        // A result of 0 means no port maps to this adapter, and the row then shows only its name.
        // If port 2 maps to it, the row reads "COM2 → name".
        const int n = PortNumberOfDevice(d.path);
        auto* adapter = new QTreeWidgetItem(UsbDevices, {n ? QStringLiteral("COM%1 → %2").arg(n).arg(d.name) : d.name});
        adapter->setFirstColumnSpanned(true);
        adapter->setToolTip(0, d.path + QStringLiteral(" → /dev/") + d.tty);
        new QTreeWidgetItem(adapter, {DescribeUsbId(d.vendor, d.vendorId), DescribeUsbId(d.product, d.productId), d.serial});
        adapter->setExpanded(true);
    }
    // An empty list is hidden, and only the "none" label stays.
    UsbDevices->setVisible(UsbDevices->topLevelItemCount() > 0);
    // Runs after filling because the label choice and the size both depend on the number of
    // adapters.
    showUsbTexts();
}

void TComWahlForm::fitUsbDevices()
{
    // Every name and column shows in full; a few adapters show without
    // scrolling.
    int columns = UsbDevices->indentation();
    for (int i = 0; i < UsbDevices->columnCount(); ++i) {
        UsbDevices->resizeColumnToContents(i);
        columns += UsbDevices->columnWidth(i);
    }
    const QFontMetrics fm = UsbDevices->fontMetrics();
    int names = 0;
    for (int i = 0; i < UsbDevices->topLevelItemCount(); ++i)
        names = std::max(names, fm.horizontalAdvance(UsbDevices->topLevelItem(i)->text(0)) + 16);
    const int frame = 2 * UsbDevices->frameWidth() + 4;
    UsbDevices->setMinimumWidth(std::min(std::max(columns, names) + frame, 960));
    // There are two lines per adapter, counted for 1 to 4 adapters. An empty list still reserves 2
    // lines, and 6 adapters get 8 lines and scroll.
    const int lines = 2 * std::clamp(int(UsbDevices->topLevelItemCount()), 1, 4);
    UsbDevices->setFixedHeight(UsbDevices->header()->sizeHint().height() + lines * (fm.height() + 6) + frame);
}

void TComWahlForm::showPortPaths()
{
    for (int i = 0; i < 4; ++i) {
        const QString path = PortPath(i + 1);
        // A port with no path shows a dash, and its accessible description is then empty.
        PortPathLabel[i]->setText(path.isEmpty() ? QStringLiteral("—") : path);
        COM[i]->setAccessibleDescription(path);
    }
}

void TComWahlForm::InitComPanel()
{
    // A stored port outside 1..4 leaves all four buttons as they were.
    if (SelectedPort >= 1 && SelectedPort <= 4)
        COM[SelectedPort - 1]->setChecked(true);
    const int k = Baudrate->findText(QString::number(SelectedBaudrate), Qt::MatchExactly);
    // A stored rate that is not in the list selects the seventh entry.
    Baudrate->setCurrentIndex(k >= 0 ? k : 6);
}

void TComWahlForm::showEvent(QShowEvent* e)
{
    // The contents are refreshed on every show, before the base class handles the event.
    FormShow();
    QDialog::showEvent(e);
}

void TComWahlForm::FormShow()
{
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // The port map is reloaded before the port paths and adapter rows are drawn, so both reflect
    // its current state.
    LoadPortMap();
    showPortPaths();
    showUsbDevices();
    InitComPanel();
    // Reset on every show, so a change that was cancelled does not carry over.
    cb_Funk->setChecked(UseFU);
}

void TComWahlForm::OkClick()
{
    int n = 0;
    // The first checked button wins. With none checked, port 0 is passed on.
    for (int i = 0; i < 4 && n == 0; ++i)
        if (COM[i]->isChecked())
            n = i + 1;
    const QString text = Baudrate->currentText();
    ApplyInterface(n, text, cb_Funk->isChecked());
    // The typed text has already been applied. Only the combo box's selection falls back to the
    // seventh entry.
    if (Baudrate->findText(text, Qt::MatchExactly) < 0)
        Baudrate->setCurrentIndex(6);
    accept();
}

void TComWahlForm::QuitClick() { reject(); }

void TComWahlForm::Button1Click()
{
    // Runs modally on top of this dialog, which stays open.
    if (m_setup)
        m_setup->exec();
}
