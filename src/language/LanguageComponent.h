#pragma once
// The language component of a window: fills the window's controls from the
// open language file, section FormAlias, key = component name + "_" + suffix.
#include <QObject>
#include <QString>

class QWidget;

class TLanguage : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool StorePath READ StorePath WRITE SetStorePath)
    Q_PROPERTY(QString FileMask READ FileMask)
    Q_PROPERTY(int LangID READ LangID)
    Q_PROPERTY(QString FormAlias READ FormAlias WRITE SetFormAlias)

public:
    // `owner` is the window; the component registers itself for language
    // switches in creation order.
    explicit TLanguage(QObject* owner);
    ~TLanguage() override;

    bool StorePath() const { return m_storePath; }
    void SetStorePath(bool on) { m_storePath = on; }
    // Both read the process-wide state; values stored with a window are ignored.
    QString FileMask() const;
    int LangID() const;

    // Empty means the owning window's objectName; fixed by the first apply.
    QString FormAlias() const;
    void SetFormAlias(const QString& alias) { m_formAlias = alias; }

    QObject* Owner() const { return parent(); }

Q_SIGNALS:
    // OnLanguageChanged: raised after the texts were applied to the window.
    void LanguageChanged();

private:
    friend void ApplyTexts(TLanguage*);
    bool m_storePath = false;
    QString m_formAlias;
    int m_handle = 0;
};

// Applies the open file's texts to the component's window, then raises
// LanguageChanged. Nothing happens when no language file is open. A
// write-back into the language file that fails is logged as a warning.
void ApplyTexts(TLanguage* component);
// Through the window's first TLanguage child; nothing without one.
void ApplyFormTexts(QWidget* form);
