// CSV text built a cell at a time: "," between the cells of a row, CR LF after each row, UTF-8.
// The one writer of every CSV file the program saves; each keeps its own quoting of text.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quorvel::platform {

class CsvWriter {
public:
    // A text cell is quoted only when it holds a ",", a quote or a line break, or every time; its
    // quotes are doubled either way, so that no text can add a cell or a row.
    enum class Quoting { kWhenNeeded, kAlways };

    explicit CsvWriter(Quoting quoting) : quoting_(quoting) {}

    void Text(const QString& text);
    // A cell as it is: a number, a date, a fixed heading, or nothing for an empty cell.
    void Plain(QByteArrayView cell);
    void EndRow();

    const QByteArray& Bytes() const { return out_; }

private:
    void NextCell();

    Quoting quoting_;
    QByteArray out_;
    bool rowStarted_ = false;
};

}  // namespace quorvel::platform
