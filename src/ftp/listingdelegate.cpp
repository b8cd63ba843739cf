/*
 * Paints one row of the folder listing straight from the service's parsed entries; for the
 * drawing, the view's item supplies only its row number. paint() chooses the colours, turns the
 * entry into seven texts through CellTexts and walks the header's current section widths from left
 * to right. The folder and the header are held by reference and read at each paint, so both must
 * outlive the delegate.
 */
#include "ftp/listingdelegate.h"

#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <array>

#include "ftp/textcodec.h"

namespace quorvel::ftp {

namespace {

const QColor kSelectedBackground(10, 95, 137);

// The first character of a locale format that is not a field letter: the system's separator.
QChar SeparatorOf(const QString& format, QChar fallback) {
    for (const QChar c : format) {
        if (!c.isLetter() && !c.isSpace()) return c;
    }
    return fallback;
}

// Only the separators follow the system; the order month, day, year and the 24-hour clock are
// fixed. With '.' and ':' the 5th of March 2024, 14:07, gives "03.05.2024 14:07".
QString ModifiedText(const QDateTime& modified) {
    const QLocale system = QLocale::system();
    const QChar date = SeparatorOf(system.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    const QChar time = SeparatorOf(system.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    return modified.toString(QStringLiteral("MM'%1'dd'%1'yyyy hh'%2'mm").arg(date, time));
}

// The seven cells of an entry, in the header's order. A line the parser did not read shows
// as it came, in the first cell.
std::array<QString, 7> CellTexts(const FtpListEntry& entry) {
    // The other six texts stay empty, yet their cells are still filled, which cuts a long line at
    // the first section's edge.
    if (!entry.parsed) return {entry.line};
    return {
        entry.name,
        QString::number(entry.size),
        entry.kind == EntryKind::Directory ? QStringLiteral("Directory") : QStringLiteral("File"),
        ModifiedText(entry.modified),
        entry.group,
        entry.owner,
        entry.ownerPermissions + entry.groupPermissions + entry.otherPermissions};
}

}  // namespace

void ListingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor background = selected ? kSelectedBackground : option.palette.color(QPalette::Base);
    const QColor text = selected ? QColor(Qt::white) : option.palette.color(QPalette::Text);
    painter->save();
    painter->fillRect(option.rect, background);
    // The view's rows are made from the folder's lines, the texts from its entries; a row past the
    // last entry gets its background only.
    if (index.row() < folder_.entries.size()) {
        painter->setPen(text);
        std::array<QString, 7> cells = CellTexts(folder_.entries[index.row()]);
        for (QString& cell : cells) cell = Shown(cell);
        int left = option.rect.left();
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            const QRect cell(left, option.rect.top(), header_.sectionSize(c), option.rect.height());
            painter->fillRect(cell, background);
            painter->drawText(QRect(cell.topLeft(), QSize(0, cell.height())),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, cells[c]);
            left += cell.width();
        }
    }
    painter->restore();
}

QSize ListingDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kListingItemHeight};
}

}  // namespace quorvel::ftp
