// A downloaded file's text as the viewer shows it: its bytes held once, and where each line
// starts, so that a list lays out only the lines in sight of a file of a million.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QStyledItemDelegate>
#include <memory>
#include <string_view>
#include <vector>

namespace quorvel::gathering {

class FileText {
public:
    FileText() = default;
    // Any thread: the lines are found in pieces on several threads at once.
    explicit FileText(QByteArray bytes);

    const QByteArray& Bytes() const { return bytes_; }
    std::string_view View() const;
    qsizetype LineCount() const { return static_cast<qsizetype>(starts_.size()); }
    // Without its line end ("\n" or "\r\n").
    std::string_view Line(qsizetype line) const;
    // The line of the most bytes; -1 when there is none.
    qsizetype LongestLine() const { return longest_; }
    // Every line followed by CR LF, as the reference file keeps them.
    QByteArray CrLfLines() const;

private:
    QByteArray bytes_;
    std::vector<qsizetype> starts_;
    qsizetype longest_ = -1;
};

// One row per line of the text, shown as UTF-8.
class FileTextModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileTextModel(QObject* parent = nullptr);

    void SetText(std::shared_ptr<const FileText> text);
    const std::shared_ptr<const FileText>& Text() const { return text_; }
    // The rows whose width may be the widest: the two first lines and the longest one.
    std::vector<int> WidestCandidates() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const FileText> text_;
};

// Every row as wide as the widest, so that a list of uniform rows (which asks one row only)
// scrolls to the end of every line.
class FileLineDelegate : public QStyledItemDelegate {
public:
    FileLineDelegate(const FileTextModel& model, QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const FileTextModel& model_;
};

}  // namespace quorvel::gathering
