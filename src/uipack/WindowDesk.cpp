/*
 * Places top-level windows on the desktop. Geometry helpers fit a frame inside a screen area,
 * centre it over an owner or set it beside a neighbour, and TWindowPlaces keeps an INI-like file
 * of sections holding Left/Top/Width/Height and other keys. One TDesk, installed as the
 * application's event filter, ties them together: on a window's show it restores the remembered
 * size and place, widens the window to its title and, for a settling period, pulls it back inside
 * the screen and below the strip; on a non-spontaneous hide it records the place and saves the
 * file. The free functions reach the desk through TheDesk(), and those that need it fall back when
 * none is installed.
 */
#include "WindowDesk.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

// Shrinks the frame to the area's size, then clamps its top-left so that it lies wholly inside; an
// empty area leaves the frame as it is. Example: area x 0..1919, frame left 1800 and width 300:
// the right bound is 1919-300+1=1620, so left becomes 1620.
QRect KeepInside(QRect frame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
    return frame;
}

// Centres on the owner's centre, but a frame taller than the owner drops to just below the owner's
// bottom so the owner stays visible; KeepInside then pulls it back onto the area.
QRect CentredOver(const QSize& frameSize, const QRect& owner, const QRect& area)
{
    QRect r(QPoint(0, 0), frameSize);
    r.moveCenter(owner.center());
    if (owner.height() < frameSize.height())
        r.moveTop(owner.bottom() + 1);
    return KeepInside(r, area);
}

namespace {
// How much of `r` lies over the other windows.
qint64 Covered(const QRect& r, const QList<QRect>& others)
{
    qint64 sum = 0;
    for (const QRect& o : others) {
        const QRect i = r.intersected(o);
        if (!i.isEmpty())
            sum += qint64(i.width()) * i.height();
    }
    return sum;
}
} // namespace

// Collects candidate rectangles on the four sides of the neighbour, in the order right, below,
// left, above, and picks the best by rank. least is the minimum size capped by the frame size: a
// side with less room than least, or a slid place cut shorter than least, is skipped.
QRect BesideOf(const QSize& frameSize, const QSize& minSize, const QRect& neighbour, const QRect& area,
               const QList<QRect>& others)
{
    const QSize least = minSize.boundedTo(frameSize);
    // A side's places: along the neighbour's edge, slid past each other
    // window so that one open beside the neighbour already is not covered,
    // and at the screen's far end, where it covers the least of them.
    struct TPlace {
        QRect r;
        bool whole;
    };
    QList<TPlace> places;
    // For a right or left side, left is the column next to the neighbour's edge and room is the
    // width up to the area's edge; a left-side place extends leftward from that column. Example:
    // neighbour right 999, area right 1919: room 920, so a frame 800 wide gets w 800 and left
    // 1000.
    auto addVertical = [&](int left, int room, bool leftSide) {
        const int w = std::min(frameSize.width(), room);
        if (room < least.width())
            return;
        QList<int> tops{neighbour.top()};
        for (const QRect& o : others)
            tops.append(o.bottom() + 1);
        tops.append(area.bottom() - frameSize.height() + 1);
        for (int top : tops) {
            // A top above the area is raised to it, and the height is cut to what remains below
            // it.
            top = std::max(top, area.top());
            const int h = std::min(frameSize.height(), area.bottom() - top + 1);
            if (h < least.height())
                continue;
            const QRect r(leftSide ? left - w + 1 : left, top, w, h);
            // whole marks a place that kept the full frame size.
            places.append({r, r.size() == frameSize});
        }
    };
    auto addHorizontal = [&](int top, int room, bool upSide) {
        const int h = std::min(frameSize.height(), room);
        if (room < least.height())
            return;
        QList<int> lefts{neighbour.left()};
        for (const QRect& o : others)
            lefts.append(o.right() + 1);
        lefts.append(area.right() - frameSize.width() + 1);
        for (int left : lefts) {
            left = std::max(left, area.left());
            const int w = std::min(frameSize.width(), area.right() - left + 1);
            if (w < least.width())
                continue;
            const QRect r(left, upSide ? top - h + 1 : top, w, h);
            places.append({r, r.size() == frameSize});
        }
    };
    addVertical(neighbour.right() + 1, area.right() - neighbour.right(), false);
    addHorizontal(neighbour.bottom() + 1, area.bottom() - neighbour.bottom(), false);
    addVertical(neighbour.left() - 1, neighbour.left() - area.left(), true);
    addHorizontal(neighbour.top() - 1, neighbour.top() - area.top(), true);

    // Whole and uncovering first, then shrunk to the room but uncovering,
    // then whole over as little of the others as can be, then any place.
    const TPlace* best = nullptr;
    // Rank 0 is whole and uncovering, 1 shrunk but uncovering, 2 whole but covering, 3 shrunk and
    // covering. Ties at 2 or 3 go to the place with less covered area, while ties at 0 or 1 keep
    // the earliest, so the right side wins over below, left and above.
    auto rank = [&](const TPlace& p) { return (Covered(p.r, others) > 0 ? 2 : 0) + (p.whole ? 0 : 1); };
    for (const TPlace& p : places) {
        if (!best || rank(p) < rank(*best)
            || (rank(p) == rank(*best) && rank(p) >= 2 && Covered(p.r, others) < Covered(best->r, others)))
            best = &p;
    }
    if (best)
        return KeepInside(best->r, area);
    // No side has room: the corner of the screen farthest from the
    // neighbour leaves the most of it free.
    QRect r(QPoint(0, 0), frameSize);
    // The corner is chosen per axis, by which half of the area holds the neighbour's centre.
    const bool right = neighbour.center().x() < area.center().x();
    const bool down = neighbour.center().y() < area.center().y();
    r.moveLeft(right ? area.right() - frameSize.width() + 1 : area.left());
    r.moveTop(down ? area.bottom() - frameSize.height() + 1 : area.top());
    return KeepInside(r, area);
}

