#pragma once
// An HTTPS server on the loopback address for download tests and benchmarks: a certificate
// for 127.0.0.1 made at start (the client trusts it through `trust_anchor()`), every GET and POST
// handed to the test's handler, and the Range header left to the handler (the library's own range
// handling is switched off, so a handler can ignore a range or answer 206 and 416 itself).

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mt::testing {

// Writes a self-signed certificate for IP 127.0.0.1 and its key as PEM files.
inline void make_loopback_certificate(const std::filesystem::path& cert_file, const std::filesystem::path& key_file) {
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, void (*)(X509*)> cert(X509_new(), X509_free);
    if (!key || !cert) throw std::runtime_error("certificate: out of memory");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (!extension) throw std::runtime_error("certificate: bad extension");
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("certificate: not signed");
    std::unique_ptr<FILE, int (*)(FILE*)> cert_out(std::fopen(cert_file.c_str(), "w"), std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> key_out(std::fopen(key_file.c_str(), "w"), std::fclose);
    if (!cert_out || !key_out || PEM_write_X509(cert_out.get(), cert.get()) != 1 ||
        PEM_write_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw std::runtime_error("certificate: not written");
    }
}

using TestHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Clears the parsed ranges so the library sends exactly what the handler set.
inline httplib::Server::Handler raw_handler(TestHandler handler) {
    return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        const_cast<httplib::Request&>(request).ranges.clear();
        handler(request, response);
    };
}

// Runs a server of either kind on 127.0.0.1 and a free port until destroyed.
class LoopbackServer {
  public:
    LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme, TestHandler handler)
        : server_(std::move(server)), scheme_(std::move(scheme)) {
        server_->Post(".*", raw_handler(handler));
        server_->Get(".*", raw_handler(std::move(handler)));
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("loopback server: no port");
        // The socket listens from the bind on: connections wait until the loop accepts them.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() only ends a loop that has begun.
        while (!server_->is_running()) std::this_thread::yield();
    }
    ~LoopbackServer() {
        server_->stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(const std::string& path) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
};

class TlsTestServer {
  public:
    TlsTestServer(const std::filesystem::path& folder, TestHandler handler)
        : cert_((folder / "loopback-cert.pem").string()) {
        const auto key = (folder / "loopback-key.pem").string();
        make_loopback_certificate(cert_, key);
        server_ = std::make_unique<LoopbackServer>(std::make_unique<httplib::SSLServer>(cert_.c_str(), key.c_str()),
                                                   "https", std::move(handler));
    }
    std::string url(const std::string& path) const { return server_->url(path); }
    const std::string& trust_anchor() const { return cert_; }

  private:
    std::string cert_;
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace mt::testing
