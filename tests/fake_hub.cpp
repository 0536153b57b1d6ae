#include "fake_hub.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>

#include <httplib.h>

namespace breluna::testutil {

void WriteTestCertificate(const std::string& certPath, const std::string& keyPath, const char* altName) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("hub di prova"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, altName}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(x, key, EVP_sha256());
  if (FILE* f = fopen(certPath.c_str(), "w")) {
    PEM_write_X509(f, x);
    fclose(f);
  }
  if (FILE* f = fopen(keyPath.c_str(), "w")) {
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
  }
  X509_free(x);
  EVP_PKEY_free(key);
}

FakeHub::FakeHub(const std::string& certPath, const std::string& keyPath)
    : srv_(std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str())) {
  srv_->Get("/api/version", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    ++versionQueries_;
    lastQuery_ = req.get_param_value("product") + "|" + req.get_param_value("os") + "|" + req.get_param_value("current");
    res.set_content(versionAnswer_, "application/json");
  });
  srv_->Get("/dl/setup.deb", [this](const httplib::Request&, httplib::Response& res) {
    ++downloads;
    if (generatedSize == 0) return res.set_content(installer, "application/octet-stream");
    res.set_content_provider(generatedSize, "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buf[64 * 1024];
                               size_t n = std::min(length, sizeof buf);
                               for (size_t i = 0; i < n; ++i) buf[i] = GeneratedByte(offset + i);
                               return sink.write(buf, n);
                             });
  });
  srv_->Get("/dl/missing.deb", [this](const httplib::Request&, httplib::Response& res) {
    ++downloads;
    res.status = 404;
  });
  srv_->Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("tardi", "text/plain");
  });
  srv_->Post("/api/telemetry", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 202;
    res.set_content(req.get_header_value("Content-Type") + " " + req.body, "text/plain");
  });
  srv_->Post("/api/telemetry/batch", [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu_);
      batches_.push_back(req.body);
      batchContentType_ = req.get_header_value("Content-Type");
    }
    ++batchesOpen;
    std::this_thread::sleep_for(std::chrono::milliseconds(batchHoldMs.load()));
    res.status = batchStatus;
    --batchesOpen;
  });
  port_ = srv_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { srv_->listen_after_bind(); });
  while (!srv_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FakeHub::~FakeHub() { Stop(); }

void FakeHub::Stop() {
  srv_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeHub::Base(const std::string& host) const { return "https://" + host + ":" + std::to_string(port_); }

void FakeHub::Answer(std::string body) {
  std::lock_guard lock(mu_);
  versionAnswer_ = std::move(body);
}

std::string FakeHub::LastQuery() {
  std::lock_guard lock(mu_);
  return lastQuery_;
}

int FakeHub::VersionQueries() {
  std::lock_guard lock(mu_);
  return versionQueries_;
}

std::vector<std::string> FakeHub::Batches() {
  std::lock_guard lock(mu_);
  return batches_;
}

std::string FakeHub::BatchContentType() {
  std::lock_guard lock(mu_);
  return batchContentType_;
}

}  // namespace breluna::testutil
