#pragma once
// Helpers for tests that run the Qt event loop.

#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <functional>
#include <string>

#include <vexilon/protocol/amf0.h>

namespace vexilon::nettest {

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for ms milliseconds.
inline void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline std::string str(const amf0::Value* v) { return v ? v->toString() : std::string("<missing>"); }
inline double num(const amf0::Value* v) { return v ? v->toNumber(-1) : -1; }

}  // namespace vexilon::nettest
