/*
 * Assembles a fixed-size dialog: a sunken panel with the icon beside four lines of text, and below
 * it an OK button that closes the box.
 */
#include "app/about.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/screenfit.h"

namespace quorvel::app {

namespace {

constexpr int kIconSize = 32;  // px

// Text goes into column 1, as column 0 holds the icon. The parent owns the label; the pointer is
// returned so that the caller can restyle it.
QLabel* AddText(QWidget* parent, QGridLayout* grid, int row, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    grid->addWidget(label, row, 1);
    return label;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    // QIcon chooses between the two drawings by the size it is asked for.
    for (const char* file : {":/icons/quorvel-48.png", ":/icons/quorvel-256.png"}) {
        icon.addFile(QString::fromLatin1(file));
    }
    return icon;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About QUORVEL");

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* grid = new QGridLayout(panel);
    auto* icon = new QLabel(panel);
    icon->setObjectName("ProgramIcon");
    icon->setPixmap(ProgramIcon().pixmap(kIconSize, kIconSize));
    // Spans rows 0 and 1, so the icon's height does not stretch the first line of text.
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    QFont bold = font();
    bold.setBold(true);
    AddText(panel, grid, 0, "ProductName", "QUORVEL")->setFont(bold);
    AddText(panel, grid, 1, "Version", "Version 1.05");
    AddText(panel, grid, 2, "Comments", "For XPS Release 1.02");
    AddText(panel, grid, 3, "Copyright", "November 2004");

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OKButton");
    // Enter presses the default button, so it closes the box too.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    platform::FitToScreenWhenShown(this);
}

}  // namespace quorvel::app
