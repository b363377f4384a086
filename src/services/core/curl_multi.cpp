#include "services/core/curl_multi.h"

#include "config/app_config.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Adds the caller's certificates to the store that already holds the system roots.
CURLcode addTrust(CURL *, void *sslCtx, void *data)
{
    const auto *certs = static_cast<const QList<QByteArray> *>(data);
    X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslCtx));
    for (const QByteArray &der : *certs) {
        const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
        if (X509 *cert = d2i_X509(nullptr, &p, long(der.size()))) {
            X509_STORE_add_cert(store, cert); // a certificate already there is no error
            X509_free(cert);
        }
    }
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
    if (extraTrustDer && !extraTrustDer->isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addTrust);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, extraTrustDer);
    }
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
