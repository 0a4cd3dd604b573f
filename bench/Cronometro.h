// Timing for the benchmarks: one run, and the best of several.
#pragma once

#include <QElapsedTimer>
#include <algorithm>
#include <functional>

inline double seconds(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

inline double best(const std::function<void()> &f, int runs = 3)
{
    double b = 1e99;
    for (int i = 0; i < runs; ++i)
        b = std::min(b, seconds(f));
    return b;
}
