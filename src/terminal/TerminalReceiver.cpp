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
    const auto toCapture = [&](bool lineEnd) {
        if (capture && capture->IsOpen()
            && !(lineEnd ? capture->WriteLine(m_uncaptured) : capture->Write(m_uncaptured)) && OnCaptureFailed)
            OnCaptureFailed();
        m_uncaptured.clear();
    };
    const auto add = [&](QStringView text) {
        // An empty open line has not received anything yet: it takes its
        // stamp with its first character, not when the line before it
        // ended. The piece after a wrap goes on a line that has its stamp.
        if (TimeStamps && line.isEmpty() && !(i > 0 && console.Wrapped(i - 1))) {
            line = Stamp();
            m_uncaptured += line;
        }
        if (WrapWidth > 0 && !line.isEmpty() && line.size() + text.size() > WrapWidth) {
            console.SetLine(i, line);
            console.SetWrapped(i);
            toCapture(false);
            line.clear();
            console.Append(line);
            ++i;
        }
        line += text;
        m_uncaptured += text;
    };
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 10) {
            add({});
            console.SetLine(i, line);
            toCapture(true);
            line.clear();
            console.Append(line);
            ++i;
        } else if (b == 234) {
            add(u"Ohm");
        } else if (b >= 32) {
            // Every code page 437 sign lies in the basic plane: one QChar,
            // and no string made for each byte.
            const QChar ch(char16_t(Cp437ToUnicode(b)));
            add(QStringView(&ch, 1));
        }
        // CR, ETX and every other control byte: dropped.
    }
    console.SetLine(i, line);
}
