#include "ListLayout.h"

#include <arckit/controls/ArcListView.h>

#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

namespace arckit::apps {

void StretchNameColumn(TCustomArcListView& list) {
    int others = 0;
    for (int column = 0; column < lcColumnCount; ++column)
        if (column != lcName && !list.isColumnHidden(column)) others += list.columnWidth(column);
    const int cap = list.fontMetrics().averageCharWidth() * kNameColumnCapChars;
    const int room = list.viewport()->width() - others;
    list.setColumnWidth(lcName, std::clamp(room, kNameColumnFloor, std::max(cap, kNameColumnFloor)));
    // Names start at the left edge: a view left scrolled sideways hides them.
    list.horizontalScrollBar()->setValue(0);
}

void FitListColumns(TCustomArcListView& list) {
    int others = 0;
    for (int column = 0; column < lcColumnCount; ++column)
        if (column != lcName) {
            list.resizeColumnToContents(column);
            if (!list.isColumnHidden(column)) others += list.columnWidth(column);
        }
    // Long type names give way first, so that a narrow window still shows some of every name.
    const int charWidth = list.fontMetrics().averageCharWidth();
    const int deficit = others + charWidth * kNameColumnWantedChars - list.viewport()->width();
    if (deficit > 0)
        list.setColumnWidth(lcType,
                            std::max(charWidth * kTypeColumnFloorChars, list.columnWidth(lcType) - deficit));
    StretchNameColumn(list);
}

}  // namespace arckit::apps
