// The about box TAboutBox (unit About): the program's icon, name, version, the controller
// release it was made for and its date.
#pragma once

#include <QDialog>
#include <QIcon>

namespace quorvel::app {

// The program's icon, built into the program: the window icon of every window and the about
// box's; the same drawing is installed into the desktop's icon theme.
QIcon ProgramIcon();

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // Without a parent the box opens centred on the screen.
    explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace quorvel::app
