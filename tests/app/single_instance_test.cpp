/*
 * Tests the local-socket single-instance link. SingleInstanceServer listens on a path and passes
 * each decoded request to a handler whose InstanceReply is sent back. forwardToRunningInstance is
 * the client side and reports delivered or noInstance. Messages are a 4-byte big-endian length
 * followed by a JSON array of strings. Because server and client share one process, the client
 * runs on a worker thread while the main thread serves the Qt event loop. The last fixture checks
 * how instanceSocketPath picks its folder from the environment.
 */
#include "app/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

// Used as the user and group id given to sockets, folders and a child process in the root-only
// tests, so they belong to someone other than the test's user.
constexpr uid_t kNobody = 65534;

// Runs `f` on a thread while this thread serves the event loop, as a second process would.
template <class F>
auto whileServing(F f) {
  // Held in an optional so the worker can assign the result later without the type needing a
  // default constructor.
  std::optional<decltype(f())> result;
  // Written by the worker and polled by this thread, so it must be atomic.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = f();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The join comes before reading the result, which makes the worker's write visible here.
  worker.join();
  return *result;
}

// Returns a connected descriptor or -1. The path is copied with room kept for the terminating NUL,
// and a failed socket() also yields -1.
int connectRaw(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes as a misbehaving client would and returns the reply's strings, if any.
std::optional<QStringList> rawExchange(const std::string& path, const QByteArray& bytes) {
  int fd = connectRaw(path);
  if (fd < 0) return std::nullopt;
  timeval timeout{test_support::kHangBound.count(), 0};  // a reply or a close ends it at once
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a peer that already closed return an error instead of raising SIGPIPE in
    // the test process.
    ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may stop reading once it has refused
    sent += n;
  }
  QByteArray reply;
  char buffer[4096];
  // Reads until the server closes, an error occurs or the receive timeout passes.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
  ::close(fd);
  // The first 4 bytes are the reply's length prefix; fewer than that means no reply arrived.
  if (reply.size() < 4) return std::nullopt;
  return decodeInstanceMessage(reply.mid(4));
}

// Builds the 4-byte big-endian length prefix by hand, so bodies the encoder would refuse can still
// be sent. Example: a 300-byte body gives the prefix 00 00 01 2C.
QByteArray framed(const QByteArray& body) {
  QByteArray prefix(4, '\0');
  const auto length = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) prefix[i] = static_cast<char>((length >> (8 * (3 - i))) & 0xff);
  return prefix + body;
}

// The handler records every request it receives and refuses any whose first string is "refuse",
// with the error "nein"; the server accepts nothing until a test calls listen.
class SingleInstance : public ::testing::Test {
 protected:
  SingleInstance()
      : server_([this](const QStringList& request) {
          received_ << request;
          if (request.value(0) == QLatin1String("refuse")) return InstanceReply::refused(QStringLiteral("nein"));
          return InstanceReply::ok();
        }) {}

  std::string path() const { return (dir_.path() / "drevalon.sock").string(); }
  QString qpath() const { return QString::fromStdString(path()); }

  // Declared before server_, so the folder is created first and removed only after the server is
  // destroyed; received_ likewise outlives the handler that writes to it.
  test_support::TempDir dir_;
  QList<QStringList> received_;
  SingleInstanceServer server_;
};

TEST_F(SingleInstance, RequestsArriveInOrderAndTheReplyComesBack) {
  ASSERT_EQ(server_.listen(qpath()), SingleInstanceServer::ListenResult::listening);
  // A newline and a non-ASCII character in the paths check that strings survive the round trip
  // unchanged.
  const QStringList request{"open", "/tmp/b", "/tmp/a", "/tmp/line\nbreak", "/tmp/ü"};
  InstanceForward sent = whileServing([&] { return forwardToRunningInstance(qpath(), request); });
  EXPECT_EQ(sent.status, InstanceForward::Status::delivered);
  EXPECT_TRUE(sent.reply.accepted);
  ASSERT_EQ(received_.size(), 1);
  EXPECT_EQ(received_[0], request);

  // A refusal still counts as delivered; the handler's error text reaches the client.
  InstanceForward refused = whileServing([&] { return forwardToRunningInstance(qpath(), {"refuse"}); });
  EXPECT_EQ(refused.status, InstanceForward::Status::delivered);
  EXPECT_FALSE(refused.reply.accepted);
  EXPECT_EQ(refused.reply.error, QStringLiteral("nein"));
}

