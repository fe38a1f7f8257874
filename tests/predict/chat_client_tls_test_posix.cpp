// TLS peer verification is on: a loopback https service with a self-signed certificate is
// refused before a request (and the key in it) is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <httplib.h>

#include <atomic>
#include <thread>

#include "kestrune/predict/chat_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace kestrune::predict::chat_client_tls_test {
namespace {

// A fresh P-256 key and a self-signed certificate for 127.0.0.1, valid for a day.
struct SelfSigned {
  SelfSigned() {
    key = EVP_EC_gen("P-256");
    certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    if (X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
      X509_add_ext(certificate, san, -1);
      X509_EXTENSION_free(san);
    }
    X509_sign(certificate, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

TEST(ChatClientTls, AnUntrustedCertificateIsRefusedBeforeAnythingIsSent) {
  std::vector<std::unique_ptr<testing::ScopedEnv>> no_proxies;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    no_proxies.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
  }
  SelfSigned credentials;
  ASSERT_NE(credentials.key, nullptr);
  httplib::SSLServer server(credentials.certificate, credentials.key);
  ASSERT_TRUE(server.is_valid());
  std::atomic<int> requests = 0;
  server.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.set_content(test_support::chat_reply("不该到这里"), "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  platform::PredictConfig config;
  config.base_url = "https://127.0.0.1:" + std::to_string(port);
  config.timeout_ms = 10000;
  ChatClient client = new_chat_client(config, "sk-tls-secret");
  const auto result = client.chat_completion("s", "u", 32);
  server.stop();
  serving.join();

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, PredictErrorKind::Api);
  EXPECT_THAT(to_string(result.error()), ::testing::HasSubstr("certificate"));
  EXPECT_EQ(requests, 0);
}

} // namespace
} // namespace kestrune::predict::chat_client_tls_test
