// The main window's message strip: what workers, polling and tasks had to say, without a box.
// Newest first, each line with the time of its last repeat and how often it came; the last few
// in view and the rest a scroll away, until the operator clears them.
#pragma once

#include <QFrame>

#include "platform/notices.h"

class QListWidget;
class QPushButton;

namespace quorvel::app {

class MessageStrip : public QFrame {
public:
    static constexpr int kLinesInView = 4;

    // Shows `notices` from now on, following each change at once.
    MessageStrip(platform::Notices& notices, QWidget* parent);

    // One line of the strip: "hh:mm:ss  text", and " ×N" when the text came N > 1 times.
    static QString LineText(const platform::Notices::Entry& entry);

    // Spans `width` pixels from the left edge, its top at `top`.
    void PlaceAt(int top, int width);

private:
    void ShowEntries();

    platform::Notices& notices_;
    QListWidget* list_ = nullptr;
    QPushButton* clear_ = nullptr;
    int lineHeight_ = 0;  // px, of one line of the list
};

}  // namespace quorvel::app
