/*
 * Builds CSV bytes cell by cell: Text and Plain both go through NextCell, which places the
 * separators, and EndRow resets it for the next row.
 */
#include "platform/csvwriter.h"

namespace quorvel::platform {

namespace {

bool NeedsQuotes(const QByteArray& field) {
    return field.contains(',') || field.contains('"') || field.contains('\n') ||
           field.contains('\r');
}

}  // namespace

void CsvWriter::Text(const QString& text) {
    NextCell();
    QByteArray field = text.toUtf8();
    if (quoting_ == Quoting::kWhenNeeded && !NeedsQuotes(field)) {
        out_.append(field);
        return;
    }
    // Doubling the quotes turns a"b into "a""b", which reads back as one cell.
    out_.append('"').append(field.replace("\"", "\"\"")).append('"');
}

void CsvWriter::Plain(QByteArrayView cell) {
    NextCell();
    out_.append(cell);
}

void CsvWriter::EndRow() {
    out_.append("\r\n");
    rowStarted_ = false;
}

void CsvWriter::NextCell() {
    if (rowStarted_) out_.append(',');
    rowStarted_ = true;
}

}  // namespace quorvel::platform
