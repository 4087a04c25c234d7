/*
 * Builds the about box and its splash form, draws the logo, and turns Alt+Shift digit presses into
 * a service code. While the box is shown it filters the whole application's events; each new key
 * press goes to HandleKey, which maps it through ServiceDigit, appends the digit to the code text,
 * converts the text with ServiceCodeOf into ServiceCode and recolours the title. Ctrl clears the
 * code. ShowSplash builds the same box, cuts it down with MakeSplash, centres it and paints it at
 * once; DestroySplash deletes it.
 */
#include "About.h"

#include "WindowDesk.h"

#include "ServiceCode.h"
#include "Language.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QVBoxLayout>

#ifndef OTL_VERSION
#define OTL_VERSION "0.0.0"
#endif

namespace {

const QColor kCalibrationRed(0xFF, 0x00, 0x00);
const QColor kNormalGreen(0x00, 0x80, 0x00);

QString BuildDate()
{
    // __DATE__ pads a one-digit day with an extra space; simplified() collapses it to one space so
    // the "MMM d yyyy" pattern can match.
    const QDate d = QDate::fromString(QString::fromLatin1(__DATE__).simplified(),
                                      QStringLiteral("MMM d yyyy"));
    // When the text does not parse, the raw compiler text is shown instead of an ISO date.
    return d.isValid() ? d.toString(Qt::ISODate) : QString::fromLatin1(__DATE__);
}

QLabel* NumberedLine(QWidget* parent, const char* name, int n, const QString& caption, const QString& value)
{
    // Gives "n.  caption value", a numbered entry the user can select and copy with the mouse.
    auto* l = new QLabel(QStringLiteral("%1.  %2 %3").arg(n).arg(caption, value), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

int ServiceDigit(int key, quint32 nativeScanCode, bool evdevScanCodes, bool germanLayout)
{
    // Qt numbers the digit keys in order, so Key_1..Key_9 give 1..9 directly.
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    // Scan code 10 is the 1 key, so subtracting 9 gives the digit: 10 gives 1, 18 gives 9.
    if (evdevScanCodes && nativeScanCode >= 10 && nativeScanCode <= 18)
        return int(nativeScanCode) - 9;
    // Shift+1..9 on the two layouts the program is used with.
    static const QString us = QStringLiteral("!@#$%^&*(");
    static const QString de = QString::fromUtf8("!\"§$%&/()");
    // QChar holds one UTF-16 unit, so zero, negative and larger key codes cannot match a symbol.
    if (key <= 0 || key > 0xFFFF)
        return 0;
    const qsizetype i = (germanLayout ? de : us).indexOf(QChar(key));
    // The symbol's position in the shifted row is the digit less one: on the US row '#' is at
    // index 2 and counts as 3.
    return i >= 0 ? int(i) + 1 : 0;
}

qint64 ServiceCodeOf(const QString& codeText)
{
    bool ok = false;
    // toLongLong fails on the empty text and on a digit run too long for qint64, and both then
    // give 0.
    const qint64 v = codeText.toLongLong(&ok);
    return ok ? v : 0;
}

TOtlLogo::TOtlLogo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Logo"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TOtlLogo::sizeHint() const
{
    return QSize(72, 72);
}

void TOtlLogo::paintEvent(QPaintEvent*)
{
    // A dial with a measured curve across it: the maker's sign.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 3 pixels so the 3-pixel pen stroke around the dial is not clipped at the widget
    // edge.
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(QColor(0x10, 0x3A, 0x7A), 3));
    p.setBrush(QColor(0xE8, 0xF0, 0xFA));
    p.drawEllipse(r);

    QPainterPath wave;
    const int steps = 40;
    for (int i = 0; i <= steps; ++i) {
        // 41 points from 12% to 88% of the width trace one full sine period, rising and falling by
        // 22% of the height around the centre.
        const qreal x = r.left() + r.width() * (0.12 + 0.76 * i / steps);
        const qreal y = r.center().y() - r.height() * 0.22 * std::sin(i * 2 * M_PI / steps);
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xD0, 0x30, 0x20), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);

    QFont f = font();
    f.setBold(true);
    // The lettering is 20% of the dial high and sits in a band starting 18% of the height below
    // the centre.
    f.setPixelSize(int(r.height() * 0.2));
    p.setFont(f);
    p.setPen(QColor(0x10, 0x3A, 0x7A));
    p.drawText(QRectF(r.left(), r.center().y() + r.height() * 0.18, r.width(), r.height() * 0.25),
               Qt::AlignCenter, QStringLiteral("OTL"));
}

QString TAboutBox::HomePageUrl()
{
    return QStringLiteral("https://www.otl-messtechnik.example/");
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    KeepNoPlace(this);
    setWindowTitle(LangTextOr(QStringLiteral("AboutCap"), QStringLiteral("Info")));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* outer = new QVBoxLayout(this);
    // SetFixedSize pins the box to its layout's size hint, so hiding the lower frame in MakeSplash
    // shrinks the box with it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(8);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::StyledPanel);
    Bevel1->setFrameShadow(QFrame::Raised);
    auto* upper = new QGridLayout(Bevel1);
    upper->setContentsMargins(14, 12, 18, 12);
    upper->setHorizontalSpacing(16);
    upper->setVerticalSpacing(4);

    Logo = new TOtlLogo(Bevel1);
    // The logo spans the four text rows of column 1 and stays at their top.
    upper->addWidget(Logo, 0, 0, 4, 1, Qt::AlignTop);

    Label3 = new QLabel(QStringLiteral("OTL-Control"), Bevel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    QFont big = Label3->font();
    // pointSizeF is not positive for a font sized in pixels; then a fixed 22 points is used
    // instead of 2.4 times the size.
    big.setPointSizeF(big.pointSizeF() > 0 ? big.pointSizeF() * 2.4 : 22);
    big.setBold(true);
    Label3->setFont(big);
    upper->addWidget(Label3, 0, 1);

    L_Maker1 = new QLabel(QStringLiteral("OTL Messtechnik GmbH"), Bevel1);
    L_Maker1->setObjectName(QStringLiteral("L_Maker1"));
    upper->addWidget(L_Maker1, 1, 1);
    L_Maker2 = new QLabel(QStringLiteral("Sensorweg 7, 99999 Musterstadt"), Bevel1);
    L_Maker2->setObjectName(QStringLiteral("L_Maker2"));
    upper->addWidget(L_Maker2, 2, 1);

    L_Ver = new QLabel(QStringLiteral("Ver. ") + QStringLiteral(OTL_VERSION), Bevel1);
    L_Ver->setObjectName(QStringLiteral("L_Ver"));
    upper->addWidget(L_Ver, 3, 1);
    outer->addWidget(Bevel1);

    Bevel2 = new QFrame(this);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setFrameShape(QFrame::StyledPanel);
    Bevel2->setFrameShadow(QFrame::Sunken);
    auto* lower = new QVBoxLayout(Bevel2);
    lower->setContentsMargins(14, 10, 14, 10);
    lower->setSpacing(4);
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    L_Platform = NumberedLine(Bevel2, "L_Platform", 1, LangTextOr(QStringLiteral("AboutPlatform"), QStringLiteral("Platform :")),
                              QSysInfo::prettyProductName());
    L_DateTime = NumberedLine(Bevel2, "L_DateTime", 2, LangTextOr(QStringLiteral("AboutDateTime"), QStringLiteral("Date/Time :")),
                              QLocale::system().toString(exe.lastModified(), QLocale::ShortFormat));
    L_Build = NumberedLine(Bevel2, "L_Build", 3, LangTextOr(QStringLiteral("AboutBuild"), QStringLiteral("Build :")),
                           QStringLiteral(OTL_VERSION " (") + BuildDate() + QLatin1Char(')'));
    lower->addWidget(L_Platform);
    lower->addWidget(L_DateTime);
    lower->addWidget(L_Build);
    L_HomePage = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                .arg(HomePageUrl(), LangTextOr(QStringLiteral("AboutHomePage"), QStringLiteral("OTL Home Page")).toHtmlEscaped()), Bevel2);
    L_HomePage->setObjectName(QStringLiteral("L_HomePage"));
    L_HomePage->setTextFormat(Qt::RichText);
    // With external links opened, a click hands the address to the desktop's browser; only the
    // caption is HTML-escaped.
    L_HomePage->setTextInteractionFlags(Qt::TextBrowserInteraction);
    L_HomePage->setOpenExternalLinks(true);
    lower->addSpacing(4);
    lower->addWidget(L_HomePage);
    outer->addWidget(Bevel2);

    OkBtn = new QPushButton(LangTextOr(QStringLiteral("AboutOk"), QStringLiteral("Ok")), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    outer->addWidget(OkBtn, 0, Qt::AlignHCenter);

    // Colours the title for the current ServiceCode before the box is first shown.
    UpdateTitleColour();
}

TAboutBox::~TAboutBox()
{
    // Removes the application filter when the box is destroyed while still filtering.
    if (m_filtering)
        qApp->removeEventFilter(this);
}

void TAboutBox::MakeSplash()
{
    setWindowTitle(QStringLiteral("Start"));
    // setWindowFlags replaces the whole flag set, leaving a window with only a title bar.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Bevel2->hide();
    OkBtn->hide();
    // Recomputes the size now that the lower frame and the button are hidden.
    adjustSize();
}

void TAboutBox::UpdateTitleColour()
{
    QPalette pal = Label3->palette();
    pal.setColor(QPalette::WindowText,
                 ServiceCode == CalibrationCode() ? kCalibrationRed : kNormalGreen);
    Label3->setPalette(pal);
}

void TAboutBox::showEvent(QShowEvent* e)
{
    // The filter goes on the whole application so presses reach it whichever child has focus;
    // m_filtering stops a second install on repeated show events.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    // ServiceCode may have changed while the box was hidden.
    UpdateTitleColour();
    QDialog::showEvent(e);
}

void TAboutBox::hideEvent(QHideEvent* e)
{
    if (m_filtering) {
        // Removing the filter on hide means keys typed elsewhere never change the code.
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    QDialog::hideEvent(e);
}

bool TAboutBox::eventFilter(QObject* obj, QEvent* e)
{
    if (e->type() == QEvent::KeyRelease) {
        m_lastEvent = nullptr;   // the press is done travelling
        return false;
    }
    // Every path returns false, so the filter only watches and each event still reaches its
    // receiver.
    if (e->type() != QEvent::KeyPress || !obj->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(obj);
    // Presses aimed at other windows are ignored.
    if (w->window() != this)
        return false;
    // The same press on its way up from a child to its parents.
    const bool repeat = e == m_lastEvent && m_lastReceiver && w != m_lastReceiver
        && w->isAncestorOf(m_lastReceiver);
    // Remembered for every press, so the next pass of the same event up the parent chain is
    // recognised.
    m_lastEvent = e;
    m_lastReceiver = w;
    if (!repeat)
        HandleKey(static_cast<QKeyEvent*>(e));
    return false;
}

void TAboutBox::HandleKey(QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers();
    // Any key held with Ctrl, or Ctrl itself, clears the code.
    if ((mods & Qt::ControlModifier) || e->key() == Qt::Key_Control) {
        m_code.clear();
    } else if ((mods & Qt::AltModifier) && (mods & Qt::ShiftModifier)) {
        const QString platform = QGuiApplication::platformName();
        // The evdev scan-code check is used only on the xcb and Wayland platforms.
        const bool evdev = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
        // The input method's locale picks the German symbol row over the US one.
        const bool german = QGuiApplication::inputMethod()->locale().language() == QLocale::German;
        const int digit = ServiceDigit(e->key(), e->nativeScanCode(), evdev, german);
        if (digit > 0)
            m_code.append(QChar(QLatin1Char(char('0' + digit))));
    }
    // Recomputed on every press, so clearing the code puts ServiceCode back to 0 at once.
    ServiceCode = ServiceCodeOf(m_code);
    UpdateTitleColour();
}

TAboutBox* ShowSplash()
{
    // Created without a parent; the caller owns it until DestroySplash.
    auto* box = new TAboutBox(nullptr);
    box->MakeSplash();
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->availableGeometry();
        // Centred on the primary screen's available area; without a primary screen it stays where
        // the window system puts it.
        box->move(g.center() - QPoint(box->width() / 2, box->height() / 2));
    }
    box->show();
    // Start-up keeps the event loop busy for a while: paint now.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return box;
}

void DestroySplash(TAboutBox* splash)
{
    delete splash;
}
