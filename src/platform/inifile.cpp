/*
 * Reads and writes INI text while leaving untouched lines byte for byte as they were. Bytes from
 * disk are split into an IniDocument, the lines with their ends, and an IniIndex built from it
 * says which line holds which section or key. Edits change the document, never the index, so each
 * edit builds its index anew. A write first joins the held values, which are then put into a fresh
 * copy of the file and dropped only once that copy is saved. Reads take the same path without
 * saving, except in a snapshot, which keeps the one index built at opening.
 */
#include "platform/inifile.h"

#include <QFile>
#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/numbers.h"
#include "platform/wholefile.h"

namespace quorvel::platform {

// Joining text and end of each line in order gives back the parsed bytes exactly, which is what
// keeps comments and junk intact through a write.
struct IniDocument {
    struct Line {
        QByteArray text;  // without its line end
        QByteArray end;   // "\n", "\r\n", or empty for a last line without one
    };
    std::vector<Line> lines;
    QByteArray newline = "\n";  // line end of lines we add: the file's own
};

// The sections of a document in file order, each with its key lines in order, repeated ones
// included; lines before the first header belong to none.
struct IniIndex {
    struct Entry {
        QString key;
        QString value;
        // Position in IniDocument::lines, valid only until a line is inserted before it.
        std::size_t line;
    };
    struct Section {
        QString name;
        std::size_t header;  // its line
        std::vector<Entry> entries;
    };
    std::vector<Section> sections;
};

namespace {

// "a\r\nb" gives the lines "a" with end "\r\n" and "b" with an empty end. A file that ends in a
// line feed gets no extra empty line, and empty input gives no lines at all.
IniDocument Parse(const QByteArray& bytes) {
    IniDocument document;
    bool newlineKnown = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lineFeed = bytes.indexOf('\n', start);
        if (lineFeed < 0) {
            document.lines.push_back({bytes.mid(start), {}});
            break;
        }
        QByteArray text = bytes.mid(start, lineFeed - start);
        QByteArray end = "\n";
        // Only a carriage return right before the line feed belongs to the end; one elsewhere
        // stays in the text.
        if (text.endsWith('\r')) {
            text.chop(1);
            end = "\r\n";
        }
        // The first line end found decides for added lines, even if later lines differ.
        if (!newlineKnown) document.newline = end;
        newlineKnown = true;
        document.lines.push_back({text, end});
        start = lineFeed + 1;
    }
    return document;
}

QByteArray Serialize(const IniDocument& document) {
    QByteArray bytes;
    for (const auto& line : document.lines) bytes += line.text + line.end;
    return bytes;
}

// What one line is. A header ("[name]", blanks around it allowed) wins over a key line
// ("key=value"); comments, blanks and junk are neither.
struct LineMeaning {
    enum class Kind { kOther, kHeader, kKey };
    Kind kind = Kind::kOther;
    QString name;   // the section's or the key's
    QString value;  // a key's
};

// The text is decoded only to find its meaning; the raw bytes stay in the document. A header's
// name ends at the first "]", so "[A] x" is section "A". A key ends at the first "=", so "k = a=b"
// is key "k" with value "a=b", while "; a=b" is a comment because its key part starts with ";".
LineMeaning MeaningOf(const QByteArray& text) {
    const QString line = QString::fromUtf8(text);
    const QString trimmed = line.trimmed();
    const qsizetype close = trimmed.indexOf(']');
    if (trimmed.startsWith('[') && close >= 0) {
        return {LineMeaning::Kind::kHeader, trimmed.mid(1, close - 1).trimmed(), {}};
    }
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) return {};
    QString key = line.left(equals).trimmed();
    if (key.isEmpty() || key.startsWith(';') || key.startsWith('[')) return {};
    return {LineMeaning::Kind::kKey, std::move(key), line.mid(equals + 1).trimmed()};
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Key lines before the first header are skipped, so they can be neither read nor changed, but they
// stay in the document.
IniIndex IndexOf(const IniDocument& document) {
    IniIndex index;
    for (std::size_t i = 0; i < document.lines.size(); ++i) {
        LineMeaning meaning = MeaningOf(document.lines[i].text);
        if (meaning.kind == LineMeaning::Kind::kHeader) {
            index.sections.push_back({std::move(meaning.name), i, {}});
        } else if (meaning.kind == LineMeaning::Kind::kKey && !index.sections.empty()) {
            index.sections.back().entries.push_back(
                {std::move(meaning.name), std::move(meaning.value), i});
        }
    }
    return index;
}

// The first of repeated sections or keys counts.
const IniIndex::Section* FindSection(const IniIndex& index, const QString& section) {
    // The result points into the index, so the caller must keep the index alive while using it.
    for (const auto& candidate : index.sections) {
        if (SameName(candidate.name, section)) return &candidate;
    }
    return nullptr;
}

// Looks in the first section of that name only: a key found just in a repeated section counts as
// absent, and SetValue would add it to the first.
const IniIndex::Entry* FindKey(const IniIndex& index, const QString& section, const QString& key) {
    const IniIndex::Section* found = FindSection(index, section);
    if (found == nullptr) return nullptr;
    for (const auto& entry : found->entries) {
        if (SameName(entry.key, key)) return &entry;
    }
    return nullptr;
}

void InsertLine(IniDocument& document, std::size_t at, const QString& text) {
    // A last line without an end must get one first, or "a=1" followed by "b=2" would become the
    // single line "a=1b=2".
    if (at > 0 && document.lines[at - 1].end.isEmpty()) {
        document.lines[at - 1].end = document.newline;
    }
    document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(at),
                          {text.toUtf8(), document.newline});
}

