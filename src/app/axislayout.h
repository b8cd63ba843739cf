// Where the axis rows and the command columns of the main window go, in pixels of its client
// area, and how tall the columns are for a number of configured slots.
#pragma once

#include <QRect>

namespace quorvel::app {

struct ColumnHeights {
    int jog;      // px, jog column PanelJ1
    int command;  // px, command columns PanelT1 and PanelT2
};

// Heights for n configured slots; n below 0 counts as 0, above 8 as 8.
ColumnHeights ColumnHeightsFor(int axisCount);

// Row panel of a slot (1 … 8), in the window.
QRect RowPanelGeometry(int slot);
// Top of a slot's controls in the command column PanelT1 and in the jog column PanelJ1.
int CommandColumnTop(int slot);
int JogColumnTop(int slot);

}  // namespace quorvel::app
