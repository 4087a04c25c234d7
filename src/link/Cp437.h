#pragma once
// The instruments' character set. Bytes 0x00..0x7F are ASCII (control codes
// stay control codes); 0x80..0xFF are the code page's letters and symbols.
#include <QByteArray>
#include <QString>

QString Cp437ToString(const QByteArray& bytes);
// Characters the code page lacks become "?".
QByteArray StringToCp437(const QString& text);
char32_t Cp437ToUnicode(unsigned char byte);