// A new key goes after the section's last key, or right after its header.
void SetValue(IniDocument& document, const QString& section, const QString& key,
              const QString& value) {
    const IniIndex index = IndexOf(document);
    if (const auto* found = FindKey(index, section, key)) {
        // Keeps the key's spelling in the file and the line's own end, but not the blanks: " Gain
        // = 3" set to 4 becomes "Gain=4".
        document.lines[found->line].text = (found->key + '=' + value).toUtf8();
        return;
    }
    const auto* header = FindSection(index, section);
    if (header == nullptr) {
        InsertLine(document, document.lines.size(), '[' + section + ']');
        InsertLine(document, document.lines.size(), key + '=' + value);
        return;
    }
    const std::size_t at =
        header->entries.empty() ? header->header + 1 : header->entries.back().line + 1;
    InsertLine(document, at, key + '=' + value);
}

// Expects names already trimmed, since the checks on the first character would miss a ";" or "["
// behind a blank. Each refused text would read back as something else: section "a]b" as "a", key
// "a=b" as key "a".
std::optional<QString> StructureError(const QString& section, const QString& key,
                                      const QString& value) {
    const auto hasLineBreak = [](const QString& text) {
        return text.contains('\n') || text.contains('\r');
    };
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) {
        return QStringLiteral("a line break cannot be stored");
    }
    if (section.contains(']')) return QStringLiteral("a section name cannot hold \"]\"");
    if (key.isEmpty() || key.contains('=') || key.startsWith(';') || key.startsWith('[')) {
        return QStringLiteral("\"%1\" cannot be a key name").arg(key);
    }
    return std::nullopt;
}

std::optional<int> ParseInteger(const QString& text) {
    const std::string bytes = text.toStdString();
    std::string_view number(bytes);
    // from_chars takes "-" but not "+"; "+-1" must stay invalid.
    if (number.size() > 1 && number[0] == '+' && number[1] != '-') number.remove_prefix(1);
    int value = 0;
    const char* end = number.data() + number.size();
    const auto result = std::from_chars(number.data(), end, value);
    // The whole text must be used up, so "12x" fails, as do an empty text and "2147483648", which
    // is beyond int.
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return value;
}

// to_chars without a precision gives the shortest text that reads back to the same double, at most
// 24 characters, so the buffer suffices. It writes no terminating zero, hence the explicit length.
QString ShortestText(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

}  // namespace

IniFile::IniFile(QString path, Mode mode) : path_(std::move(path)), mode_(mode) {
    if (mode_ == Mode::kReadWrite) RemoveWriteLeftovers(path_);
    if (mode_ == Mode::kSnapshot) {
        // An unreadable file gives an empty snapshot, with the reason left in error_; later reads
        // do not try again.
        snapshot_ = std::make_shared<const IniIndex>(IndexOf(Load().value_or(IniDocument{})));
    }
}

// The default stands in for an absent key only; a line "key=" gives an empty text.
QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const auto index = Index();
    const auto* found = FindKey(*index, section.trimmed(), key.trimmed());
    return found != nullptr ? found->value : defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    return ParseInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

