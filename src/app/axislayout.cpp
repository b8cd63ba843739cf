#include "app/axislayout.h"

#include <algorithm>
#include <array>

#include "core/appstate.h"

namespace quorvel::app {

namespace {

constexpr int kRowTop = 120;            // px, first row
constexpr int kRowPitch = 48;           // px, from one row to the next
constexpr int kRowWidth = 480;          // px
constexpr int kRowHeight = 44;          // px
constexpr int kJogColumnFirstTop = 45;  // px, slot 1 in PanelJ1

// Indexed by the number of configured slots. The command column's last step is 48 like the
// others except for the eighth slot, whose row is shorter.
constexpr std::array<ColumnHeights, core::kSlotCount + 1> kHeights{{
    {34, 82},
    {82, 130},
    {130, 178},
    {178, 226},
    {226, 274},
    {274, 322},
    {322, 370},
    {370, 417},
    {417, 465},
}};

constexpr std::array<int, core::kSlotCount> kCommandColumnTops{101, 141, 189, 237,
                                                               285, 333, 381, 429};

}  // namespace

ColumnHeights ColumnHeightsFor(int axisCount) {
    return kHeights[static_cast<std::size_t>(std::clamp(axisCount, 0, core::kSlotCount))];
}

QRect RowPanelGeometry(int slot) {
    const int top = kRowTop + kRowPitch * (slot - 1);
    // The last row ends where the command column does.
    if (slot == core::kSlotCount) return {0, top, kRowWidth + 1, kRowHeight - 3};
    return {0, top, kRowWidth, kRowHeight};
}

int CommandColumnTop(int slot) {
    return kCommandColumnTops[static_cast<std::size_t>(slot - 1)];
}

int JogColumnTop(int slot) {
    return kJogColumnFirstTop + kRowPitch * (slot - 1);
}

}  // namespace quorvel::app
