#include "TableFit.h"

#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QWidget>

#include <algorithm>

void GrowToColumns(QWidget* window, QTableView* table)
{
    if (!window->isVisible())
        return;
    QHeaderView* header = table->horizontalHeader();
    const int last = header->count() - 1;
    int need = 0;
    for (int c = 0; c < last; ++c)
        if (!header->isSectionHidden(c))
            need += header->sectionSize(c);
    // A stretched last column fills the grid, and where the grid is too
    // narrow it keeps the width it had before: that width is what it needs,
    // its title with room for the sort mark at least.
    if (last >= 0 && !header->isSectionHidden(last))
        need += header->stretchLastSection() ? std::max(header->sectionSizeHint(last) + 24, header->sectionSize(last))
                                             : header->sectionSize(last);
    // Around the columns: the row titles, the grid's frame, its scroll bar,
    // the window's margins.
    int w = need + std::max(0, window->width() - table->viewport()->width());
    if (const QScreen* screen = window->screen())
        w = std::min(w, screen->availableGeometry().width());
    if (w > window->width())
        window->resize(w, window->height());
}
