#include "maintenance/axislist.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "core/appstate.h"
#include "maintenance/consolelink.h"
#include "maintenance/controls.h"

namespace quorvel::maintenance {

QComboBox* MakeAxisList(QWidget* parent, const QString& name) {
    return MakeEditableList(parent, name, "Axis");
}

void FillAxisList(QComboBox* list, const core::AppState& state) {
    const QSignalBlocker quiet(list);
    list->clear();
    list->clearEditText();
    for (int slot = 1; slot <= state.AxisCount; ++slot) {
        list->addItem(QString::fromLatin1(state.PositionerName[slot].c_str()));
    }
    if (list->count() > 0) list->setCurrentIndex(0);
}

std::string AxisText(const QComboBox* list, std::size_t maxLength) {
    std::string text = list->currentText().toLatin1().toStdString();
    if (text.size() > maxLength) text.resize(maxLength);
    return text;
}

// By the text shown: Qt keeps the last picked index while a name is typed over it, and a name
// typed whole is an entry like a picked one.
std::optional<int> SelectedSlot(const QComboBox* list, const core::AppState& state,
                                ConsoleLink& link) {
    const int index =
        list->findText(list->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 || index >= state.AxisCount) {
        link.Log(QStringLiteral("No axis selected: \"%1\" is not an entry of the list")
                     .arg(list->currentText()));
        return std::nullopt;
    }
    return index + 1;
}

}  // namespace quorvel::maintenance
