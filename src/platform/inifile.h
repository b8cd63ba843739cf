// INI text file: "[section]" header lines, then "key=value" lines. Section and key names match
// without regard to case; values are read with blanks at either end removed; the first of
// repeated sections or keys counts. Every write goes to disk at once, through a temporary file in
// the same folder renamed over the old one, so a crash leaves the old file or the new one, never
// half of one. Every read looks at the file as it is on disk, so two instances on the same file
// see each other's writes. A write the disk refuses keeps its value in memory: reads give it, and
// the next write or Flush writes it along.
//
// Bytes: a line this class does not change is written back exactly as it was read (comments,
// junk, line ends, any 8-bit bytes). Names and values are UTF-8, which carries every text an edit
// can hold; a file of another 8-bit encoding keeps its own bytes wherever it is not written.
//
// Not thread-safe: one thread uses an instance.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::platform {

struct IniDocument;  // the file's lines, private to inifile.cpp
struct IniIndex;     // its sections and keys, private to inifile.cpp

class IniFile {
public:
    // kSnapshot: read-only, the file as it was when opened, read once; for reading many keys
    // of a file nobody writes meanwhile (a list of many small files).
    // kBatch: writes are held (reads give them) until Flush writes them all, the file whole at
    // once; for writing a new file of many keys into a folder of many files, where neither the
    // opening nor the Flush looks for leftovers, which the folder's owner removes itself.
    enum class Mode { kReadWrite, kReadOnly, kSnapshot, kBatch };

    // A missing file reads as empty and the first write creates it, folder included. Opening
    // read-write removes the temporary files of writes cut short by the program's death (named
    // like "XPS.INI.AbCdEf" beside "XPS.INI"); it does not touch the file itself.
    explicit IniFile(QString path, Mode mode = Mode::kReadWrite);

    const QString& path() const { return path_; }

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Decimal, optional sign; any other text, or one beyond the int range, gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Read as an integer; true when it is not 0.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    // A decimal number with "." whatever the locale; any other text gives the default.
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;

    bool SectionExists(const QString& section) const;
    // The key names of the section in file order; empty when it does not exist.
    QStringList SectionKeys(const QString& section) const;

    // Each returns false, sets errorString() and leaves the file as it was when the file cannot
    // be read or written (the value is then held, see HasUnwrittenValues), when the instance is
    // read-only, or when a name or the value would change the file's structure (a line break
    // anywhere, "]" in a section, "=" in a key, an empty key or one starting with ";" or "[").
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    // "1" or "0".
    bool WriteBool(const QString& section, const QString& key, bool value);
    // The shortest decimal text that reads back to the same double, "." always.
    bool WriteFloat(const QString& section, const QString& key, double value);

    // Writes the held values again, if any; says whether every write since the last Flush (or the
    // opening) is now on disk, so that a run of writes can be checked once at its end.
    bool Flush();
    // Values that failed writes hold in memory only.
    bool HasUnwrittenValues() const { return !unwritten_.empty(); }

    // The last failure, naming the file.
    const QString& errorString() const { return error_; }

private:
    struct HeldValue {
        QString section, key, value;
    };

    std::optional<IniDocument> Load() const;
    // The sections and keys of the file as it is on disk, with the held values written in; a
    // snapshot's own.
    std::shared_ptr<const IniIndex> Index() const;
    void ApplyUnwritten(IniDocument& document) const;
    void Hold(const QString& section, const QString& key, const QString& value);
    bool WriteHeld();
    bool Save(const IniDocument& document);
    bool Refuse(const QString& error);

    QString path_;
    Mode mode_;
    std::vector<HeldValue> unwritten_;          // held by failed writes, in order, one per key
    bool refused_ = false;                      // a write was refused since the last Flush
    std::shared_ptr<const IniIndex> snapshot_;  // kSnapshot: the file as opened
    mutable QString error_;                     // last failure; reads set it too
};

}  // namespace quorvel::platform
