#pragma once
// The protocol trace as a table for the trace window: one row per entry of
// the trace's ring, oldest first. It follows the ring by rows removed at the
// top and added at the bottom, so a view keeps its place and never lays out
// all 10,000 rows again.
#include <QAbstractTableModel>
#include <QStringList>

class TProtocolTrace;
struct TTraceEntry;

class TTraceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColTime, ColDirection, ColCommand, ColResult, ColElapsed, ColBytes, ColumnCount };

    explicit TTraceModel(const TProtocolTrace& trace, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Takes in what the trace recorded or dropped since the last call.
    void Sync();
    // Column titles and direction words in the current language.
    void ReloadTexts();
    const TTraceEntry& Entry(int row) const;
    QString DirectionText(bool sent) const { return sent ? m_sent : m_received; }

private:
    const TProtocolTrace& m_trace;
    int m_rows = 0;
    quint64 m_seen = 0;   // the trace's Total() at the last Sync
    QStringList m_titles;
    QString m_sent;
    QString m_received;
};
