#include "core/systemini.h"

#include <QList>
#include <QSet>
#include <QStringDecoder>
#include <vector>

#include "driver/xps_driver.h"

namespace quorvel::core {

namespace {

constexpr char kGroupsSection[] = "GROUPS";
constexpr char kSingleAxisKey[] = "SingleAxisInUse";
constexpr char kXyKey[] = "XYInUse";
constexpr char kXyzKey[] = "XYZInUse";
constexpr char kMultipleAxesKey[] = "MultipleAxesInUse";
constexpr char kNoStage[] = "No stage";  // what an absent GROUPS key reads as
constexpr char kPositionersKey[] = "PositionerInUse";
constexpr char kPlugReadKey[] = "Plugnumber";
constexpr char kPlugWriteKey[] = "PlugNumber";
constexpr char kStageReadKey[] = "Stagename";
constexpr char kStageWriteKey[] = "StageName";

constexpr qsizetype kMaxNameBytes = kXpsTextSize - 1;  // the driver's name buffers
constexpr qsizetype kShownNameLength = 40;             // characters of an over-long name in a note
constexpr int kMultipleAxesPlug = 2;  // default plug of every multiple-axes positioner

// Names match without regard to ASCII case, as the controller reads them; other bytes as they are.
QByteArray NameKey(const QByteArray& name) {
    return name.toLower();
}

std::optional<QByteArray> SectionName(const QByteArray& text) {
    const QByteArray line = text.trimmed();
    const qsizetype close = line.indexOf(']');
    if (!line.startsWith('[') || close < 0) return std::nullopt;
    return line.mid(1, close - 1).trimmed();
}

// The key of a "key = value" line; comments and lines without "=" have none.
std::optional<QByteArray> KeyName(const QByteArray& text) {
    const qsizetype equals = text.indexOf('=');
    if (equals < 0) return std::nullopt;
    QByteArray key = text.left(equals).trimmed();
    if (key.isEmpty() || key.startsWith(';') || key.startsWith('[')) return std::nullopt;
    return key;
}

QByteArray KeyLine(const QByteArray& key, const QByteArray& value) {
    return value.isEmpty() ? key + " =" : key + " = " + value;
}

// The line with a new value; the key and the blanks after "=" stay as they were written.
QByteArray WithValue(const QByteArray& text, const QByteArray& value) {
    const qsizetype equals = text.indexOf('=');
    if (value.isEmpty()) return text.left(equals + 1);
    qsizetype start = equals + 1;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    return text.left(start) + value;
}

// The file's lines, each with its own line end, so that a line not changed goes back as it came.
class IniLines {
public:
    explicit IniLines(const QByteArray& bytes) {
        qsizetype start = 0;
        while (start < bytes.size()) {
            const qsizetype lineFeed = bytes.indexOf('\n', start);
            if (lineFeed < 0) {
                lines_.append({bytes.mid(start), {}});
                break;
            }
            const bool crLf = lineFeed > start && bytes[lineFeed - 1] == '\r';
            const qsizetype textEnd = crLf ? lineFeed - 1 : lineFeed;
            lines_.append({bytes.mid(start, textEnd - start), crLf ? "\r\n" : "\n"});
            if (newline_.isEmpty()) newline_ = lines_.back().end;
            start = lineFeed + 1;
        }
        if (newline_.isEmpty()) newline_ = "\n";
    }

    // The first of repeated sections and keys counts; the value without blanks at either end.
    QByteArray Value(const QByteArray& section, const QByteArray& key,
                     const QByteArray& defaultValue) const {
        const auto line = FindKey(section, key);
        if (!line) return defaultValue;
        const QByteArray& text = lines_[*line].text;
        return text.mid(text.indexOf('=') + 1).trimmed();
    }

    int Integer(const QByteArray& section, const QByteArray& key, int defaultValue) const {
        bool ok = false;
        const int value = Value(section, key, {}).toInt(&ok, 10);
        return ok ? value : defaultValue;
    }

    QByteArrayList SectionNames() const {
        QByteArrayList names;
        for (const Line& line : lines_) {
            if (const auto name = SectionName(line.text)) names.append(*name);
        }
        return names;
    }

