// The names of the slot families of controls (BitBtn1T1, Edit3V1, Label8 …): what the windows
// name their controls and the tests find them by.
#pragma once

#include <QString>

namespace quorvel::core {

// Prefix, slot number, suffix: ("Edit", 3, "V1") is "Edit3V1".
inline QString SlotControlName(const char* prefix, int slot, const char* suffix = "") {
    return QString::fromLatin1(prefix) + QString::number(slot) + QString::fromLatin1(suffix);
}

// The slot labels: Label8 for slot 1, Label10 … Label16 for slots 2 … 8.
inline QString SlotLabelName(int slot) {
    return SlotControlName("Label", slot == 1 ? 8 : slot + 8);
}

}  // namespace quorvel::core
