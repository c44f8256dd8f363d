#include "platform/http/curl_transport.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "platform/core/ascii.h"
#include "platform/core/quote.h"
#include "platform/core/strings.h"
#include "platform/http/curl_api.h"
#include "platform/http/trace.h"

namespace platform::http {
namespace {

// Response bytes buffered beyond what the reader asked for before the
// transfer is paused; this bounds memory for any body size.
constexpr size_t kMaxPending = 256 * 1024;
// The size of curl's receive buffer, the same as the curl tool's.
constexpr long kReceiveBuffer = 100 * 1024;

std::string LowerFirst(std::string s) { return core::LowerFirstAscii(std::move(s)); }

struct Handle {
  const CurlApi* api = nullptr;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  ~Handle() {
    if (multi) api->multi_cleanup(multi);
    if (easy) api->easy_cleanup(easy);
  }
};

}  // namespace

struct CurlTransport::Impl {
  CurlOptions options;
  // Set by Ready on the first request: nothing of libcurl is touched before.
  const CurlApi* api = nullptr;
  core::Error load_error;
  std::once_flag ready_once;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  curl_slist* resolve = nullptr;
  std::mutex pool_mu;
  std::vector<std::unique_ptr<Handle>> idle;

  explicit Impl(CurlOptions opts) : options(std::move(opts)) {}

  core::Status Ready() {
    std::call_once(ready_once, [this] {
      auto loaded = LoadCurl(options.library);
      if (!loaded) {
        load_error = loaded.error();
        return;
      }
      Start(*loaded);
    });
    return load_error;
  }

  void Start(const CurlApi* loaded) {
    api = loaded;
    share = api->share_init();
    api->share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    api->share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    api->share_setopt(share, CURLSHOPT_USERDATA, this);
    api->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    api->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    for (const std::string& entry : options.resolve) resolve = api->slist_append(resolve, entry.c_str());
  }

  ~Impl() {
    idle.clear();
    if (!api) return;
    api->share_cleanup(share);
    api->slist_free_all(resolve);
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<size_t>(data)].unlock();
  }

  // A handle pair from the pool, most recently used first so that its
  // connections are still warm. Connections live in the multi handle, which
  // is why each easy handle keeps its own.
  std::unique_ptr<Handle> Acquire() {
    {
      std::lock_guard lock(pool_mu);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        api->easy_reset(h->easy);
        return h;
      }
    }
    auto h = std::make_unique<Handle>();
    h->api = api;
    h->easy = api->easy_init();
    h->multi = api->multi_init();
    if (!h->easy || !h->multi) return nullptr;
    api->easy_setopt(h->easy, CURLOPT_SHARE, share);
    return h;
  }

  void Release(std::unique_ptr<Handle> h) {
    std::lock_guard lock(pool_mu);
    if (idle.size() < options.max_idle_handles) idle.push_back(std::move(h));
  }
};

namespace {

// The declared length of a body; -1 when there is none or it does not
// read as one.
int64_t ParseContentLength(std::string_view v) {
  v = core::TrimBlanks(v);
  int64_t n = -1;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 0) return -1;
  return n;
}

// One exchange, from sending the request to the end of the response body.
// The caller's thread drives it: RoundTrip until the header is in, then
// each Read of the body.
struct Transfer {
  std::shared_ptr<CurlTransport::Impl> owner;
  const CurlApi* api = nullptr;
  std::unique_ptr<Handle> handle;
  bool added = false;
  curl_slist* headers = nullptr;
  std::string url_text;
  std::string proxy_text;
  std::string peer;  // host:port of the URL, for messages
  char errbuf[CURL_ERROR_SIZE] = {};

  // Request body.
  std::shared_ptr<Reader> upload;
  BodyOpener reopen;
  int64_t upload_length = -1;
  int64_t uploaded = 0;
  core::Error upload_error;

  // Response header.
  int status_code = 0;
  std::string status;
  std::string proto = "HTTP/1.1";
  int proto_major = 1;
  int proto_minor = 1;
  Header header;
  std::string field_name;
  std::string field_value;
  bool head_done = false;

