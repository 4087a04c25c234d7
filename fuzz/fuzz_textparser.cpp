// The command link's text parser: answers appended in pieces, then lines,
// words and skips in any order.
#include "FuzzInput.h"
#include "TextParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    TTextParser parser;
    // Zero to three pieces are appended before the first operation, so the operations also start
    // on an empty parser.
    for (unsigned pieces = in.Byte() % 4; pieces > 0; --pieces)
        parser.Append(in.Piece(255));
    while (!in.AtEnd()) {
        const unsigned op = in.Byte();
        // With bit 7 of op set the byte is scaled by 300; the minus two also yields -2 and -1. For
        // example, byte 0 gives -2, and byte 255 with 0x80 gives 76498.
        const int n = int(in.Byte()) * (op & 0x80 ? 300 : 1) - 2;
        switch (op % 9) {
        case 0: parser.ReadLine(op & 0x10); break;
        case 1: parser.ReadWord(n); break;
        case 2: parser.ReadWordEx(n, op & 0x10); break;
        case 3: parser.Word(n); break;
        case 4: parser.Skip(n); break;
        case 5: parser.Rest(); break;
        case 6: parser.Append(in.Piece(255)); break;
        case 7: parser.Contents(); parser.Remaining(); break;
        case 8: parser.Reset(); break;
        }
        // After every operation the cursor must be 1 or more and the length within 0..MaxLength,
        // whatever came before.
        if (parser.Cursor() < 1 || parser.Length() < 0 || parser.Length() > TTextParser::MaxLength)
            __builtin_trap();
    }
    return 0;
}
