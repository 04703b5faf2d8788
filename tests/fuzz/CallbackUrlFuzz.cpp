// A "voxmire:" URL handed to the application (the sign-in callback of the browser, or any
// program's), as the application reads it and the auth client matches it against the web
// sign-in it started. "STATE" in the input stands for that sign-in's state, so that the
// fuzzer reaches past the state check. Nothing reaches the network: every request the
// client makes is refused at once.
#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include "Account/AuthServiceClient.h"
#include "Account/KeychainAuthStorage.h"
#include "fuzz/FuzzSupport.h"
#include "support/FakeClock.h"
#include "support/FakeKeyring.h"

namespace {

class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                 QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(ConnectionRefusedError, QStringLiteral("Connection refused"));
        open(ReadOnly);
        setFinished(true);
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class OfflineNetwork final : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice*) override {
        return new RefusedReply(request, operation, this);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::setUp();
    FakeKeyring keyring;
    KeychainAuthStorage storage(keyring);
    OfflineNetwork network;
    FakeClock clock;
    QUrl authorize;
    {
        AuthServiceClient client({QUrl(QStringLiteral("http://127.0.0.1:9/auth/v1")), {}}, storage,
                                 network, clock, [&](const QUrl& url) {
                                     authorize = url;
                                     return true;
                                 });
        const QUrl redirect(QStringLiteral("voxmire://auth-callback"));
        CancelToken cancel;
        auto signIn = client.signInWithOAuth(AuthServiceClient::Provider::google, redirect, cancel);
        const QUrl redirectTo(
            QUrlQuery(authorize).queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
        const QString state = QUrlQuery(redirectTo).queryItemValue(QStringLiteral("state"));

        QString text = QString::fromUtf8(Fuzz::bytes(data, size));
        text.replace(QStringLiteral("STATE"), state);
        // As the application takes a URL it is handed.
        const QUrl url(text, QUrl::StrictMode);
        if (!text.isEmpty() && url.isValid() && text.startsWith(QStringLiteral("voxmire:")))
            client.handleCallbackURL(url);
        // As closing the sign-in window does, when the URL did not end the sign-in.
        cancel.cancel();
        Fuzz::require(signIn.isReady(), "the sign-in did not end");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
