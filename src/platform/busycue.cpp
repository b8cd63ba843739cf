/*
 * Holds controls disabled between construction and destruction, skipping null pointers and widgets
 * deleted in the meantime.
 */
#include "platform/busycue.h"

namespace quorvel::platform {

BusyCue::BusyCue(std::initializer_list<QWidget*> controls)
    : BusyCue(std::vector<QWidget*>(controls)) {}

BusyCue::BusyCue(const std::vector<QWidget*>& controls) {
    for (QWidget* control : controls) {
        if (control == nullptr) continue;
        // Read before the disable below, so a control that was already disabled stays so
        // afterwards.
        held_.push_back({control, control->isEnabled()});
        control->setEnabled(false);
        control->setCursor(Qt::BusyCursor);
    }
}

BusyCue::~BusyCue() {
    for (const Held& held : held_) {
        if (!held.control) continue;
        held.control->unsetCursor();
        held.control->setEnabled(held.wasEnabled);
    }
}

}  // namespace quorvel::platform