// ---------------------------------------------------------------------------

TWindowPlaces::TWindowPlaces(QString path) : m_path(std::move(path)) {}

namespace {
const char* const kPlaceKeys[] = {"Left", "Top", "Width", "Height"};
}

// Reads every line into m_sections in file order, so Save writes back comments and unknown keys
// too. A missing file counts as an empty store and success; an unreadable one returns false with
// the store already cleared.
bool TWindowPlaces::Load()
{
    m_sections.clear();
    QFile f(m_path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The section name is the text between the brackets.
            m_sections.append({line.mid(1, line.size() - 2), {}});
            continue;
        }
        // Keys before any header go into an unnamed section, which Save writes without a header
        // line.
        if (m_sections.isEmpty())
            m_sections.append({QString(), {}});
        // A line with no '=' or with '=' at position 0 has no key.
        const int eq = line.indexOf(QLatin1Char('='));
        // A line without a key (a comment) is kept with an empty value.
        if (eq <= 0 || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            m_sections.last().second.append({line, QString()});
        else
            m_sections.last().second.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return true;
}

// Writes the sections in stored order with a blank line after each. A key whose value is null is
// written bare, as comment lines are kept, and any other value as key=value.
bool TWindowPlaces::Save() const
{
    QByteArray text;
    for (const auto& [name, keys] : m_sections) {
        if (!name.isEmpty())
            text += '[' + name.toUtf8() + "]\n";
        for (const auto& [key, value] : keys) {
            text += key.toUtf8();
            if (!value.isNull())
                text += '=' + value.toUtf8();
            text += '\n';
        }
        text += '\n';
    }
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A short write returns false without commit, and the QSaveFile then discards its temporary
    // file, leaving the old file in place.
    return f.write(text) == text.size() && f.commit();
}

namespace {
// Needs all four keys, matched without regard to case, as integers. When a key appears twice the
// last one decides, so a good value followed by a bad one fails. A width or height of zero or less
// rejects the place, and any failure leaves place untouched.
bool ReadPlace(const QList<QPair<QString, QString>>& keys, QRect& place)
{
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool found = false;
        for (const auto& [key, value] : keys) {
            if (key.compare(QLatin1String(kPlaceKeys[i]), Qt::CaseInsensitive) == 0) {
                bool ok = false;
                v[i] = value.toInt(&ok);
                found = ok;
            }
        }
        if (!found)
            return false;
    }
    if (v[2] <= 0 || v[3] <= 0)
        return false;
    place = QRect(v[0], v[1], v[2], v[3]);
    return true;
}
} // namespace

// Checks every section with the name, not only the first, so a later same-named section with a
// complete place still counts.
bool TWindowPlaces::Has(const QString& name) const
{
    QRect r;
    for (const auto& s : m_sections)
        if (s.first.compare(name, Qt::CaseInsensitive) == 0 && ReadPlace(s.second, r))
            return true;
    return false;
}

