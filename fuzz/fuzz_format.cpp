// The safe formatter over any format string and argument list: it returns
// a text (or its error form), never crashes.
#include "FuzzInput.h"
#include "Language.h"

// Fuzz harness for FormatText: the input's first byte sets how many arguments (0 to 5) are built,
// each from a kind byte and up to 8 value bytes, and the remaining bytes form the format string.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const unsigned count = in.Byte() % 6;
    QVariantList args;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned kind = in.Byte();
        const QByteArray raw = in.Piece(8);
        qint64 n = 0;
        // The bytes are read big-endian: 01 02 gives 258.
        for (char c : raw)
            n = (n << 8) | static_cast<unsigned char>(c);
        switch (kind % 5) {
        case 0: args << QString::fromUtf8(raw); break;
        case 1: args << int(n); break;
        case 2: args << n; break;
        case 3: {
            double d = 0;
            // Padding to 8 zero-filled bytes keeps memcpy within the buffer when fewer bytes were
            // read.
            memcpy(&d, raw.leftJustified(sizeof d, '\0').constData(), sizeof d);
            args << d;
            break;
        }
        default: args << QVariant(); break;
        }
    }
    const QString format = QString::fromUtf8(in.Rest());
    bool ok = true;
    const QString out = FormatText(format, args, &ok);
    // A reported failure must come back in the error form; any other text stops the run.
    if (!ok && !out.startsWith(QStringLiteral("Format error")))
        __builtin_trap();
    return 0;
}
