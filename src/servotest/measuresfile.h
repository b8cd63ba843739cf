// The measures file (*.MES) without widgets: ten header lines, then one row per point (time,
// theoretical, measured and error), CR LF line ends, 8-bit characters, "." decimals.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "servotest/testseries.h"

namespace quorvel::servotest {

// Loads of more rows than this are refused: the spectrum buffer holds no more.
constexpr int kMaximumLoadedMeasures = 5000;

// The filter and default extension of the measures file dialogs (OpenDialog1, SaveDialog1), in
// the form Dialogs takes.
inline const QString kMeasuresFilter = QStringLiteral("Measures (*.MES);;All (*.*)");
inline const QString kMeasuresExtension = QStringLiteral("MES");

// The texts after the keys of lines 1 to 6: the axis list, Edit_startposition, Edit_period,
// Edit_speed, Edit_duration, Edit_lenght.
struct MeasuresFields {
    QString axis;
    QString start;
    QString period;
    QString speed;
    QString duration;
    QString length;
};

// Fixed notation with 6 decimals, whatever the magnitude (1e300 gives 301 digits before ".").
std::string FixedField(double value);
// 23 characters: a blank or "-", one digit, ".", 14 digits, "E", the exponent's sign and four
// digits.
std::string ExponentField(double value);
// Line 8: the date in the system's short format, a blank, the time in its long format.
QString SavedDateLine(const QDateTime& when);

// "Measure N: field F is not a finite number" for the first NaN or infinity of the rows; empty
// when there is none.
QString NonFiniteMeasure(const TestSeries& series);

// The whole file: one row per point of the theoretical series. nullopt, the reason in `refusal`,
// when a value is not finite: the file could not be read back.
std::optional<QByteArray> WriteMeasures(const MeasuresFields& fields, const TestSeries& series,
                                        const QString& dateLine, QString* refusal = nullptr);

// What is left of a header line once the key is cut off: everything up to and including the
// first ":" and the one character after it; without ":" the first character only.
QString CutKey(const QString& line);

struct MeasuresRow {
    double time = 0;  // s
    double theoretical = 0;
    double measured = 0;
    double error = 0;
};

// A file as Load reads it. `message` is empty when it was read whole; otherwise it says why the
// reading stopped, and what was read before stays.
struct MeasuresRead {
    QStringList headerLines;  // lines 1 … 10 as read, for the log
    MeasuresFields fields;
    bool headerComplete = false;
    int measureCount = 0;  // NB MEASURES
    std::vector<MeasuresRow> rows;
    bool badRow = false;  // a row's field is not a finite number: the reading's failure
    QString message;
};

// The header, then up to NB MEASURES rows; none when NB MEASURES is above 5000.
MeasuresRead ReadMeasures(QByteArrayView bytes);

}  // namespace quorvel::servotest
