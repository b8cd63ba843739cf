// One write of one of the program's files, through the program's own code, for the kill trial:
//   writefiles write <kind> <folder>   the write (killed somewhere by the preload)
//   writefiles start <kind> <folder>   what the next start does with the file
//   writefiles prepare <kind> <folder> the old file, when the kind has one
//   writefiles check <kind> <folder>   "whole", "absent", "lost" or "damaged", then any leftover
// Kinds: settings, key, measures, notebook, reference, localcopies (what the FTP window keeps
// in the temp folder: a downloaded file and the text it stores). Each folder holds only its
// kind's files.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "emulator/ftp/ftpserver.h"
#include "ftp/ftpconnection.h"
#include "ftp/ftpfiles.h"
#include "gathering/filetext.h"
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

// The FTP server's tree, beside the folder and outside it: its reads are not kill points.
QString ServedBeside(const QString& folder) {
    const QFileInfo info(folder);
    return info.dir().filePath("served-" + info.fileName());
}

QByteArray ServedCopy() {
    QByteArray bytes;
    for (int line = 0; bytes.size() < 100 * 1024; ++line) {
        bytes += "[G" + QByteArray::number(line) + "]\r\nPositionerInUse = P\r\n";
    }
    return bytes;
}

const QStringList kEditorText = {"[GROUPS]", "SingleAxisInUse = G1"};

// "Save in XPS" first keeps the editor's text as this local file.
void SaveEditorText(const QString& folder) {
    QString error;
    ftp::WriteTextLines(folder + "/empty.txt", kEditorText, &error);
}

// A file click: the controller's file downloaded over the local copy.
void DownloadLocalCopy(const QString& folder) {
    emulator::FtpServer server;
    emulator::FtpServerOptions options;
    options.port = 0;
    options.root = ServedBeside(folder).toStdString();
    options.password = "pw";
    std::string error;
    if (!server.Start(options, &error)) return;
    ftp::FtpConnection ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(server.Port());
    ftp.SetUser(QString::fromStdString(options.user));
    ftp.SetPassword("pw");
    if (ftp.Connect()) ftp.Download("system.ini", folder + "/system.ini");
}

struct Kind {
    QStringList files;                            // their paths in the folder, for the checks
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
        {"XPS.INI"},
        [](const QString& f) { Put(f + "/XPS.INI", kOldSettings); },
        [](const QString& f) { platform::IniFile(f + "/XPS.INI").WriteString("A", "k", "new"); },
        [](const QString& f) { platform::IniFile file(f + "/XPS.INI"); },
        [](const QString& f) { return OldOrNew(f + "/XPS.INI", kOldSettings, "[A]\nk=new\n"); }};
    kinds["key"] = {{"quorvel.key"},
                    [](const QString&) {},
                    [](const QString& f) { platform::SecretStore(f + "/quorvel.key").Ready(); },
                    [](const QString& f) { platform::SecretStore(f + "/quorvel.key").Ready(); },
                    [](const QString& f) {
                        const QString path = f + "/quorvel.key";
                        if (!QFile::exists(path)) return QString("absent");
                        return Read(path).size() == 32 ? QString("whole") : QString("damaged");
                    }};
    kinds["measures"] = {
        {"saved.MES"},
        [](const QString& f) { Put(f + "/saved.MES", kOldFile); },
        [](const QString& f) {
            QString reason;
            platform::WriteWholeFile(f + "/saved.MES", Measures(), &reason);
        },
        // The next Save of the same file.
        [](const QString& f) { platform::RemoveWriteLeftovers(f + "/saved.MES"); },
        [](const QString& f) { return OldOrNew(f + "/saved.MES", kOldFile, Measures()); }};
    kinds["reference"] = {
        {"Gathering.ref"},
        [](const QString& f) { Put(f + "/Gathering.ref", kOldFile); },
        [](const QString& f) {
            QString reason;
            const gathering::FileText shown(Reference().join('\n').toUtf8() + '\n');
            platform::WriteWholeFile(f + "/Gathering.ref", shown.CrLfLines(), &reason);
        },
        [](const QString& f) { platform::RemoveWriteLeftovers(f + "/Gathering.ref"); },
        [](const QString& f) {
            return OldOrNew(f + "/Gathering.ref", kOldFile,
                            Reference().join("\r\n").toUtf8() + "\r\n");
        }};
    kinds["notebook"] = {{},
                         [](const QString& f) { QDir().mkpath(NotebookIn(f).folder()); },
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
    kinds["localcopies"] = {
        {"system.ini", "empty.txt"},
        [](const QString& f) {
            Put(f + "/system.ini", kOldFile);
            Put(f + "/empty.txt", kOldFile);
            QDir().mkpath(ServedBeside(f));
            Put(ServedBeside(f) + "/system.ini", ServedCopy());
        },
        [](const QString& f) {
            DownloadLocalCopy(f);
            SaveEditorText(f);
        },
        // The next download of the same file, the next "Save in XPS".
        [](const QString& f) {
            DownloadLocalCopy(f);
            SaveEditorText(f);
        },
        [](const QString& f) {
            const QString copy = OldOrNew(f + "/system.ini", kOldFile, ServedCopy());
            const QString saved =
                OldOrNew(f + "/empty.txt", kOldFile, kEditorText.join("\r\n").toUtf8() + "\r\n");
            return copy == "whole" ? saved : copy;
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
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    const auto kinds = Kinds();
    for (const QString& file : kinds.at(kind).files) names.removeAll(file);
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
