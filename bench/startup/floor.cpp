// The floor for the start-up benchmark: a bare Qt Quick window with one text. Prints the
// same line as `vexilon --startup-probe` at its first frame, then quits (with --stay it
// stays on, for the benchmark's reading of the steady screen's memory).
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>

namespace {
long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}
}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    int width = 640, height = 920;
    const QStringList args = QGuiApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--window-size"));
    if (at >= 0 && at + 1 < args.size()) {
        const QStringList parts = args[at + 1].split(QLatin1Char('x'));
        if (parts.size() == 2) {
            width = parts[0].toInt();
            height = parts[1].toInt();
        }
    }
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window { color: \"white\"\n"
                                      "  Text { anchors.centerIn: parent; text: \"Vexilon\"; font.pixelSize: 24 } }\n"));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) return 1;
    window->resize(width, height);
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        std::printf("first-frame ms=%lld rss_kb=%ld\n", static_cast<long long>(sinceStart.elapsed()),
                    residentKilobytes());
        std::fflush(stdout);
        if (!args.contains(QStringLiteral("--stay"))) QCoreApplication::exit(0);
    }, Qt::SingleShotConnection);
    window->show();
    return QGuiApplication::exec();
}
