/*
 * Keeps a file as raw bytes plus the offset where each line starts, and serves it to a Qt list row
 * by row. The offsets and the longest line are found once, at construction. The model turns a line
 * into a QString only when its row is asked for, and the delegate measures a few candidate rows to
 * size them all.
 */
#include "gathering/filetext.h"

#include <algorithm>
#include <climits>

#include "gathering/gatheringfile.h"

namespace quorvel::gathering {

// bytes_ must stay declared before starts_, as View() reads it here.
FileText::FileText(QByteArray bytes) : bytes_(std::move(bytes)), starts_(LineStarts(View())) {
    qsizetype most = -1;
    for (qsizetype line = 0; line < LineCount(); ++line) {
        const auto size = static_cast<qsizetype>(Line(line).size());
        if (size > most) {
            most = size;
            longest_ = line;
        }
    }
}

std::string_view FileText::View() const {
    return std::string_view(bytes_.constData(), static_cast<std::size_t>(bytes_.size()));
}

std::string_view FileText::Line(qsizetype line) const {
    const auto index = static_cast<std::size_t>(line);
    const qsizetype start = starts_[index];
    const qsizetype next = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
    std::string_view text =
        View().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(next - start));
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

QByteArray FileText::CrLfLines() const {
    QByteArray out;
    out.reserve(bytes_.size() + LineCount());
    for (qsizetype line = 0; line < LineCount(); ++line) {
        const std::string_view text = Line(line);
        out.append(text.data(), static_cast<qsizetype>(text.size()));
        out.append("\r\n");
    }
    return out;
}

FileTextModel::FileTextModel(QObject* parent)
    : QAbstractListModel(parent), text_(std::make_shared<const FileText>()) {}

void FileTextModel::SetText(std::shared_ptr<const FileText> text) {
    beginResetModel();
    text_ = std::move(text);
    endResetModel();
}

std::vector<int> FileTextModel::WidestCandidates() const {
    std::vector<int> rows;
    for (const qsizetype line : {qsizetype{0}, qsizetype{1}, text_->LongestLine()}) {
        // An empty text has -1 as its longest line and no rows, so nothing is added.
        if (line >= 0 && line < rowCount()) rows.push_back(static_cast<int>(line));
    }
    return rows;
}

int FileTextModel::rowCount(const QModelIndex& parent) const {
    // Qt counts rows in int; a valid parent is itself a row, and a list's rows have no children.
    return parent.isValid() ? 0
                            : static_cast<int>(std::min<qsizetype>(text_->LineCount(), INT_MAX));
}

QVariant FileTextModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
    const std::string_view line = text_->Line(index.row());
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

FileLineDelegate::FileLineDelegate(const FileTextModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QSize FileLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize widest = QStyledItemDelegate::sizeHint(option, index);
    for (const int row : model_.WidestCandidates()) {
        // Width and height grow separately, each to the largest seen.
        widest = widest.expandedTo(QStyledItemDelegate::sizeHint(option, model_.index(row)));
    }
    return widest;
}

}  // namespace quorvel::gathering
