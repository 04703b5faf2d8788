#pragma once

#include <QString>
#include <QUrl>

class UserDefaults;

// Where the on-device model comes from: a ggml file (the variant) in a repository of the
// model hub. All three are settings; the defaults name the public hub's whisper.cpp models.
struct ModelSource {
    QString repositoryID = QStringLiteral("ggerganov/whisper.cpp");
    QString variantName = QStringLiteral("ggml-large-v3-turbo-q5_0");
    QUrl endpoint = QUrl(QStringLiteral("https://huggingface.co"));

    QString fileName() const { return variantName + QStringLiteral(".bin"); }

    // The name the windows and the status menu give the model of the default variant.
    static QString modelName() { return QStringLiteral("Whisper Large v3 Turbo"); }

    // The user defaults "modelRepository", "modelVariant" and "modelHubEndpoint", each
    // falling back to its default when unset or empty.
    static ModelSource fromDefaults(const UserDefaults& defaults);
};
