#include "BackendConfig.h"

#include <QHostAddress>

#include "BuildConfig.h"

namespace {
QString setting(const char* environmentName, const char* builtIn) {
    const QString fromEnvironment = qEnvironmentVariable(environmentName);
    return fromEnvironment.isEmpty() ? QString::fromUtf8(builtIn) : fromEnvironment;
}
}  // namespace

BackendConfig BackendConfig::current() {
    return {QUrl(setting("VOXMIRE_BACKEND_URL", BuildConfig::backendUrl), QUrl::StrictMode),
            setting("VOXMIRE_BACKEND_ANON_KEY", BuildConfig::backendAnonKey)};
}

bool BackendConfig::isAllowedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}
