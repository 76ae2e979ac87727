// The relay connection over TLS checks the relay's certificate against the system's roots and
// names the host in SNI: a relay with a certificate nobody vouches for is refused.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <mutex>
#include <thread>

#include "client/registration.hpp"
#include "client_runtime.hpp"

namespace {

using namespace vireon;
namespace asio = boost::asio;
namespace ssl = asio::ssl;

// A TLS server on 127.0.0.1 with a fresh self-signed certificate for "localhost"; it records the
// server name the client asked for and takes one handshake.
class SelfSignedServer {
 public:
  // Port 0 lets the system pick a free loopback port, read back through port().
  SelfSignedServer() : tls_(ssl::context::tls_server), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    // The certificate has subject and issuer both CN=localhost, is valid for one hour from now,
    // and is signed with its own P-256 key, so no system root vouches for it.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_use_certificate(tls_.native_handle(), cert);
    SSL_CTX_use_PrivateKey(tls_.native_handle(), key);
    // The context takes its own references in the two use calls, so the local ones are released
    // here.
    X509_free(cert);
    EVP_PKEY_free(key);
    // The callback gets this object as its argument and stores the SNI host name under the mutex.
    // It runs on the server thread while the test reads the name on the main thread, and a missing
    // name is stored as empty.
    SSL_CTX_set_tlsext_servername_arg(tls_.native_handle(), this);
    SSL_CTX_set_tlsext_servername_callback(
        tls_.native_handle(), +[](SSL* s, int*, void* self) {
          auto* server = static_cast<SelfSignedServer*>(self);
          const char* n = SSL_get_servername(s, TLSEXT_NAMETYPE_host_name);
          std::lock_guard lock(server->mutex_);
          server->server_name_ = n ? n : "";
          return SSL_TLSEXT_ERR_OK;
        });
    // The thread accepts one connection and tries one handshake. Errors stay in ec and are not
    // reported, since the client refusing the certificate is the expected outcome.
    thread_ = std::thread([this] {
      boost::system::error_code ec;
      ssl::stream<asio::ip::tcp::socket> stream(io_, tls_);
      acceptor_.accept(stream.lowest_layer(), ec);
      if (!ec) stream.handshake(ssl::stream_base::server, ec);
    });
  }
  // Joining waits for that single accept, so a client must have connected before the server is
  // destroyed, or the destructor blocks.
  ~SelfSignedServer() { thread_.join(); }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string server_name() {
    std::lock_guard lock(mutex_);
    return server_name_;
  }

 private:
  asio::io_context io_;
  ssl::context tls_;
  asio::ip::tcp::acceptor acceptor_;
  std::mutex mutex_;
  std::string server_name_;
  std::thread thread_;
};

TEST(RelayTls, UntrustedCertificateIsRefusedAndSniNamesTheHost) {
  SelfSignedServer server;
  relay_client::test::ClientRuntime runtime;
  relay_client::test::PipeTerminal terminal;
  auto r = runtime.run(relay_client::async_register("https://localhost:" + std::to_string(server.port()), "token",
                                                    std::nullopt, terminal.terminal()));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Failed to connect to relay: ")) << r.error();
  EXPECT_NE(r.error().find("certificate verify failed"), std::string::npos) << r.error();
  // The host name is recorded even though the handshake was refused, since the name callback runs
  // while the client's hello is processed, before the client checks the certificate.
  EXPECT_EQ(server.server_name(), "localhost");
}

}  // namespace
