// The readers: the commands that produce each printout, around the parse steps.
#include "Printout.h"

#include "Transaction.h"

namespace {

// "N" + format puts back the output format the list readers switched away from.
int RestoreFormat(const TDeviceData& r)
{
    QByteArray answer;
    return RunCommand(QStringLiteral("N") + QString::number(r.Format), answer, ListAnswerCapacity);
}

} // namespace

int ReadDeviceInfo(TDeviceData& r)
{
    QByteArray answer;
    const int result = RunCommand(QStringLiteral("P19"), answer, ShortAnswerCapacity);
    if (result != 0)
        return result;
    return ParseDeviceInfo(answer, r);
}

int ReadPointList(int address, TDeviceData& r)
{
    QByteArray answer;
    int result = RunCommand(QStringLiteral("N1"), answer, ListAnswerCapacity);
    if (result != 0)
        return result;
    result = RunCommand(QStringLiteral("P15"), answer, ListAnswerCapacity);
    if (result != 0)
        return result;
    // A list without its keywords leaves the instrument in format 1: the
    // restore is only sent after a complete parse.
    result = ParsePointList(answer, address, r);
    if (result != 0)
        return result;
    return RestoreFormat(r);
}

int ReadPointDetails(TDeviceData& r)
{
    QByteArray answer;
    int result = RunCommand(QStringLiteral("N1"), answer, ListAnswerCapacity);
    if (result != 0)
        return result;
    Delay(100);
    result = RunCommand(QStringLiteral("f1P15"), answer, ListAnswerCapacity);
    if (result != 0)
        return result;
    result = ParsePointDetails(answer, r);
    if (result != 0)
        return result;
    return RestoreFormat(r);
}

int ReadDevice(int address, TDeviceData& r)
{
    ClearDevice(r);
    const int info = ReadDeviceInfo(r);
    // An instrument that refuses the device information still has a list.
    if (info != 0 && info != -3)
        return info;
    if (const int list = ReadPointList(address, r); list != 0)
        return list;
    QByteArray answer;
    if (const int rc = RunCommand(QStringLiteral("t0"), answer, ShortAnswerCapacity); rc != 0)
        return rc;
    ParseVersion(answer, r);
    return 0;
}
