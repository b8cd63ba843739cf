/*
 * Gives the controls of one slot their accessible names, built from the axis name and the motion
 * mode the controls show at that moment. Nothing is stored or watched, so the name edit and the
 * "-" button's caption must be up to date before NameSlotControls runs. The axis count tooltip is
 * fixed text and depends on no slot.
 */
#include "app/slotnames.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvel::app {

namespace {

constexpr char kGoCaption[] = "Go";  // the "-" button's caption in absolute mode

QString Of(const char* what, const QString& axis) {
    return QString::fromLatin1(what) + " of " + axis;
}

}  // namespace

void NameSlotControls(const TForm1::SlotTables& t, int slot) {
    const QString axis = t.nameEdits[slot]->text();
    // The mode is read from the caption itself, so the text must match exactly. With "Go" and axis
    // GROUP1 the edit becomes "Target of GROUP1"; with another caption, "Displacement of GROUP1".
    const bool absolute = t.minusButtons[slot]->text() == kGoCaption;
    // Named by slot number, because the axis name is this edit's own content and may be empty.
    t.nameEdits[slot]->setAccessibleName(QString("Name of axis %1").arg(slot));
    t.positionEdits[slot]->setAccessibleName(Of("Position", axis));
    t.speedEdits[slot]->setAccessibleName(Of("Speed", axis));
    t.displacementEdits[slot]->setAccessibleName(Of(absolute ? "Target" : "Displacement", axis));
    t.minusButtons[slot]->setAccessibleName(absolute ? "Go to the target, " + axis
                                                     : "Move back by the displacement, " + axis);
    t.plusButtons[slot]->setAccessibleName("Move forward by the displacement, " + axis);
    t.jogMinusButtons[slot]->setAccessibleName("Jog back, " + axis);
    t.jogPlusButtons[slot]->setAccessibleName("Jog forward, " + axis);
    t.reinitButtons[slot]->setAccessibleName("Re-Init " + axis);
    t.okIndicators[slot]->setAccessibleName(Of("Ready status", axis));
    t.faultIndicators[slot]->setAccessibleName(Of("Fault status", axis));
    t.minusIndicators[slot]->setAccessibleName(Of("Minus end of run", axis));
    t.plusIndicators[slot]->setAccessibleName(Of("Plus end of run", axis));
    t.slotLabels[slot]->setAccessibleName(Of("Status text", axis));
    t.selectionBoxes[slot]->setAccessibleName("Select " + axis);
}

QString AxisCountToolTip() {
    // The keys repeat those that Application::CreateWindows registers with SetShortcutWindow; a
    // change there needs one here.
    return "Number of axes. Keys typed here open: C the FTP client, M the maintenance window, "
           "G the gathering file viewer, R the raster scan.";
}

}  // namespace quorvel::app
