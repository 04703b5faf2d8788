#pragma once

#include <QString>
#include <QVariantMap>

// Where the sign-in flows report their events. The launch installs the application's
// telemetry service here (`setShared`); until then, and after `setShared(nullptr)`, events
// are dropped, as they are while analytics has not started. Main thread only.
class TelemetrySink {
public:
    enum class Event { signinSucceeded, signinFailed };
    // Values are strings, integers, doubles or booleans.
    using Properties = QVariantMap;

    virtual ~TelemetrySink() = default;
    // Never fails; silent when the user opted out of diagnostics.
    virtual void capture(Event event, const Properties& properties) = 0;

    static QString eventName(Event event);
    // Passes every event to the sink installed at that moment.
    static TelemetrySink& shared();
    static void setShared(TelemetrySink* sink);
};
