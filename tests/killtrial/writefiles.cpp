// One write of one of the program's files, through the program's own code, for the kill trial:
//   writefiles write <kind> <folder>   the write (killed somewhere by the preload)
//   writefiles start <kind> <folder>   what the next start does with the file
//   writefiles prepare <kind> <folder> the old file, when the kind has one
//   writefiles check <kind> <folder>   "whole", "absent", "lost" or "damaged", then any leftover
// Kinds: settings, key, measures, notebook, reference. Each folder holds only its kind's file.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "ftp/ftpfiles.h"
#include "platform/inifile.h"
#include "platform/secretstore.h"
#include "platform/wholefile.h"
#include "servotest/measuresfile.h"
#include "servotest/notebook.h"

namespace {

using namespace quorvel;

const QByteArray kOldSettings = "[A]\nk=old\n";
const QByteArray kOldFile = "the old file\r\n";

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

servotest::TestSeries Series() {
    servotest::TestSeries series;
    for (int i = 0; i < 2000; ++i)
        series.Add(i * 0.001, 1, 1 - 1e-3 / (i + 1), 1e-3 / (i + 1), 1e-3);
    return series;
}

QByteArray Measures() {
    return *servotest::WriteMeasures({"G1.P1", "0", "0.001", "1", "1", "1"}, Series(), "date");
}

QStringList Reference() {
    return QStringList(500, QStringLiteral("1.000000\t2.000000\t3.000000\t"));
}

servotest::Notebook NotebookIn(const QString& folder) {
    return servotest::Notebook(folder, "127.0.0.1", "G1.P1");
}

struct Kind {
    QString file;                                 // its path in the folder, for the checks
    std::function<void(const QString&)> prepare;  // the old file, before the write
    std::function<void(const QString&)> write;
    std::function<void(const QString&)> start;
    std::function<QString(const QString&)> state;  // whole, absent or damaged
};

// The old file was there before the write: losing it is damage too.
QString OldOrNew(const QString& path, const QByteArray& old, const QByteArray& now) {
    if (!QFile::exists(path)) return "lost";
    const QByteArray bytes = Read(path);
    return bytes == old || bytes == now ? "whole" : "damaged";
}

std::map<std::string, Kind> Kinds() {
    std::map<std::string, Kind> kinds;
    kinds["settings"] = {
        "XPS.INI", [](const QString& f) { Put(f + "/XPS.INI", kOldSettings); },
        [](const QString& f) { platform::IniFile(f + "/XPS.INI").WriteString("A", "k", "new"); },
        [](const QString& f) { platform::IniFile file(f + "/XPS.INI"); },
        [](const QString& f) { return OldOrNew(f + "/XPS.INI", kOldSettings, "[A]\nk=new\n"); }};
    kinds["key"] = {"quorvel.key", [](const QString&) {},
                    [](const QString& f) { platform::SecretStore(f + "/quorvel.key").Ready(); },
                    [](const QString& f) { platform::SecretStore(f + "/quorvel.key").Ready(); },
                    [](const QString& f) {
                        const QString path = f + "/quorvel.key";
                        if (!QFile::exists(path)) return QString("absent");
                        return Read(path).size() == 32 ? QString("whole") : QString("damaged");
                    }};
    kinds["measures"] = {
        "saved.MES", [](const QString& f) { Put(f + "/saved.MES", kOldFile); },
        [](const QString& f) {
            QString reason;
            platform::WriteWholeFile(f + "/saved.MES", Measures(), &reason);
        },
        // The next Save of the same file.
        [](const QString& f) { platform::RemoveWriteLeftovers(f + "/saved.MES"); },
        [](const QString& f) { return OldOrNew(f + "/saved.MES", kOldFile, Measures()); }};
    kinds["reference"] = {
        "Gathering.ref", [](const QString& f) { Put(f + "/Gathering.ref", kOldFile); },
        [](const QString& f) {
            QString error;
            platform::RemoveWriteLeftovers(f + "/Gathering.ref");
            ftp::WriteTextLines(f + "/Gathering.ref", Reference(), &error);
        },
        [](const QString& f) { platform::RemoveWriteLeftovers(f + "/Gathering.ref"); },
        [](const QString& f) {
            return OldOrNew(f + "/Gathering.ref", kOldFile,
                            Reference().join("\r\n").toUtf8() + "\r\n");
        }};
    kinds["notebook"] = {"", [](const QString& f) { QDir().mkpath(NotebookIn(f).folder()); },
                         [](const QString& f) {
                             servotest::NotebookRun run;
                             run.date = QDateTime(QDate(2026, 12, 21), QTime(6, 0), Qt::UTC);
                             run.test = {"G1.P1", "0", "0.001", "1", "1", "1"};
                             run.samplePeriod = 1e-3;
                             run.measureCount = 2000;
                             run.settings.correctorType = "PositionerCorrectorPIDFFVelocity";
                             NotebookIn(f).Add(run, Series());
                         },
                         [](const QString& f) { NotebookIn(f).RemoveLeftovers(); },
                         [](const QString& f) {
                             std::vector<servotest::DamagedEntry> damaged;
                             const auto runs = NotebookIn(f).List(nullptr, &damaged);
                             if (!damaged.empty()) return QString("damaged");
                             if (runs.empty()) return QString("absent");
                             return NotebookIn(f).Series(runs[0]) ? QString("whole")
                                                                  : QString("damaged");
                         }};
    return kinds;
}

// Files of the folder (the notebook's own folder for its kind) other than the kind's file(s).
QStringList Leftovers(const std::string& kind, const QString& folder) {
    if (kind == "notebook") {
        QStringList names = QDir(NotebookIn(folder).folder()).entryList(QDir::Files);
        names.removeIf([](const QString& name) {
            return name == "20261221-060000-000.MES" || name == "20261221-060000-000.ini";
        });
        return names;
    }
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.removeAll(Kinds()[kind].file);
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto kinds = Kinds();
    if (argc != 4 || !kinds.contains(argv[2])) {
        std::fprintf(stderr, "usage: writefiles prepare|write|start|check <kind> <folder>\n");
        return 2;
    }
    const std::string step = argv[1];
    const Kind& kind = kinds.at(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    if (step == "prepare") kind.prepare(folder);
    if (step == "write") kind.write(folder);
    if (step == "start") kind.start(folder);
    if (step == "check") {
        std::printf("%s\n", qPrintable(kind.state(folder)));
        for (const QString& name : Leftovers(argv[2], folder))
            std::printf("%s\n", qPrintable(name));
    }
    return 0;
}
