#include "app/messagestrip.h"

#include <QListWidget>
#include <QPushButton>

namespace quorvel::app {

namespace {

constexpr int kClearWidth = 57;   // px
constexpr int kClearHeight = 25;  // px
constexpr int kGap = 8;           // px between the list and its button
constexpr QChar kTimes{0x00D7};   // "×"

}  // namespace

MessageStrip::MessageStrip(platform::Notices& notices, QWidget* parent)
    : QFrame(parent), notices_(notices) {
    setObjectName("PanelMessages");
    list_ = new QListWidget(this);
    list_->setObjectName("MessageStrip");
    list_->setAccessibleName("Messages");
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Measured once on a line of the list's own font, so the strip shows whole lines.
    list_->addItem(QStringLiteral("00:00:00"));
    lineHeight_ = list_->sizeHintForRow(0);
    list_->clear();

    clear_ = new QPushButton("Clear", this);
    clear_->setObjectName("ClearMessages");
    clear_->setAccessibleName("Clear messages");
    connect(clear_, &QPushButton::clicked, &notices_, &platform::Notices::Clear);
    connect(&notices_, &platform::Notices::Changed, this, &MessageStrip::ShowEntries);
    ShowEntries();
}

QString MessageStrip::LineText(const platform::Notices::Entry& entry) {
    // The program's texts break lines with "\n\r"; a list would show each of the two.
    QString text = entry.text;
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    QString line = entry.time.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") + text;
    if (entry.count > 1) line += QStringLiteral("  ") + kTimes + QString::number(entry.count);
    return line;
}

void MessageStrip::PlaceAt(int top, int width) {
    const int listHeight = kLinesInView * lineHeight_ + 2 * list_->frameWidth();
    setGeometry(0, top, width, listHeight);
    list_->setGeometry(0, 0, width - kClearWidth - kGap, listHeight);
    clear_->setGeometry(width - kClearWidth, 0, kClearWidth, kClearHeight);
}

void MessageStrip::ShowEntries() {
    list_->clear();
    for (const platform::Notices::Entry& entry : notices_.Entries()) {
        list_->addItem(LineText(entry));
    }
    list_->scrollToTop();
}

}  // namespace quorvel::app
