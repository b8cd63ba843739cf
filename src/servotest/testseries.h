// The data of the test now charted: its period, measure count and acquisition delay, shared by
// the test run, the measures file and the spectra; and the six series of a test, the speeds
// derived from the positions as the points come.
#pragma once

#include <vector>

namespace quorvel::servotest {

// One set for the whole program, as the test tab and the FFT dialog share it.
struct TestData {
    double SamplePeriod = 0;   // s, of the data now in the charts
    int MeasureCount = 0;      // N of the current test or loaded file
    int AcquisitionDelay = 0;  // ms between the gathering's start and the move
};

// x and y of one series, in increasing x.
struct SeriesPoints {
    std::vector<double> x;
    std::vector<double> y;

    void Add(double key, double value) {
        x.push_back(key);
        y.push_back(value);
    }
    std::size_t size() const { return x.size(); }
};

// The positions and errors of a test, and their speeds from the second point on.
struct TestSeries {
    SeriesPoints theoretical;  // setpoint positions
    SeriesPoints measured;     // current positions
    SeriesPoints error;        // following errors
    SeriesPoints theoreticalSpeed;
    SeriesPoints measuredSpeed;
    SeriesPoints errorSpeed;

    // One point of the three positions at time x (s); from the second on also the three
    // speeds, the differences to the point before divided by `period` (s).
    void Add(double x, double setpoint, double current, double following, double period);
};

}  // namespace quorvel::servotest
