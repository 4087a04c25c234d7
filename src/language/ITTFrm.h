#pragma once
// The multi-language editor: one section of every installed language file
// side by side, written back as typed. Shown only when the program was
// started with "ITT".
#include "Language.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTableWidget;
class TIniFile;
class TLanguage;

class TITTFrm : public QWidget {
    Q_OBJECT
public:
    explicit TITTFrm(QWidget* parent = nullptr);
    ~TITTFrm() override;

    QWidget* SectBar;           // the section edit with its check box and buttons
    QComboBox* E_SECT;
    QCheckBox* CB_Erase;
    QPushButton* B_Panel;       // 1: show or hide the language panel
    QPushButton* B_Read;        // 2: read the section
    QPushButton* B_Write;       // 3: write the section
    QWidget* Panel2;
    QListWidget* LB_Lang;
    QPushButton* SB_UP;
    QPushButton* SB_DN;
    QPushButton* SB_REM;
    QPushButton* SB_Scan;
    QTableWidget* SG;
    QStatusBar* StatusBar1;
    QLabel* StatusPanel0;
    TLanguage* Language1;

    // The progress window around the longer steps; unset: none.
    std::function<void(const QString&)> OnShowProgress;
    std::function<void()> OnHideProgress;
    // Files that could not be written; unset: a warning box.
    std::function<void(const QString&)> OnError;

    // Lists the installed languages and builds the grid; done when the
    // window is first shown, if not before.
    void Initialize();
    // One column per language of LB_Lang; reads the first section.
    void BuildGrid();
    void ReadSection();
    void WriteSection();

    void Button1Click();   // toggles the language panel
    void Button2Click();   // reads the section again
    void Button3Click();   // writes, then shows the new texts at once
    void SB_UPClick();
    void SB_DNClick();
    void SB_REMClick();
    void SB_ScanClick();

    // Language IDs of the grid's columns, left to right.
    QList<int> ColumnIds() const { return m_ids; }
    // Number of keys the last read produced.
    int KeyCount() const { return m_keyCount; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowSection(bool reload);
    void ListLanguages();
    void UpdateListButtons();
    void SetStatus(const QString& text);
    void Error(const QString& text);
    template <typename F>
    void WithProgress(F&& step);

    QList<int> m_ids;
    std::vector<std::unique_ptr<TIniFile>> m_files;
    int m_keyCount = 0;
    bool m_initialized = false;
};
