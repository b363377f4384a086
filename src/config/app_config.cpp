#include "config/app_config.h"

#include "config/app_config_values.h"

#include <optional>

namespace {

std::optional<AppConfig::Values> &overridden()
{
    static std::optional<AppConfig::Values> values;
    return values;
}

const AppConfig::Values &current()
{
    if (overridden())
        return *overridden();
    static const AppConfig::Values builtIn = AppConfig::builtIn();
    return builtIn;
}

} // namespace

AppConfig::Values AppConfig::builtIn()
{
    namespace s = tesmora_settings;
    Values v;
    v.apiBaseUrl = QString::fromUtf8(s::apiBaseUrl);
    v.apiKey = QString::fromUtf8(s::apiKey);
    v.signingSecret = QString::fromUtf8(s::signingSecret);
    v.tmdbApiKey = QString::fromUtf8(s::tmdbApiKey);
    v.tmdbReadAccessToken = QString::fromUtf8(s::tmdbReadAccessToken);
    v.backendCertificatePem = QByteArray(s::backendCertificatePem);
    v.updateSourceUrl = QString::fromUtf8(s::updateSourceUrl);
    v.installerPrefix = QString::fromUtf8(s::installerPrefix);
    v.tmdbApiBaseUrl = QString::fromUtf8(s::tmdbApiBaseUrl);
    v.tmdbImageBaseUrl = QString::fromUtf8(s::tmdbImageBaseUrl);
    v.mediafireDomain = QString::fromUtf8(s::mediafireDomain);
    v.videoSiteDomains = QString::fromUtf8(s::videoSiteDomains).split(u'\n', Qt::SkipEmptyParts);
    v.videoSiteOrigin = QString::fromUtf8(s::videoSiteOrigin);
    return v;
}

void AppConfig::overrideForTesting(const Values &values) { overridden() = values; }
void AppConfig::resetForTesting() { overridden().reset(); }

QString AppConfig::apiBaseUrl() { return current().apiBaseUrl; }
QString AppConfig::apiKey() { return current().apiKey; }
QString AppConfig::signingSecret() { return current().signingSecret; }
QString AppConfig::tmdbApiKey() { return current().tmdbApiKey; }
QString AppConfig::tmdbReadAccessToken() { return current().tmdbReadAccessToken; }
QByteArray AppConfig::backendCertificatePem() { return current().backendCertificatePem; }
QString AppConfig::updateSourceUrl() { return current().updateSourceUrl; }
QString AppConfig::installerPrefix() { return current().installerPrefix; }
QString AppConfig::tmdbApiBaseUrl() { return current().tmdbApiBaseUrl; }
QString AppConfig::tmdbImageBaseUrl() { return current().tmdbImageBaseUrl; }
QString AppConfig::mediafireDomain() { return current().mediafireDomain; }
QStringList AppConfig::videoSiteDomains() { return current().videoSiteDomains; }
QString AppConfig::videoSiteOrigin() { return current().videoSiteOrigin; }
