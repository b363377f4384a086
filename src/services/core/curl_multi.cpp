#include "services/core/curl_multi.h"

#include "config/app_config.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <algorithm>
#include <future>
#include <memory>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <vector>

namespace {

using Store = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// The trust stores handed to OpenSSL, one per distinct set of extra certificates. The system roots
// are parsed once per process and shared by reference; each store adds its own set's certificates.
// A store gains nothing once handed out but system roots OpenSSL looks up in the CA folder, so
// no set's trust reaches another transfer.
class TrustStores {
public:
    // The first call begins parsing the system roots.
    static TrustStores &instance()
    {
        // Kept until the process ends, like the driver.
        static TrustStores *stores = new TrustStores();
        return *stores;
    }

    // Borrowed: valid until the next call (SSL_CTX_set1_cert_store keeps its own reference).
    X509_STORE *storeFor(const QList<QByteArray> &extraDer)
    {
        auto it = std::find_if(_stores.begin(), _stores.end(), [&](const auto &s) { return s.first == extraDer; });
        if (it == _stores.end()) {
            if (_stores.size() >= kKept)
                _stores.pop_back(); // connections that hold it keep their reference
            _stores.emplace_back(extraDer, build(extraDer));
            it = _stores.end() - 1;
        }
        std::rotate(_stores.begin(), it, it + 1); // the most recent first
        return _stores.front().second.get();
    }

private:
    static constexpr qsizetype kKept = 8;

    TrustStores()
    {
        // libcurl's own defaults: the build's bundle and folder (Debian: both under /etc/ssl/certs).
        CURL *easy = curl_easy_init();
        const char *file = nullptr;
        const char *dir = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
        curl_easy_getinfo(easy, CURLINFO_CAPATH, &dir);
        if (file)
            _bundle = file;
        if (dir)
            _folder = dir;
        curl_easy_cleanup(easy);
        // Parsing the bundle takes tens of milliseconds: off the UI thread, begun at start-up, so
        // the first connection finds it done.
        _roots = std::async(std::launch::async, [bundle = _bundle] { return parseRoots(bundle); }).share();
    }

    static std::vector<X509 *> parseRoots(const QByteArray &bundle)
    {
        std::vector<X509 *> roots;
        Store parsed(X509_STORE_new(), &X509_STORE_free);
        if (!bundle.isEmpty())
            X509_STORE_load_file(parsed.get(), bundle.constData());
        const STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(parsed.get());
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
            if (X509 *cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
                X509_up_ref(cert);
                roots.push_back(cert);
            }
        }
        return roots;
    }

    Store build(const QList<QByteArray> &extraDer) const
    {
        Store store(X509_STORE_new(), &X509_STORE_free);
        for (X509 *root : _roots.get())             // waits only if a connection comes before the parse ends
            X509_STORE_add_cert(store.get(), root); // takes a reference, parses nothing
        if (!_folder.isEmpty())
            X509_STORE_load_path(store.get(), _folder.constData()); // looked up only when a chain needs it
        for (const QByteArray &der : extraDer) {
            const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
            if (X509 *cert = d2i_X509(nullptr, &p, long(der.size()))) {
                X509_STORE_add_cert(store.get(), cert); // a certificate already there is no error
                X509_free(cert);
            }
        }
        // What libcurl sets on the store it fills itself: a trusted certificate ends the chain,
        // whether or not it is a root.
        X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        return store;
    }

    QByteArray _bundle;
    QByteArray _folder;
    std::shared_future<std::vector<X509 *>> _roots;
    std::vector<std::pair<QList<QByteArray>, Store>> _stores;
};

CURLcode useTrust(CURL *, void *sslCtx, void *data)
{
    CurlMulti::installTrust(sslCtx, *static_cast<const QList<QByteArray> *>(data));
    return CURLE_OK;
}

} // namespace

CurlMulti *CurlMulti::instance()
{
    // Kept until the process ends: transfers may still be dropped while it shuts down.
    static CurlMulti *driver = new CurlMulti();
    return driver;
}

CurlMulti::CurlMulti()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    _multi = curl_multi_init();
    curl_multi_setopt(_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(_multi, CURLMOPT_TIMERDATA, this);
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { action(CURL_SOCKET_TIMEOUT, 0); });
}

