/*
 * Starts the clock before Qt comes up, turns the command line into options and hands both to the
 * application object, whose start() must succeed before the event loop runs.
 */
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>

#include "vexilon.h"
#include <vexilon_config.h>

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vexilon"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vexilon"));
    // Set before parsing, because --version prints the version read back from Qt.
    QGuiApplication::setApplicationVersion(QString::fromLatin1(vexilon::config::kClientVersion));

    Vexilon::Options options;
    QString text;
    switch (Vexilon::parseArguments(QGuiApplication::arguments(), options, text)) {
    case Vexilon::Parsed::Run:
        break;
    case Vexilon::Parsed::Print:
        std::fputs(qPrintable(text), stdout);
        return 0;
    case Vexilon::Parsed::Error:
        std::fprintf(stderr, "vexilon: %s\nTry 'vexilon --help'.\n", qPrintable(text));
        return 2;
    }
    Vexilon vexilon(options, sinceStart);
    if (!vexilon.start()) return 1;
    return QGuiApplication::exec();
}
