#include "Account/TelemetryServiceSink.h"

#include "Diagnostics/TelemetryService.h"

namespace {

TelemetryService::Property propertyOf(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return TelemetryService::Property::boolean(value.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            return TelemetryService::Property::integer(value.toLongLong());
        case QMetaType::Double:
            return TelemetryService::Property::real(value.toDouble());
        default:
            return TelemetryService::Property::string(value.toString());
    }
}

}  // namespace

void TelemetryServiceSink::capture(Event event, const Properties& properties) {
    TelemetryService::Properties sent;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        sent.insert(it.key(), propertyOf(it.value()));
    service_.capture(event == Event::signinSucceeded ? TelemetryService::Event::signinSucceeded
                                                     : TelemetryService::Event::signinFailed,
                     sent);
}
