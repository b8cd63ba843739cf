#include "nclientftp.h"

#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ftpfiles.h"

namespace quorvel::ftp {

TFNClientFTP::TFNClientFTP(QWidget* parent)
    : QDialog(parent),
      label3_(new QLabel(QStringLiteral("Label3"), this)),
      listBox1_(new QListWidget(this)),
      richEdit1_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("TFNClientFTP"));
    setWindowTitle(QStringLiteral("FTP Client"));
    label3_->setObjectName(QStringLiteral("Label3"));
    listBox1_->setObjectName(QStringLiteral("ListBox1"));
    listBox1_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    richEdit1_->setObjectName(QStringLiteral("RichEdit1"));
    richEdit1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label3_);
    layout->addWidget(listBox1_);
    layout->addWidget(richEdit1_);
}

bool TFNClientFTP::ShowRemoteFolder(const QString& folder) {
    const bool done = ftp::ShowRemoteFolder(connection_, folder, &folder_);
    ShowFolder();
    return done || Fail(connection_.errorString());
}

bool TFNClientFTP::LoadTextIntoEditor(const QString& path) {
    richEdit1_->clear();
    QStringList lines;
    QString error;
    if (!ReadTextLines(path, &lines, &error)) {
        return Fail(error);
    }
    richEdit1_->setPlainText(NormaliseEditorLines(lines).join(QLatin1Char('\n')));
    return true;
}

bool TFNClientFTP::SaveEditorLines(const QString& path) {
    QString error;
    return WriteTextLines(path, EditorLines(), &error) || Fail(error);
}

QStringList TFNClientFTP::EditorLines() const {
    const QString text = richEdit1_->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

bool TFNClientFTP::Fail(const QString& text) {
    error_ = text;
    return false;
}

void TFNClientFTP::ShowFolder() {
    if (!folder_.folder.isEmpty()) {
        label3_->setText(folder_.folder);
    }
    listBox1_->clear();
    listBox1_->addItems(folder_.lines);
}

}  // namespace quorvel::ftp
