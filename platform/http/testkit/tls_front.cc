/*
 * Ends TLS on one loopback port and relays the decrypted bytes to a plain server on another. Start
 * makes a self-signed certificate, writes it to disk without its key, loads both into an SSL_CTX
 * and launches the accept thread, which starts one relay thread per connection. Stop sets an
 * atomic flag, shuts the listener down to end the accept loop, and joins the acceptor before the
 * relays, because the acceptor is what adds to relays_. The relays share the SSL_CTX, which
 * outlives them since the destructor calls Stop before members are destroyed.
 */
#include "platform/http/testkit/tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform::http::testkit {
namespace {

// Takes the oldest entry from the calling thread's OpenSSL error queue, so it must run on the
// thread where the call failed. With an empty queue the text stays "unknown error".
std::string OpenSSLError(std::string_view what) {
  unsigned long code = ERR_get_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

std::string ReadBIO(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer, so the bytes are copied before the caller frees the
  // BIO.
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so ext is freed here whether or not it was added.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Writes all of data to a plain socket; false when the peer has gone.
bool SendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    // send may take only part of the data: if 10000 of 16384 bytes go out, the loop continues with
    // the other 6384. MSG_NOSIGNAL turns a closed peer into an error instead of a signal.
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Returns a connected socket that the caller must close, or -1.
int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

core::Result<TestCertificate> MakeTestCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  BIO* cert_out = BIO_new(BIO_s_mem());
  BIO* key_out = BIO_new(BIO_s_mem());
  // Failures are noted here rather than returned at once, so that the frees below run on every
  // path.
  std::string failure;
  if (!key || !cert || !cert_out || !key_out) failure = OpenSSLError("new key and certificate");
  if (failure.empty()) {
    // X.509 versions count from zero: 2 means v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Offsets are in seconds from now. Starting a minute in the past keeps the certificate valid
    // for a clock that is slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    // The extension goes in before signing because the signature covers it. Clients match the
    // address or name they dialled against this list.
    if (!AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost") ||
        X509_sign(cert, key, EVP_sha256()) == 0 || PEM_write_bio_X509(cert_out, cert) != 1 ||
        PEM_write_bio_PrivateKey(key_out, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
      failure = OpenSSLError("sign the test certificate");
    }
  }
  TestCertificate made{ReadBIO(cert_out), ReadBIO(key_out)};
  BIO_free(cert_out);
  BIO_free(key_out);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!failure.empty()) return core::Fail(failure);
  return made;
}

// Defined here so that the header needs no OpenSSL types. SSL_CTX_free accepts null, which covers
// a context that could not be created.
struct TlsFront::Context {
  SSL_CTX* ctx = nullptr;
  ~Context() { SSL_CTX_free(ctx); }
};

TlsFront::TlsFront(int backend_port) : backend_port_(backend_port) {}

TlsFront::~TlsFront() { Stop(); }

core::Status TlsFront::Start(const std::filesystem::path& dir) {
  auto made = MakeTestCertificate();
  if (!made) return made.error();
  certificate_file_ = (dir / "cert.pem").string();
  {
    std::ofstream out(certificate_file_, std::ios::binary | std::ios::trunc);
    out << made->certificate_pem;
    // Without the flush, a write error could stay hidden in the stream's buffer and Start would
    // report success.
    if (!out.flush()) return core::New("write " + certificate_file_ + ": failed");
  }
  tls_ = std::make_unique<Context>();
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (!tls_->ctx) return core::New(OpenSSLError("new TLS context"));
  BIO* cert_in = BIO_new_mem_buf(made->certificate_pem.data(), static_cast<int>(made->certificate_pem.size()));
  BIO* key_in = BIO_new_mem_buf(made->key_pem.data(), static_cast<int>(made->key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_in, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_in, nullptr, nullptr, nullptr);
  const bool loaded =
      cert && key && SSL_CTX_use_certificate(tls_->ctx, cert) == 1 && SSL_CTX_use_PrivateKey(tls_->ctx, key) == 1;
  // The SSL_CTX holds its own references, so these are released whether or not loading worked.
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_in);
  BIO_free(key_in);
  if (!loaded) return core::New(OpenSSLError("load the test certificate"));

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return core::New(std::string("socket: ") + std::strerror(errno));
  // The zeroed port asks the kernel for a free one; getsockname then reads the choice back into
  // the same struct.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return core::New(std::string("listen on 127.0.0.1: ") + std::strerror(errno));
  }
  port_ = ntohs(a.sin_port);
  // Started last, since the thread uses listener_ and, through its relays, tls_.
  acceptor_ = std::thread([this] { Accept(); });
  return {};
}

void TlsFront::Stop() {
  // Only the first call tears down; the destructor's call after an explicit Stop returns here.
  if (stopping_.exchange(true)) return;
  // Wakes the blocked accept; relays see the flag within their poll.
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> relays;
  {
    std::lock_guard lock(mu_);
    relays.swap(relays_);
  }
  for (std::thread& t : relays) t.join();
  // Closed only after the joins, so the descriptor number cannot be reused while the acceptor
  // might still pass it to accept4.
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void TlsFront::Accept() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR && !stopping_) continue;
      return;
    }
    // A connection can slip in just as Stop begins; it is closed without being served.
    if (stopping_) {
      ::close(fd);
      return;
    }
    std::lock_guard lock(mu_);
    // The relay owns fd from here on and closes it when it ends.
    relays_.emplace_back([this, fd] { Relay(fd); });
  }
}

void TlsFront::Relay(int client) {
  // A peer that has gone makes a write fail rather than end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // A handshake or record that stalls ends the connection.
  timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

  SSL* ssl = SSL_new(tls_->ctx);
  int backend = -1;
  // The backend is dialled only once the handshake succeeds. Otherwise backend stays -1, the loop
  // below is skipped and the plain server sees nothing.
  if (ssl && SSL_set_fd(ssl, client) == 1 && SSL_accept(ssl) == 1) backend = ConnectLoopback(backend_port_);
  char buf[16384];
  while (backend >= 0 && !stopping_) {
    // Bytes already decrypted sit inside the SSL object where poll cannot see them. Without this
    // check the loop could wait on a quiet socket while data is ready.
    bool from_client = SSL_pending(ssl) > 0;
    bool from_backend = false;
    if (!from_client) {
      pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
      // The 100 ms timeout bounds how long an idle relay takes to notice stopping_.
      int n = ::poll(fds, 2, 100);
      if (n < 0 && errno != EINTR) break;
      if (n <= 0) continue;
      // Any event counts, hang-ups and errors included, so that the read below discovers the
      // closed connection.
      from_client = fds[0].revents != 0;
      from_backend = fds[1].revents != 0;
    }
    if (from_client) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) {
        int e = SSL_get_error(ssl, n);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
        break;
      }
      if (!SendAll(backend, buf, static_cast<size_t>(n))) break;
    }
    if (from_backend) {
      ssize_t n = ::recv(backend, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
    }
  }
  if (ssl) {
    // A valid backend implies a completed handshake, and SSL_shutdown must not be called before
    // one.
    if (backend >= 0) (void)SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ERR_clear_error();
  if (backend >= 0) ::close(backend);
  ::close(client);
}

}  // namespace platform::http::testkit
