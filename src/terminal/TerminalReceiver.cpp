#include "TerminalReceiver.h"

#include "CaptureFile.h"
#include "Cp437.h"

#include <QTime>

QString TTerminalReceiver::DefaultStamp()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz "));
}

void TTerminalReceiver::Receive(const QByteArray& bytes, TConsoleLines& console, TCaptureFile* capture)
{
    if (console.Count() == 0)
        console.Append(QString());
    int i = console.Count() - 1;
    QString line = console.Line(i);
    // An empty open line has not received anything yet: it takes its stamp
    // with its first character, not when the line before it ended.
    auto stampIfNew = [&] {
        if (TimeStamps && line.isEmpty())
            line = Stamp();
    };
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 10) {
            stampIfNew();
            console.SetLine(i, line);
            if (capture && capture->IsOpen() && !capture->WriteLine(line) && OnCaptureFailed)
                OnCaptureFailed();
            line.clear();
            console.Append(line);
            ++i;
        } else if (b == 234) {
            stampIfNew();
            line += QLatin1String("Ohm");
        } else if (b >= 32) {
            stampIfNew();
            // Every code page 437 sign lies in the basic plane: one QChar,
            // and no string made for each byte.
            line += QChar(char16_t(Cp437ToUnicode(b)));
        }
        // CR, ETX and every other control byte: dropped.
    }
    console.SetLine(i, line);
}
