/*
 * Draws the program icon with QPainter at several pixel sizes and offers the result as the
 * fallback for the desktop theme's icon of the same entry name.
 */
#include "ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <iterator>

namespace {

// The picture of the installed scalable icon, on its 128-unit grid: a
// logger case with a display trace and a bus cable.
QPixmap Draw(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling by size/128 lets every coordinate below stay on the 128-unit grid; at 32 px the
    // factor is 0.25, so the 96-unit case becomes 24 px wide.
    p.scale(size / 128.0, size / 128.0);
    const QColor body(0x2f, 0x4f, 0x6f);
    const QColor key(0x9f, 0xb4, 0xc8);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(10, 18, 96, 78), 10, 10);
    p.setBrush(QColor(0xdf, 0xee, 0xe4));
    p.drawRoundedRect(QRectF(20, 28, 76, 42), 4, 4);
    p.setBrush(QColor(0xf2, 0xb6, 0x32));
    p.drawEllipse(QPointF(30, 83), 5, 5);
    p.setBrush(key);
    p.drawEllipse(QPointF(46, 83), 5, 5);
    p.drawEllipse(QPointF(62, 83), 5, 5);
    p.drawRoundedRect(QRectF(76, 78, 22, 10), 2, 2);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(30, 104, 14, 12), 2, 2);

    p.setBrush(Qt::NoBrush);
    const QPointF trace[] = {{24, 58}, {36, 58}, {44, 38}, {54, 64}, {62, 44}, {70, 52}, {78, 34}, {92, 34}};
    p.setPen(QPen(QColor(0x1d, 0x7a, 0x46), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(trace, int(std::size(trace)));
    QPainterPath cable(QPointF(106, 83));
    cable.lineTo(114, 83);
    cable.quadTo(120, 83, 120, 90);
    cable.lineTo(120, 110);
    cable.lineTo(40, 110);
    p.setPen(QPen(body, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    return pixmap;
}

} // namespace

QIcon ProgramIcon()
{
    QIcon drawn;
    // Seven sizes from 16 to 256 px give QIcon a drawn pixmap close to each requested size,
    // instead of one image scaled.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        drawn.addPixmap(Draw(size));
    // fromTheme returns the drawn icon when the theme has none under the entry name.
    return QIcon::fromTheme(DesktopEntryName(), drawn);
}
