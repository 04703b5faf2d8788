#include "Account/TelemetrySink.h"

namespace {

TelemetrySink* installedSink = nullptr;

// What `shared()` hands out: it reaches whichever sink is installed when an event comes, so a
// window built before the launch installs the service still reports to it.
class ForwardingSink final : public TelemetrySink {
public:
    void capture(Event event, const Properties& properties) override {
        if (installedSink)
            installedSink->capture(event, properties);
    }
};

}  // namespace

QString TelemetrySink::eventName(Event event) {
    return event == Event::signinSucceeded ? QStringLiteral("signin_succeeded")
                                           : QStringLiteral("signin_failed");
}

TelemetrySink& TelemetrySink::shared() {
    static ForwardingSink forwarding;
    return forwarding;
}

void TelemetrySink::setShared(TelemetrySink* sink) {
    installedSink = sink == &shared() ? nullptr : sink;
}