// The first same-named section whose place reads whole, else a null QRect.
QRect TWindowPlaces::Place(const QString& name) const
{
    QRect r;
    for (const auto& s : m_sections)
        if (s.first.compare(name, Qt::CaseInsensitive) == 0 && ReadPlace(s.second, r))
            return r;
    return QRect();
}

// Updates the first section with the name, appending one if none exists, and sets the four keys in
// place or appends them, leaving other keys alone. Nothing reaches the file until Save.
void TWindowPlaces::Remember(const QString& name, const QRect& place)
{
    auto it = std::find_if(m_sections.begin(), m_sections.end(),
                           [&](const auto& s) { return s.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == m_sections.end()) {
        m_sections.append({name, {}});
        it = m_sections.end() - 1;
    }
    const int v[4] = {place.x(), place.y(), place.width(), place.height()};
    for (int i = 0; i < 4; ++i) {
        const QString key = QLatin1String(kPlaceKeys[i]);
        auto k = std::find_if(it->second.begin(), it->second.end(),
                              [&](const auto& p) { return p.first.compare(key, Qt::CaseInsensitive) == 0; });
        if (k == it->second.end())
            it->second.append({key, QString::number(v[i])});
        else
            k->second = QString::number(v[i]);
    }
}

// First matching section, then first matching key, both without regard to case; a null string when
// either is missing.
QString TWindowPlaces::Value(const QString& section, const QString& key) const
{
    for (const auto& s : m_sections)
        if (s.first.compare(section, Qt::CaseInsensitive) == 0)
            for (const auto& [k, v] : s.second)
                if (k.compare(key, Qt::CaseInsensitive) == 0)
                    return v;
    return QString();
}

// Same lookup and append rules as Remember, for one key; SetDeskValue saves afterwards.
void TWindowPlaces::SetValue(const QString& section, const QString& key, const QString& value)
{
    auto it = std::find_if(m_sections.begin(), m_sections.end(),
                           [&](const auto& s) { return s.first.compare(section, Qt::CaseInsensitive) == 0; });
    if (it == m_sections.end()) {
        m_sections.append({section, {}});
        it = m_sections.end() - 1;
    }
    auto k = std::find_if(it->second.begin(), it->second.end(),
                          [&](const auto& p) { return p.first.compare(key, Qt::CaseInsensitive) == 0; });
    if (k == it->second.end())
        it->second.append({key, value});
    else
        k->second = value;
}

// ---------------------------------------------------------------------------

namespace {
// How long after its show a window is still being placed: the window
// manager's frame arrives some time after the window is mapped.
constexpr qint64 kSettleMs = 2000;
// The room the window manager's title bar needs beside the title (icon,
// buttons, margins).
constexpr int kTitleBarExtra = 120;

// Any top-level widget except popups, tooltips, the desktop and splash screens; dialogs and tool
// windows count.
bool IsDeskWindow(const QWidget* w)
{
    if (!w->isWindow())
        return false;
    switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::SplashScreen:
        return false;
    default:
        return true;
    }
}

bool Remembered(const QWidget* w)
{
    // Qt's own dialogs (file, print) and unnamed windows are not ours to place.
    static const char* const qtDialogs[] = {"QFileDialog", "QPrintDialog", "QPageSetupDialog", "QMessageBox",
                                            "QInputDialog", "QColorDialog", "QFontDialog", "QProgressDialog"};
    // The objectName is the section name in the file, so an unnamed window has nowhere to be kept;
    // the property set by KeepNoPlace opts a window out.
    if (w->objectName().isEmpty() || w->property("otlNoPlace").toBool())
        return false;
    for (const char* name : qtDialogs)
        if (w->inherits(name))
            return false;
    return true;
}

// The screen under the frame's centre, else the widget's own, else the primary one, so a frame off
// every screen still gets an area.
QScreen* ScreenFor(const QRect& frame, const QWidget* w)
{
    if (QScreen* s = QGuiApplication::screenAt(frame.center()))
        return s;
    if (w && w->screen())
        return w->screen();
    return QGuiApplication::primaryScreen();
}

// Estimates the title bar's need from the application font in bold plus a fixed allowance; an
// empty title gives 0, with which WidenToTitle changes nothing.
int TitleWidth(const QWidget* w)
{
    const QString title = w->windowTitle();
    if (title.isEmpty())
        return 0;
    QFont f = QApplication::font();
    f.setBold(true);
    return QFontMetrics(f).horizontalAdvance(title) + kTitleBarExtra;
}

// The single desk: its places file, the strip window held by a guarded pointer so a destroyed
// strip reads as null, and each window's show time, which bounds how long moves and resizes still
// re-settle it.
class TDesk : public QObject {
public:
    TWindowPlaces places;
    QPointer<QWidget> strip;
    QHash<QObject*, qint64> settling;   // window → time of its show
    QElapsedTimer clock;

    TDesk(const QString& path, QWidget* s) : places(path), strip(s)
    {
        // A failed load leaves an empty store, since Load clears it first.
        places.Load();
        clock.start();
    }

    void RememberNow(QWidget* w)
    {
        // Records only a window already restored in this run, so one never shown does not
        // overwrite its stored place, and only in its normal state. The frame's top-left is stored
        // with the client size, because move positions the frame while resize sets the client.
        if (!Remembered(w) || !w->property("otlRestored").toBool() || w->isMinimized() || w->isMaximized()
            || w->isFullScreen())
            return;
        places.Remember(w->objectName(), QRect(w->frameGeometry().topLeft(), w->size()));
    }

    void RestoreSize(QWidget* w)
    {
        // Setting otlRestored on the first call restores the size once per window per run; a later
        // Restore then returns at once.
        if (!Remembered(w) || w->property("otlRestored").toBool())
            return;
        w->setProperty("otlRestored", true);
        if (!places.Has(w->objectName()) || w->property("otlPositionOnly").toBool())
            return;
        const QSize saved = places.Place(w->objectName()).size();
        const QSize need = w->minimumSizeHint().expandedTo(w->minimumSize());
        // The saved size is raised to what the layout needs and capped by the maximum: saved
        // 300x200 with a need of 400x150 gives 400x200.
        w->resize(saved.expandedTo(need).boundedTo(w->maximumSize()));
    }

    void Restore(QWidget* w)
    {
        if (!Remembered(w) || w->property("otlRestored").toBool())
            return;
        // Read before RestoreSize, because RestoreSize sets the flag that would end the next call.
        const bool hasPlace = places.Has(w->objectName());
        RestoreSize(w);
        // A window placed over its owner keeps that place and gets only the size.
        if (!hasPlace || w->property("otlOverOwner").toBool())
            return;
        const QRect saved = places.Place(w->objectName());
        // The frame is rebuilt from the client size and the margins so that KeepInside sees the
        // window's true extent.
        const QRect frame(saved.topLeft(), w->size().grownBy(FrameMarginsOf(w)));
        w->move(KeepInside(frame, ScreenFor(frame, w)->availableGeometry()).topLeft());
    }

    // A dialog that belongs to the strip is opened for the window the user
    // is in: it opens over that window, not under the strip.
    void OverTheWindowInUse(QWidget* w)
    {
        // Only dialogs whose parent lies in the strip's window.
        if (!strip || !qobject_cast<QDialog*>(w) || !w->parentWidget() || w->parentWidget()->window() != strip)
            return;
        QWidget* inUse = QApplication::activeWindow();
        if (!inUse || inUse == strip || inUse == w || !inUse->isVisible() || !IsDeskWindow(inUse))
            return;
        PlaceWindowOver(w, inUse);
    }

    void WidenToTitle(QWidget* w)
    {
        // With a fixed-size layout a resize would be undone, so a vertical box gets a strut of the
        // title width less its side margins. otlTitleStrut holds the widest strut added, so a new
        // one is added only for a wider title; other layouts are resized, within the maximum
        // width.
        const int need = TitleWidth(w);
        QLayout* layout = w->layout();
        if (layout && layout->sizeConstraint() == QLayout::SetFixedSize) {
            // The layout sets the size: it must ask for the width itself.
            if (auto* box = qobject_cast<QBoxLayout*>(layout);
                box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop)
                && need > w->property("otlTitleStrut").toInt()) {
                w->setProperty("otlTitleStrut", need);
                box->addStrut(need - layout->contentsMargins().left() - layout->contentsMargins().right());
            }
            return;
        }
        if (need > w->width() && need <= w->maximumWidth())
            w->resize(need, w->height());
    }

    void Settle(QWidget* w)
    {
        // Moves a visible window in its normal state back inside its screen's available area.
        if (!w->isVisible() || w->isMinimized() || w->isMaximized() || w->isFullScreen())
            return;
        const QRect f = w->frameGeometry();
        QRect area = ScreenFor(f, w)->availableGeometry();
        if (strip && w != strip && strip->isVisible()) {
            // Below the strip when the window would cover it and fits there.
            const QRect s = strip->frameGeometry();
            // The area starts below the strip only when the room below it holds the whole frame:
            // strip bottom 79, area bottom 1079 and frame height 600 give 1000 >= 600, so the top
            // becomes 80.
            if (f.intersects(s) && area.bottom() - s.bottom() >= f.height())
                area.setTop(std::max(area.top(), s.bottom() + 1));
        }
        const QRect target = KeepInside(f, area);
        if (target == f)
            return;
        if (target.size() != f.size()) {
            const QMargins m = FrameMarginsOf(w);
            // The target frame size is turned back into a client size through the margins and kept
            // at least at the minimum size.
            w->resize(target.size().shrunkBy(m).expandedTo(w->minimumSize()));
        }
        w->move(target.topLeft());
    }

    void SettleLater(QWidget* w)
    {
        // Deferred to the event loop so the move happens outside the event being filtered; with w
        // as context the call is dropped if w is destroyed.
        QTimer::singleShot(0, w, [this, w] { Settle(w); });
    }

    bool Settling(QObject* o) const
    {
        auto it = settling.constFind(o);
        // True during the settling period after the window's latest show.
        return it != settling.constEnd() && clock.elapsed() - *it < kSettleMs;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Installed on qApp, the filter sees every object's events and never consumes one.
        const QEvent::Type t = e->type();
        if (t != QEvent::Show && t != QEvent::Hide && t != QEvent::Move && t != QEvent::Resize
            && t != QEvent::WindowTitleChange && t != QEvent::Destroy)
            return false;
        if (t == QEvent::Destroy) {
            // Forgets the show time so the hash keeps no key of a dead object.
            settling.remove(o);
            return false;
        }
        if (!o->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(o);
        if (!IsDeskWindow(w))
            return false;
        switch (t) {
        case QEvent::Show:
            // Runs before Restore: PlaceWindowOver calls RestoreSize, which sets otlRestored, so
            // Restore then returns at once and the centred place stands.
            OverTheWindowInUse(w);
            Restore(w);
            WidenToTitle(w);
            // A reshow restarts the settling period.
            settling.insert(o, clock.elapsed());
            SettleLater(w);
            // The manager may report its frame without moving the window.
            for (int ms : {300, 1000})
                QTimer::singleShot(ms, w, [this, w] { Settle(w); });
            break;
        case QEvent::Hide:
            // A minimised window hides spontaneously; its place stays.
            if (!e->spontaneous() && Remembered(w)) {
                RememberNow(w);
                // The whole file is written on each such hide.
                places.Save();
            }
            break;
        case QEvent::WindowTitleChange:
            if (w->isVisible())
                WidenToTitle(w);
            break;
        default:
            // The frame arrives after the show; the strip's frame moves the
            // windows placed under it.
            if (Settling(o))
                SettleLater(w);
            // When the strip itself moves or resizes, every other window still settling is settled
            // again against the strip's new frame.
            if (w == strip)
                for (auto it = settling.cbegin(); it != settling.cend(); ++it)
                    if (it.key() != o && Settling(it.key()))
                        SettleLater(static_cast<QWidget*>(it.key()));
            break;
        }
        return false;
    }
};

TDesk*& TheDesk()
{
    // Null whenever no desk is installed.
    static TDesk* desk = nullptr;
    return desk;
}
} // namespace

