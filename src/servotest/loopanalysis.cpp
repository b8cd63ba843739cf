/*
 * Turns the recorded series of a run into frequency responses and reads the loop's figures from
 * them. MeasureLoop transforms the differenced series, divides position and error by the setpoint
 * bin by bin and, when CorrectorOf can model the corrector, solves for the plant and the open
 * loop. FiguresOf takes such curves, measured or predicted, and finds bandwidth, margins and
 * sensitivity peak. The curves are parallel vectors indexed by bin; a bin whose `measured` flag is
 * false holds no usable value, so each reader checks the flag first.
 */
#include "servotest/loopanalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::servotest {

namespace {

constexpr double kCycle = 1 / kServoRate;      // s
constexpr double kVelocityScale = 0.02;        // s, per unit of FFv
constexpr double kAccelerationScale = 0.0004;  // s², per unit of FFa
constexpr double kHalfPowerDb = -3.0103;       // 1/√2
constexpr int kMinimumPoints = 10;

// KP and KI sit at indices 0 and 1 in each layout, so only the other places are listed. `count`
// must exceed the largest index of its row: CorrectorOf checks it once, before ValueAt reads
// without a bounds check.
struct TypeLayout {
    const char* type;
    int kd;  // index of each value in driver order, −1 when the type lacks it
    int feedForwardVelocity;
    int feedForwardAcceleration;
    std::size_t count;
};

constexpr TypeLayout kLayouts[] = {
    {"PositionerCorrectorPIPosition", -1, -1, -1, 3},
    {"PositionerCorrectorPIDFFVelocity", 2, 10, -1, 11},
    {"PositionerCorrectorPIDFFAcceleration", 2, -1, 10, 11},
    {"PositionerCorrectorPIDDualFFVoltage", 2, 10, 11, 13},
};

const TypeLayout* LayoutOf(const QString& type) {
    for (const TypeLayout& layout : kLayouts) {
        if (type == QLatin1String(layout.type)) return &layout;
    }
    return nullptr;
}

double ValueAt(const std::vector<double>& values, int index) {
    return index < 0 ? 0 : values[static_cast<std::size_t>(index)];
}

LoopComplex Biquad(double frequency, double bandwidth, double gain, LoopComplex zi) {
    // A section that is switched off, or lies at or above half the servo rate, passes the signal
    // unchanged.
    if (frequency <= 0 || bandwidth <= 0 || frequency >= kServoRate / 2) return 1;
    const double w0 = 2 * M_PI * frequency * kCycle;
    // This is sin(w0) / 2Q with Q = frequency / bandwidth, so 100 Hz with a bandwidth of 20 has Q
    // = 5. The response is 1 at zero frequency and exactly `gain` at the centre: gain 0 blocks the
    // centre, gain 1 cancels the section.
    const double alpha = std::sin(w0) * bandwidth / (2 * frequency);
    const double a0 = 1 + alpha;
    const double b1 = -2 * std::cos(w0) / a0;
    return ((1 + alpha * gain) / a0 + b1 * zi + (1 - alpha * gain) / a0 * zi * zi) /
           (1.0 + b1 * zi + (1 - alpha) / a0 * zi * zi);
}

LoopComplex Notches(const std::vector<double>& notch, LoopComplex zi) {
    LoopComplex product = 1;
    // Values come in threes (frequency, bandwidth, gain) and at most two sections are used. An
    // incomplete last triple is left out: five values give one section.
    for (std::size_t i = 0; i + 2 < notch.size() && i < 6; i += 3) {
        product *= Biquad(notch[i], notch[i + 1], notch[i + 2], zi);
    }
    return product;
}

// The phase turn of one servo cycle of delay; at a quarter of the servo rate it is −90°.
LoopComplex InverseZ(double frequency) {
    return std::polar(1.0, -2 * M_PI * frequency * kCycle);
}

std::vector<double> Differences(const SeriesPoints& points, std::size_t count) {
    // The first entry stays 0 so that the length, and with it the bin spacing, is that of the
    // series. Differencing removes a constant offset, and since all three series are differenced
    // alike it cancels in their ratios.
    std::vector<double> d(count, 0.0);
    for (std::size_t k = 1; k < count; ++k) d[k] = points.y[k] - points.y[k - 1];
    return d;
}

double Db(LoopComplex value) {
    return 20 * std::log10(std::abs(value));
}

double Degrees(LoopComplex value) {
    return std::arg(value) * 180 / M_PI;
}

// Neighbouring measured bins that a crossing may span: each with the next measured one, when
// at most kLargestGap bins apart.
template <typename Visit>
void ForEachJoinedPair(const std::vector<bool>& measured, Visit visit) {
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (!measured[i]) continue;
        if (previous) {
            // Pairs too far apart are visited as well, flagged as not joined, so a visitor can
            // stop at a fall hidden in a gap instead of reporting a later one. Returning false
            // ends the walk.
            if (!visit(*previous, i, i - *previous <= kLargestGap)) return;
        }
        previous = i;
    }
}

