#pragma once
// The instruments' character set. The simulator keeps its own table so that a
// fault in the program's conversion cannot hide behind a shared one.
#include <QByteArray>
#include <QString>

namespace otlsim {

QByteArray ToCp437(const QString& text);   // characters without a code page 437 form become '?'
QString FromCp437(const QByteArray& bytes);

}