// Any integer but 0 is true, so 2 and -1 are; a word such as "true" is no integer and gives the
// default.
bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double defaultValue) const {
    return ParseStrict(ReadString(section, key, QString()).toStdString()).value_or(defaultValue);
}

bool IniFile::SectionExists(const QString& section) const {
    return FindSection(*Index(), section.trimmed()) != nullptr;
}

// A key repeated in the section is listed once for each of its lines.
QStringList IniFile::SectionKeys(const QString& section) const {
    QStringList keys;
    const auto index = Index();
    if (const auto* found = FindSection(*index, section.trimmed())) {
        for (const auto& entry : found->entries) keys.append(entry.key);
    }
    return keys;
}

// Refused values are not held, so no later write or Flush retries them. The value is stored
// untrimmed, though reads strip its outer blanks. In batch mode true means only that the value is
// held.
bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (mode_ != Mode::kReadWrite && mode_ != Mode::kBatch) {
        return Refuse(QStringLiteral("%1 is open read-only").arg(path_));
    }
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    if (const auto error = StructureError(sectionName, keyName, value)) {
        return Refuse(QStringLiteral("Cannot write [%1] %2 to %3: %4")
                          .arg(sectionName, keyName, path_, *error));
    }
    Hold(sectionName, keyName, value);
    return mode_ == Mode::kBatch || WriteHeld();
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteInteger(section, key, value ? 1 : 0);
}

bool IniFile::WriteFloat(const QString& section, const QString& key, double value) {
    return WriteString(section, key, ShortestText(value));
}

// The refusal mark is cleared whatever the disk does, so a refused write makes one Flush return
// false and not the next. A write that failed earlier but gets to disk here counts as written.
bool IniFile::Flush() {
    const bool noneRefused = !refused_;
    refused_ = false;
    const bool written = unwritten_.empty() || WriteHeld();
    return written && noneRefused;
}

// A missing file is an empty document, an unreadable one nullopt. Writers need the difference:
// taking an unreadable file for empty would replace its content with the held values alone.
std::optional<IniDocument> IniFile::Load() const {
    QFile file(path_);
    if (!file.exists()) return IniDocument{};
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error_ = QStringLiteral("Cannot read %1: %2").arg(path_, file.errorString());
        return std::nullopt;
    }
    return Parse(bytes);
}

std::shared_ptr<const IniIndex> IniFile::Index() const {
    if (snapshot_) return snapshot_;
    // Unlike a write, a read goes on when the file cannot be read: it sees just the held values,
    // and error_ has the reason.
    IniDocument document = Load().value_or(IniDocument{});
    ApplyUnwritten(document);
    return std::make_shared<const IniIndex>(IndexOf(document));
}

void IniFile::ApplyUnwritten(IniDocument& document) const {
    for (const auto& held : unwritten_) SetValue(document, held.section, held.key, held.value);
}

void IniFile::Hold(const QString& section, const QString& key, const QString& value) {
    const auto sameKey = [&](const HeldValue& held) {
        return SameName(held.section, section) && SameName(held.key, key);
    };
    // Dropping the older value first leaves one entry per key, names compared without case. The
    // key moves to the back, so writing a, b, a into a new section puts b before a.
    std::erase_if(unwritten_, sameKey);
    unwritten_.push_back({section, key, value});
}

// Writes the file from disk with every held value in; they stay held when it fails.
bool IniFile::WriteHeld() {
    // Read anew for each write, so that changes another instance has saved since are kept.
    auto document = Load();
    if (!document) return false;
    ApplyUnwritten(*document);
    if (!Save(*document)) return false;
    unwritten_.clear();
    return true;
}

// A success does not clear error_, so the return value, not errorString(), tells whether a write
// worked.
bool IniFile::Save(const IniDocument& document) {
    QString reason;
    const Leftovers leftovers = mode_ == Mode::kBatch ? Leftovers::kLeave : Leftovers::kRemove;
    if (WriteWholeFile(path_, Serialize(document), &reason, leftovers)) return true;
    error_ = QStringLiteral("Cannot write %1: %2").arg(path_, reason);
    return false;
}

// Sets refused_ because a refused value leaves no trace in unwritten_, and Flush could not report
// it otherwise.
bool IniFile::Refuse(const QString& error) {
    error_ = error;
    refused_ = true;
    return false;
}

}  // namespace quorvel::platform
