// The printout readers over any answer bytes: device information, point
// list, point details, version, and the keyword and column helpers.
#include "FuzzInput.h"
#include "OtlError.h"
#include "Printout.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const unsigned which = in.Byte();
    const int address = int(in.Byte() % MaxDevices);
    const QByteArray answer = in.Rest();
    auto record = std::make_unique<TDeviceData>();
    try {
        switch (which % 5) {
        case 0: ParseDeviceInfo(answer, *record); break;
        case 1: ParsePointList(answer, address, *record); break;
        case 2: ParsePointDetails(answer, *record); break;
        case 3: ParseVersion(answer, *record); break;
        case 4: {
            const int from = int(which / 5) % (int(answer.size()) + 2);
            const int p = FindKeyword(answer, "NAME:", "NAME", which & 0x80, from);
            if (p > answer.size())
                __builtin_trap();
            CopyPrintable(answer, p < 0 ? 0 : p, int(which));
            break;
        }
        }
    } catch (const EConvertError&) {
        // A printed number that is no number: the reader's documented refusal.
    }
    return 0;
}
