// The controller's system.ini as the configuration check reads it: its groups give the axis
// table, and XY, XYZ and multiple-axes groups are rewritten into single-axis groups.
//
// Bytes: the file is the controller's, in whatever encoding and line ends it has. Names are
// carried as bytes, and a rewrite changes only the lines it must: every other byte of the file,
// line ends included, goes back as it came.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/appstate.h"

namespace quorvel::core {

struct SystemIniAnalysis {
    // The new single-axis group of each slot, in slot order; may run past eight slots.
    QByteArrayList groups;
    // "group.positioner" of each single-axis group, in order; XY and XYZ groups add none.
    QByteArrayList positioners;
    // What SingleAxisInUse becomes when the file is rewritten: every group of `groups` whose
    // sections name its positioner.
    QByteArrayList rewrittenGroups;
    // The plug number each single-axis group puts on its slot label.
    SlotArray<std::optional<int>> plugNumbers;
    int axisCount = 0;  // configured slots, at most eight unless a rewrite is needed
    bool rewriteNeeded = false;
    // Entries left out, and why; for the operator, one line each.
    QStringList notes;
    // The rewritten file, when a rewrite is needed: the new single-axis group list in GROUPS,
    // the other three lists emptied, the sections of the new groups added at the end.
    QByteArray rewrittenFile;
};

// Reads [GROUPS] of `file`. Blank list entries are skipped. An entry is left out, with a note,
// when it would give a name over 255 bytes, when it names more positioners than its kind holds
// (XY 2, XYZ 3, single-axis 1; an XY or XYZ group with fewer but some is left out too), or when
// one of its new groups would take a name the file already gives a group or a section.
SystemIniAnalysis AnalyseSystemIni(const QByteArray& file);

// A name of the file for the operator: UTF-8 when it is, else Latin-1.
QString ShownName(const QByteArray& name);

}  // namespace quorvel::core