void InstallWindowDesk(const QString& stateFile, QWidget* strip)
{
    // Replaces any desk already installed, so only one filter is ever active.
    RemoveWindowDesk();
    TheDesk() = new TDesk(stateFile, strip);
    qApp->installEventFilter(TheDesk());
}

void RemoveWindowDesk()
{
    delete TheDesk();
    TheDesk() = nullptr;
}

void SaveWindowPlaces()
{
    TDesk* desk = TheDesk();
    if (!desk)
        return;
    // RememberNow still skips unnamed, unrestored or non-normal windows; the file is written once
    // after all are recorded.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && IsDeskWindow(w))
            desk->RememberNow(w);
    desk->places.Save();
}

QString DeskValue(const QString& section, const QString& key)
{
    const TDesk* desk = TheDesk();
    return desk ? desk->places.Value(section, key) : QString();
}

bool SetDeskValue(const QString& section, const QString& key, const QString& value)
{
    TDesk* desk = TheDesk();
    if (!desk)
        return false;
    desk->places.SetValue(section, key, value);
    // Writes the whole file on each call; false with no desk or when the save fails.
    return desk->places.Save();
}

void KeepNoPlace(QWidget* window)
{
    // Remembered then refuses the window, so it is neither restored nor recorded.
    window->setProperty("otlNoPlace", true);
}