// Where `value` goes through `level` between bins a and b, in log frequency.
double CrossingFrequency(const std::vector<double>& frequency, std::size_t a, std::size_t b,
                         double va, double vb, double level) {
    // With −2 dB at 10 Hz and −4 dB at 40 Hz, the level −3 dB gives t = 0.5 and 20 Hz. The two
    // values must differ; FirstFall ensures it, as one is at or above the level and the other
    // below.
    const double t = (level - va) / (vb - va);
    return std::exp(std::log(frequency[a]) + t * (std::log(frequency[b]) - std::log(frequency[a])));
}

// The first downward crossing of `level` by the dB magnitude, and the fraction along its pair.
struct Crossing {
    std::size_t a = 0, b = 0;
    double t = 0;
    double frequency = 0;
};

std::optional<Crossing> FirstFall(const std::vector<double>& frequency,
                                  const std::vector<bool>& measured,
                                  const std::vector<LoopComplex>& values, double level) {
    std::optional<Crossing> found;
    bool first = true;
    ForEachJoinedPair(measured, [&](std::size_t a, std::size_t b, bool joined) {
        const double va = Db(values[a]);
        const double vb = Db(values[b]);
        // Only the first pair is tested here. A curve that starts below the level fell before the
        // band began, so a later rise and fall must not pass for the first one.
        if (first && va < level) return false;  // below from the band's start
        first = false;
        if (va >= level && vb < level) {
            // A fall across a gap has no known place: the search ends with nothing found.
            if (joined) {
                found = Crossing{a, b, (level - va) / (vb - va),
                                 CrossingFrequency(frequency, a, b, va, vb, level)};
            }
            return false;
        }
        return true;
    });
    return found;
}

LoopFigure Bandwidth(const std::vector<double>& frequency, const std::vector<bool>& measured,
                     const std::vector<LoopComplex>& closedLoop) {
    const auto crossing = FirstFall(frequency, measured, closedLoop, kHalfPowerDb);
    if (!crossing) return {};
    // Value and frequency are the same number here; FigureText leaves out the "at … Hz" part for a
    // figure in Hz.
    return {crossing->frequency, crossing->frequency};
}

LoopFigure PeakSensitivity(const std::vector<double>& frequency, const std::vector<bool>& measured,
                           const std::vector<LoopComplex>& sensitivity,
                           std::optional<double> crossover) {
    std::optional<std::size_t> peak, first, last;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (!measured[i]) continue;
        if (!first) first = i;
        last = i;
        if (!peak || std::abs(sensitivity[i]) > std::abs(sensitivity[*peak])) peak = i;
    }
    // A largest value in the first measured bin may be the flank of a higher one below the band,
    // so it is not reported.
    if (!peak || *peak == *first) return {};
    const bool fallen = Db(sensitivity[*last]) <= Db(sensitivity[*peak]) - kPeakFall;
    const bool beyondLoop = crossover && frequency[*last] >= kBeyondCrossover * *crossover;
    // The peak counts once the band shows that nothing higher is likely to follow: the curve has
    // dropped by kPeakFall at its end, or the band reaches far enough past the crossover. Without
    // a crossover only the drop can confirm it.
    if (!beyondLoop && (!fallen || *peak == *last)) return {};
    return {std::abs(sensitivity[*peak]), frequency[*peak]};
}

