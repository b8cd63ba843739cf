// The axis lists of the maintenance tabs (ComboBox5 … ComboBox8): entry i is the positioner of
// axis slot i + 1, refilled each time the tab is shown.
#pragma once

#include <QString>
#include <optional>
#include <string>

class QComboBox;
class QWidget;

namespace quorvel::core {
class AppState;
}

namespace quorvel::maintenance {

class ConsoleLink;

// An editable list labelled "Axis".
QComboBox* MakeAxisList(QWidget* parent, const QString& name);
// Empties the list and its text, adds PositionerName[1 … AxisCount] and selects the first.
// The list's change handler does not run.
void FillAxisList(QComboBox* list, const core::AppState& state);

// The list's text, as the driver takes it: Latin-1, cut to `maxLength` characters.
std::string AxisText(const QComboBox* list, std::size_t maxLength);

// The slot of the selected axis. A typed name selects nothing, even when an entry had been
// picked before: then a line saying so is logged and there is no slot.
std::optional<int> SelectedSlot(const QComboBox* list, const core::AppState& state,
                                ConsoleLink& link);

}  // namespace quorvel::maintenance