TEST_F(SingleInstance, NothingListeningMeansThisIsTheFirstInstance) {
  EXPECT_EQ(forwardToRunningInstance(qpath(), {"open"}).status, InstanceForward::Status::noInstance);
}

// 2 MiB exceeds the limit, so the encoder returns nothing. The hand-framed copy must get an
// "error" reply without the handler ever running.
TEST_F(SingleInstance, AMessageOverOneMebibyteIsRefused) {
  ASSERT_EQ(server_.listen(qpath()), SingleInstanceServer::ListenResult::listening);
  const QByteArray twoMebibytes(2 * 1024 * 1024, 'x');
  EXPECT_FALSE(encodeInstanceMessage({QString::fromLatin1(twoMebibytes)}).has_value());
  std::optional<QStringList> reply = whileServing([&] { return rawExchange(path(), framed(twoMebibytes)); });
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->value(0), QStringLiteral("error"));
  EXPECT_TRUE(received_.isEmpty());
}

TEST_F(SingleInstance, GarbageIsRefusedAndNothingIsHandled) {
  ASSERT_EQ(server_.listen(qpath()), SingleInstanceServer::ListenResult::listening);
  // Fixed seed, so the noise bytes are the same on every run.
  std::mt19937 random(26);
  QByteArray noise(512, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xff);
  // Random bytes, a JSON object and an array holding a number are each answered with "error".
  for (const QByteArray& body : {noise, QByteArray("{\"open\": [\"/a\"]}"), QByteArray("[\"open\", 3]")}) {
    std::optional<QStringList> reply = whileServing([&] { return rawExchange(path(), framed(body)); });
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value(0), QStringLiteral("error"));
  }
  EXPECT_TRUE(received_.isEmpty());
  // The server still serves well-formed requests afterwards.
  InstanceForward sent = whileServing([&] { return forwardToRunningInstance(qpath(), {"open", "/x"}); });
  EXPECT_EQ(sent.status, InstanceForward::Status::delivered);
  EXPECT_EQ(received_.size(), 1);
}

struct DecodeCase {
  const char* name;
  QByteArray body;
  std::optional<QStringList> expected;
};

class InstanceMessageDecoding : public ::testing::TestWithParam<DecodeCase> {};

// Each case is decoded on its own; only an array of strings, even an empty one, yields a value.
TEST_P(InstanceMessageDecoding, OnlyAnArrayOfStringsIsAMessage) {
  EXPECT_EQ(decodeInstanceMessage(GetParam().body), GetParam().expected);
}

