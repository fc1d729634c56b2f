#pragma once
// A web API and upload service for tests: Qt HttpServer on 127.0.0.1 and a free port,
// recording every request and answering as the test scripts it. An answer can be held
// back and released later (replies out of order) or never (a server that does not answer).

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace webapitest {

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Answer {
    QByteArray body;
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
    QByteArray contentType = QByteArrayLiteral("application/json");
    bool hold = false;  // keep the exchange open until release() (or for ever)
};

struct Received {
    QByteArray method;
    QString path;
    QByteArray rawQuery;  // as it came, still percent-encoded
    QByteArray parameter; // the "parameter" value, percent escapes decoded
    QByteArray contentType;
    QByteArray body;
    // The parameter as a JSON object (empty when it is not one).
    QJsonObject command() const { return QJsonDocument::fromJson(parameter).object(); }
};

class ScriptedApi {
public:
    using Script = std::function<Answer(const Received&)>;

    ScriptedApi() {
        auto handler = [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            Received r;
            r.method = request.method() == QHttpServerRequest::Method::Post ? "POST" : "OTHER";
            r.path = request.url().path();
            r.rawQuery = request.url().query(QUrl::FullyEncoded).toLatin1();
            const qsizetype at = r.rawQuery.indexOf("parameter=");
            if (at >= 0) r.parameter = QByteArray::fromPercentEncoding(r.rawQuery.mid(at + 10));
            r.contentType = request.value(QByteArrayLiteral("Content-Type"));
            r.body = request.body();
            received.push_back(r);
            Answer a = script ? script(r) : Answer{QByteArrayLiteral("{\"Flag\":100}")};
            if (a.hold) {
                held_.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
                return;
            }
            responder.write(a.body, a.contentType, a.status);
        };
        server_.route(QStringLiteral("/podcast/api/podcast/podcast_api.php"), handler);
        server_.route(QStringLiteral("/Mobile/upload.php"), handler);
        port_ = server_.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return port_; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString base() const {
        return QStringLiteral("http://%1/podcast/api/podcast/podcast_api.php?parameter=").arg(host());
    }
    std::size_t heldCount() const { return held_.size(); }

    // Answers the i-th held exchange (in arrival order).
    void release(std::size_t i, const Answer& a) {
        held_.at(i)->write(a.body, a.contentType, a.status);
    }

    Script script;
    std::vector<Received> received;

private:
    QHttpServer server_;
    quint16 port_ = 0;
    std::vector<std::unique_ptr<QHttpServerResponder>> held_;
};

}  // namespace webapitest
