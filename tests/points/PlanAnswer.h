#pragma once
// Answers the preview of a restore as its user would, by pressing Apply
// (or Cancel) on the dialog once it is up, and keeps what it listed.
#include "PlanDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

class TPlanAnswer {
public:
    TPlanAnswer()
    {
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* plan = dynamic_cast<TPlanDialog*>(QApplication::activeModalWidget());
            if (!plan || !plan->isVisible())
                return;
            QStringList rows{plan->Summary->text()};
            for (int i = 0; i < plan->Changes->topLevelItemCount(); ++i) {
                QStringList cells;
                for (int c = 0; c < plan->Changes->columnCount(); ++c)
                    cells << plan->Changes->topLevelItem(i)->text(c);
                rows << cells.join(QLatin1Char('|'));
            }
            plans << rows;
            QTest::mouseClick(cancel ? plan->CancelButton : plan->ApplyButton, Qt::LeftButton);
        });
        m_poll.start();
    }
    QList<QStringList> plans;   // each preview: its summary, then its rows
    bool cancel = false;

private:
    QTimer m_poll;
};
