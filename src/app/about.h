// The about box TAboutBox (unit About): the program's icon, name, version, the controller
// release it was made for and its date.
#pragma once

#include <QDialog>

namespace quorvel::app {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // Without a parent the box opens centred on the screen.
    explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace quorvel::app