// Degrees in (−360, 0].
double Lagging(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d > 0) d -= 360;
    // 30° becomes −330° and −400° becomes −40°. A value a hair above zero can round to exactly
    // −360 in the subtraction; this step brings it to 0.
    if (d <= -360) d += 360;
    return d;
}

// A stretch starts in (−270°, 90°]: a loop's curves lag, and a phase near ±180° reads the same
// way in every run.
double StretchStart(double degrees) {
    return degrees > 90 ? degrees - 360 : degrees;
}

LoopFigure PhaseMargin(const std::vector<double>& frequency, const std::vector<bool>& measured,
                       const std::vector<LoopComplex>& openLoop) {
    const auto crossing = FirstFall(frequency, measured, openLoop, 0.0);
    if (!crossing) return {};
    const double pa = Degrees(openLoop[crossing->a]);
    // Taking the step from the ratio avoids a jump at ±180°. From −120° with a step of −20° and t
    // = 0.5 the phase is −130°, a margin of 50°; a phase of 170° reads as −190°, a margin of −10°.
    const double step = Degrees(openLoop[crossing->b] / openLoop[crossing->a]);
    return {180 + Lagging(pa + crossing->t * step), crossing->frequency};
}

LoopFigure GainMargin(const std::vector<double>& frequency, const std::vector<bool>& measured,
                      const std::vector<LoopComplex>& openLoop) {
    LoopFigure least;
    ForEachJoinedPair(measured, [&](std::size_t a, std::size_t b, bool joined) {
        // Unlike the search for a fall, a gap is passed over and the walk goes on, because the
        // least margin of all crossings is wanted.
        if (!joined) return true;
        const double pa = Lagging(Degrees(openLoop[a]));
        const double pb = pa + Degrees(openLoop[b] / openLoop[a]);
        // −180° or −540°, ... lies between them: the nearest odd multiple of 180 below pa+180.
        // The odd multiple of 180° from the lower of the two on, if the higher reaches it.
        const double level = std::ceil((std::min(pa, pb) + 180) / 360) * 360 - 180;
        // Phases −170° and −190° give level −180 and t = 0.5; with −8 and −12 dB there the margin
        // is 10 dB. For −100° and −120° the level comes out as +180, above both, so nothing is
        // crossed. Equal phases would divide by zero below.
        if (level > std::max(pa, pb) || pa == pb) return true;
        const double t = (level - pa) / (pb - pa);
        const double db = Db(openLoop[a]) + t * (Db(openLoop[b]) - Db(openLoop[a]));
        if (!least.value || -db < *least.value) {
            least = {-db, std::exp(std::log(frequency[a]) +
                                   t * (std::log(frequency[b]) - std::log(frequency[a])))};
        }
        return true;
    });
    return least;
}

}  // namespace

LoopComplex CorrectorModel::Feedback(double frequency) const {
    if (!closed) return 0;
    const LoopComplex zi = InverseZ(frequency);
    // The sampled form of the PID: the integral is a running sum over cycles, the derivative a
    // difference of two cycles. The frequency must not be 0, where 1 − zi vanishes; MeasureLoop
    // starts at bin 1 for its part.
    return Notches(notch, zi) * (kp + ki * kCycle / (1.0 - zi) + kd * (1.0 - zi) / kCycle);
}

LoopComplex CorrectorModel::FeedForward(double frequency) const {
    if (!closed) return 0;
    const LoopComplex s(0, 2 * M_PI * frequency);
    return Notches(notch, InverseZ(frequency)) *
           (feedForwardVelocity * kVelocityScale * s +
            feedForwardAcceleration * kAccelerationScale * s * s);
}

// Goes by the type and not by the gain: a PID run with KD = 0 still counts, so a proposal may give
// it a KD.
bool CorrectorModel::HasDerivative() const {
    const TypeLayout* layout = LayoutOf(type);
    return layout != nullptr && layout->kd >= 0;
}