void RememberPositionOnly(QWidget* window)
{
    // RestoreSize then skips the size, so only the position comes back; RememberNow still records
    // the size.
    window->setProperty("otlPositionOnly", true);
}

void PlaceWindowOver(QWidget* window, const QWidget* owner)
{
    if (TDesk* desk = TheDesk())
        desk->RestoreSize(window);
    // A size set in code or restored stays; the layout's need is the least.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    else
        window->resize(window->size().expandedTo(window->minimumSizeHint()).boundedTo(window->maximumSize()));
    if (!owner || !owner->isVisible())
        return;
    // Restore checks this mark and then leaves the window where it is put here.
    window->setProperty("otlOverOwner", true);
    const QRect o = owner->frameGeometry();
    // The frame size adds the margins, taken from another window while this one has no frame yet.
    const QSize frame = window->size().grownBy(FrameMarginsOf(window));
    QScreen* screen = ScreenFor(o, owner);
    window->move(CentredOver(frame, o, screen->availableGeometry()).topLeft());
}

QList<const QWidget*> OpenWindows(const QWidget* except)
{
    QList<const QWidget*> open;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && IsDeskWindow(w))
            open.append(w);
    return open;
}

bool CoversAnOpenWindow(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QList<const QWidget*> open = OpenWindows(window);
    return std::any_of(open.cbegin(), open.cend(), [&frame](const QWidget* w) { return frame.intersects(w->frameGeometry()); });
}

