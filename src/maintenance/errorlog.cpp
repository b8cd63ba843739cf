#include "maintenance/errorlog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <cmath>

#include "platform/wholefile.h"

namespace quorvel::maintenance {

namespace {

constexpr int kDefaultHalfPoints = 16;  // \fs of a font given in pixels: 8 pt

// Characters outside ASCII as \uN? (N the signed 16-bit code unit), so any code page reads it.
QByteArray RtfText(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == '\\' || unit == '{' || unit == '}') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit == '\t') {
            out += "\\tab ";
        } else if (unit >= 0x20 && unit < 0x80) {
            out += static_cast<char>(unit);
        } else {
            out += "\\u" + QByteArray::number(static_cast<qint16>(unit)) + '?';
        }
    }
    return out;
}

}  // namespace

ErrorLog::ErrorLog(QTextEdit* box) : box_(box) {
    box_->clear();
}

void ErrorLog::AddLine(const QString& line) {
    QTextCursor cursor(box_->document());
    cursor.movePosition(QTextCursor::End);
    if (hasLines_) cursor.insertBlock();
    cursor.insertText(line);
    hasLines_ = true;
    ShowFromItsStart();
}

// The new line in view from its first character: scrolled to its end, a long line would take
// the start of every later one out of view.
void ErrorLog::ShowFromItsStart() {
    QTextCursor start(box_->document());
    start.movePosition(QTextCursor::End);
    start.movePosition(QTextCursor::StartOfBlock);
    box_->setTextCursor(start);
    box_->ensureCursorVisible();
    box_->horizontalScrollBar()->setValue(0);
}

void ErrorLog::Clear() {
    box_->clear();
    hasLines_ = false;
}

QStringList ErrorLog::Lines() const {
    QStringList lines;
    if (!hasLines_) return lines;
    for (QTextBlock block = box_->document()->begin(); block.isValid(); block = block.next()) {
        lines.append(block.text());
    }
    return lines;
}

QByteArray ErrorLog::Rtf() const {
    const QFont font = box_->font();
    const int halfPoints = font.pointSizeF() > 0
                               ? static_cast<int>(std::lround(font.pointSizeF() * 2))
                               : kDefaultHalfPoints;
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 " +
                     RtfText(font.family()) + ";}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs" +
                     QByteArray::number(halfPoints) + ' ';
    for (const QString& line : Lines()) rtf += RtfText(line) + "\\par\r\n";
    rtf += "}\r\n";
    return rtf;
}

bool ErrorLog::SaveAs(const QString& path, QString* reason) const {
    return platform::WriteWholeFile(path, Rtf(), reason);
}

}  // namespace quorvel::maintenance