// Trailing bytes after the array, non-string members, nested arrays and invalid UTF-8 all yield
// nullopt.
INSTANTIATE_TEST_SUITE_P(
    Bodies, InstanceMessageDecoding,
    ::testing::Values(DecodeCase{"EmptyArray", "[]", QStringList{}},
                      DecodeCase{"Strings", "[\"open\",\"/a b\"]", QStringList{"open", "/a b"}},
                      DecodeCase{"EmptyBytes", "", std::nullopt},
                      DecodeCase{"NotJSON", "open /a", std::nullopt},
                      DecodeCase{"Object", "{\"a\":\"b\"}", std::nullopt},
                      DecodeCase{"BareString", "\"open\"", std::nullopt},
                      DecodeCase{"NumberInside", "[\"open\",1]", std::nullopt},
                      DecodeCase{"NullInside", "[\"open\",null]", std::nullopt},
                      DecodeCase{"NestedArray", "[[\"open\"]]", std::nullopt},
                      DecodeCase{"TrailingBytes", "[\"open\"] x", std::nullopt},
                      DecodeCase{"InvalidUTF8", QByteArray("[\"\xff\xfe\"]"), std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Quotes, a newline and an empty string must survive encoding; mid(4) strips the length prefix
// before decoding.
TEST(InstanceMessage, EncodedMessagesDecodeToTheSameStrings) {
  const QStringList strings{"services", "/tmp/\"quoted\"", "/tmp/\n", QString()};
  std::optional<QByteArray> bytes = encodeInstanceMessage(strings);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(decodeInstanceMessage(bytes->mid(4)), strings);
}

TEST_F(SingleInstance, AStaleSocketOfOursIsReplaced) {
  // A socket file left by an instance that died: bound, never unlinked, nobody listening.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path().c_str(), sizeof address.sun_path - 1);
  // Binding creates the socket file; closing without unlinking leaves it with nobody listening, as
  // after a crash.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::is_socket(path()));

  // A connect that finds no listener counts as no instance, and listen then takes over the path.
  EXPECT_EQ(forwardToRunningInstance(qpath(), {"open"}).status, InstanceForward::Status::noInstance);
  ASSERT_EQ(server_.listen(qpath()), SingleInstanceServer::ListenResult::listening);
  InstanceForward sent = whileServing([&] { return forwardToRunningInstance(qpath(), {"open", "/a"}); });
  EXPECT_EQ(sent.status, InstanceForward::Status::delivered);
}

TEST_F(SingleInstance, ALiveInstanceIsFoundNotReplaced) {
  ASSERT_EQ(server_.listen(qpath()), SingleInstanceServer::ListenResult::listening);
  SingleInstanceServer second([](const QStringList&) { return InstanceReply::ok(); });
  // The second server finds a live listener and reports instanceRunning instead of taking the
  // path.
  EXPECT_EQ(second.listen(qpath()), SingleInstanceServer::ListenResult::instanceRunning);
  InstanceForward sent = whileServing([&] { return forwardToRunningInstance(qpath(), {"open", "/a"}); });
  EXPECT_EQ(sent.status, InstanceForward::Status::delivered);
  EXPECT_EQ(received_.size(), 1) << "the first server still answers";
}

// A symbolic link at the socket path makes listen refuse and the client see no instance; the link
// and the file it points to are left unchanged.
TEST_F(SingleInstance, APlantedLinkIsNeitherFollowedNorRemoved) {
  const auto target = dir_.path() / "precious.txt";
  std::ofstream(target) << "keep me";
  std::filesystem::create_symlink(target, path());
  EXPECT_EQ(server_.listen(qpath()), SingleInstanceServer::ListenResult::refused);
  EXPECT_EQ(forwardToRunningInstance(qpath(), {"open"}).status, InstanceForward::Status::noInstance);
  EXPECT_TRUE(std::filesystem::is_symlink(path()));
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
}

// A regular file at the path makes listen refuse, and the file stays where it is.
TEST_F(SingleInstance, APlainFileAtThePathIsLeftAlone) {
  std::ofstream(path()) << "not a socket";
  EXPECT_EQ(server_.listen(qpath()), SingleInstanceServer::ListenResult::refused);
  EXPECT_TRUE(std::filesystem::is_regular_file(path()));
}

// Needs root to hand the listening socket to kNobody with lchown. The server must refuse it, the
// client must send nothing, and the socket stays.
TEST_F(SingleInstance, AnotherUsersSocketIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a socket to another user";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::lchown(path().c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(server_.listen(qpath()), SingleInstanceServer::ListenResult::refused);
  EXPECT_EQ(forwardToRunningInstance(qpath(), {"open", "/a"}).status, InstanceForward::Status::noInstance)
      << "nothing is sent to a socket another user owns";
  EXPECT_TRUE(std::filesystem::is_socket(path()));
  ::close(fd);
}

TEST_F(SingleInstance, APeerRunningAsAnotherUserGetsNoHearing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_EQ(server_.listen(qpath()), SingleInstanceServer::ListenResult::listening);
  // Open the way so that only the server's own check of the peer stands in between.
  ::chmod(dir_.path().c_str(), 0711);
  ::chmod(path().c_str(), 0777);
  const QByteArray message = *encodeInstanceMessage({"open", "/etc/shadow"});
  const std::string socketPath = path();
  // The child drops to kNobody and reports by exit code: 3 if it could not switch user, 4 if it
  // could not connect, 1 if a reply byte came, 0 if the server closed without one.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    int fd = connectRaw(socketPath);
    if (fd < 0) ::_exit(4);
    timeval timeout{test_support::kHangBound.count(), 0};  // a reply or a close ends it at once
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    (void)::send(fd, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL);
    char byte;
    ::_exit(::recv(fd, &byte, 1, 0) > 0 ? 1 : 0);  // 0: closed without an answer
  }
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(received_.isEmpty());
}

// instanceSocketPath reads the environment; each case sets its own and restores the rest.
class SocketPlace : public ::testing::Test {
 protected:
  // Saves and unsets the five variables instanceSocketPath reads, then sets TMPDIR to this test's
  // folder and DISPLAY to ":7", so the socket name ends in "drevalon-_7.sock".
  SocketPlace() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
      qunsetenv(name);
    }
    qputenv("TMPDIR", QByteArray::fromStdString(dir_.path().string()));
    qputenv("DISPLAY", ":7");
  }
  // Restores each variable: ones that were set get their saved value back, the rest are unset
  // again.
  ~SocketPlace() override {
    for (const auto& [name, value, set] : saved_) {
      if (set) qputenv(name, value);
      else qunsetenv(name);
    }
  }
  std::filesystem::path privateFolder(const char* name, std::filesystem::perms mode) {
    auto folder = dir_.path() / name;
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, mode);
    return folder;
  }
  // TMPDIR plus "drevalon-" and the effective user id, for example "drevalon-1000" for uid 1000.
  std::filesystem::path fallback() const { return dir_.path() / ("drevalon-" + std::to_string(::geteuid())); }

  test_support::TempDir dir_;
  std::vector<std::tuple<const char*, QByteArray, bool>> saved_;
};

