// The program itself: free ports, the ready line, the demo account and its command line.
#include "testutil.h"

#include <vexilon/devserver/seeder.h>

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <vexilon/net/netconnection.h>

namespace {

// Runs the built server binary as a child process and judges it from outside, by its printed
// lines, exit codes, files and answers over the network. Running starts the child and reads its
// output until the ready line gives the ports, which nobody knows earlier because the tests ask
// for port 0. The lines read on the way hold the demo password, which demoPassword extracts and
// canSignIn tries over RTMP. Tests that start the server several times reuse one data folder, so
// each start sees what the former one left, and the former child must have stopped first.
struct Running {
    QProcess process;
    QStringList lines;
    // Both stay 0 until the ready line is parsed; start() uses a non-zero http to tell readiness
    // from an early exit or a timeout.
    quint16 rtmp = 0, http = 0;

    // Returns true only once the ready line has been read. Anything the child should inherit, such
    // as its environment, has to be set on process before this call.
    bool start(const QStringList& args) {
        process.setProgram(QStringLiteral(DEVSERVER_BINARY));
        process.setArguments(args);
        // Standard error stays out of the parsed lines and can be read separately, which the
        // digest check in the first test needs.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        if (!process.waitForStarted(5000)) return false;
        // Anchored at both ends, so the whole trimmed line must match: "ready rtmp=40001
        // http=40002 chat=40003" gives 40001 and 40002. The chat port must be present but is not
        // kept.
        static const QRegularExpression kReady(QStringLiteral("^ready rtmp=(\\d+) http=(\\d+) chat=(\\d+)$"));
        return devtest::waitFor(
            [&] {
                // Only complete lines are taken, so a ready line that arrives in two pieces is not
                // matched against its first half.
                while (process.canReadLine()) {
                    const QString line = QString::fromUtf8(process.readLine()).trimmed();
                    lines << line;
                    const auto m = kReady.match(line);
                    if (m.hasMatch()) {
                        rtmp = static_cast<quint16>(m.captured(1).toUInt());
                        http = static_cast<quint16>(m.captured(2).toUInt());
                        // Reading stops here. What the child prints later never enters lines, so
                        // the demo account line has to come before the ready line to be found.
                        return true;
                    }
                }
                // A child that exits early ends the wait at once instead of using up the 20
                // seconds; http is then still 0 and start() reports failure.
                return process.state() == QProcess::NotRunning;
            },
            20000) &&
               http != 0;
    }
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();  // SIGTERM to this child's PID
        if (!process.waitForFinished(5000)) process.kill();
    }
    // Also runs when a failed ASSERT leaves the test early, so no child outlives its block and
    // holds on to the data folder.
    ~Running() { stop(); }
};

// Gives an empty string when no line matches, which is how the second start shows that no password
// was printed.
QString demoPassword(const QStringList& lines) {
    static const QRegularExpression kDemo(QStringLiteral("^demo account: id=(\\d+) password=(\\S+)$"));
    for (const QString& l : lines) {
        const auto m = kDemo.match(l);
        if (m.hasMatch()) return m.captured(2);
    }
    return {};
}

// True only for the answer word "success"; a refused connection, another word and a timeout all
// give false.
bool canSignIn(quint16 rtmpPort, quint32 id, const QString& password) {
    vexilon::net::NetConnection nc;
    QString word;
    bool refused = false;
    QObject::connect(&nc, &vexilon::net::NetConnection::netStatus, [&](const QString& code, const vexilon::amf0::Value&) {
        // A status other than success ends the wait below immediately, so checking a wrong
        // password need not cost the full 5 seconds.
        refused = refused || code != QLatin1String(vexilon::net::kConnectSuccess);
    });
    nc.setClient([&](const QString& m, const vexilon::amf0::Array& a) {
        if (m == QLatin1String("showLoginLiveMsg") && !a.empty()) word = QString::fromStdString(a[0].toString());
        return vexilon::amf0::Value::null();
    });
    // The ID serves twice, as the room in the address and as the user in the first argument, so
    // the account enters its own room.
    nc.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom/%2").arg(rtmpPort).arg(id),
                 {vexilon::amf0::Value::number(id),
                  vexilon::amf0::Value::string(vexilon::devserver::passwordDigest(password).toStdString()),
                  vexilon::amf0::Value::boolean(true), vexilon::amf0::Value::boolean(true),
                  vexilon::amf0::Value::string("IOS")});
    devtest::waitFor([&] { return !word.isEmpty() || refused; }, 5000);
    nc.close();
    return word == QLatin1String("success");
}

}  // namespace

