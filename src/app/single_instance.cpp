/*
 * Runs the single-instance exchange over a Unix socket. instanceSocketPath picks a private folder
 * for the socket, SingleInstanceServer listens there and answers each request through its handler,
 * and forwardToRunningInstance is the side a later process uses. Both sides frame messages as a
 * four-byte length followed by a JSON body, and each checks that the process at the other end runs
 * as the same user before reading. The server takes requests only after listen succeeds, and each
 * connection gets one reply before it is closed.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace drevalon {
namespace {

constexpr int kPrefixBytes = 4;
// How long the server keeps a connection open, in milliseconds, whether or not its message has
// arrived.
constexpr int kConnectionTimeoutMilliseconds = 5000;

// Big-endian: a length of 300 (0x0000012C) becomes the bytes 00 00 01 2C.
QByteArray lengthPrefix(std::uint32_t length) {
  QByteArray prefix(kPrefixBytes, '\0');
  prefix[0] = static_cast<char>((length >> 24) & 0xff);
  prefix[1] = static_cast<char>((length >> 16) & 0xff);
  prefix[2] = static_cast<char>((length >> 8) & 0xff);
  prefix[3] = static_cast<char>(length & 0xff);
  return prefix;
}

std::uint32_t readPrefix(const char* bytes) {
  // The cast through unsigned char stops a byte such as 0x80 from sign-extending into the upper
  // bits.
  auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// A private folder: a real directory (not a link), owned by this user, closed to everyone else.
bool isPrivateFolder(const QByteArray& path) {
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) return false;
  // The 077 mask covers the group and other permission bits, so mode 0700 passes and 0755 fails.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool peerIsThisUser(int descriptor) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  // SO_PEERCRED reports the user of the process at the other end; if that query fails, the peer is
  // treated as a stranger.
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::geteuid();
}

// Closes its descriptor when it leaves scope, so each early return in forwardToRunningInstance and
// listen releases the socket; it cannot be copied, so the descriptor is closed only once, and a
// held -1 is never closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype written = 0;
  while (written < bytes.size()) {
    // MSG_NOSIGNAL makes a peer that has gone away an error return instead of a SIGPIPE that would
    // end the process.
    ssize_t n = ::send(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A call interrupted by a signal is retried; zero bytes sent or any other error counts as
    // failure.
    if (n <= 0) return false;
    written += n;
  }
  return true;
}

bool readExactly(int fd, char* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::recv(fd, into + done, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // recv returning 0 means the peer closed before count bytes arrived; a timeout set with
    // SO_RCVTIMEO also ends here as failure.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class Probe { nothing, ownSocket, foreign };

// What lies at the socket path, without following a link.
Probe probePath(const QByteArray& path) {
  struct stat info {};
  // Only a missing path counts as empty; any other lstat error is treated as foreign, so nothing
  // is created or removed there.
  if (::lstat(path.constData(), &info) != 0) return errno == ENOENT ? Probe::nothing : Probe::foreign;
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return Probe::foreign;
  return Probe::ownSocket;
}

// A connected descriptor to the socket at `path`, or -1 (with errno of the connect).
int connectTo(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero, which the zero-initialized address supplies, so
  // a path that fills it exactly is refused too.
  if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // errno is kept across close because listen reads it afterwards to tell ECONNREFUSED apart
    // from other failures.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// One instance per display: a window opened for another display would not be seen here.
QString socketFileName() {
  QByteArray display = qgetenv("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = qgetenv("DISPLAY");
  QString name = QStringLiteral("drevalon");
  if (!display.isEmpty()) {
    name += QLatin1Char('-');
    // At most 64 bytes of the display name are used, and anything but letters, digits, '.' and '-'
    // becomes '_', so "wayland-0" gives "drevalon-wayland-0.sock".
    for (char c : display.left(64)) {
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
      name += plain ? QLatin1Char(c) : QLatin1Char('_');
    }
  }
  return name + QStringLiteral(".sock");
}

}  // namespace

std::optional<QByteArray> encodeInstanceMessage(const QStringList& strings) {
  QJsonArray array;
  for (const QString& s : strings) array.append(s);
  QByteArray body = QJsonDocument(array).toJson(QJsonDocument::Compact);
  // The cap applies to the body alone; the four-byte prefix is added afterwards.
  if (body.size() > static_cast<qsizetype>(kMaximumInstanceMessageBytes)) return std::nullopt;
  return lengthPrefix(static_cast<std::uint32_t>(body.size())) + body;
}

std::optional<QStringList> decodeInstanceMessage(const QByteArray& body) {
  if (body.size() > static_cast<qsizetype>(kMaximumInstanceMessageBytes)) return std::nullopt;
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(body, &error);
  // A document that is not an array, such as a lone object, is refused, as is an array holding any
  // element that is not a string.
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QStringList strings;
  for (const QJsonValue& value : document.array()) {
    if (!value.isString()) return std::nullopt;
    strings << value.toString();
  }
  return strings;
}

QStringList InstanceReply::toStrings() const {
  if (accepted) return {QStringLiteral("ok")};
  return {QStringLiteral("error"), error};
}

InstanceReply InstanceReply::fromStrings(const QStringList& strings) {
  if (strings.size() == 1 && strings[0] == QLatin1String("ok")) return ok();
  if (strings.size() == 2 && strings[0] == QLatin1String("error")) return refused(strings[1]);
  // Any other shape becomes a refusal with empty text, so a garbled reply is never taken as
  // acceptance.
  return refused(QString());
}

std::optional<QString> instanceSocketPath() {
  // Windows drawn off screen are seen by nobody, so they take no requests from other processes.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform == "offscreen" || platform == "minimal") return std::nullopt;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // The runtime folder is used only when its path is absolute and the folder passes
  // isPrivateFolder; otherwise a per-user folder under the temporary folder is tried.
  if (runtime.startsWith('/') && isPrivateFolder(runtime)) {
    return QString::fromLocal8Bit(runtime) + QLatin1Char('/') + socketFileName();
  }
  const QByteArray folder =
      (QDir::tempPath() + QStringLiteral("/drevalon-%1").arg(::geteuid())).toLocal8Bit();
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // An existing folder of that name counts only if it is our own private one; one planted by
  // someone else is never used (nor changed).
  if (!isPrivateFolder(folder)) return std::nullopt;
  return QString::fromLocal8Bit(folder) + QLatin1Char('/') + socketFileName();
}

InstanceForward forwardToRunningInstance(const QString& socketPath, const QStringList& request,
                                         int timeoutMilliseconds) {
  InstanceForward result;
  const QByteArray path = socketPath.toLocal8Bit();
  // Unless the path holds a socket owned by this user, the status stays noInstance and nothing is
  // connected.
  if (probePath(path) != Probe::ownSocket) return result;
  Descriptor socket(connectTo(path));
  if (socket.get() < 0) return result;
  if (!peerIsThisUser(socket.get())) return result;

  // Milliseconds split into seconds and microseconds: 2500 gives {2, 500000}.
  timeval timeout{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

  // From here on a listener has been reached, so any break in the exchange reports failed rather
  // than noInstance.
  result.status = InstanceForward::Status::failed;
  std::optional<QByteArray> message = encodeInstanceMessage(request);
  if (!message || !writeAll(socket.get(), *message)) return result;

  char prefix[kPrefixBytes];
  if (!readExactly(socket.get(), prefix, kPrefixBytes)) return result;
  const std::uint32_t length = readPrefix(prefix);
  // The announced length is checked against the cap before any buffer is allocated for the body.
  if (length > kMaximumInstanceMessageBytes) return result;
  QByteArray body(static_cast<qsizetype>(length), '\0');
  if (!readExactly(socket.get(), body.data(), length)) return result;
  std::optional<QStringList> strings = decodeInstanceMessage(body);
  if (!strings) return result;
  result.status = InstanceForward::Status::delivered;
  result.reply = InstanceReply::fromStrings(*strings);
  return result;
}

SingleInstanceServer::SingleInstanceServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this)) {
  // UserAccessOption limits access to the socket file to the user who owns it.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstanceServer::accept);
}

SingleInstanceServer::~SingleInstanceServer() { server_->close(); }

void SingleInstanceServer::stopListening() { server_->close(); }

QString SingleInstanceServer::socketPath() const { return server_->fullServerName(); }

SingleInstanceServer::ListenResult SingleInstanceServer::listen(const QString& socketPath) {
  const QByteArray path = socketPath.toLocal8Bit();
  switch (probePath(path)) {
    case Probe::foreign:
      return ListenResult::refused;
    case Probe::ownSocket: {
      // A successful connection means a live instance; only ECONNREFUSED shows that the socket
      // file is left over and may be removed.
      Descriptor probe(connectTo(path));
      if (probe.get() >= 0) return ListenResult::instanceRunning;
      if (errno != ECONNREFUSED) return ListenResult::failed;
      // Our own socket with nobody behind it: left by an instance that ended without cleaning up.
      if (::unlink(path.constData()) != 0) return ListenResult::failed;
      break;
    }
    case Probe::nothing:
      break;
  }
  if (server_->listen(socketPath)) return ListenResult::listening;
  // Another instance may have started between the check and the listen.
  return server_->serverError() == QAbstractSocket::AddressInUseError ? ListenResult::instanceRunning
                                                                      : ListenResult::failed;
}

void SingleInstanceServer::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // Each accepted socket deletes itself once its peer disconnects, which also happens after
    // reply calls disconnectFromServer.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The peer's user is checked before any of its bytes are read.
    if (!peerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // A peer that stops half-way is dropped rather than kept forever.
    QTimer::singleShot(kConnectionTimeoutMilliseconds, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    // Bytes may already be buffered before readyRead is connected, so they are read now instead of
    // waiting for a signal that may not come.
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void SingleInstanceServer::readFrom(QLocalSocket* socket) {
  // After a reply has been sent, further bytes are discarded, so a second message on the same
  // connection gets no answer.
  if (socket->property("drevalonAnswered").toBool()) {
    socket->readAll();
    return;
  }
  // peek leaves the prefix in the buffer, so a partial message waits for the next readyRead; a
  // length of 20 waits until 24 bytes are buffered.
  if (socket->bytesAvailable() < kPrefixBytes) return;
  char prefix[kPrefixBytes];
  socket->peek(prefix, kPrefixBytes);
  const std::uint32_t length = readPrefix(prefix);
  if (length > kMaximumInstanceMessageBytes) {
    // An oversized length is refused from the prefix alone, without waiting for its body.
    reply(socket, InstanceReply::refused(QStringLiteral("message too large")));
    return;
  }
  if (socket->bytesAvailable() < kPrefixBytes + static_cast<qint64>(length)) return;
  socket->read(kPrefixBytes);
  const QByteArray body = socket->read(length);
  std::optional<QStringList> request = decodeInstanceMessage(body);
  if (!request) {
    reply(socket, InstanceReply::refused(QStringLiteral("malformed message")));
    return;
  }
  reply(socket, handler_(*request));
}

void SingleInstanceServer::reply(QLocalSocket* socket, const InstanceReply& answer) {
  // The socket is marked before anything is written, so bytes that arrive while it disconnects are
  // discarded by readFrom.
  socket->setProperty("drevalonAnswered", true);
  std::optional<QByteArray> bytes = encodeInstanceMessage(answer.toStrings());
  // An answer too large to frame writes nothing; the client then sees the connection close, and
  // forwardToRunningInstance reports that as failed.
  if (bytes) socket->write(*bytes);
  socket->flush();
  socket->disconnectFromServer();
}

}  // namespace drevalon
