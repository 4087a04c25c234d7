/*
 * Presents the protocol trace's entries as a six-column table, reading each cell straight from the
 * trace by row. The model keeps its own row count and the trace's Total from the last Sync, and
 * tells views only about the change between the two. Rows the trace gains in the meantime stay
 * hidden until Sync runs. ReloadTexts caches the language texts, and only the direction column
 * depends on them.
 */
#include "TraceModel.h"

#include "Language.h"
#include "Trace.h"

TTraceModel::TTraceModel(const TProtocolTrace& trace, QObject* parent)
    : QAbstractTableModel(parent)
    , m_trace(trace)
{
    ReloadTexts();
    Sync();
}

int TTraceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TTraceModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const TTraceEntry& TTraceModel::Entry(int row) const
{
    return m_trace.At(row);
}

QVariant TTraceModel::data(const QModelIndex& index, int role) const
{
    // Rows the trace holds but Sync has not yet announced are refused.
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const TTraceEntry& e = Entry(index.row());
    const bool sent = e.Direction == TTraceDirection::Sent;
    if (role == Qt::TextAlignmentRole && (index.column() == ColResult || index.column() == ColElapsed))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // A long printout is cut in its cell; the whole of it shows on hovering.
    if (role == Qt::ToolTipRole && index.column() == ColBytes)
        return QString::fromLatin1(TraceText(e.Bytes.left(4096)));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColTime: return QString::fromLatin1(TraceTime(e.TimeUs));
    case ColDirection: return DirectionText(sent);
    case ColCommand: return QString::fromLatin1(TraceText(e.Command));
    case ColResult: return e.HasResult ? QVariant(e.Result) : QVariant();
    case ColElapsed:
        // Elapsed microseconds are shown as milliseconds, so 1234 becomes 1.234; the cell is blank
        // without a result or with a negative time.
        return e.HasResult && e.ElapsedUs >= 0 ? QString::number(double(e.ElapsedUs) / 1000.0, 'f', 3) : QString();
    case ColBytes: return QString::fromLatin1(TraceText(e.Bytes));
    default: return {};
    }
}

QVariant TTraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TTraceModel::ReloadTexts()
{
    m_titles = {LangText(QStringLiteral("TraceColTime")),    LangText(QStringLiteral("TraceColDirection")),
                LangText(QStringLiteral("TraceColCommand")), LangText(QStringLiteral("TraceColResult")),
                LangText(QStringLiteral("TraceColElapsed")), LangText(QStringLiteral("TraceColBytes"))};
    m_sent = LangText(QStringLiteral("TraceSent"));
    m_received = LangText(QStringLiteral("TraceReceived"));
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    // The direction words are the only cell texts taken from the language, so only that column is
    // reported as changed.
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0, ColDirection), index(m_rows - 1, ColDirection));
}

void TTraceModel::Sync()
{
    const int count = m_trace.Count();
    const quint64 total = m_trace.Total();
    // Nothing was recorded or dropped, so views are left alone.
    if (total == m_seen && count == m_rows)
        return;
    const quint64 added = total - m_seen;
    // Cleared, or nothing of what the view shows is left: start afresh.
    if (total < m_seen || added >= quint64(count) || count < m_rows) {
        beginResetModel();
        m_rows = count;
        m_seen = total;
        endResetModel();
        return;
    }
    // The ring dropped its oldest entries to make room for the new ones;
    // the rows that stay now sit at the ring's top.
    const int dropped = m_rows + int(added) - count;
    if (dropped > 0) {
        beginRemoveRows({}, 0, dropped - 1);
        m_rows -= dropped;
        endRemoveRows();
    }
    beginInsertRows({}, m_rows, count - 1);
    m_rows = count;
    m_seen = total;
    endInsertRows();
}
