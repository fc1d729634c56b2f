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
    QGuiApplication::setApplicationVersion(QString::fromLatin1(vexilon::config::kClientVersion));

    Vexilon::Options options;
    QString error;
    if (!Vexilon::parseArguments(QGuiApplication::arguments(), options, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    Vexilon vexilon(options, sinceStart);
    if (!vexilon.start()) return 1;
    return QGuiApplication::exec();
}