  // Response body: bytes go straight into the reader's buffer when it is
  // waiting, the rest into pending.
  std::string pending;
  size_t pending_off = 0;
  std::span<char> target;
  size_t target_filled = 0;
  bool paused = false;

  bool finished = false;
  core::Error error;

  core::Context ctx;
  core::AfterFuncStop watch;

  // The stage hooks of the request's context, fed from curl's timers.
  std::shared_ptr<const ClientTrace> trace;
  core::Context::Clock::time_point started;
  std::string dial_host;  // the host looked up; empty for an IP address
  bool tls_expected = false;
  bool traced = false;

  ~Transfer() {
    watch.Stop();
    if (handle) {
      if (added) api->multi_remove_handle(handle->multi, handle->easy);
      owner->Release(std::move(handle));
    }
    api->slist_free_all(headers);
  }

  size_t Pending() const { return pending.size() - pending_off; }

  // Room in pending for as much of the body as it may hold before the
  // transfer pauses, sized by the declared length: the body then grows in
  // place, and a reader that wants it whole takes it as it is.
  void ReserveBody(size_t first) {
    size_t want = first;
    if (int64_t declared = ParseContentLength(header.Get("Content-Length")); declared >= 0) {
      want = static_cast<size_t>(std::min(declared, static_cast<int64_t>(kMaxPending) + kReceiveBuffer));
    }
    if (want > pending.capacity()) pending.reserve(want);
  }

  size_t TakePending(std::span<char> out) {
    size_t n = std::min(out.size(), Pending());
    std::memcpy(out.data(), pending.data() + pending_off, n);
    pending_off += n;
    if (pending_off == pending.size()) {
      pending.clear();
      pending_off = 0;
    }
    return n;
  }

  void FlushField() {
    if (!field_name.empty()) header.Add(field_name, std::string(core::TrimBlanks(field_value)));
    field_name.clear();
    field_value.clear();
  }

