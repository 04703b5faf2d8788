#pragma once

#include <QString>
#include <QUrl>

// Where the backend lives and the public key its requests carry: the build settings,
// overridden by VOXMIRE_BACKEND_URL and VOXMIRE_BACKEND_ANON_KEY for development and tests.
struct BackendConfig {
    QUrl baseUrl;
    QString anonKey;

    // A build without a backend address has no cloud service: it dictates on this computer.
    bool hasCloudService() const { return !baseUrl.isEmpty(); }

    // The build's values with the environment's overrides.
    static BackendConfig current();
};
