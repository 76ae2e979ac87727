// TLS: server certificates are checked against the system's roots, so a self-signed one is refused.
#include <gmock/gmock.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>

#include "client_fixture.hpp"

namespace vireon::http_client::testing {
namespace {

// PEM text of one certificate and its private key.
struct Pem {
  std::string certificate;
  std::string key;
};

// A memory BIO's data is not NUL-terminated, so the length returned by BIO_get_mem_data sets the
// string's size.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// A fresh self-signed certificate for 127.0.0.1 and localhost.
Pem self_signed() {
  // A P-256 key signs a certificate whose issuer is its own subject, so no system root vouches for
  // it.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  // Versions are 0-based here: 2 means an X.509 v3 certificate.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour before now to an hour after, so only the issuer can make it fail.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  BIO* cert_bio = BIO_new(BIO_s_mem());
  BIO* key_bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cert_bio, cert);
  PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  // The PEM text is copied out before the BIOs, certificate and key are freed.
  Pem pem{bio_text(cert_bio), bio_text(key_bio)};
  BIO_free(cert_bio);
  BIO_free(key_bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  return pem;
}

// Reached directly, or through a redirect from a plain-HTTP server (the exchange then goes on
// with TLS, the plain path handing it over).
class SelfSignedTest : public ClientTest, public ::testing::WithParamInterface<bool> {};

// The client must refuse the certificate itself. The server counts only handshakes that complete,
// and that count must stay 0.
TEST_P(SelfSignedTest, ServerCertificateIsRefused) {
  const bool via_redirect = GetParam();
  Pem pem = self_signed();
  asio::ssl::context tls(asio::ssl::context::tls_server);
  tls.use_certificate_chain(asio::buffer(pem.certificate));
  tls.use_private_key(asio::buffer(pem.key), asio::ssl::context::pem);
  std::atomic<int> handshakes{0};
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    asio::ssl::stream<tcp::socket&> stream(peer.socket(), tls);
    boost::system::error_code ec;
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) ++handshakes;
  });
  std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  // Every request to the plain server gets a 302 to the HTTPS URL, which url holds before this
  // server starts.
  TestServer plain(answer_each([&url](const RawRequest&) { return http_answer(302, {"Location: " + url}, ""); }));
  HttpClient client(executor());
  Fetched got = run(fetch(client, request_to(via_redirect ? plain.url("/start") : url)));
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->kind, ClientErrorKind::Request);
  // Even when the fetch starts at the plain URL, the error names the HTTPS URL where the
  // certificate was refused.
  EXPECT_THAT(got.error->text(), ::testing::StartsWith("error sending request for url (" + url + "): SSL certificate"));
  EXPECT_EQ(handshakes.load(), 0);
}

// Bool() runs the test once direct (false) and once through the redirect (true).
INSTANTIATE_TEST_SUITE_P(ViaRedirect, SelfSignedTest, ::testing::Bool());

}  // namespace
}  // namespace vireon::http_client::testing