void PlaceWindowBeside(QWidget* window, const QWidget* neighbour)
{
    TDesk* desk = TheDesk();
    if (desk)
        desk->RestoreSize(window);
    // Sizing comes first, as in PlaceWindowOver.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    // The remembered place counts on the first show of a run; it is
    // restored then.
    if (!neighbour || !neighbour->isVisible()
        || (desk && Remembered(window) && !window->property("otlRestored").toBool()
            && desk->places.Has(window->objectName())))
        return;
    const QRect n = neighbour->frameGeometry();
    QScreen* screen = ScreenFor(n, neighbour);
    QRect area = screen->availableGeometry();
    // The area starts below a visible strip, and below the strip and the neighbour are left out of
    // the windows to avoid.
    if (desk && desk->strip && desk->strip->isVisible() && desk->strip != window)
        area.setTop(std::max(area.top(), desk->strip->frameGeometry().bottom() + 1));
    const QMargins m = FrameMarginsOf(window);
    const QSize need = window->minimumSizeHint().expandedTo(window->minimumSize());
    QList<QRect> others;
    for (const QWidget* w : OpenWindows(window))
        if (w != neighbour && !(desk && w == desk->strip))
            others.append(w->frameGeometry());
    // Shrunk to less than half its size a window is a slit to scroll in:
    // then it rather opens whole over as little of the others as can be.
    const QSize least = need.expandedTo(window->size() / 2);
    // BesideOf works in frame sizes, so both sizes grow by the margins; the result shrinks back
    // for resize, while move takes the frame's top-left as it is.
    const QRect r = BesideOf(window->size().grownBy(m), least.grownBy(m), n, area, others);
    window->resize(r.size().shrunkBy(m).expandedTo(need).boundedTo(window->maximumSize()));
    window->move(r.topLeft());
}

QMargins FrameMarginsOf(const QWidget* window)
{
    // Each margin is the gap between frame and client edges: frame left 100 and client left 108
    // give a left margin of 8.
    auto margins = [](const QWidget* w) {
        const QRect f = w->frameGeometry();
        const QRect g = w->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    };
    if (window->isVisible())
        return margins(window);
    // A hidden window has no frame yet, so the margins of the first visible non-tool desk window
    // that has any are used; with none, zero margins.
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && IsDeskWindow(w) && w->windowType() != Qt::Tool) {
            const QMargins m = margins(w);
            if (!m.isNull())
                return m;
        }
    return QMargins();
}