    // A key not there yet goes after the section's last key; a section not there, at the end.
    void Set(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
        if (const auto line = FindKey(section, key)) {
            lines_[*line].text = WithValue(lines_[*line].text, value);
            return;
        }
        const auto header = FindSection(section);
        if (!header) {
            Append('[' + section + ']');
            Append(KeyLine(key, value));
            return;
        }
        qsizetype at = *header + 1;
        for (qsizetype i = at; i < SectionEnd(*header); ++i) {
            if (KeyName(lines_[i].text)) at = i + 1;
        }
        Insert(at, KeyLine(key, value));
    }

    void Append(const QByteArray& text) { Insert(lines_.size(), text); }

    QByteArray Bytes() const {
        QByteArray bytes;
        for (const Line& line : lines_) bytes += line.text + line.end;
        return bytes;
    }

private:
    struct Line {
        QByteArray text;  // without its line end
        QByteArray end;   // "\n", "\r\n", or empty for a last line without one
    };

    std::optional<qsizetype> FindSection(const QByteArray& section) const {
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            const auto name = SectionName(lines_[i].text);
            if (name && NameKey(*name) == NameKey(section)) return i;
        }
        return std::nullopt;
    }

    qsizetype SectionEnd(qsizetype header) const {
        qsizetype i = header + 1;
        while (i < lines_.size() && !SectionName(lines_[i].text)) ++i;
        return i;
    }

    std::optional<qsizetype> FindKey(const QByteArray& section, const QByteArray& key) const {
        const auto header = FindSection(section);
        if (!header) return std::nullopt;
        for (qsizetype i = *header + 1; i < SectionEnd(*header); ++i) {
            const auto name = KeyName(lines_[i].text);
            if (name && NameKey(*name) == NameKey(key)) return i;
        }
        return std::nullopt;
    }

    // Added lines take the file's first line end; a last line without one gets it first.
    void Insert(qsizetype at, const QByteArray& text) {
        if (at > 0 && lines_[at - 1].end.isEmpty()) lines_[at - 1].end = newline_;
        lines_.insert(at, {text, newline_});
    }

    QList<Line> lines_;
    QByteArray newline_;  // the file's own line end
};

// The entries of a comma-separated list, blanks at either end removed; blank entries skipped.
QByteArrayList ListEntries(const QByteArray& list) {
    QByteArrayList entries;
    for (const QByteArray& entry : list.split(',')) {
        const QByteArray name = entry.trimmed();
        if (!name.isEmpty()) entries.append(name);
    }
    return entries;
}

QString Shortened(const QByteArray& name) {
    const QString shown = ShownName(name);
    return shown.size() <= kShownNameLength ? shown : shown.left(kShownNameLength) + "...";
}

// A new single-axis group made from one positioner of a larger group.
struct NewGroup {
    QByteArray group;
    QByteArray positioner;  // its name inside the old and the new group
    int defaultPlug;
};

// The sections a new group brings into the rewritten file.
struct NewSections {
    QByteArray group;
    QByteArray positioner;
    int plug;
    QByteArray stage;  // the old positioner's, byte for byte
};

class Analyser {
public:
    explicit Analyser(const QByteArray& file) : file_(file) { TakeNamesOfTheFile(); }

    SystemIniAnalysis Run() {
        for (const QByteArray& group : Entries(kSingleAxisKey)) SingleAxis(group);
        for (const QByteArray& group : Entries(kXyKey)) SplitGroup(kXyKey, group, {"X", "Y"});
        for (const QByteArray& group : Entries(kXyzKey)) {
            SplitGroup(kXyzKey, group, {"X", "Y", "Z"});
        }
        for (const QByteArray& group : Entries(kMultipleAxesKey)) MultipleAxes(group);
        NoteGroupsLeftOutOfTheRewrite();
        CutToTheSlots();
        if (result_.rewriteNeeded) result_.rewrittenFile = Rewritten();
        return std::move(result_);
    }

private:
    QByteArrayList Entries(const char* key) const {
        return ListEntries(file_.Value(kGroupsSection, key, kNoStage));
    }

    QByteArrayList PositionersOf(const QByteArray& group) const {
        return ListEntries(file_.Value(group, kPositionersKey, {}));
    }

