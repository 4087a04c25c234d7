#pragma once
// The title and file-type filter of one file dialog, kept under the dialog's
// component name so that the language file can set them ("Tit", "Ftr").
// The filter is in the classic "Text files (*.txt)|*.TXT|All files|*.*" form.
#include <QObject>
#include <QString>

class QFileDialog;
class QWidget;

class TFileDialogTexts : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
public:
    explicit TFileDialogTexts(QObject* parent = nullptr) : QObject(parent) {}

    QString Title() const { return m_title; }
    void SetTitle(const QString& t) { m_title = t; }
    QString Filter() const { return m_filter; }
    void SetFilter(const QString& f) { m_filter = f; }
    QString DefaultExt() const { return m_defaultExt; }
    // The kind of file for the remembered folder: the default extension,
    // else the first pattern's.
    QString Kind() const;
    void SetDefaultExt(const QString& e) { m_defaultExt = e; }

    // The filter as QFileDialog wants it: "Text files (*.txt *.TXT);;...".
    // Patterns are offered in both letter cases: file names here are
    // case-sensitive, the classic patterns were not.
    QString QtFilter() const { return ToQtFilter(m_filter); }
    static QString ToQtFilter(const QString& classic);

    // Modal dialogs with these texts; an empty result means cancelled.
    // `start` is a folder or a file to preselect.
    QString AskSave(QWidget* parent, const QString& start = QString()) const;
    QString AskOpen(QWidget* parent, const QString& start = QString()) const;
    // As AskOpen, with a check box captioned `readOnlyText` below the file
    // list; *readOnly tells whether the user ticked it.
    QString AskOpen(QWidget* parent, const QString& start, const QString& readOnlyText, bool* readOnly) const;

private:
    QString m_title;
    QString m_filter;
    QString m_defaultExt;
};

// Where file dialogs open. Per kind of file the folder last chosen is
// remembered (in the desk's state file, for this run where there is none).
// A start that is the program's own folder is passed over: the user's files
// do not live beside the settings.
void SetProgramFolder(const QString& dir);
// `start` when it names a file, or a folder other than the program's; else
// the remembered folder of `kind` while it exists; else the documents folder.
QString DialogStartFolder(const QString& kind, const QString& start = QString());
void RememberDialogFolder(const QString& kind, const QString& chosenFile);
// Opens `dialog` there, runs it, remembers the folder of the choice; the
// chosen file, empty when cancelled.
QString ExecFileDialog(QFileDialog& dialog, const QString& kind, const QString& start = QString());
