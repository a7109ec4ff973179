// One running Drevalon per user: the first instance listens on a local socket in the user's
// runtime folder; a later one hands its request (a list of strings) to it and exits.
//
//   auto path = instanceSocketPath();                    // $XDG_RUNTIME_DIR/drevalon-_0.sock
//   InstanceForward sent = forwardToRunningInstance(*path, {"open", "/tmp/a.txt"});
//   if (sent.status == InstanceForward::Status::noInstance) {
//     SingleInstanceServer server([](const QStringList& request) { return InstanceReply::ok(); });
//     server.listen(*path);
//   }
//
// Wire format, both ways: a 4-byte big-endian length, then that many bytes of a JSON array whose
// elements are all strings. Messages over 1 MiB, bytes that are not such an array, and peers that
// run as another user are refused. Requests are data only: nothing in them is ever run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace drevalon {

inline constexpr std::uint32_t kMaximumInstanceMessageBytes = 1024 * 1024;

// The framed bytes of a message (length prefix included); none when the body would exceed the cap.
std::optional<QByteArray> encodeInstanceMessage(const QStringList& strings);
// The strings of a message body (without the prefix); none unless it is a JSON array of strings
// no larger than the cap.
std::optional<QStringList> decodeInstanceMessage(const QByteArray& body);

struct InstanceReply {
  bool accepted = true;
  QString error;  // why the request was refused, already in the user's language

  static InstanceReply ok() { return {}; }
  static InstanceReply refused(QString text) { return {false, std::move(text)}; }
  QStringList toStrings() const;
  static InstanceReply fromStrings(const QStringList& strings);
};

// The socket's path: "drevalon-<display>.sock" in $XDG_RUNTIME_DIR when that is an absolute folder owned by
// the user and closed to others; otherwise in a private folder "drevalon-<uid>" under the temporary
// folder, created 0700 when missing. None for the off-screen platforms, and when no folder passes those checks (another user's
// folder, a link, open permissions): the program then runs on its own.
std::optional<QString> instanceSocketPath();

struct InstanceForward {
  enum class Status {
    noInstance,  // nothing listens (or the socket is not ours): this process is the first
    delivered,   // the running instance answered; `reply` holds its answer
    failed,      // an instance listens but the exchange broke off
  };
  Status status = Status::noInstance;
  InstanceReply reply;
};

// Sends one request to the instance listening at `socketPath` and waits for its answer. The socket
// file must be a socket owned by this user, and the listening process must run as this user.
InstanceForward forwardToRunningInstance(const QString& socketPath, const QStringList& request,
                                         int timeoutMilliseconds = 5000);

class SingleInstanceServer : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<InstanceReply(const QStringList& request)>;

  explicit SingleInstanceServer(Handler handler, QObject* parent = nullptr);
  ~SingleInstanceServer() override;

  enum class ListenResult {
    listening,
    instanceRunning,  // another instance answered on the path: forward to it instead
    refused,          // the path holds something that is not our own stale socket; left untouched
    failed,
  };
  // Listens at `socketPath`. A stale socket of this user (nothing answers) is removed first;
  // anything else found there (a link, a file, another user's socket) is left alone and refused.
  ListenResult listen(const QString& socketPath);
  // Takes no further requests and removes the socket: a later launch starts its own instance.
  void stopListening();
  QString socketPath() const;

 private:
  void accept();
  void readFrom(QLocalSocket* socket);
  void reply(QLocalSocket* socket, const InstanceReply& answer);

  Handler handler_;
  QLocalServer* server_;
};

}  // namespace drevalon
