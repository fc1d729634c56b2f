// vexilon-devserver: the development back end on this machine.
#include <vexilon/devserver/devserver.h>
#include <vexilon/devserver/epolldispatcher.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Everything the back end writes (database, recordings, covers) is its user's alone.
    ::umask(077);
    // Connections are capped below the descriptor limit; take what the system allows.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // An epoll dispatcher instead of Qt's poll() or GLib's: with hundreds of room members
    // those walk every watched descriptor on every turn of the loop (the back end serves no
    // GUI). VEXILON_DEVSERVER_DISPATCHER=qt keeps Qt's own, to compare.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    if (qEnvironmentVariable("VEXILON_DEVSERVER_DISPATCHER") != QLatin1String("qt")) {
        auto* dispatcher = new vexilon::devserver::EpollDispatcher;
        if (dispatcher->isValid()) QCoreApplication::setEventDispatcher(dispatcher);
        else delete dispatcher;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vexilon-devserver"));

    vexilon::devserver::Options options;
    QString message;
    int exitCode = 0;
    if (!vexilon::devserver::parseOptions(app.arguments(), &options, &message, &exitCode)) {
        std::fputs(qPrintable(message + QLatin1Char('\n')), exitCode == 0 ? stdout : stderr);
        return exitCode;
    }

    // SIGINT/SIGTERM end the event loop, so running recordings are closed properly.
    if (::pipe(g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    vexilon::devserver::DevServer server;
    QString error;
    if (!server.start(options, &error)) {
        std::fprintf(stderr, "vexilon-devserver: %s\n", qPrintable(error));
        return 1;
    }
    if (server.seeded()) {
        std::printf("seeded demo world in %s\n", qPrintable(server.options().dataDir));
        if (!server.generatedDemoPassword().isEmpty())
            std::printf("demo account: id=%u password=%s\n", server.demoUserId(),
                        qPrintable(server.generatedDemoPassword()));
        else
            std::printf("demo account: id=%u\n", server.demoUserId());
    }
    std::printf("ready rtmp=%u http=%u chat=%u\n", server.rtmpPort(), server.httpPort(), server.chatPort());
    std::fflush(stdout);
    const int rc = app.exec();
    server.stop();
    return rc;
}
