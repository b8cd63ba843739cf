#include "axislist.h"

#include <appstate.h>

#include <QComboBox>
#include <QSignalBlocker>

#include "consolelink.h"
#include "controls.h"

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

// Qt keeps the last picked index while a name is typed over it; the entry must still show.
std::optional<int> SelectedSlot(const QComboBox* list, const core::AppState& state,
                                ConsoleLink& link) {
    const int index = list->currentIndex();
    if (index < 0 || index >= state.AxisCount || list->itemText(index) != list->currentText()) {
        link.Log(QStringLiteral("No axis selected: \"%1\" is not an entry of the list")
                     .arg(list->currentText()));
        return std::nullopt;
    }
    return index + 1;
}

}  // namespace quorvel::maintenance