TEST(DevserverProcess, FreePortsReadyLineAndTheDemoAccountOnFirstStartOnly) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QString password;
    {
        Running r;
        ASSERT_TRUE(r.start({QStringLiteral("--data"), data, QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                             QStringLiteral("--http-port"), QStringLiteral("0")}))
            << r.lines.join(QLatin1Char('\n')).toStdString() << r.process.readAllStandardError().toStdString();
        // Port 0 was requested, so the ready line must carry the port really bound, not the
        // requested number.
        EXPECT_NE(r.rtmp, 0);
        EXPECT_NE(r.rtmp, r.http);
        password = demoPassword(r.lines);
        // Fatal, because the sign-ins below would prove nothing with an empty password.
        ASSERT_GE(password.size(), 8) << r.lines.join(QLatin1Char('\n')).toStdString();
        const devtest::HttpResult api = devtest::http(
            "POST", QUrl(QStringLiteral("http://127.0.0.1:%1/podcast/api/podcast/podcast_api.php?parameter={\"Tag\":\"ChannelInfo\"}")
                             .arg(r.http)));
        EXPECT_EQ(api.status, 200);
        EXPECT_TRUE(api.body.contains("\"Flag\":100"));
        EXPECT_TRUE(canSignIn(r.rtmp, 10000, password));
        // Nothing the server printed carries the password's digest.
        const QByteArray err = r.process.readAllStandardError();
        // The digest is what canSignIn sends in place of the password, so a log that held it would
        // be enough to sign in.
        EXPECT_FALSE(err.contains(vexilon::devserver::passwordDigest(password).toLatin1()));
        // Stopped by hand because the exit status is read next; the destructor then finds the
        // process not running and returns.
        r.stop();
        EXPECT_EQ(r.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(r.process.exitCode(), 0);
    }
    {
        // A second start keeps the data and prints no password.
        Running r;
        ASSERT_TRUE(r.start({QStringLiteral("--data"), data, QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                             QStringLiteral("--http-port"), QStringLiteral("0")}));
        EXPECT_TRUE(demoPassword(r.lines).isEmpty());
        // The first password still works, so the restart kept it and did not silently make a new
        // one.
        EXPECT_TRUE(canSignIn(r.rtmp, 10000, password));
    }
    {
        // --demo-password sets the demo account's password on a later start too.
        Running r;
        ASSERT_TRUE(r.start({QStringLiteral("--data"), data, QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                             QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--demo-password"),
                             QStringLiteral("chosen")}));
        EXPECT_TRUE(canSignIn(r.rtmp, 10000, QStringLiteral("chosen")));
        // The chosen password replaces the old one; the two are not valid side by side.
        EXPECT_FALSE(canSignIn(r.rtmp, 10000, password));
    }
}