    // A new group never takes the name of a group or section of the file, nor one given before.
    void TakeNamesOfTheFile() {
        for (const QByteArray& section : file_.SectionNames()) taken_.insert(NameKey(section));
        for (const char* key : {kSingleAxisKey, kXyKey, kXyzKey, kMultipleAxesKey}) {
            for (const QByteArray& group : Entries(key)) taken_.insert(NameKey(group));
        }
    }

    void SingleAxis(const QByteArray& group) {
        const QByteArrayList positioners = PositionersOf(group);
        if (positioners.size() > 1) {
            NoteWrongCount(kSingleAxisKey, group, positioners.size(), 1);
            return;
        }
        const QByteArray positioner = group + '.' + positioners.value(0);
        if (TooLong(group) || TooLong(positioner)) {
            NoteTooLong(positioner);
            return;
        }
        result_.groups.append(group);
        result_.positioners.append(positioner);
        if (!positioners.isEmpty()) result_.rewrittenGroups.append(group);
        ++result_.axisCount;
        if (result_.axisCount <= kSlotCount) {
            result_.plugNumbers[result_.axisCount] = file_.Integer(positioner, kPlugReadKey, 0);
        }
    }

    // XY and XYZ groups: one new group per axis letter, named even when the group has no
    // positioner, which then needs no rewrite.
    void SplitGroup(const char* key, const QByteArray& group, const QByteArrayList& letters) {
        const QByteArrayList positioners = PositionersOf(group);
        if (!positioners.isEmpty() && positioners.size() != letters.size()) {
            NoteWrongCount(key, group, positioners.size(), letters.size());
            return;
        }
        std::vector<NewGroup> newGroups;
        for (qsizetype i = 0; i < letters.size(); ++i) {
            newGroups.push_back(
                {letters[i] + group, positioners.value(i), static_cast<int>(i) + 1});
        }
        if (!FitTheAxisTable(newGroups)) return;
        if (!positioners.isEmpty() && !CanBeWritten(key, group, newGroups)) return;
        for (const NewGroup& newGroup : newGroups) result_.groups.append(newGroup.group);
        result_.axisCount += static_cast<int>(letters.size());
        if (!positioners.isEmpty()) Configure(group, newGroups);
    }

    void MultipleAxes(const QByteArray& group) {
        const QByteArrayList positioners = PositionersOf(group);
        std::vector<NewGroup> newGroups;
        for (qsizetype i = 0; i < positioners.size(); ++i) {
            newGroups.push_back(
                {"M" + QByteArray::number(i + 1) + group, positioners[i], kMultipleAxesPlug});
        }
        if (newGroups.empty() || !FitTheAxisTable(newGroups) ||
            !CanBeWritten(kMultipleAxesKey, group, newGroups)) {
            return;
        }
        for (const NewGroup& newGroup : newGroups) result_.groups.append(newGroup.group);
        Configure(group, newGroups);
    }

    static bool TooLong(const QByteArray& name) { return name.size() > kMaxNameBytes; }

    bool FitTheAxisTable(const std::vector<NewGroup>& newGroups) {
        for (const NewGroup& newGroup : newGroups) {
            const QByteArray positioner = newGroup.group + '.' + newGroup.positioner;
            if (TooLong(newGroup.group) || TooLong(positioner)) {
                NoteTooLong(positioner);
                return false;
            }
        }
        return true;
    }

    // A "]" would end a new section's name early.
    bool FitASectionName(const char* key, const QByteArray& group,
                         const std::vector<NewGroup>& newGroups) {
        for (const NewGroup& newGroup : newGroups) {
            if (newGroup.group.contains(']') || newGroup.positioner.contains(']')) {
                NoteNoSectionName(key, group);
                return false;
            }
        }
        return true;
    }

    bool CanBeWritten(const char* key, const QByteArray& group,
                      const std::vector<NewGroup>& newGroups) {
        return FitASectionName(key, group, newGroups) && TakeNames(key, group, newGroups);
    }

    // All or none: a group whose new groups cannot all have their names is left out whole.
    bool TakeNames(const char* key, const QByteArray& group,
                   const std::vector<NewGroup>& newGroups) {
        QSet<QByteArray> names;
        for (const NewGroup& newGroup : newGroups) {
            for (const QByteArray& name :
                 {newGroup.group, newGroup.group + '.' + newGroup.positioner}) {
                if (taken_.contains(NameKey(name))) {
                    NoteNameTaken(key, group, name);
                    return false;
                }
                names.insert(NameKey(name));
            }
        }
        taken_.unite(names);
        return true;
    }

