// The settings file is the operator's to edit. Any bytes read without harm; a value written
// reads back as written, every other key keeps its value, and the lines it does not change
// keep their bytes.
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/inifile.h"

namespace {

struct Reading {
    QStringList sections;
    QList<QStringList> keys;
    QList<QStringList> values;
};

// The sections are not listed by the class: those named in "[…]" lines are looked up.
Reading Read(const quorvel::platform::IniFile& file, const QByteArray& bytes) {
    Reading reading;
    for (const QByteArray& line : bytes.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.startsWith('[') || !text.contains(']')) continue;
        const QString name = text.mid(1, text.indexOf(']') - 1).trimmed();
        if (reading.sections.contains(name, Qt::CaseInsensitive)) continue;
        reading.sections << name;
        QStringList values;
        const QStringList keys = file.SectionKeys(name);
        for (const QString& key : keys) values << file.ReadString(name, key, QString());
        reading.keys << keys;
        reading.values << values;
    }
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::platform;
    static QTemporaryDir folder;
    const QString path = folder.filePath("XPS.INI");
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(bytes) != bytes.size()) {
            return 0;
        }
    }
    IniFile file(path);
    const Reading before = Read(file, bytes);
    file.ReadInteger("TCP-IP", "TIME OUT", 200);
    file.ReadFloat("TCP-IP", "TIME OUT", 0);
    if (!file.WriteString("FUZZ SECTION", "Fuzz Key", "written value")) std::abort();
    if (file.ReadString("fuzz section", "fuzz key", QString()) != "written value") std::abort();
    const QByteArray after = [&] {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }();
    // A new section goes after the file's own bytes, which stay as they were.
    if (!before.sections.contains("FUZZ SECTION", Qt::CaseInsensitive) &&
        !after.startsWith(bytes)) {
        std::abort();
    }
    for (qsizetype s = 0; s < before.sections.size(); ++s) {
        if (before.sections[s].compare("FUZZ SECTION", Qt::CaseInsensitive) == 0) continue;
        for (qsizetype k = 0; k < before.keys[s].size(); ++k) {
            if (file.ReadString(before.sections[s], before.keys[s][k], "\n") !=
                before.values[s][k]) {
                std::abort();
            }
        }
    }
    return 0;
}
