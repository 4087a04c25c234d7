// otlctl: the instrument windows' command sequences from the command line.
#include "Ctl.h"

#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return CtlMain(args, out, err);
}