  void OnHeaderLine(std::string_view line) {
    line = core::TrimRight(line, "\r\n");
    if (head_done) return;  // trailers
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim 1xx response came before, or this is
      // the first.
      header = Header();
      field_name.clear();
      size_t sp = line.find(' ');
      proto = std::string(line.substr(0, sp));
      std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      std::string_view code = rest.substr(0, 3);
      status_code = 0;
      std::from_chars(code.data(), code.data() + code.size(), status_code);
      std::string_view version = std::string_view(proto).substr(5);
      if (version == "2" || version == "2.0") {
        proto = "HTTP/2.0";
        proto_major = 2;
        proto_minor = 0;
      } else if (version == "1.0") {
        proto_major = 1;
        proto_minor = 0;
      } else {
        proto_major = 1;
        proto_minor = 1;
      }
      status = rest.size() > 3 ? std::string(rest) : StatusLine(status_code);
      return;
    }
    if (line.empty()) {
      FlushField();
      if (status_code >= 200 || status_code == 101) head_done = true;
      return;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      field_value.append(" ").append(core::TrimBlanks(line));  // obsolete line folding
      return;
    }
    FlushField();
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    field_name = std::string(line.substr(0, colon));
    field_value = std::string(line.substr(colon + 1));
  }

  static size_t HeaderCallback(char* data, size_t size, size_t n, void* self) {
    static_cast<Transfer*>(self)->OnHeaderLine(std::string_view(data, size * n));
    return size * n;
  }

  static size_t WriteCallback(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    size_t room = t->target.size() - t->target_filled;
    if (room == 0 && t->Pending() >= kMaxPending) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and hands them over again
    }
    size_t direct = std::min(room, len);
    if (direct < len && t->pending.empty()) t->ReserveBody(len - direct);
    if (direct > 0) {
      std::memcpy(t->target.data() + t->target_filled, data, direct);
      t->target_filled += direct;
    }
    t->pending.append(data + direct, len - direct);
    return len;
  }

  static size_t ReadCallback(char* buffer, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t want = size * n;
    if (t->upload_length >= 0) want = static_cast<size_t>(std::min<int64_t>(want, t->upload_length - t->uploaded));
    if (want == 0) return 0;
    auto got = t->upload->Read(std::span<char>(buffer, want));
    if (!got) {
      t->upload_error = got.error();
      return CURL_READFUNC_ABORT;
    }
    if (*got == 0 && t->upload_length >= 0 && t->uploaded < t->upload_length) {
      t->upload_error =
          core::New(fmt::format("http: ContentLength={} with Body length {}", t->upload_length, t->uploaded));
      return CURL_READFUNC_ABORT;
    }
    t->uploaded += static_cast<int64_t>(*got);
    return *got;
  }

  // curl rewinds the body when it must send the request again on a new
  // connection; that works only when the body can be opened again.
  static int SeekCallback(void* self, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(self);
    if (offset != 0 || origin != SEEK_SET || !t->reopen) return CURL_SEEKFUNC_CANTSEEK;
    auto fresh = t->reopen();
    if (!fresh) {
      t->upload_error = fresh.error();
      return CURL_SEEKFUNC_FAIL;
    }
    t->upload = std::shared_ptr<Reader>(std::move(*fresh));
    t->uploaded = 0;
    return CURL_SEEKFUNC_OK;
  }

  core::Error MapError(CURLcode code) const {
    if (upload_error &&
        (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_READ_ERROR || code == CURLE_SEND_FAIL_REWIND)) {
      return upload_error;
    }
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(api->easy_strerror(code));
    long os_errno = 0;
    api->easy_getinfo(handle->easy, CURLINFO_OS_ERRNO, &os_errno);
    std::string host;
    long port = 0;
    char* ip = nullptr;
    api->easy_getinfo(handle->easy, CURLINFO_PRIMARY_IP, &ip);
    api->easy_getinfo(handle->easy, CURLINFO_PRIMARY_PORT, &port);
    auto addr = [&] { return ip && *ip ? JoinHostPort(ip, std::to_string(port)) : peer; };
    switch (code) {
      case CURLE_COULDNT_CONNECT:
        if (os_errno != 0) {
          return core::New(
              fmt::format("dial tcp {}: connect: {}", addr(), LowerFirst(std::strerror(static_cast<int>(os_errno)))));
        }
        return core::New(fmt::format("dial tcp {}: {}", addr(), LowerFirst(detail)));
      case CURLE_COULDNT_RESOLVE_HOST: return core::New(fmt::format("dial tcp: {}", LowerFirst(detail)));
      case CURLE_COULDNT_RESOLVE_PROXY: return core::New(fmt::format("proxyconnect tcp: {}", LowerFirst(detail)));
      case CURLE_OPERATION_TIMEDOUT: return core::New(fmt::format("dial tcp {}: i/o timeout", addr()));
      case CURLE_PARTIAL_FILE: return core::New("unexpected EOF");
      case CURLE_GOT_NOTHING: return core::New("EOF");
      case CURLE_PEER_FAILED_VERIFICATION:
        return core::New(fmt::format("tls: failed to verify certificate: {}", LowerFirst(detail)));
      case CURLE_OUT_OF_MEMORY:
        // libcurl refuses a header line past its own limit (100 KB) with
        // this code; the memory is not what ran out.
        if (!head_done) return core::New("net/http: the server's response header is too large to read");
        return core::New(LowerFirst(detail));
      default: return core::New(LowerFirst(detail));
    }
  }

  static bool IsTLSFailure(CURLcode code) {
    return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CERTPROBLEM ||
           code == CURLE_SSL_CIPHER || code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR ||
           code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
  }

  // Reports the stages to the trace hooks, once: when the connection is
  // ready (the request is going out), or when the transfer ended before
  // with whatever stages had completed by then. curl's timers count
  // microseconds from the start of the transfer, so the reported times are
  // exact even though the report comes a little later.
  void TraceStages(bool ended, CURLcode result = CURLE_OK, const core::Error& err = {}) {
    if (!trace || traced) return;
    CURL* easy = handle->easy;
    curl_off_t ready = 0, lookup = 0, connect = 0, tls = 0;
    api->easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &ready);
    if (ready == 0 && !ended) return;
    traced = true;
    api->easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    api->easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
    api->easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &tls);
    long connects = 0;
    api->easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    auto at = [&](curl_off_t us) { return started + std::chrono::microseconds(us); };
    auto now = core::Context::Clock::now();
    bool reused = ready > 0 && connects == 0;
    if (!reused && !dial_host.empty()) {
      bool lookup_failed = result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY;
      if (lookup_failed || lookup > 0) {
        if (trace->dns_start) trace->dns_start(started, dial_host);
        std::vector<std::string> addrs;
        char* ip = nullptr;
        api->easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
        if (!lookup_failed && ip && *ip) addrs.emplace_back(ip);
        if (trace->dns_done)
          trace->dns_done(lookup_failed ? now : at(lookup), addrs, lookup_failed ? err : core::Error());
      }
    }
    if (!reused && tls_expected && connect > 0) {
      if (trace->tls_handshake_start) trace->tls_handshake_start(at(connect));
      if (tls > 0) {
        if (trace->tls_handshake_done) trace->tls_handshake_done(at(tls), core::Error());
      } else if (IsTLSFailure(result)) {
        if (trace->tls_handshake_done) trace->tls_handshake_done(now, err);
      }
    } else if (!reused && tls_expected && IsTLSFailure(result)) {
      // curl keeps no connect time for a connection whose handshake failed,
      // so the handshake is taken to begin once the name was known.
      if (trace->tls_handshake_start) trace->tls_handshake_start(at(lookup));
      if (trace->tls_handshake_done) trace->tls_handshake_done(now, err);
    }
    if (ready > 0 && trace->wrote_request) trace->wrote_request(at(ready));
  }

  // Finishes the transfer now with err (cancellation, deadline).
  void Abort(core::Error err) {
    if (finished) return;
    TraceStages(true, CURLE_ABORTED_BY_CALLBACK, err);
    finished = true;
    error = std::move(err);
    if (added) {
      api->multi_remove_handle(handle->multi, handle->easy);
      added = false;
    }
  }

  void Collect() {
    int queued = 0;
    while (CURLMsg* msg = api->multi_info_read(handle->multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      finished = true;
      if (msg->data.result != CURLE_OK) error = MapError(msg->data.result);
      TraceStages(true, msg->data.result, error);
    }
  }

  // Advances the transfer until ready() holds or it ends.
  template <class Ready>
  void Pump(Ready ready) {
    while (!ready() && !finished) {
      if (ctx.Done()) {
        Abort(ctx.Err());
        return;
      }
      int running = 0;
      CURLMcode mc = api->multi_perform(handle->multi, &running);
      if (mc != CURLM_OK) {
        Abort(core::New(fmt::format("curl: {}", api->multi_strerror(mc))));
        return;
      }
      Collect();
      TraceStages(false);
      if (ready() || finished) return;
      api->multi_poll(handle->multi, nullptr, 0, 1000, nullptr);
    }
  }
};