std::optional<CorrectorModel> CorrectorOf(const RunSettings& settings, QString* reason) {
    const auto refuse = [reason](const QString& why) {
        // `reason` may be null and is left untouched on success.
        if (reason != nullptr) *reason = why;
        return std::nullopt;
    };
    if (settings.correctorType.isEmpty()) {
        return refuse(QStringLiteral("the run holds no corrector values"));
    }
    const TypeLayout* layout = LayoutOf(settings.correctorType);
    if (layout == nullptr) {
        return refuse(
            QStringLiteral("the corrector type %1 is not modelled").arg(settings.correctorType));
    }
    const std::vector<double>& v = settings.correctorValues;
    // Extra values are accepted; too few are refused, which keeps the indexed reads below in
    // range.
    if (v.size() < layout->count) {
        return refuse(QStringLiteral("the run holds %1 corrector values, %2 wanted")
                          .arg(v.size())
                          .arg(layout->count));
    }
    CorrectorModel model;
    model.type = settings.correctorType;
    model.kp = v[0];
    model.ki = v[1];
    model.kd = ValueAt(v, layout->kd);
    model.feedForwardVelocity = ValueAt(v, layout->feedForwardVelocity);
    model.feedForwardAcceleration = ValueAt(v, layout->feedForwardAcceleration);
    model.notch = settings.notch;
    model.closed = settings.closedLoopStatus != 0;
    return model;
}

std::vector<double> WithGains(const RunSettings& settings, double kp, double ki, double kd) {
    std::vector<double> values = settings.correctorValues;
    const TypeLayout* layout = LayoutOf(settings.correctorType);
    if (values.size() < 2) return values;
    values[0] = kp;
    values[1] = ki;
    // The third value is replaced only where the type has a KD; for the PI type it means something
    // else and must survive.
    if (layout != nullptr && layout->kd >= 0 && values.size() > 2) values[2] = kd;
    return values;
}

std::pair<double, double> LoopResponse::Band() const {
    double low = 0, high = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (!measured[i]) continue;
        // Zero can mark "none yet" because MeasureLoop's lowest bin lies above 0 Hz; {0, 0}
        // therefore means that no bin was measured.
        if (low == 0) low = frequency[i];
        high = frequency[i];
    }
    return {low, high};
}

LoopResponse MeasureLoop(SpectrumTransform& transform, const TestSeries& series, double period,
                         const RunSettings& settings) {
    LoopResponse response;
    response.period = period;
    const std::size_t count =
        std::min({series.theoretical.size(), series.measured.size(), series.error.size()});
    // The empty response has no band, which ProposeGains turns into a refusal.
    if (count < kMinimumPoints || !(period > 0)) return response;
    std::vector<LoopComplex> r, y, e;
    transform.Bins(Differences(series.theoretical, count), r);
    transform.Bins(Differences(series.measured, count), y);
    transform.Bins(Differences(series.error, count), e);
    const std::size_t bins = count / 2;  // m = 1 … N/2 − 1 (kept as N div 2 − 1 below)
    double strongest = 0;
    for (std::size_t m = 1; m < bins; ++m) strongest = std::max(strongest, std::abs(r[m]));
    // 1000 samples 1 ms apart give bins 1 Hz apart, of which 1 to 499 are used.
    const double resolution = 1 / (static_cast<double>(count) * period);
    const double highest = kAliasFraction / period;

    const std::optional<CorrectorModel> corrector = CorrectorOf(settings, &response.noCorrector);
    for (std::size_t m = 1; m < bins; ++m) {
        const double f = m * resolution;
        // The setpoint is the divisor, so bins where it holds little of its strongest content are
        // not trusted. Without `strongest > 0` a setpoint that never moves would pass, as 0 >= 0,
        // and divide by zero.
        const bool measured =
            f <= highest && strongest > 0 && std::abs(r[m]) >= kExcitationThreshold * strongest;
        const LoopComplex t = measured ? y[m] / r[m] : LoopComplex{};
        const LoopComplex s = measured ? e[m] / r[m] : LoopComplex{};
        response.frequency.push_back(f);
        response.measured.push_back(measured);
        response.closedLoop.push_back(t);
        response.sensitivity.push_back(s);
        // Without a corrector model the closed-loop curves are still filled, while corrector,
        // plant and open loop stay empty; noCorrector holds the reason.
        if (!corrector) continue;
        const LoopComplex c = corrector->Feedback(f);
        // Y = P (C (z R − Y) + z F R): a cycle acts on the setpoint of its end.
        const LoopComplex z = 1.0 / InverseZ(f);
        // With T = Y / R the equation above reads T = P (C (z − T) + z F), solved here for P.
        const LoopComplex p =
            measured ? t / (c * (z - t) + z * corrector->FeedForward(f)) : LoopComplex{};
        response.corrector.push_back(c);
        response.plant.push_back(p);
        response.openLoop.push_back(p * c);
    }
    return response;
}