void CurlMulti::applyCommonOptions(CURL *easy, const QList<QByteArray> *extraTrustDer)
{
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The store comes from TrustStores, roots parsed once: libcurl would read the whole bundle
    // again for every connection (its own cache is off while a CA folder is set), and its cache,
    // when on, is one store for every transfer whatever each one trusts.
    static const QList<QByteArray> none;
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &useTrust);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, extraTrustDer ? extraTrustDer : &none);
    // A pooled connection is handed to the next transfer to its host without a new check of the
    // peer, and libcurl's match does not look at what the transfer trusts: none outlives its own.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
}

void CurlMulti::prepareTrust()
{
    TrustStores::instance();
}

void CurlMulti::installTrust(void *sslCtx, const QList<QByteArray> &extraTrustDer)
{
    // libcurl calls the SSL_CTX function before it fills the connection's store (it is told to
    // load no file of its own), so the store set here is the one the peer is checked against.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(sslCtx), TrustStores::instance().storeFor(extraTrustDer));
}

QList<QByteArray> CurlMulti::extraTrust(const QList<QSslCertificate> &more)
{
    QList<QSslCertificate> certs = QSslConfiguration::defaultConfiguration().caCertificates();
    if (const QByteArray pem = AppConfig::devExtraTrustPem(); !pem.isEmpty())
        certs += QSslCertificate::fromData(pem, QSsl::Pem);
    certs += more;
    QList<QByteArray> der;
    for (const QSslCertificate &cert : std::as_const(certs))
        if (!cert.isNull() && !der.contains(cert.toDer()))
            der.append(cert.toDer());
    return der;
}

void CurlMulti::add(CURL *easy, std::function<void(CURLcode)> done)
{
    _done.insert(easy, Entry {++_serial, std::move(done)});
    curl_multi_add_handle(_multi, easy); // its timer callback schedules the first step
}

void CurlMulti::remove(CURL *easy)
{
    if (_done.remove(easy))
        curl_multi_remove_handle(_multi, easy);
}

int CurlMulti::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *driver = static_cast<CurlMulti *>(self);
    if (timeoutMs < 0)
        driver->_timer.stop();
    else
        driver->_timer.start(int(std::min<long>(timeoutMs, 1 << 30)));
    return 0;
}

int CurlMulti::onSocket(CURL *, curl_socket_t s, int what, void *self, void *watchp)
{
    auto *driver = static_cast<CurlMulti *>(self);
    auto *watch = static_cast<Watch *>(watchp);
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            // Called from within the notifier's own signal at times: let go of it later.
            for (QSocketNotifier *n : {watch->read, watch->write}) {
                n->setEnabled(false);
                n->deleteLater();
            }
            delete watch;
            curl_multi_assign(driver->_multi, s, nullptr);
        }
        return 0;
    }
    if (!watch) {
        watch = new Watch;
        watch->read = new QSocketNotifier(qintptr(s), QSocketNotifier::Read, driver);
        watch->write = new QSocketNotifier(qintptr(s), QSocketNotifier::Write, driver);
        connect(watch->read, &QSocketNotifier::activated, driver, [driver, s] { driver->action(s, CURL_CSELECT_IN); });
        connect(watch->write, &QSocketNotifier::activated, driver,
                [driver, s] { driver->action(s, CURL_CSELECT_OUT); });
        curl_multi_assign(driver->_multi, s, watch);
    }
    watch->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    watch->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    return 0;
}

void CurlMulti::action(curl_socket_t s, int mask)
{
    int running = 0;
    curl_multi_socket_action(_multi, s, mask, &running);
    finishDone();
}

void CurlMulti::finishDone()
{
    // First collect, then call: a done callback may start or stop other transfers.
    struct Ended {
        CURL *easy;
        quint64 serial;
        CURLcode result;
    };
    QList<Ended> ended;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(_multi, &left))
        if (msg->msg == CURLMSG_DONE && _done.contains(msg->easy_handle))
            ended.append({msg->easy_handle, _done.value(msg->easy_handle).serial, msg->data.result});
    for (const auto &[easy, serial, result] : std::as_const(ended)) {
        auto it = _done.find(easy);
        if (it == _done.end() || it->serial != serial)
            continue; // stopped (or replaced) by an earlier done
        std::function<void(CURLcode)> done = std::move(it->done);
        _done.erase(it);
        curl_multi_remove_handle(_multi, easy);
        done(result);
    }
}