    // The stage and plug of each old positioner go into the sections of its new group.
    void Configure(const QByteArray& oldGroup, const std::vector<NewGroup>& newGroups) {
        result_.rewriteNeeded = true;
        for (const NewGroup& newGroup : newGroups) {
            const QByteArray oldSection = oldGroup + '.' + newGroup.positioner;
            newSections_.push_back({newGroup.group, newGroup.positioner,
                                    file_.Integer(oldSection, kPlugReadKey, newGroup.defaultPlug),
                                    file_.Value(oldSection, kStageReadKey, {})});
            result_.rewrittenGroups.append(newGroup.group);
        }
    }

    QByteArray Rewritten() const {
        IniLines file = file_;
        file.Set(kGroupsSection, kSingleAxisKey, result_.rewrittenGroups.join(','));
        for (const char* key : {kXyKey, kXyzKey, kMultipleAxesKey}) {
            file.Set(kGroupsSection, key, {});
        }
        for (const NewSections& sections : newSections_) {
            file.Append({});
            file.Append('[' + sections.group + ']');
            file.Append(KeyLine(kPositionersKey, sections.positioner));
            file.Append({});
            file.Append('[' + sections.group + '.' + sections.positioner + ']');
            file.Append(KeyLine(kPlugWriteKey, QByteArray::number(sections.plug)));
            file.Append(KeyLine(kStageWriteKey, sections.stage));
        }
        return file.Bytes();
    }

    // A rewritten file lists only groups whose sections it holds.
    void NoteGroupsLeftOutOfTheRewrite() {
        if (!result_.rewriteNeeded) return;
        QStringList unnamed;
        for (const QByteArray& group : result_.groups) {
            if (!result_.rewrittenGroups.contains(group)) unnamed.append(Shortened(group));
        }
        if (!unnamed.isEmpty()) {
            result_.notes.append("Without a positioner, left out of the new configuration: " +
                                 unnamed.join(", "));
        }
    }

    // A rewrite is counted at the next start, once the controller runs it.
    void CutToTheSlots() {
        if (result_.axisCount <= kSlotCount) return;
        if (!result_.rewriteNeeded) {
            result_.notes.append(QStringLiteral("The XPS configuration holds %1 axes: only the "
                                                "first %2 are shown")
                                     .arg(result_.axisCount)
                                     .arg(kSlotCount));
        }
        result_.axisCount = kSlotCount;
    }

    void NoteWrongCount(const char* key, const QByteArray& group, qsizetype count,
                        qsizetype needed) {
        result_.notes.append(
            QStringLiteral("%1 group %2 names %3 positioner(s) instead of %4: left out")
                .arg(QString::fromLatin1(key), Shortened(group))
                .arg(count)
                .arg(needed));
    }

    void NoteTooLong(const QByteArray& positioner) {
        result_.notes.append(QStringLiteral("Name over %1 characters, left out: %2")
                                 .arg(kMaxNameBytes)
                                 .arg(Shortened(positioner)));
    }

    void NoteNameTaken(const char* key, const QByteArray& group, const QByteArray& name) {
        result_.notes.append(QStringLiteral("%1 group %2: the new name %3 is already in the "
                                            "file: left out")
                                 .arg(QString::fromLatin1(key), Shortened(group), Shortened(name)));
    }

    void NoteNoSectionName(const char* key, const QByteArray& group) {
        result_.notes.append(QStringLiteral("%1 group %2: a name with \"]\" cannot name a "
                                            "section: left out")
                                 .arg(QString::fromLatin1(key), Shortened(group)));
    }

    IniLines file_;
    QSet<QByteArray> taken_;  // names given to groups and sections, as NameKey
    std::vector<NewSections> newSections_;
    SystemIniAnalysis result_;
};

}  // namespace

SystemIniAnalysis AnalyseSystemIni(const QByteArray& file) {
    return Analyser(file).Run();
}

QString ShownName(const QByteArray& name) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString shown = utf8(name);
    return utf8.hasError() ? QString::fromLatin1(name) : shown;
}

}  // namespace quorvel::core
