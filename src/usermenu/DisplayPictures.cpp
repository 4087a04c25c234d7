/*
 * Renders the display-function pictures as images. A table gives each picture number its text in
 * German, English and French. A name such as "EB05" is split into a language column and a picture
 * number, and Render paints the text lines in the display's font and colours, one 16-pixel band
 * per line. DisplayPicture keeps each rendered name and scale in a static hash, so each pair is
 * drawn only once. Widths come from the catalogue in UserMenu, so the text-function labels render
 * narrower than the 200-pixel default.
 */
#include "DisplayPictures.h"

#include "UserMenu.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>

namespace usermenu {

namespace {

// What the display shows for each picture, German / English / French. Lines
// of a multi-line function are separated by "\n"; sample values stand in
// for the instrument's live ones.
struct TPictureText {
    int picture;
    const char* de;
    const char* en;
    const char* fr;
};

// Pictures 40 and 41 have no entry, so their names yield no lines, and picture 100 is the title's
// label. Entry 30 has empty strings, but splitting an empty string still gives one line, so it
// renders as one blank band.
const TPictureText kTexts[] = {
    {0, "Wert   +0023.4 \u00B0C", "Value  +0023.4 \u00B0C", "Valeur +0023.4 \u00B0C"},
    {1, "Max    +0031.2 \u00B0C", "Max    +0031.2 \u00B0C", "Max    +0031.2 \u00B0C"},
    {2, "Min    +0012.8 \u00B0C", "Min    +0012.8 \u00B0C", "Min    +0012.8 \u00B0C"},
    {3, "Mittel +0021.9 \u00B0C", "Mean   +0021.9 \u00B0C", "Moy.   +0021.9 \u00B0C"},
    {4, "Zeit       12:34:56", "Time       12:34:56", "Heure      12:34:56"},
    {5, "Datum      24.12.26", "Date       24.12.26", "Date       24.12.26"},
    {6, "Messstelle       01", "Point            01", "Point            01"},
    {7, "Kommentar Kessel N", "Comment   Boiler N", "Comment.  Chaud. N"},
    {8, "Dimension        \u00B0C", "Unit             \u00B0C", "Unit\u00E9            \u00B0C"},
    {9, "Bereich        NiCr", "Range          NiCr", "Gamme          NiCr"},
    {10, "Grenze max +0050.0", "Limit max  +0050.0", "Limite max +0050.0"},
    {11, "Grenze min -0010.0", "Limit min  -0010.0", "Limite min -0010.0"},
    {12, "Alarm        keiner", "Alarm          none", "Alarme        aucune"},
    {13, "Messzyklus 00:01:00", "Meas cycle 00:01:00", "Cycle mes. 00:01:00"},
    {14, "Druckzykl. 00:10:00", "Print cyc. 00:10:00", "Cycle imp. 00:10:00"},
    {15, "Speicher frei  87 %", "Memory free    87 %", "M\u00E9moire libre  87 %"},
    {16, "Messstelle 01\nWert  +0023.4 \u00B0C\nMax   +0031.2 \u00B0C",
         "Point 01\nValue +0023.4 \u00B0C\nMax   +0031.2 \u00B0C",
         "Point 01\nVal.  +0023.4 \u00B0C\nMax   +0031.2 \u00B0C"},
    {17, "01  +0023.4 \u00B0C\n02  +0019.7 \u00B0C\n03  +0020.1 \u00B0C\n04  +0018.3 \u00B0C\n"
         "05  +0022.6 \u00B0C\n06  +0017.9 \u00B0C\n07  +0021.0 \u00B0C",
         "01  +0023.4 \u00B0C\n02  +0019.7 \u00B0C\n03  +0020.1 \u00B0C\n04  +0018.3 \u00B0C\n"
         "05  +0022.6 \u00B0C\n06  +0017.9 \u00B0C\n07  +0021.0 \u00B0C",
         "01  +0023.4 \u00B0C\n02  +0019.7 \u00B0C\n03  +0020.1 \u00B0C\n04  +0018.3 \u00B0C\n"
         "05  +0022.6 \u00B0C\n06  +0017.9 \u00B0C\n07  +0021.0 \u00B0C"},
    {18, "Batterie      5.9 V", "Battery       5.9 V", "Pile          5.9 V"},
    {19, "Sensorspg.   5.00 V", "Sensor supp. 5.00 V", "Alim. capt.  5.00 V"},
    {20, "Luftdruck   1013 mb", "Air press.  1013 mb", "Pression    1013 mb"},
    {21, "Vergl.temp +23.4\u00B0C", "Ref. temp. +23.4\u00B0C", "Temp. r\u00E9f.+23.4\u00B0C"},
    {22, "Start      08:00:00", "Start      08:00:00", "D\u00E9but      08:00:00"},
    {23, "Ende       17:00:00", "End        17:00:00", "Fin        17:00:00"},
    {24, "Startdatum 01.03.26", "Start date 01.03.26", "Date d\u00E9b. 01.03.26"},
    {25, "Endedatum  31.03.26", "End date   31.03.26", "Date fin   31.03.26"},
    {26, "Ger\u00E4t    Halle Ost", "Device   Hall East", "Appareil  Hall Est"},
    {27, "Adresse          05", "Address          05", "Adresse          05"},
    {28, "Speichern       ein", "Storing          on", "M\u00E9moris.        oui"},
    {29, "Relais     1 2 - -", "Relays     1 2 - -", "Relais     1 2 - -"},
    {30, "", "", ""},
    {31, "Messrate       10/s", "Meas. rate     10/s", "Cadence        10/s"},
    {32, "Ausgang A1  4.00 mA", "Output A1   4.00 mA", "Sortie A1   4.00 mA"},
    {33, "Ausgang A2 12.00 mA", "Output A2  12.00 mA", "Sortie A2  12.00 mA"},
    {34, "Zeit       12:34:56\nDatum      24.12.26", "Time       12:34:56\nDate       24.12.26",
         "Heure      12:34:56\nDate       24.12.26"},
    {35, "01  +0023.4 \u00B0C\n02  +0019.7 \u00B0C\n03  +0020.1 \u00B0C\n04  +0018.3 \u00B0C\n05  +0022.6 \u00B0C\n"
         "06  +0017.9 \u00B0C\n07  +0021.0 \u00B0C\n08  +0024.2 \u00B0C\n09  +0016.5 \u00B0C\n10  +0019.9 \u00B0C\n"
         "11  +0020.4 \u00B0C\n12  +0023.8 \u00B0C\n13  +0018.7 \u00B0C",
         "01  +0023.4 \u00B0C\n02  +0019.7 \u00B0C\n03  +0020.1 \u00B0C\n04  +0018.3 \u00B0C\n05  +0022.6 \u00B0C\n"
         "06  +0017.9 \u00B0C\n07  +0021.0 \u00B0C\n08  +0024.2 \u00B0C\n09  +0016.5 \u00B0C\n10  +0019.9 \u00B0C\n"
         "11  +0020.4 \u00B0C\n12  +0023.8 \u00B0C\n13  +0018.7 \u00B0C",
         "01  +0023.4 \u00B0C\n02  +0019.7 \u00B0C\n03  +0020.1 \u00B0C\n04  +0018.3 \u00B0C\n05  +0022.6 \u00B0C\n"
         "06  +0017.9 \u00B0C\n07  +0021.0 \u00B0C\n08  +0024.2 \u00B0C\n09  +0016.5 \u00B0C\n10  +0019.9 \u00B0C\n"
         "11  +0020.4 \u00B0C\n12  +0023.8 \u00B0C\n13  +0018.7 \u00B0C"},
    {36, "Version        5.00", "Version        5.00", "Version        5.00"},
    {37, "K1:", "C1:", "C1:"},
    {38, "K2:", "C2:", "C2:"},
    {39, "Titel", "Title", "Titre"},
    {42, "Z\u00E4hler      000123", "Counter     000123", "Compteur    000123"},
    {43, "Frequenz    50.0 Hz", "Frequency   50.0 Hz", "Fr\u00E9quence   50.0 Hz"},
    {44, "Alarme            3", "Alarms            3", "Alarmes           3"},
    {45, "Speicher belegt 13%", "Memory used     13%", "M\u00E9moire occup\u00E9 13%"},
    {46, "N\u00E4chstes Men\u00FC   >", "Next menu        >", "Menu suivant     >"},
    {47, "=== Menu-Ende ===", "=== Menu end ===", "=== Fin menu ===="},
    {100, "Titel:", "Title:", "Titre:"},
};

// Searches by picture number rather than indexing, because the numbers skip 40 and 41 and end at
// 100; a number without an entry gives null.
const TPictureText* TextOf(int picture)
{
    for (const TPictureText& t : kTexts)
        if (t.picture == picture)
            return &t;
    return nullptr;
}

// "EB05" -> language column and picture number.
bool SplitName(const QString& name, int* column, int* picture)
{
    // The pattern is anchored, holds the prefix in group 1 and two or three digits in group 2, and
    // is compiled once. Example: "EB100" gives column 1 and picture 100, while "XB05" and "B5"
    // fail the match.
    static const QRegularExpression pattern(QStringLiteral("^(B|EB|FB)(\\d{2,3})$"));
    const auto m = pattern.match(name);
    if (!m.hasMatch())
        return false;
    const QString prefix = m.captured(1);
    *column = prefix == QLatin1String("B") ? 0 : prefix == QLatin1String("EB") ? 1 : 2;
    *picture = m.captured(2).toInt();
    // Two digits at least, and no padding beyond that: "B005" is no name.
    return m.captured(2) == QStringLiteral("%1").arg(*picture, 2, 10, QLatin1Char('0'));
}

// The width of a picture: the text functions are narrow labels.
int WidthOf(int picture)
{
    // Finds the catalogue row that shows this picture: the title's picture 100 gets 80, the
    // comment pictures 37 and 38 get 40, and a picture that no row shows falls back to
    // PictureWidth (200).
    for (int row = 0; row < CatalogueRows; ++row)
        if (CatalogueEntry(row).picture == picture)
            return CatalogueEntry(row).width;
    return PictureWidth;
}

} // namespace

QFont DisplayFont()
{
    // A 12-pixel font inside 16-pixel bands leaves room above and below each line; the monospace
    // hint and fixed pitch ask for a fixed-pitch substitute if this family is missing.
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(12);
    // A display has pixels that are on or off, nothing between.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferBitmap));
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

namespace {

// Paints one band of LineHeight pixels per line at `width` logical pixels. The device pixel ratio
// makes the buffer `scale` times larger while its logical size stays the same. Example: seven
// lines at width 200 and scale 2 give a 400 by 224 buffer that reports 200 by 112.
QImage Render(const QStringList& lines, int width, qreal scale)
{
    // An empty list still gets one band, so no picture has zero height.
    const int height = int(std::max<qsizetype>(1, lines.size())) * LineHeight;
    QImage image(QSize(qRound(width * scale), qRound(height * scale)), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(DisplayBackground());
    QPainter p(&image);
    // Both smoothing hints are off, so strokes stay in the single ink colour like the display's
    // pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    const QFont font = DisplayFont();
    p.setFont(font);
    p.setPen(DisplayInk());
    const QFontMetrics fm(font);
    for (int i = 0; i < lines.size(); ++i) {
        QString text = lines[i];
        // A text wider than the display line loses its end, as on the display.
        while (!text.isEmpty() && fm.horizontalAdvance(text) > width - 4)
            text.chop(1);
        // The text sits 2 pixels in from each side, which is why the fit test above uses width -
        // 4; each line is centred vertically in its own band.
        p.drawText(QRect(2, i * LineHeight, width - 4, LineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    return image;
}

} // namespace

QColor DisplayBackground()
{
    return QColor(0xC4, 0xD4, 0xA8);
}

QColor DisplayInk()
{
    return QColor(0x1C, 0x24, 0x18);
}

// Picks the German, English or French column and breaks the text at each newline. A name that does
// not match, or a number without an entry, gives an empty list, which DisplayPicture treats as no
// picture.
QStringList PictureLines(const QString& name)
{
    int column = 0, picture = 0;
    if (!SplitName(name, &column, &picture))
        return {};
    const TPictureText* t = TextOf(picture);
    if (!t)
        return {};
    const char* text = column == 0 ? t->de : column == 1 ? t->en : t->fr;
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

QImage BlankPicture(qreal scale)
{
    return Render({QString()}, PictureWidth, scale);
}

QImage DisplayPicture(const QString& name, qreal scale)
{
    // Scales that are zero, negative, NaN or above 8 fall back to 1. The cache key joins the name
    // and the scale, e.g. "EB17@2". The static hash keeps every image it stores for the program's
    // lifetime, blank ones included.
    if (!(scale > 0) || scale > 8)
        scale = 1.0;
    static QHash<QString, QImage> cache;
    const QString key = name + QLatin1Char('@') + QString::number(scale);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    int column = 0, picture = 0;
    // SplitName runs again only to recover the picture number for the width. Once lines were found
    // it cannot fail, so the blank branch serves names that have no lines.
    const QStringList lines = PictureLines(name);
    const QImage image = lines.isEmpty() || !SplitName(name, &column, &picture)
                             ? BlankPicture(scale)
                             : Render(lines, WidthOf(picture), scale);
    cache.insert(key, image);
    return image;
}

// Rows without a picture (40, 41, or any row outside the catalogue) give the blank picture
// directly; all other rows go through the named, cached lookup in the chosen language.
QImage FunctionPicture(int row, int languageId, qreal scale)
{
    const int picture = CatalogueEntry(row).picture;
    if (picture < 0)
        return BlankPicture(scale);
    return DisplayPicture(PictureName(picture, languageId), scale);
}

} // namespace usermenu
