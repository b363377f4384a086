/*
 * Answers the settings getters from one set of values, except for the version, which comes
 * straight from the compiled-in constants. The getters go through effective(), which picks the
 * test override when one is set and otherwise a cached conversion of the constants. They return
 * copies, so a value fetched earlier does not follow a later override or reset.
 */
#include "config/app_config.h"

#include "config/app_config_values.h"

#include <optional>

namespace {

// Kept inside a function so that it is constructed at first use, even when another static object
// asks for a setting during its own initialisation.
std::optional<AppConfig::Values> &overridden()
{
    static std::optional<AppConfig::Values> values;
    return values;
}

const AppConfig::Values &effective()
{
    if (overridden())
        return *overridden();
    // Converted once, at the first call that finds no override; after a reset the getters answer
    // from this same object.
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
    v.devExtraTrustPem = QByteArray(s::devExtraTrustPem);
    v.updateSourceUrl = QString::fromUtf8(s::updateSourceUrl);
    v.installerPrefix = QString::fromUtf8(s::installerPrefix);
    v.tmdbApiBaseUrl = QString::fromUtf8(s::tmdbApiBaseUrl);
    v.tmdbImageBaseUrl = QString::fromUtf8(s::tmdbImageBaseUrl);
    v.mediafireDomain = QString::fromUtf8(s::mediafireDomain);
    // Skipping empty parts makes an empty setting give an empty list rather than a list holding
    // one empty domain.
    v.videoSiteDomains = QString::fromUtf8(s::videoSiteDomains).split(u'\n', Qt::SkipEmptyParts);
    v.videoSiteOrigin = QString::fromUtf8(s::videoSiteOrigin);
    return v;
}

AppConfig::Values AppConfig::current()
{
    return effective();
}

void AppConfig::overrideForTesting(const Values &values)
{
    overridden() = values;
}
void AppConfig::resetForTesting()
{
    overridden().reset();
}

QString AppConfig::apiBaseUrl()
{
    return effective().apiBaseUrl;
}
QString AppConfig::apiKey()
{
    return effective().apiKey;
}
QString AppConfig::signingSecret()
{
    return effective().signingSecret;
}
QString AppConfig::tmdbApiKey()
{
    return effective().tmdbApiKey;
}
QString AppConfig::tmdbReadAccessToken()
{
    return effective().tmdbReadAccessToken;
}
QByteArray AppConfig::backendCertificatePem()
{
    return effective().backendCertificatePem;
}
QByteArray AppConfig::devExtraTrustPem()
{
    return effective().devExtraTrustPem;
}
// Values has no version field, so an override never changes this answer.
QString AppConfig::applicationVersion()
{
    return QString::fromUtf8(tesmora_settings::applicationVersion);
}
QString AppConfig::updateSourceUrl()
{
    return effective().updateSourceUrl;
}
QString AppConfig::installerPrefix()
{
    return effective().installerPrefix;
}
QString AppConfig::tmdbApiBaseUrl()
{
    return effective().tmdbApiBaseUrl;
}
QString AppConfig::tmdbImageBaseUrl()
{
    return effective().tmdbImageBaseUrl;
}
QString AppConfig::mediafireDomain()
{
    return effective().mediafireDomain;
}
QStringList AppConfig::videoSiteDomains()
{
    return effective().videoSiteDomains;
}
QString AppConfig::videoSiteOrigin()
{
    return effective().videoSiteOrigin;
}