class CurlBody final : public Reader {
 public:
  explicit CurlBody(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}

  std::string TakeBuffered() override {
    Transfer& t = *t_;
    std::string out;
    if (t.Pending() == 0) return out;
    if (t.pending_off == 0) {
      out.swap(t.pending);
    } else {
      out.assign(t.pending, t.pending_off);
      t.pending.clear();
    }
    t.pending_off = 0;
    return out;
  }

  core::Result<size_t> Read(std::span<char> buffer) override {
    Transfer& t = *t_;
    if (buffer.empty()) return 0;
    if (t.Pending() > 0) return t.TakePending(buffer);
    if (!t.finished) {
      t.target = buffer;
      t.target_filled = 0;
      if (t.paused) {
        t.paused = false;
        t.api->easy_pause(t.handle->easy, CURLPAUSE_CONT);  // may deliver into target right away
      }
      t.Pump([&] { return t.target_filled > 0 || t.Pending() > 0; });
      t.target = {};
      if (t.target_filled > 0) {
        size_t n = t.target_filled;
        t.target_filled = 0;
        return n;
      }
      if (t.Pending() > 0) return t.TakePending(buffer);
    }
    if (t.error) return core::Fail(t.error);
    return 0;
  }

 private:
  std::unique_ptr<Transfer> t_;
};

