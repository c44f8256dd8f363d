// TLS on loopback for tests: a certificate made for the run, and a front
// that ends TLS and passes each connection's bytes on to a plain loopback
// server, so that the fakes can be reached over https like the service.
//
// The certificate is self-signed, valid for a day, for 127.0.0.1, ::1 and
// localhost. A program under test trusts it the way it trusts any extra
// authority: its PEM file named by SSL_CERT_FILE. Nothing here turns
// verification off.
//
//   TlsFront front(backend.Port());
//   ASSERT_FALSE(front.Start(dir));   // writes dir/cert.pem
//   ... run the program with SSL_CERT_FILE=front.CertificateFile() against front.URL() ...
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/result.h"

namespace platform::http::testkit {

struct TestCertificate {
  std::string certificate_pem;
  std::string key_pem;
};

// A new key (P-256) and a self-signed certificate for this machine's
// loopback names.
core::Result<TestCertificate> MakeTestCertificate();

class TlsFront {
 public:
  // Connections go on to 127.0.0.1:backend_port.
  explicit TlsFront(int backend_port);
  ~TlsFront();  // stops, closing every connection
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // Makes the certificate, writes it to dir/cert.pem and starts listening
  // on a free port of 127.0.0.1.
  core::Status Start(const std::filesystem::path& dir);
  void Stop();

  int Port() const { return port_; }
  // "https://127.0.0.1:PORT".
  std::string URL() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string CertificateFile() const { return certificate_file_; }

 private:
  void Accept();
  void Relay(int client);

  int backend_port_;
  int listener_ = -1;
  int port_ = 0;
  std::string certificate_file_;
  struct Context;
  std::unique_ptr<Context> tls_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> relays_;
};

}  // namespace platform::http::testkit
