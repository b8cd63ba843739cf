// The maintenance window's error log RichEdit1: one line per entry, added at the end, never
// trimmed; saved as rich text.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTextEdit;

namespace quorvel::maintenance {

class ErrorLog {
public:
    // The box starts with one empty line, so the first entry is the second line.
    explicit ErrorLog(QTextEdit* box);

    void AddLine(const QString& line);
    // Removes every line; the next entry is then the only one.
    void Clear();
    QStringList Lines() const;
    // The whole log in rich text format, as the box holds it.
    QByteArray Rtf() const;
    // Writes Rtf() as the whole file, replacing it, its folder made if need be and the leftovers of
    // cut-short writes removed; false with the reason when it cannot be written.
    bool SaveAs(const QString& path, QString* reason) const;

private:
    void ShowFromItsStart();

    QTextEdit* box_;
    // Clear leaves no line at all, which a QTextDocument cannot tell from one empty line.
    bool hasLines_ = true;
};

}  // namespace quorvel::maintenance
