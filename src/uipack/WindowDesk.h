#pragma once
// Where the program's windows open: over the window they belong to, on the
// screen with their title bar reachable, off the menu strip, at least as
// wide as their title, and where the user left them in the last run.
#include <QList>
#include <QMargins>
#include <QPair>
#include <QRect>
#include <QString>

class QWidget;

// `frame` moved into `area`; shrunk only where it is larger than the area.
QRect KeepInside(QRect frame, const QRect& area);

// The outer rectangle of a window of `frameSize` centred over `owner` (an
// outer rectangle too); just below the owner when the owner is lower than
// the window, as the menu strip is. Kept inside `area`.
QRect CentredOver(const QSize& frameSize, const QRect& owner, const QRect& area);

// The outer rectangle of a window of `frameSize` beside `neighbour` (an
// outer rectangle too), in the order right, below, left, above: the first
// side where it shows whole without covering `others` (the other open
// windows), else where it shows shrunk to the room (never below `minSize`)
// without covering them, else whole over as little of them as can be.
// Where no side has room, the place that covers the least of the neighbour.
QRect BesideOf(const QSize& frameSize, const QSize& minSize, const QRect& neighbour, const QRect& area,
               const QList<QRect>& others = {});

// The remembered places, one per window name: outer top-left corner and
// inner size. Other sections and keys of the file are kept as they are.
class TWindowPlaces {
public:
    explicit TWindowPlaces(QString path = QString());
    QString Path() const { return m_path; }
    // A missing file is an empty list; false only when it cannot be read.
    bool Load();
    // Written beside and renamed over, so a crash leaves the old file.
    bool Save() const;
    bool Has(const QString& name) const;
    QRect Place(const QString& name) const;
    void Remember(const QString& name, const QRect& place);
    // Any other value of the file; empty when it holds none.
    QString Value(const QString& section, const QString& key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);

private:
    QString m_path;
    // Sections in file order, each with its keys in file order.
    QList<QPair<QString, QList<QPair<QString, QString>>>> m_sections;
};

// Installed once at start-up for every window of the application: restores
// each window's remembered place on its first show in a run (size always,
// position unless it opens over its owner), keeps every shown window on its
// screen and off `strip`, and widens a window to show its title.
void InstallWindowDesk(const QString& stateFile, QWidget* strip);
void RemoveWindowDesk();
// Remembers the places of the windows open now and writes the file.
void SaveWindowPlaces();

// A value kept in the desk's state file beside the places (the file is
// written at once); empty when there is none or no desk is installed.
QString DeskValue(const QString& section, const QString& key);
// False when no desk is installed or the file cannot be written.
bool SetDeskValue(const QString& section, const QString& key, const QString& value);

// A window whose place is not remembered: a box made for one call, a splash.
void KeepNoPlace(QWidget* window);
// A window whose size the program sets (the strip): only its position is
// remembered.
void RememberPositionOnly(QWidget* window);

// Moves a window that is about to open over the window it belongs to (its
// remembered size first, at least the size its layout needs).
void PlaceWindowOver(QWidget* window, const QWidget* owner);

// The windows on screen now (not menus or tips), but `except`.
QList<const QWidget*> OpenWindows(const QWidget* except = nullptr);
// Whether `window`'s frame lies over another open window.
bool CoversAnOpenWindow(const QWidget* window);

// Moves a window that is about to open beside `neighbour` (a list beside
// the list it was opened from), off the menu strip. A window whose place is
// remembered from the last run opens there instead on its first show.
void PlaceWindowBeside(QWidget* window, const QWidget* neighbour);

// The window manager's frame around `window`; before the window is shown,
// that of another shown window (the same manager draws them alike).
QMargins FrameMarginsOf(const QWidget* window);
