// The owner-drawn listing of the FTP window (ListBox1DrawItem): each entry in the seven cells of
// the header above it.
#pragma once

#include <QStyledItemDelegate>

#include "ftp/remotefolder.h"

class QHeaderView;

namespace quorvel::ftp {

inline constexpr int kListingItemHeight = 13;  // px, a listing line

// Each cell filled with the line's background, then its text at the cell's top left,
// unclipped, so that the next cell's fill covers what overflows. The items keep the listing
// lines as their text, which the accessibility bus reads.
class ListingDelegate : public QStyledItemDelegate {
public:
    ListingDelegate(const RemoteFolder& folder, const QHeaderView& header, QObject* parent)
        : QStyledItemDelegate(parent), folder_(folder), header_(header) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const RemoteFolder& folder_;
    const QHeaderView& header_;
};

}  // namespace quorvel::ftp
