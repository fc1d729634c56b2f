#pragma once
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCoreApplication>

// Runs the event loop until done() holds or the time is up; returns done().
template <class Done>
bool waitFor(Done done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
