#pragma once
// The language dialog of the translation table: a new language from an
// existing one, a language to edit against a reference, or an added
// language to remove.
#include "Language.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TIntEdit;
class TDisabledReason;
class TLanguage;

enum class TTrPage { New, Edit, Uninstall };

class TTR_Dialog : public QDialog {
    Q_OBJECT
public:
    explicit TTR_Dialog(QWidget* parent = nullptr);

    QTabWidget* Pages;
    QWidget* RB_New;
    QWidget* RB_Edit;
    QWidget* RB_Uninstall;
    QLabel* L_LanID;
    TIntEdit* I_LanID;
    QLabel* L_Lan;
    QLineEdit* E_Lan;
    QLabel* L_ILan;
    QComboBox* CB_ILan;
    QLabel* L_EDLan;
    // The same list's label on the remove page.
    QLabel* L_DelLan;
    QComboBox* CB_EDLan;
    QLabel* L_VLan;
    QComboBox* CB_VLan;
    QPushButton* BitBtn1;   // OK
    TDisabledReason* BitBtn1Reason = nullptr;   // why OK is greyed out
    QPushButton* BitBtn2;   // Cancel
    TLanguage* Language1;

    // The error of a refused new language; unset: a warning box.
    std::function<void(const QString&)> OnError;
    // Languages were added or removed: the language menu is rebuilt.
    std::function<void()> OnLanguagesChanged;

    TTrPage Page() const;
    void SetPage(TTrPage page);

    // Fills the three lists and sets the enabled states (on activation).
    void Prepare();
    void UpdateStates();
    void OkClick();

    // After OK: the edited and the reference language.
    int EditedId() const { return m_edited; }
    int ReferenceId() const { return m_reference; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void PlaceEditList();
    static int SelectedId(const QComboBox* box);
    void Error(const QString& text);

    QFormLayout* m_editForm = nullptr;
    QFormLayout* m_removeForm = nullptr;
    int m_edited = 0;
    int m_reference = 0;
};
