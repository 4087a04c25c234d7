#pragma once
// The recorded device test without widgets: a fixed series of commands run
// through the command link, the answers collected into a report, the report
// written to "LastTest.txt". The window brings the hooks for what the user sees.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class TCOMMLink;
class TDeviceContext;
class TTextParser;

constexpr int DevTestProgressMax = 70;
constexpr int DevTestSteps = 27;

// The first lines of every report, with the moment of the test.
QStringList DevTestHeader(const QDateTime& when);

// Splits an answer into report lines at CR LF, CR or LF; control characters
// other than line breaks stay in the lines.
QStringList ReportLines(const QString& text);
// The line as shown on screen: control characters become their Unicode
// pictures (ETX as U+2403) where the raw ones show as empty boxes or
// nothing; with `pictures` false (a font without them) their names, "<ETX>".
QString ReadableControls(const QString& line, bool pictures = true);

// The output format letter in a device information printout held by the
// parser: the character 16 places after "A1:" in the text behind the first
// seven lines, 'E' when the text is too short. Moves the parser's cursor.
QChar FormatLetterOf(TTextParser& parser);
// The command that sets the print format back: "N3", "N1", "N2" or "N0".
QString FormatCommandOf(QChar letter);

// Writes the lines atomically, one line each. False with the system's reason.
bool SaveReport(const QStringList& lines, const QString& path, QString* reason);

class TDeviceTest {
public:
    explicit TDeviceTest(TCOMMLink& link) : m_link(link) {}

    // Where the report goes after every run ("LastTest.txt" in the program directory).
    QString ReportPath;

    std::function<void(int position)> OnProgress;
    std::function<void(const QStringList& report)> OnReport;
    // The error box of a run that stopped ("Error", "WER").
    std::function<void(const QString& text)> OnError;
    // The device list scans the bus again after a failed run.
    std::function<void()> OnRescan;
    // The report file could not be written.
    std::function<void(const QString& text)> OnSaveError;

    // Runs the whole test on the instrument of `device`. True when every
    // step was answered and none refused.
    bool Run(const TDeviceContext& device);

    const QStringList& Report() const { return m_report; }
    int Position() const { return m_position; }

private:
    void Record(const QStringList& lines);
    // The failure of a list that RunLines did not complete.
    [[noreturn]] void Fail(const char* key);
    void AddText(const QString& text);
    void SetProgress(int position);

    TCOMMLink& m_link;
    const TDeviceContext* m_device = nullptr;
    QStringList m_report;
    int m_position = 0;
};
