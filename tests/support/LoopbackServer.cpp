#include "tests/support/LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

LoopbackServer::LoopbackServer(QObject* parent) : QObject(parent) {
    // Connected once here; onConnection drains every pending connection, since one signal may
    // stand for several.
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::onConnection);
}

LoopbackServer::~LoopbackServer() {
    // The sockets are the server's children and report their end to this object, whose
    // members would otherwise be gone when they do.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        // disconnect(this) drops every connection from the socket to this object, the readyRead
        // and destroyed lambdas included, so the delete below runs neither of them.
        socket->disconnect(this);
        delete socket;
    }
}

bool LoopbackServer::listen() {
    // Port 0 lets the system pick a free port, which port() reads back; only the loopback
    // interface listens.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString LoopbackServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

QUrl LoopbackServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackServer::route(const QByteArray& target, const Response& response) {
    // A second route for the same target replaces the first; targets are matched byte for byte,
    // percent-encoding included.
    m_routes.insert(target, response);
}

void LoopbackServer::routeHtml(const QByteArray& target, const QByteArray& html) {
    // Takes the other Response defaults: status 200 and "text/html; charset=utf-8".
    Response r;
    r.body = html;
    route(target, r);
}

// Arrival order with duplicates kept, query strings included.
QList<QByteArray> LoopbackServer::targets() const {
    QList<QByteArray> out;
    for (const Request& r : requests)
        out.append(r.path);
    return out;
}

// Exact match on the whole target, so "/a" does not count "/a?x=1".
int LoopbackServer::count(const QByteArray& target) const {
    return static_cast<int>(std::count_if(requests.cbegin(), requests.cend(),
                                          [&](const Request& r) { return r.path == target; }));
}

// Searching from the back gives the latest match; the pointer points into `requests` and may be
// invalidated by later appends.
const LoopbackServer::Request* LoopbackServer::last(const QByteArray& target) const {
    for (auto it = requests.crbegin(); it != requests.crend(); ++it)
        if (it->path == target)
            return &*it;
    return nullptr;
}

void LoopbackServer::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
    }
}

// readyRead can deliver part of a head or several requests, so bytes collect in the socket's
// buffer and the loop parses every complete head present.
void LoopbackServer::onReadable(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        // Drops the head plus the 4 bytes of the blank-line terminator.
        buffer.remove(0, end + 4);
        // Splitting on '\n' and trimming each line also strips the '\r' of each CRLF.
        const QList<QByteArray> lines = head.split('\n');
        // "GET /a?b=1 HTTP/1.1" gives method "GET" and path "/a?b=1"; value() yields an empty
        // array when a part is missing.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype bodyLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips lines without a colon or with an empty name; a repeated header name keeps its
            // last value.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            request.headers.insert(name, line.mid(colon + 1).trimmed());
            if (name == "content-length")
                bodyLength = line.mid(colon + 1).trimmed().toLongLong();
        }
        // The body is not recorded; its bytes are removed from the buffer, at most as many as have
        // arrived.
        buffer.remove(0, std::min(bodyLength, buffer.size()));
        requests.append(request);

        auto it = m_routes.constFind(request.path);
        if (it == m_routes.constEnd())
            it = m_routes.constFind(request.path.left(request.path.indexOf('?')));
        Response response;
        if (it != m_routes.constEnd()) {
            response = *it;
        } else if (std::optional<Response> file = fileResponse(request.path)) {
            response = std::move(*file);
        } else {
            response.status = 404;
            response.body =
                "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
                "<p>The requested URL was not found on this server.</p></body></html>";
        }
        if (response.hang)
            return; // the socket stays open, unanswered, until the engine gives up
        // The guard becomes null if the socket is deleted (its disconnect triggers deleteLater)
        // before a delayed answer goes out.
        QPointer<QTcpSocket> guard(socket);
        if (response.delayMs > 0) {
            // With this object as context the timer is dropped if the server is destroyed first;
            // the response is copied into the lambda.
            QTimer::singleShot(response.delayMs, this,
                               [this, guard, response] { send(guard, response); });
            return;
        }
        send(guard, response);
        return; // one request per connection: every answer closes it
    }
}

void LoopbackServer::send(const QPointer<QTcpSocket>& socket, const Response& response) {
    if (!socket)
        return;
    // Only 200 gets the reason phrase "OK"; any other status gets "Other".
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) +
                     (response.status == 200 ? " OK" : " Other") + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.noStore)
        out += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    // disconnectFromHost closes only after the pending write has been flushed.
    socket->disconnectFromHost();
    // Counts answers written, not those still waiting on a timer or held back by `hang`.
    ++answered;
}

std::optional<LoopbackServer::Response>
LoopbackServer::fileResponse(const QByteArray& target) const {
    if (m_root.isEmpty())
        return std::nullopt;
    const qsizetype query = target.indexOf('?');
    // The query is cut off and the rest percent-decoded: "/a%20b.html?x=1" becomes "/a b.html".
    QString path = QUrl::fromPercentEncoding(query < 0 ? target : target.left(query));
    // "/" becomes "/index.html", "/docs/" becomes "/docs/index.html".
    if (path.endsWith(u'/'))
        path += QStringLiteral("index.html");
    const QString root = QDir::cleanPath(m_root);
    const QString file = QDir::cleanPath(root + u'/' + path);
    // cleanPath folds "..", so with root "/srv/site" the target "/../x" resolves to "/srv/x",
    // fails the prefix check and gets a 404; folders are refused as well.
    if (!file.startsWith(root + u'/') || !QFileInfo(file).isFile())
        return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QHash<QString, QByteArray> kTypes{
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("htm"), "text/html; charset=utf-8"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("svg"), "image/svg+xml"}};
    Response r;
    // The suffix is lower-cased, so "LOGO.PNG" is served as image/png; unknown suffixes get
    // application/octet-stream.
    r.contentType = kTypes.value(QFileInfo(file).suffix().toLower(), "application/octet-stream");
    r.body = f.readAll();
    return r;
}

LoopbackFolderServer::LoopbackFolderServer(QString root) : m_root(std::move(root)) {
    // The future is taken before start(), and get() blocks until run has listened; a failed listen
    // delivers 0, so ok() is false.
    std::future<quint16> listening = m_listening.get_future();
    start();
    m_port = listening.get();
}

LoopbackFolderServer::~LoopbackFolderServer() {
    // quit ends exec() on the thread and wait() joins it, so the server inside run is gone before
    // this object's members are.
    quit();
    wait();
}

QString LoopbackFolderServer::url(const QString& relative) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(relative);
}

void LoopbackFolderServer::run() {
    // Created inside run, so the server and its sockets belong to this thread and exec() below
    // handles their events.
    LoopbackServer server;
    server.serveFolder(m_root);
    m_listening.set_value(server.listen() ? server.port() : 0);
    exec();
}

quint16 closedPort() {
    // Listens on a system-chosen port and closes at once: the port was free a moment ago, with
    // nothing left listening on it; a failed listen gives 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