bool IsToken(std::string_view s) { return ValidHeaderFieldName(s); }

bool IsIPLiteral(const std::string& host) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Request header fields that come from the request itself, not its Header.
bool Excluded(std::string_view name) {
  return name == "Host" || name == "Content-Length" || name == "Transfer-Encoding" || name == "Trailer";
}

}  // namespace

std::string CAFileFromEnvironment() {
  const char* file = std::getenv("SSL_CERT_FILE");
  return file ? std::string(file) : std::string();
}

CurlTransport::CurlTransport(CurlOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}
CurlTransport::~CurlTransport() = default;

core::Result<Response> CurlTransport::RoundTrip(const Request& req) {
  const url::URL& u = req.url;
  if (u.scheme != "http" && u.scheme != "https") {
    return core::Fail(fmt::format("unsupported protocol scheme {}", core::Quote(u.scheme)));
  }
  if (u.host.empty()) return core::Fail("http: no Host in request URL");
  std::string_view method = req.method.empty() ? std::string_view("GET") : std::string_view(req.method);
  if (!IsToken(method)) return core::Fail(fmt::format("net/http: invalid method {}", core::Quote(method)));
  for (const auto& field : req.header) {
    if (!ValidHeaderFieldName(field.name)) {
      return core::Fail(fmt::format("net/http: invalid header field name {}", core::Quote(field.name)));
    }
    for (const std::string& v : field.values) {
      // The value stays out of the message: it may be a credential.
      if (!ValidHeaderFieldValue(v)) {
        return core::Fail(fmt::format("net/http: invalid header field value for {}", core::Quote(field.name)));
      }
    }
  }
  if (req.context.Done()) return core::Fail(req.context.Err());

  std::optional<url::URL> proxy;
  if (impl_->options.proxy) {
    auto p = impl_->options.proxy(u);
    if (!p) return core::Fail(p.error());
    proxy = std::move(*p);
  }

  if (core::Error err = impl_->Ready()) return core::Fail(std::move(err));
  const CurlApi* api = impl_->api;
  auto t = std::make_unique<Transfer>();
  t->owner = impl_;
  t->api = api;
  t->handle = impl_->Acquire();
  if (!t->handle) return core::Fail("curl: cannot create a transfer handle");
  t->ctx = req.context;
  CURL* easy = t->handle->easy;

  url::URL target = u;
  target.fragment.clear();
  target.raw_fragment.clear();
  target.user.reset();  // credentials travel only in header fields the caller set
  t->url_text = target.String();
  t->peer = JoinHostPort(u.Hostname(), u.Port().empty() ? (u.scheme == "https" ? "443" : "80") : u.Port());
  api->easy_setopt(easy, CURLOPT_URL, t->url_text.c_str());
  api->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  api->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  api->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  api->easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  api->easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // Handles stay with their transport, so every request sets the same file.
  if (!impl_->options.ca_file.empty()) {
    api->easy_setopt(easy, CURLOPT_CAINFO, impl_->options.ca_file.c_str());
    api->easy_setopt(easy, CURLOPT_PROXY_CAINFO, impl_->options.ca_file.c_str());
  }
  api->easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  api->easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  api->easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  api->easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  api->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(impl_->options.connect_timeout.count()));
  api->easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   static_cast<long>(impl_->options.enable_http2 && u.scheme == "https" ? CURL_HTTP_VERSION_2TLS
                                                                                        : CURL_HTTP_VERSION_1_1));
  api->easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf);
  api->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::HeaderCallback);
  api->easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  api->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::WriteCallback);
  api->easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  if (impl_->resolve) api->easy_setopt(easy, CURLOPT_RESOLVE, impl_->resolve);
  if (proxy) {
    url::URL p = *proxy;
    if (p.scheme == "socks5") p.scheme = "socks5h";  // names resolved by the proxy, as Go does
    t->proxy_text = p.String();
  }
  // The choice is made: empty values keep curl from reading the proxy
  // variables, with rules of its own, behind our back.
  api->easy_setopt(easy, CURLOPT_PROXY, t->proxy_text.c_str());
  api->easy_setopt(easy, CURLOPT_NOPROXY, "");

  // Methods: a body (or a method that always announces one) goes as a POST
  // with the method renamed; everything else as a GET renamed.
  bool has_body = req.body != nullptr;
  bool announces_length = method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    api->easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (has_body || announces_length) {
    api->easy_setopt(easy, CURLOPT_POST, 1L);
    if (has_body) {
      t->upload = req.body;
      t->reopen = req.get_body;
      t->upload_length = req.OutgoingLength();
      api->easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::ReadCallback);
      api->easy_setopt(easy, CURLOPT_READDATA, t.get());
      api->easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::SeekCallback);
      api->easy_setopt(easy, CURLOPT_SEEKDATA, t.get());
      api->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->upload_length));
    } else {
      api->easy_setopt(easy, CURLOPT_POSTFIELDS, "");
      api->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    if (method != "POST") api->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else {
    api->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (method != "GET") api->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  // Exactly the caller's fields, in name order; curl's own defaults are
  // switched off by naming them with no value.
  std::string line;
  for (std::string_view name : req.header.SortedNames()) {
    if (Excluded(name)) continue;
    for (const std::string& value : req.header.Values(name)) {
      std::string_view v = core::TrimBlanks(value);
      line.assign(name);
      if (v.empty()) {
        line.append(";");  // curl's form for a field with an empty value
      } else {
        line.append(": ").append(v);
      }
      t->headers = api->slist_append(t->headers, line.c_str());
    }
  }
  if (!req.header.Has("Accept")) t->headers = api->slist_append(t->headers, "Accept:");
  if (!req.header.Has("Expect")) t->headers = api->slist_append(t->headers, "Expect:");
  if (!req.header.Has("Content-Type")) t->headers = api->slist_append(t->headers, "Content-Type:");
  api->easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);

  t->trace = ContextClientTrace(req.context);
  if (t->trace) {
    std::string host = proxy ? proxy->Hostname() : u.Hostname();
    if (!IsIPLiteral(host)) t->dial_host = std::move(host);
    t->tls_expected = u.scheme == "https" || (proxy && proxy->scheme == "https");
  }

  CURLM* multi = t->handle->multi;
  t->started = core::Context::Clock::now();
  t->watch = req.context.AfterFunc([api, multi] { api->multi_wakeup(multi); });
  if (api->multi_add_handle(multi, easy) != CURLM_OK) return core::Fail("curl: cannot start the transfer");
  t->added = true;

  Transfer& tr = *t;
  tr.Pump([&] { return tr.head_done; });
  if (!tr.head_done) {
    if (tr.error) return core::Fail(tr.error);
    return core::Fail("malformed HTTP response");
  }

  Response resp;
  resp.status_code = tr.status_code;
  resp.status = std::move(tr.status);
  resp.proto = tr.proto;
  resp.proto_major = tr.proto_major;
  resp.proto_minor = tr.proto_minor;
  resp.header = std::move(tr.header);
  tr.header = Header();
  if (resp.status_code == 204 || resp.status_code == 304 || resp.status_code < 200) {
    resp.content_length = 0;
  } else if (resp.header.Has("Content-Length")) {
    resp.content_length = ParseContentLength(resp.header.Get("Content-Length"));
  }
  resp.request = req;
  resp.body = std::make_unique<CurlBody>(std::move(t));
  return resp;
}

}  // namespace platform::http
