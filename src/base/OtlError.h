#pragma once
// The error that ends a user action. It carries the text to show (usually a
// language text looked up by key); the application's top-level handler shows
// it in the error message box.
#include <QString>
#include <exception>

class EOtlError : public std::exception {
public:
    explicit EOtlError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString& Text() const { return m_text; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A two-character number in a printout that is not a number: ends the
// operation in progress (for example a bus scan) with an error message.
class EConvertError : public EOtlError {
public:
    using EOtlError::EOtlError;
};

// A command the instrument answered with "ERROR": the step that sent it
// failed. Carries the refused line, for the log and the command-line tool.
class ERefusedError : public EOtlError {
public:
    ERefusedError(QString text, QString line) : EOtlError(std::move(text)), m_line(std::move(line)) {}
    const QString& Line() const { return m_line; }

private:
    QString m_line;
};
