#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

// Median wall time of `runs` calls of f, in milliseconds.
template<typename F> double medianMs(int runs, F &&f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median wall times of `runs` calls each of ours and reference, taken in turns so that both see the
// same load on the machine, in milliseconds.
template<typename F, typename G> std::pair<double, double> pairedMedianMs(int runs, F &&ours, G &&reference)
{
    std::vector<double> oursTimes;
    std::vector<double> referenceTimes;
    for (int i = 0; i < runs; ++i) {
        oursTimes.push_back(medianMs(1, ours));
        referenceTimes.push_back(medianMs(1, reference));
    }
    std::sort(oursTimes.begin(), oursTimes.end());
    std::sort(referenceTimes.begin(), referenceTimes.end());
    return {oursTimes[oursTimes.size() / 2], referenceTimes[referenceTimes.size() / 2]};
}

// One figure: our time, the reference's time from the same run, and their ratio.
inline void printFigure(const char *name, double oursMs, double referenceMs)
{
    std::printf("%-48s ours %10.3f ms   reference %10.3f ms   ratio %6.2f\n", name, oursMs, referenceMs,
                referenceMs > 0 ? oursMs / referenceMs : 0.0);
    std::fflush(stdout);
}
