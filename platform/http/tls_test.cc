// The transport refuses a TLS peer it cannot verify.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "platform/http/trace.h"

namespace platform::http {
namespace {

// Writes a self-signed certificate for 127.0.0.1 and its key into dir.
bool WriteSelfSigned(const std::filesystem::path& dir) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  if (!key || !cert) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from a minute ago until an hour from now, so the dates give the client no reason to
  // refuse.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // With the issuer equal to the subject, no authority vouches for the certificate.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Names the address the client dials, so a host mismatch cannot be the cause of the refusal
  // either.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  // Signed after the fields and the extension are set, because the signature covers them.
  X509_sign(cert, key, EVP_sha256());
  FILE* c = std::fopen((dir / "cert.pem").c_str(), "w");
  FILE* k = std::fopen((dir / "key.pem").c_str(), "w");
  // The checks on c and k come first so that no PEM writer gets a null file; a failed open makes
  // the result false.
  bool ok = c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

// Runs a TLS server whose certificate has the right address and dates but is self-signed, and
// expects the client to give up during the handshake, before any request bytes are sent.
TEST(CurlTransport, RefusesAnUnverifiedTlsPeer) {
  // The process id keeps test processes running at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("http_tls_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(WriteSelfSigned(dir));
  // A TLS server for one connection: a request read after a handshake
  // would mean the client trusted the certificate.
  SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
  ASSERT_TRUE(tls);
  ASSERT_EQ(SSL_CTX_use_certificate_file(tls, (dir / "cert.pem").c_str(), SSL_FILETYPE_PEM), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(tls, (dir / "key.pem").c_str(), SSL_FILETYPE_PEM), 1);
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The bind used port 0, so the port the kernel picked has to be read back for the URL.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int port = ntohs(addr.sin_port);
  // Nothing in these options tells the client about cert.pem.
  CurlOptions o;
  o.proxy = nullptr;
  CurlTransport t(o);
  // The trace hooks hear of the handshake and of its failure.
  std::vector<std::string> stages;
  auto trace = std::make_shared<ClientTrace>();
  trace->dns_start = [&](auto, const std::string&) { stages.push_back("dns_start"); };
  trace->tls_handshake_start = [&](auto) { stages.push_back("tls_start"); };
  trace->tls_handshake_done = [&](auto, const core::Error& err) {
    // 35 is the length of "tls: failed to verify certificate: ", so the comparison below does not
    // depend on the detail that follows it.
    stages.push_back(err ? "tls_done: " + err.Message().substr(0, 35) : "tls_done");
  };
  trace->wrote_request = [&](auto) { stages.push_back("wrote_request"); };
  auto req = NewRequest(WithClientTrace({}, trace), "GET", "https://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_TRUE(req);
  std::atomic<bool> reached = false;
  // accept and SSL_accept block, so the server needs its own thread while RoundTrip runs on this
  // one. It reports back only through the atomic flag.
  std::thread serve([&] {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    SSL* conn = SSL_new(tls);
    SSL_set_fd(conn, fd);
    char buf[256];
    // A finished handshake alone does not count; reached turns true only when request bytes
    // arrive.
    if (SSL_accept(conn) == 1 && SSL_read(conn, buf, sizeof buf) > 0) reached = true;
    SSL_free(conn);
    close(fd);
  });
  auto resp = t.RoundTrip(*req);
  shutdown(listener, SHUT_RDWR);  // ends the accept should the client never have connected
  // The thread uses listener and tls, so it must end before they are released. The join also makes
  // reached final.
  serve.join();
  close(listener);
  SSL_CTX_free(tls);
  // Removed before the assertions, since a failing ASSERT returns at once and would leave the
  // directory behind.
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(resp.has_value());
  EXPECT_TRUE(resp.error().Message().starts_with("tls: failed to verify certificate: ")) << resp.error().Message();
  EXPECT_FALSE(reached);
  // No dns_start, as the host is an address, and no wrote_request, as the exchange ended at the
  // handshake.
  EXPECT_EQ(stages, (std::vector<std::string>{"tls_start", "tls_done: tls: failed to verify certificate: "}));
}

}  // namespace
}  // namespace platform::http
