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

    // True when the last line sent was answered completely.
    bool RunLines(const QStringList& lines);
    // Throws EOtlError(LangText("NoReaction")) when RunLines fails.
    void RunLinesChecked(const QStringList& lines);
    // RunLinesChecked, then an 80 ms pause.
    void RunLinesPaced(const QStringList& lines);
    void DrainInput();
    void WaitAndDiscard();

    TTextParser* Parser() { return &m_parser; }
    TSerial* Port() const { return m_port; }

    // When > 0: the number of CR-ended lines after which a run stops the
    // printout with "X". Reset to 0 at the end of every run.
    int LineLimit = 0;

private:
    TSerial* m_port;
    TTextParser m_parser;
};

// The one link of the process, or nullptr.
TCOMMLink* CommLink();
TCOMMLink& CreateCommLink(TSerial& port);
void DestroyCommLink();
