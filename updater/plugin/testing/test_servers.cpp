#include "updater/plugin/testing/test_servers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

namespace orvane::updater::testing {

namespace fs = std::filesystem;

namespace {

// What arrives on `connection` up to the end of the request head (or until the peer stops).
std::string readRequestHead(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

// A listening socket on 127.0.0.1 at a port the system chooses, which is stored in `port`.
int listenOnLoopback(int backlog, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, backlog);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

fs::path makeTempFolder(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / fmt::format("{}XXXXXX", prefix)).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void makeCertificates(TestCertificates& c) {
  c.folder = makeTempFolder("orvane-updater-certs-");
  c.caCert = c.folder / "ca.pem";
  c.serverCert = c.folder / "server.pem";
  c.serverKey = c.folder / "server.key";
  c.selfSignedCert = c.folder / "self.pem";
  c.selfSignedKey = c.folder / "self.key";
  const auto d = c.folder.string();
  runOrFail(
      fmt::format("cd '{0}' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                  "-subj '/CN=Updater Test Authority' -addext basicConstraints=critical,CA:TRUE "
                  "-addext keyUsage=critical,keyCertSign,cRLSign",
                  d));
  runOrFail(fmt::format(
      "cd '{0}' && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && "
      "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
      "-extfile ext.cnf",
      d));
  runOrFail(
      fmt::format("cd '{0}' && openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 "
                  "-subj '/CN=127.0.0.1' -addext subjectAltName=IP:127.0.0.1",
                  d));
}

}  // namespace

const TestCertificates& testCertificates() {
  // Removes the folder when the test program ends.
  struct Owner {
    TestCertificates c;
    Owner() { makeCertificates(c); }
    ~Owner() {
      std::error_code ignored;
      fs::remove_all(c.folder, ignored);
    }
  };
  static const Owner owner;
  return owner.c;
}

TempFolder::TempFolder() : path_(makeTempFolder("orvane-updater-test-")) {}
TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

struct TestServer::Impl {
  std::unique_ptr<httplib::Server> server;
  Tls tls = Tls::None;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
};

TestServer::TestServer(Tls tls, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->tls = tls;
  if (tls == Tls::None) {
    impl_->server = std::make_unique<httplib::Server>();
  } else {
    const auto& c = testCertificates();
    const auto& cert = tls == Tls::SelfSigned ? c.selfSignedCert : c.serverCert;
    const auto& key = tls == Tls::SelfSigned ? c.selfSignedKey : c.serverKey;
    impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  }
  Impl* impl = impl_.get();
  impl->server->set_keep_alive_max_count(1);
  impl->server->Get(".*", [impl, handler](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded;
    recorded.method = request.method;
    const auto question = request.target.find('?');
    recorded.path = request.target.substr(0, question);
    if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) recorded.headers.add(name, value);
    {
      std::lock_guard lock(impl->mutex);
      impl->requests.push_back(recorded);
    }
    Reply reply = handler(recorded);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.chunkSize > 0) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      const std::size_t piece = reply.chunkSize;
      response.set_chunked_content_provider(reply.contentType, [body, piece](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        const std::size_t n = std::min(piece, body->size() - offset);
        return sink.write(body->data() + offset, n);
      });
    } else {
      response.set_content(reply.body, reply.contentType);
    }
  });
  impl->port = impl->server->bind_to_any_port("127.0.0.1");
  impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  while (!impl->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  impl_->server->stop();
  impl_->thread.join();
}

std::string TestServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", impl_->tls == Tls::None ? "http" : "https", impl_->port, path);
}

int TestServer::port() const { return impl_->port; }

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

RawServer::RawServer(std::string response) : response_(std::move(response)) {
  listener_ = listenOnLoopback(8, port_);
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  thread_.join();
}

void RawServer::serve() {
  while (!stopping_) {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    const std::string head = readRequestHead(connection);
    char buffer[4096];
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
    }
    std::size_t sent = 0;
    while (sent < response_.size()) {
      const ssize_t n = ::send(connection, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(connection, SHUT_WR);
    while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(connection);
  }
}

std::string RawServer::url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

StallingServer::StallingServer(std::chrono::milliseconds interval) : interval_(interval) {
  listener_ = listenOnLoopback(16, port_);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, connection] { serve(connection); });
    }
  });
}

StallingServer::~StallingServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  acceptor_.join();
  std::lock_guard lock(mutex_);
  for (auto& t : threads_) t.join();
}

void StallingServer::serve(int connection) {
  // What was asked does not matter: every request stalls.
  (void)readRequestHead(connection);
  ++requests_;
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";
  bool open = ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) > 0;
  while (open && !stopping_) {
    std::this_thread::sleep_for(interval_);
    open = ::send(connection, " ", 1, MSG_NOSIGNAL) > 0;
  }
  ::close(connection);
}

std::string StallingServer::url(std::string_view path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

int closedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

}  // namespace orvane::updater::testing
