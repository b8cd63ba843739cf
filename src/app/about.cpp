#include "about.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvel::app {

namespace {

constexpr int kIconSize = 32;  // px

QLabel* AddText(QWidget* parent, QGridLayout* grid, int row, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    grid->addWidget(label, row, 1);
    return label;
}

// The program's window icon once it has one, else the style's computer icon.
QIcon ProgramIcon(const QWidget* box) {
    const QIcon icon = QApplication::windowIcon();
    return icon.isNull() ? box->style()->standardIcon(QStyle::SP_ComputerIcon) : icon;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About QUORVEL");

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* grid = new QGridLayout(panel);
    auto* icon = new QLabel(panel);
    icon->setObjectName("ProgramIcon");
    icon->setPixmap(ProgramIcon(this).pixmap(kIconSize, kIconSize));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    QFont bold = font();
    bold.setBold(true);
    AddText(panel, grid, 0, "ProductName", "QUORVEL")->setFont(bold);
    AddText(panel, grid, 1, "Version", "Version 1.05");
    AddText(panel, grid, 2, "Comments", "For XPS Release 1.02");
    AddText(panel, grid, 3, "Copyright", "November 2004");

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace quorvel::app
