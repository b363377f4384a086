#pragma once
// Shared set-up of the account tests (see support/backend_fixture.h), with their answer helper.
#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "support/backend_fixture.h"
#include "toolkit/secure_store.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QFile>
#include <QStandardPaths>
#include <functional>

class AccountsTest : public BackendFixture {
protected:
    std::optional<QString> pref(const QString &key) { return prefs().getString(key); }

    static HttpsTestServer::Response answer(int status, const QByteArray &body,
                                            const QByteArray &contentType = "application/json")
    {
        HttpsTestServer::Response r;
        r.status = status;
        r.body = body;
        if (!contentType.isEmpty())
            r.headers = {{"Content-Type", contentType}};
        return r;
    }
};

// The message of the PlainException that `call` throws, or a marker when it throws none.
inline QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const PlainException &e) {
        return e.message();
    }
    return QStringLiteral("<no PlainException>");
}
