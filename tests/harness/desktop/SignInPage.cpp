#include "harness/desktop/SignInPage.h"

#include <QJsonObject>

#include "harness/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// Reports go out with a sequence number: requests may arrive out of order.
const QByteArray page = QByteArrayLiteral(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Sign in</title></head>
<body>
<p><label>Password <input id="password" type="password"></label></p>
<p><label>Notes <textarea id="notes" rows="4" cols="40"></textarea></label></p>
<script>
let sequence = 0;
const blurs = {password: 0, notes: 0};
const focuses = {password: 0, notes: 0};
function report() {
  const state = {sequence: ++sequence,
                 focused: document.activeElement ? document.activeElement.id : "",
                 password: document.getElementById("password").value,
                 notes: document.getElementById("notes").value,
                 passwordBlurs: blurs.password, notesBlurs: blurs.notes,
                 passwordFocuses: focuses.password, notesFocuses: focuses.notes};
  fetch("/state", {method: "POST", body: JSON.stringify(state)});
}
for (const id of ["password", "notes"]) {
  const field = document.getElementById(id);
  field.addEventListener("input", report);
  field.addEventListener("focus", () => { focuses[id]++; report(); });
  field.addEventListener("blur", () => { blurs[id]++; report(); });
}
document.getElementById(new URLSearchParams(location.search).get("focus")).focus();
report();
</script>
</body></html>
)");

QString nameOf(SignInPage::Field field) {
    return field == SignInPage::Field::password ? QStringLiteral("password")
                                                : QStringLiteral("notes");
}

}  // namespace

SignInPage::SignInPage() {
    server_.serve(QStringLiteral("/"), {200, page, "text/html; charset=utf-8"});
    server_.serve(QStringLiteral("/state"), {204, {}, "text/plain"});
}

QUrl SignInPage::url(Field field) const {
    QUrl url = server_.url(QStringLiteral("/"));
    url.setQuery(QStringLiteral("focus=") + nameOf(field));
    return url;
}

std::optional<SignInPage::State> SignInPage::state() const {
    std::optional<State> latest;
    int latestSequence = 0;
    for (const FakeHttpServer::Request& request : server_.requestsTo(QStringLiteral("/state"))) {
        const QJsonObject report = request.json().object();
        const int sequence = report.value(QStringLiteral("sequence")).toInt();
        if (sequence <= latestSequence)
            continue;
        latestSequence = sequence;
        latest = State{report.value(QStringLiteral("focused")).toString(),
                       report.value(QStringLiteral("password")).toString(),
                       report.value(QStringLiteral("notes")).toString(),
                       report.value(QStringLiteral("passwordBlurs")).toInt(),
                       report.value(QStringLiteral("notesBlurs")).toInt(),
                       report.value(QStringLiteral("passwordFocuses")).toInt(),
                       report.value(QStringLiteral("notesFocuses")).toInt()};
    }
    return latest;
}

bool SignInPage::waitUntilFocused(Field field, int times) {
    return TestSupport::spinUntil(
        [&] {
            const auto now = state();
            return now && now->focused == nameOf(field) && now->focuses(field) >= times;
        },
        60s);
}
