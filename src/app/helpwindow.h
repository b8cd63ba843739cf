// The help page in a window of the program, so that Help works whatever the desktop has (or
// lacks) to open such pages with, and never fails silently.
#pragma once

#include <QWidget>
#include <optional>

class QTextBrowser;

namespace quorvel::app {

// "HelpWindow": a window of its owner, beside it and not modal, with the page in a
// QTextBrowser "HelpPage" whose links within the page work.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* owner);

    // Shows the page at `path`, read afresh; without one, says where it was looked for.
    void Load(const std::optional<QString>& path);

private:
    QTextBrowser* page_;
};

// Shows the owner's help window, made at the first call, in front with FindHelpPage's page.
void ShowHelpPage(QWidget* owner);

}  // namespace quorvel::app
