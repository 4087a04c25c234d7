/*
 * Keeps one running copy per user and program directory through a named local socket. The
 * constructor derives the name once; a new start first calls ActivateRunning, and only when nobody
 * answers does it call Listen and become the server itself. The server answers each message
 * containing "activate" with "ok" and emits ActivationRequested.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

TSingleInstance::TSingleInstance(const QString& programDir, QObject* parent)
    : QObject(parent), m_name(ServerName(programDir))
{
}

TSingleInstance::~TSingleInstance() { delete m_server; }

QString TSingleInstance::ServerName(const QString& programDir)
{
    const QByteArray dir = QDir(programDir).canonicalPath().toUtf8();
    // The name holds the first 12 hex digits of the SHA-1 of the canonical path, so two routes to
    // the same directory give the same name, and the user id keeps different users apart.
    const QByteArray hash = QCryptographicHash::hash(dir, QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("otl-control-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

bool TSingleInstance::ActivateRunning()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    // No answer within half a second counts as no running instance, and the caller goes on to
    // listen itself.
    if (!socket.waitForConnected(500))
        return false;
    socket.write("activate\n");
    socket.waitForBytesWritten(500);
    // Wait for the answer so that the running instance has seen the request.
    socket.waitForReadyRead(1000);
    socket.disconnectFromServer();
    return true;
}

bool TSingleInstance::Listen()
{
    m_server = new QLocalServer;
    // UserAccessOption limits the socket to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered in ActivateRunning, so a server file left by a
        // crashed instance is in the way.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Takes every queued connection in one pass, since one signal can stand for several.
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, s, [this, s] {
                if (s->readAll().contains("activate")) {
                    s->write("ok\n");
                    s->flush();
                    Q_EMIT ActivationRequested();
                }
            });
            // A socket lives until its peer disconnects and is then deleted later from the event
            // loop.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}
