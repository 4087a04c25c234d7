#pragma once
// The command link: runs lists of command lines, each waiting for its answer
// with a per-character time-out, and keeps the last answer in its parser.
// Chief header of the link layer.
#include "Cp437.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Serial.h"
#include "TextParser.h"
#include "Transaction.h"

#include <QStringList>

extern int CharTimeout;          // ms between two characters of an answer
extern bool MeasStopRequested;   // ends WaitAndDiscard

class TCOMMLink {
public:
    explicit TCOMMLink(TSerial* port);
    TCOMMLink(const TCOMMLink&) = delete;
    TCOMMLink& operator=(const TCOMMLink&) = delete;

    // True when every line was answered completely and none was refused.
    // A line answered "ERROR" (after its echo) ends the batch there: nothing
    // after it is sent, and RefusedLine() names it.
    bool RunLines(const QStringList& lines);
    // RunLines; throws ERefusedError with `refusedText` (the step's own
    // error; empty: "CommandRefusedLine" naming the line) for a refused line,
    // and EOtlError(LangText("NoReaction")) for one left unanswered.
    void RunLinesChecked(const QStringList& lines, const QString& refusedText = QString());
    // RunLinesChecked, then an 80 ms pause.
    void RunLinesPaced(const QStringList& lines, const QString& refusedText = QString());
    // The line the instrument refused in the last run; empty when none was.
    QString RefusedLine() const { return m_refusedLine; }
    void DrainInput();
    // Waits for a block of cyclic output and drops it; returns at once
    // when a stop is asked for or the port is closed.
    void WaitAndDiscard();

    TTextParser* Parser() { return &m_parser; }
    TSerial* Port() const { return m_port; }

    // When > 0: the number of CR-ended lines after which a run stops the
    // printout with "X". Reset to 0 at the end of every run.
    int LineLimit = 0;

private:
    TSerial* m_port;
    TTextParser m_parser;
    QString m_refusedLine;
};

// "The instrument refused the command …" for a line.
QString RefusedLineText(const QString& line);
// True when an answer of the link (echo included) holds "ERROR" after its
// echo line.
bool AnswerRefused(const QByteArray& answer);

// The one link of the process, or nullptr.
TCOMMLink* CommLink();
TCOMMLink& CreateCommLink(TSerial& port);
void DestroyCommLink();