LoopFigures FiguresOf(const std::vector<double>& frequency, const std::vector<bool>& measured,
                      const std::vector<LoopComplex>& closedLoop,
                      const std::vector<LoopComplex>& sensitivity,
                      const std::vector<LoopComplex>& openLoop) {
    LoopFigures figures;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (!measured[i]) continue;
        if (figures.bandLow == 0) figures.bandLow = frequency[i];
        figures.bandHigh = frequency[i];
    }
    figures.bandwidth = Bandwidth(frequency, measured, closedLoop);
    // Without an open loop both margins stay unmeasured and there is no crossover to hand on.
    if (!openLoop.empty()) {
        figures.phaseMargin = PhaseMargin(frequency, measured, openLoop);
        figures.gainMargin = GainMargin(frequency, measured, openLoop);
    }
    // Must come after the phase margin, whose crossover frequency helps decide whether the peak is
    // confirmed.
    figures.peakSensitivity =
        PeakSensitivity(frequency, measured, sensitivity, figures.phaseMargin.frequency);
    return figures;
}

LoopFigures FiguresOf(const LoopResponse& response) {
    return FiguresOf(response.frequency, response.measured, response.closedLoop,
                     response.sensitivity, response.openLoop);
}

QString FigureText(const LoopFigure& figure, const char* unit, const LoopFigures& figures) {
    if (!figure.value) {
        if (figures.bandHigh == 0) return QStringLiteral("not measured (no band)");
        return QStringLiteral("not measured (band %1 … %2 Hz)")
            .arg(figures.bandLow, 0, 'g', 3)
            .arg(figures.bandHigh, 0, 'g', 3);
    }
    QString text = QString::number(*figure.value, 'g', 3);
    const QString suffix = QString::fromUtf8(unit);
    // The degree sign joins the number and other units take a space: "52.3° at 18.2 Hz", "6.02 dB
    // at 40 Hz".
    if (!suffix.isEmpty()) text += (suffix == QStringLiteral("°") ? "" : " ") + suffix;
    if (figure.frequency && suffix != QStringLiteral("Hz")) {
        text += QStringLiteral(" at %1 Hz").arg(*figure.frequency, 0, 'g', 3);
    }
    return text;
}

std::vector<double> UnwrappedPhase(const std::vector<LoopComplex>& values,
                                   const std::vector<bool>& measured) {
    std::vector<double> phase(values.size(), std::numeric_limits<double>::quiet_NaN());
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!measured[i]) continue;
        const bool joined = previous && i - *previous <= kLargestGap;
        // Adding steps lets the phase run past −180°: −170° followed by a raw 175° gives −185°.
        // After a wide gap the number of turns is unknown, so a new stretch starts.
        phase[i] = joined ? phase[*previous] + Degrees(values[i] / values[*previous])
                          : StretchStart(Degrees(values[i]));
        previous = i;
    }
    return phase;
}

std::vector<double> MagnitudeDb(const std::vector<LoopComplex>& values,
                                const std::vector<bool>& measured) {
    // Unmeasured bins stay not-a-number, which tells them apart from a real level.
    std::vector<double> db(values.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (measured[i]) db[i] = Db(values[i]);
    }
    return db;
}

}  // namespace quorvel::servotest
