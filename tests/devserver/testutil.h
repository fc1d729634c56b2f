#pragma once
// Helpers for the devserver tests: a temporary data folder, a server on free ports and
// blocking HTTP requests over Qt's network classes.

#include <vexilon/devserver/devserver.h>
#include <vexilon/devserver/httpservice.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace devtest {

inline constexpr char kDemoPassword[] = "demo-pass-1";

// Runs the event loop until done() holds or the time is up; returns done().
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct HttpResult {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QHash<QByteArray, QByteArray> headers;
};

inline HttpResult http(const QByteArray& verb, const QUrl& url, const QByteArray& body = {},
                       const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    static QNetworkAccessManager nam;
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    for (const auto& [k, v] : headers) req.setRawHeader(k, v);
    QNetworkReply* reply = nam.sendCustomRequest(req, verb, body);
    HttpResult r;
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] { done = true; });
    waitFor([&] { return done; }, 10000);
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.error = reply->error();
    for (const auto& [k, v] : reply->rawHeaderPairs()) r.headers.insert(k.toLower(), v);
    reply->deleteLater();
    return r;
}

// A server in this process on free ports with its own data folder.
struct Server {
    QTemporaryDir dir;
    vexilon::devserver::DevServer server;
    vexilon::devserver::Options options;

    explicit Server(const std::function<void(vexilon::devserver::Options&)>& tweak = {}) {
        options.dataDir = dir.path() + QStringLiteral("/data");
        options.rtmpPort = 0;
        options.httpPort = 0;
        options.demoPassword = QString::fromLatin1(kDemoPassword);
        options.passwordIterations = 1000;  // quick sign-ins in tests
        options.fullCatalogue = false;       // the six videos these tests count
        if (tweak) tweak(options);
        QString error;
        started = server.start(options, &error);
        startError = error;
    }
    bool started = false;
    QString startError;

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.httpPort()); }
    quint32 demoId() const { return server.demoUserId(); }

    // Sends a web API command the way the app does: JSON text appended to the address.
    QJsonObject api(const QJsonObject& command, QByteArray* rawBody = nullptr) {
        return apiText(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)), rawBody);
    }
    QJsonObject apiText(const QString& json, QByteArray* rawBody = nullptr) {
        const QUrl url(base() + QString::fromLatin1(vexilon::devserver::kApiPath) +
                       QStringLiteral("?parameter=") + json);
        const HttpResult r = http("POST", url);
        if (rawBody) *rawBody = r.body;
        return QJsonDocument::fromJson(r.body).object();
    }
    HttpResult upload(const char* path, const QString& parameter, const QByteArray& body) {
        return http("POST", QUrl(base() + QLatin1String(path) + QStringLiteral("?parameter=") + parameter), body);
    }
};

inline int flag(const QJsonObject& o) { return o.value(QStringLiteral("Flag")).toInt(-1); }

}  // namespace devtest
