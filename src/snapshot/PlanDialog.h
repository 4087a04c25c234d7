#pragma once
// The changes a file would make, shown before anything is sent: one row
// per setting or point value (instrument, setting, now, after), with Apply
// and Cancel. An empty plan says that the instrument already matches.
#include "Snapshot.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

class TPlanDialog : public QDialog {
public:
    TPlanDialog(QWidget* parent, const TPlan& plan);

    QTreeWidget* Changes = nullptr;
    QLabel* Summary = nullptr;
    QPushButton* ApplyButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

// The plan's row texts: instrument, setting (with its point), now, after.
QStringList PlanRowTexts(const TPlanEntry& e);

// Shows the dialog; true when the user chose Apply.
bool ConfirmPlan(QWidget* parent, const TPlan& plan);
