#pragma once
// The pictures of the display functions: each drawn as the instrument's
// monochrome display shows that function, one 16-pixel band per display
// line, in a fixed-pitch display font. Three languages, looked up by the
// picture names "B05" (German), "EB05" (English), "FB05" (French).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

namespace usermenu {

// The display's two colours; the background is what a drag image leaves out.
QColor DisplayBackground();
QColor DisplayInk();
// The fixed-pitch display font, without smoothing.
QFont DisplayFont();

// The picture named `name` at the device pixel ratio `scale` (its size in
// device-independent pixels stays the same). A name without a picture gives
// the blank one-line picture.
QImage DisplayPicture(const QString& name, qreal scale = 1.0);
// 200 by 16, nothing on it.
QImage BlankPicture(qreal scale = 1.0);
// The picture of catalogue row `row` in language `languageId`.
QImage FunctionPicture(int row, int languageId, qreal scale = 1.0);
// The display lines a picture shows ("" for an empty band); empty when the
// name has no picture.
QStringList PictureLines(const QString& name);

} // namespace usermenu