TEST_F(SocketPlace, ThePrivateRuntimeFolderIsUsed) {
  auto runtime = privateFolder("run", std::filesystem::perms::owner_all);
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
  EXPECT_EQ(instanceSocketPath(), QString::fromStdString((runtime / "drevalon-_7.sock").string()));
}

// A runtime folder others can open is passed over. The path then lies in the fallback folder,
// which is created with mode 0700.
TEST_F(SocketPlace, AnOpenRuntimeFolderGivesWayToAPrivateOne) {
  auto runtime = privateFolder("run", std::filesystem::perms::owner_all | std::filesystem::perms::others_all);
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
  std::optional<QString> path = instanceSocketPath();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, QString::fromStdString((fallback() / "drevalon-_7.sock").string()));
  struct stat info {};
  ASSERT_EQ(::lstat(fallback().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A fallback folder that anyone can write to, a link even to a private folder, and (as root) a
// folder owned by another user each yield no path; the folder found is left unchanged.
TEST_F(SocketPlace, APlantedFallbackFolderIsNotUsed) {
  std::filesystem::create_directory(fallback());
  std::filesystem::permissions(fallback(), std::filesystem::perms::all);
  EXPECT_FALSE(instanceSocketPath().has_value()) << "a folder others can write to";

  std::filesystem::remove(fallback());
  auto elsewhere = privateFolder("elsewhere", std::filesystem::perms::owner_all);
  std::filesystem::create_directory_symlink(elsewhere, fallback());
  EXPECT_FALSE(instanceSocketPath().has_value()) << "a link, even to a private folder";

  if (::geteuid() == 0) {
    std::filesystem::remove(fallback());
    std::filesystem::create_directory(fallback());
    std::filesystem::permissions(fallback(), std::filesystem::perms::owner_all);
    ASSERT_EQ(::lchown(fallback().c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(instanceSocketPath().has_value()) << "another user's folder";
    struct stat info {};
    ASSERT_EQ(::lstat(fallback().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody) << "left as it was";
  }
}

// Under the offscreen platform no socket path is given, so such an instance takes no requests.
TEST_F(SocketPlace, WindowsDrawnOffScreenTakeNoRequests) {
  auto runtime = privateFolder("run", std::filesystem::perms::owner_all);
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  EXPECT_FALSE(instanceSocketPath().has_value());
}

}  // namespace
}  // namespace drevalon
