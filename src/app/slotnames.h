// The accessible names of a slot's controls: what each one is and which axis it belongs to
// ("Position of GROUP1"), so that a screen reader tells the eight rows apart.
#pragma once

#include <QString>

#include "app/main.h"

namespace quorvel::app {

// From the axis shown in the slot's name edit; the "-" button and the displacement edit follow
// the mode their captions show ("Go" in absolute mode). Again after a name or the mode changed.
void NameSlotControls(const TForm1::SlotTables& tables, int slot);

// The axis count box's tooltip: the keys typed into it and the windows they open.
QString AxisCountToolTip();

}  // namespace quorvel::app
