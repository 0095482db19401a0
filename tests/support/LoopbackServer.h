#pragma once

// A small HTTP server on 127.0.0.1 for engine tests: fixed answers by request target,
// every request recorded with its headers, answers that come late or never.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <future>
#include <optional>

class LoopbackServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool noStore = false; // "Cache-Control: no-store": the engine asks again every time
        int delayMs = 0;      // real time before the answer goes out
        bool hang = false;    // accept the request and never answer
    };
    struct Request {
        QByteArray method;
        QByteArray path;                       // the request target: path and query
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    explicit LoopbackServer(QObject* parent = nullptr);
    ~LoopbackServer() override;
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>/"
    QString base() const;
    // http://127.0.0.1:<port> + path
    QUrl url(const QString& path) const;

    // The answer for a request target as the engine sends it (percent-encoded); a target
    // without a route of its own falls back to its path without the query, anything else
    // gets a 404 page.
    void route(const QByteArray& target, const Response& response);
    void routeHtml(const QByteArray& target, const QByteArray& html);
    // A target without a route is then a file below root (none above it), as a plain web
    // server over a folder answers it: "/" is index.html, anything missing a 404 page.
    void serveFolder(const QString& root) { m_root = root; }

    QList<Request> requests; // in arrival order
    int answered = 0;        // answers sent so far
    QList<QByteArray> targets() const;
    int count(const QByteArray& target) const;
    const Request* last(const QByteArray& target) const;

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void send(const QPointer<QTcpSocket>& socket, const Response& response);
    std::optional<Response> fileResponse(const QByteArray& target) const;

    QHash<QByteArray, Response> m_routes;
    QString m_root;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QTcpServer m_server;
};

// A LoopbackServer over a folder on a thread of its own, for tests that block while
// another process loads the pages (waiting for it to finish runs no event loop here).
class LoopbackFolderServer : public QThread {
public:
    explicit LoopbackFolderServer(QString root);
    ~LoopbackFolderServer() override;
    bool ok() const { return m_port > 0; }
    // http://127.0.0.1:<port>/ + relative
    QString url(const QString& relative) const;

protected:
    void run() override;

private:
    QString m_root;
    std::promise<quint16> m_listening;
    quint16 m_port = 0;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();
