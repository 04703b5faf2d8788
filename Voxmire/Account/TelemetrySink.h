#pragma once

#include <QString>
#include <QVariantMap>

// Where the sign-in flows report their events. The application's telemetry service
// takes this place once it runs (`setShared`); until then events are dropped, as they
// are while analytics has not started.
class TelemetrySink {
public:
    enum class Event { signinSucceeded, signinFailed };
    // Values are strings, integers, doubles or booleans.
    using Properties = QVariantMap;

    virtual ~TelemetrySink() = default;
    // Never fails; silent when the user opted out of diagnostics.
    virtual void capture(Event event, const Properties& properties) = 0;

    static QString eventName(Event event);
    static TelemetrySink& shared();
    static void setShared(TelemetrySink* sink);
};
