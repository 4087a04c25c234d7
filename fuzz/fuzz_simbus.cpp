// The simulator's command grammar: any bytes from the program, at any
// pace, into the demo bus; everything it answers is taken off the line.
#include "Bus.h"
#include "FuzzInput.h"

#include <QFile>

#ifndef OTL_DEMO_SCENARIO
#error "OTL_DEMO_SCENARIO names the demo bus"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString scenario = [] {
        QFile f(QStringLiteral(OTL_DEMO_SCENARIO));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    TFuzzInput in(data, size);
    otlsim::Bus bus;
    QString error;
    if (!bus.LoadScenario(scenario, &error))
        __builtin_trap();
    qint64 now = 0;
    while (!in.AtEnd()) {
        bus.Input(in.Piece(32), now);
        now += in.Byte() * 3;
        bus.Tick(now);
        // Take off what is ready, as a line would, but never wait forever
        // for a printout that repeats.
        for (int rounds = 0; rounds < 64 && bus.HasOutput(); ++rounds) {
            const QByteArray out = bus.PendingOutput(now, 4096);
            if (out.isEmpty()) {
                const qint64 next = bus.NextOutputTime();
                if (next < 0)
                    break;
                now = std::max(now + 1, next);
                continue;
            }
            bus.Consume(int(out.size()), now);
        }
    }
    return 0;
}
