// The transport refuses a TLS peer it cannot verify.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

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
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  X509_sign(cert, key, EVP_sha256());
  FILE* c = std::fopen((dir / "cert.pem").c_str(), "w");
  FILE* k = std::fopen((dir / "key.pem").c_str(), "w");
  bool ok = c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

TEST(CurlTransport, RefusesAnUnverifiedTlsPeer) {
  auto dir = std::filesystem::temp_directory_path() / ("http_tls_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(WriteSelfSigned(dir));
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  bool reached = false;
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    reached = true;
    res.set_content("secret", "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serve([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  CurlOptions o;
  o.proxy = nullptr;
  CurlTransport t(o);
  // The trace hooks hear of the handshake and of its failure.
  std::vector<std::string> stages;
  auto trace = std::make_shared<ClientTrace>();
  trace->dns_start = [&](auto, const std::string&) { stages.push_back("dns_start"); };
  trace->tls_handshake_start = [&](auto) { stages.push_back("tls_start"); };
  trace->tls_handshake_done = [&](auto, const core::Error& err) {
    stages.push_back(err ? "tls_done: " + err.Message().substr(0, 35) : "tls_done");
  };
  trace->wrote_request = [&](auto) { stages.push_back("wrote_request"); };
  auto req = NewRequest(WithClientTrace({}, trace), "GET", "https://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_TRUE(req);
  auto resp = t.RoundTrip(*req);
  server.stop();
  serve.join();
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(resp.has_value());
  EXPECT_TRUE(resp.error().Message().starts_with("tls: failed to verify certificate: ")) << resp.error().Message();
  EXPECT_FALSE(reached);
  EXPECT_EQ(stages, (std::vector<std::string>{"tls_start", "tls_done: tls: failed to verify certificate: "}));
}

}  // namespace
}  // namespace platform::http
