#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "vexilon.h"

Q_IMPORT_QML_PLUGIN(Vexilon_CorePlugin)
Q_IMPORT_QML_PLUGIN(Vexilon_SessionPlugin)
Q_IMPORT_QML_PLUGIN(Vexilon_PlatformPlugin)
Q_IMPORT_QML_PLUGIN(Vexilon_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Vexilon_SigninPlugin)
#ifdef VEXILON_HAVE_BROADCAST
Q_IMPORT_QML_PLUGIN(Vexilon_BroadcastPlugin)
#endif

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vexilon"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vexilon"));
    QGuiApplication::setApplicationVersion(QStringLiteral("1.1.0.0"));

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
