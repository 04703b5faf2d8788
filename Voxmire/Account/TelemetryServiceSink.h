#pragma once

#include "Account/TelemetrySink.h"

class TelemetryService;

// The sign-in flows' events handed to the application's telemetry service, which keeps its
// own rules: nothing while the user has opted out or analytics has not started, else the
// event with its properties and one audit entry.
class TelemetryServiceSink final : public TelemetrySink {
public:
    explicit TelemetryServiceSink(TelemetryService& service) : service_(service) {}

    void capture(Event event, const Properties& properties) override;

private:
    TelemetryService& service_;
};
