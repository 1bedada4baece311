#pragma once

// Local servers for the updater's tests: HTTPS (signed by a test authority, or self-signed)
// and plain HTTP through cpp-httplib, and a raw socket server for answers no well-behaved
// server library would send. Certificates are made with the openssl tool when first needed.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http/http.hpp"
#include "updater/verify/testing/signing.hpp"

namespace orvane::updater::testing {

struct TestCertificates {
  std::filesystem::path folder;
  std::filesystem::path caCert;
  std::filesystem::path serverCert, serverKey;          // for 127.0.0.1, signed by caCert
  std::filesystem::path selfSignedCert, selfSignedKey;  // for 127.0.0.1, signed by itself
};
// Made once per test program in a temporary folder.
const TestCertificates& testCertificates();

// A temporary folder removed with its contents at the end of the scope.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RecordedRequest {
  std::string method;
  std::string path;   // as sent, still percent-encoded
  std::string query;  // without "?"
  http::Headers headers;
};

struct Reply {
  Reply(int s = 200, std::string b = {}, std::string type = "application/json")
      : status(s), body(std::move(b)), contentType(std::move(type)) {}

  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<http::Header> headers;
  std::chrono::milliseconds delay{0};
  // Sent without Content-Length, in pieces of this size (0: with Content-Length, at once).
  std::size_t chunkSize = 0;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class TestServer {
 public:
  enum class Tls { None, AuthoritySigned, SelfSigned };
  TestServer(Tls tls, Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "https://127.0.0.1:<port>" + path (or http for Tls::None).
  std::string url(std::string_view path) const;
  int port() const;
  std::vector<RecordedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Answers every connection with fixed bytes after reading the request head, and records
// each request head as text.
class RawServer {
 public:
  explicit RawServer(std::string response);
  ~RawServer();
  std::string url(std::string_view path) const;
  int port() const { return port_; }
  std::vector<std::string> requests() const;

 private:
  void serve();
  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Plain HTTP that answers a 200 head announcing a large body, then sends one byte of it
// every `interval` until it is destroyed: a server that never quite stops and never gets
// anywhere. Every connection is served on a thread of its own.
class StallingServer {
 public:
  explicit StallingServer(std::chrono::milliseconds interval = std::chrono::milliseconds(500));
  ~StallingServer();
  std::string url(std::string_view path) const;
  // The number of requests whose head has arrived.
  int requestCount() const { return requests_.load(); }

 private:
  void serve(int connection);
  std::chrono::milliseconds interval_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A loopback port on which nothing listens.
int closedPort();

}  // namespace orvane::updater::testing