TEST(DevserverProcess, HelpAndBadArguments) {
    QProcess help;
    help.start(QStringLiteral(DEVSERVER_BINARY), {QStringLiteral("--help")});
    // A program that went on to serve after printing its help would fail here by timeout.
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* opt : {"--data", "--rtmp-port", "--http-port", "--bind", "--room-capacity", "--service-off",
                            "--demo-password", "--offer-version", "--relay-rtmp", "--relay-hls", "--download-url", "--update-request", "19350",
                            "18080", "127.0.0.1"})
        EXPECT_TRUE(text.contains(QLatin1String(opt))) << opt;

    // Rows cover ports above 65535, a wrong scheme, a relay address without a path and --relay-hls
    // without --relay-rtmp. The last two rows add a valid --relay-rtmp, so that only the
    // --relay-hls value can be the cause.
    const QStringList bad[] = {
        {QStringLiteral("--rtmp-port"), QStringLiteral("70000")},
        {QStringLiteral("--bind"), QStringLiteral("not-an-address")},
        {QStringLiteral("--room-capacity"), QStringLiteral("0")},
        {QStringLiteral("--demo-password"), QStringLiteral("密码")},
        {QStringLiteral("--no-such-option")},
        {QStringLiteral("--relay-rtmp"), QStringLiteral("http://127.0.0.1:1935/live")},
        {QStringLiteral("--relay-rtmp"), QStringLiteral("rtmp://127.0.0.1:99999/live")},
        {QStringLiteral("--relay-rtmp"), QStringLiteral("rtmp://127.0.0.1:1935")},
        {QStringLiteral("--relay-hls"), QStringLiteral("http://127.0.0.1:8088/hls")},
        {QStringLiteral("--relay-rtmp"), QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("--relay-hls"),
         QStringLiteral("javascript:alert(1)")},
        {QStringLiteral("--relay-rtmp"), QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("--relay-hls"),
         QStringLiteral("http://127.0.0.1:8088/hls?x=\"><script>")},
    };
    for (const QStringList& args : bad) {
        QProcess p;
        p.start(QStringLiteral(DEVSERVER_BINARY), args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(QLatin1Char(' ')).toStdString();
    }
}

// The demo password reaches the program by its environment or a file, never its command
// line; the data folder and everything in it, old files too, are the owner's alone.
TEST(DevserverProcess, SecretsStayWithTheirOwner) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    // A folder left world-readable by an earlier version.
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/media")));
    QFile old(data + QStringLiteral("/media/old.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    // Qt keeps one hex digit each for owner, user, group and others, so 0x7755 is mode 0755 and
    // 0x6644 below is 0644. Both start out readable by others, so the final check passes only if
    // the server tightens them.
    QFile::setPermissions(data, QFile::Permissions(0x7755));
    QFile::setPermissions(old.fileName(), QFile::Permissions(0x6644));

    const QString password = QStringLiteral("from-the-environment");
    {
        Running r;
        // The child's environment is replaced as a whole, so it starts from the current one and
        // gains a single variable.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXILON_DEMO_PASSWORD"), password);
        r.process.setProcessEnvironment(env);
        ASSERT_TRUE(r.start({QStringLiteral("--data"), data, QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                             QStringLiteral("--http-port"), QStringLiteral("0")}));
        EXPECT_TRUE(canSignIn(r.rtmp, 10000, password));
        // Must be read while the child runs, since its /proc entry goes away with it.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(r.process.processId()));
        ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
        EXPECT_FALSE(cmdline.readAll().contains(password.toLatin1()));
        for (const QString& l : r.lines) EXPECT_FALSE(l.contains(password)) << l.toStdString();
    }
    {
        QFile secret(dir.filePath(QStringLiteral("pw")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        // The file ends in a newline, yet the sign-in below uses the text without it: the line end
        // must not count as part of the password.
        secret.write("from-a-file\n");
        secret.close();
        Running r;
        ASSERT_TRUE(r.start({QStringLiteral("--data"), data, QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                             QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--demo-password-file"),
                             secret.fileName()}));
        EXPECT_TRUE(canSignIn(r.rtmp, 10000, QStringLiteral("from-a-file")));
        EXPECT_FALSE(canSignIn(r.rtmp, 10000, password));
    }
    // Built after both servers have stopped, so it sees the files they left behind, hidden ones
    // included. The iterator does not return the top folder, which is why that is checked
    // separately.
    QDirIterator it(data, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(QFileInfo(data).permissions() & others);
    while (it.hasNext()) {
        const QFileInfo f = it.nextFileInfo();
        files += f.isFile();
        EXPECT_FALSE(f.permissions() & others) << f.filePath().toStdString();
    }
    // Keeps the loop from passing merely because it found nothing to check.
    EXPECT_GT(files, 10);  // the database, the seeded videos and covers, the old file
}
