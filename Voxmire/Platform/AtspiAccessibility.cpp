#include "AtspiAccessibility.h"

#include <QDeadlineTimer>
#include <memory>

#include <atspi/atspi.h>

namespace {

// Bounds of one call into an application, and of a walk through its element tree.
constexpr gint callTimeoutMs = 500;
constexpr gint startupTimeoutMs = 2000;
constexpr int maxElementsVisited = 4000;
constexpr std::chrono::milliseconds maxWalkTime{1500};
constexpr int contextCharacters = 1000;

struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using Ref = std::unique_ptr<T, GObjectDeleter>;
using Element = Ref<AtspiAccessible>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

QString takeString(gchar* text) {
    const GString owned(text);
    return owned ? QString::fromUtf8(owned.get()) : QString();
}

bool hasState(AtspiAccessible* element, AtspiStateType state) {
    const Ref<AtspiStateSet> states(atspi_accessible_get_state_set(element));
    return states && atspi_state_set_contains(states.get(), state);
}

Element childAt(AtspiAccessible* parent, gint index) {
    return Element(atspi_accessible_get_child_at_index(parent, index, nullptr));
}

// What a walk through an element tree may still spend: large documents and web pages can
// hold many elements, and each costs a call into the application.
struct WalkBudget {
    int elements = maxElementsVisited;
    QDeadlineTimer deadline{maxWalkTime};

    bool exhausted() const { return elements < 0 || deadline.hasExpired(); }
    bool spend() {
        --elements;
        return !exhausted();
    }
};

// Depth first, within the budget.
Element findFocusedBelow(AtspiAccessible* element, WalkBudget& budget) {
    if (!budget.spend())
        return {};
    if (hasState(element, ATSPI_STATE_FOCUSED))
        return Element(ATSPI_ACCESSIBLE(g_object_ref(element)));
    const gint count = atspi_accessible_get_child_count(element, nullptr);
    for (gint i = 0; i < count && !budget.exhausted(); ++i) {
        if (Element child = childAt(element, i)) {
            if (Element found = findFocusedBelow(child.get(), budget))
                return found;
        }
    }
    return {};
}

bool belongsTo(AtspiAccessible* application, qint64 processId) {
    return processId == 0 ||
           qint64(atspi_accessible_get_process_id(application, nullptr)) == processId;
}

// The focused element inside the active window of the application with this process id
// (of any application when it is 0).
Element focusedElementOf(qint64 processId) {
    const Element desktop(atspi_get_desktop(0));
    if (!desktop)
        return {};
    const gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint a = 0; a < applications; ++a) {
        const Element application = childAt(desktop.get(), a);
        if (!application || !belongsTo(application.get(), processId))
            continue;
        const gint windows = atspi_accessible_get_child_count(application.get(), nullptr);
        for (gint w = 0; w < windows; ++w) {
            const Element window = childAt(application.get(), w);
            if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE))
                continue;
            WalkBudget budget;
            if (Element found = findFocusedBelow(window.get(), budget))
                return found;
        }
    }
    return {};
}

bool isPassword(AtspiAccessible* element) {
    return atspi_accessible_get_role(element, nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
}

// Offsets as the element's toolkit counts them: Qt counts UTF-16 code units, the others
// count characters (code points).
bool countsUtf16(AtspiAccessible* element) {
    const Element application(atspi_accessible_get_application(element, nullptr));
    return application && takeString(atspi_accessible_get_toolkit_name(
                              application.get(), nullptr)) == QLatin1String("Qt");
}

struct Selection {
    gint start = -1;
    gint end = -1;
};

Selection firstSelection(AtspiText* text) {
    if (atspi_text_get_n_selections(text, nullptr) < 1)
        return {};
    AtspiRange* range = atspi_text_get_selection(text, 0, nullptr);
    if (!range)
        return {};
    const Selection selection{range->start_offset, range->end_offset};
    g_free(range);
    return selection.start < selection.end ? selection : Selection{};
}

FocusedElement describe(AtspiAccessible* element) {
    FocusedElement described;
    described.role = takeString(atspi_accessible_get_role_name(element, nullptr));
    described.isPassword = isPassword(element);
    const Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(element));
    described.isEditable = editable && hasState(element, ATSPI_STATE_EDITABLE);
    const Ref<AtspiText> text(atspi_accessible_get_text_iface(element));
    // Nothing of a password field's text is read.
    if (!text || described.isPassword)
        return described;
    described.caretOffset = atspi_text_get_caret_offset(text.get(), nullptr);
    const Selection selection = firstSelection(text.get());
    described.selectionStart = selection.start;
    described.selectionEnd = selection.end;
    if (selection.start >= 0)
        described.selectedText =
            takeString(atspi_text_get_text(text.get(), selection.start, selection.end, nullptr));
    if (described.caretOffset > 0)
        described.textBeforeCaret = takeString(
            atspi_text_get_text(text.get(), std::max(0, described.caretOffset - contextCharacters),
                                described.caretOffset, nullptr));
    return described;
}

Accessibility::WriteResult failed(const QString& detail, GError* error = nullptr) {
    QString message = detail;
    if (error) {
        message += QStringLiteral(": ") + QString::fromUtf8(error->message);
        g_error_free(error);
    }
    return {Accessibility::WriteOutcome::failed, message};
}

Accessibility::WriteResult write(AtspiAccessible* element, const QString& inserted) {
    if (isPassword(element))
        return {Accessibility::WriteOutcome::passwordField, {}};
    const Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(element));
    const Ref<AtspiText> text(atspi_accessible_get_text_iface(element));
    if (!editable || !text || !hasState(element, ATSPI_STATE_EDITABLE))
        return {Accessibility::WriteOutcome::notEditable, QStringLiteral("not editable")};

    GError* error = nullptr;
    const Selection selection = firstSelection(text.get());
    gint at = selection.start;
    if (at >= 0) {
        if (!atspi_editable_text_delete_text(editable.get(), selection.start, selection.end,
                                             &error))
            return failed(QStringLiteral("delete selection"), error);
    } else {
        at = atspi_text_get_caret_offset(text.get(), &error);
        if (error || at < 0)
            return failed(QStringLiteral("caret"), error);
    }
    const QByteArray utf8 = inserted.toUtf8();
    const bool utf16 = countsUtf16(element);
    // The inserted length is counted as the toolkit counts it; GTK counts UTF-8 bytes.
    const gint length = utf16 ? gint(inserted.size()) : gint(utf8.size());
    if (!atspi_editable_text_insert_text(editable.get(), at, utf8.constData(), length, &error))
        return failed(QStringLiteral("insert"), error);
    const gint caretAfter = at + (utf16 ? gint(inserted.size()) : gint(inserted.toUcs4().size()));
    atspi_text_set_caret_offset(text.get(), caretAfter, nullptr);
    return {Accessibility::WriteOutcome::written, {}};
}

}  // namespace

// Opening the bus connection blocks, so it happens on the worker. libatspi then attaches
// the connection to the default main context, which the application's event loop runs;
// here, on the main thread, it is moved to a private context straight away, before the
// loop can run, so that no bus message is ever handled on the main thread.
QCoro::Task<bool> AtspiAccessibility::connect() {
    const bool hasBus = co_await worker_.run([] { return atspi_get_a11y_bus() != nullptr; });
    if (hasBus && !atspi_is_initialized()) {
        atspi_init();
        atspi_set_main_context(g_main_context_new());
        atspi_set_timeout(callTimeoutMs, startupTimeoutMs);
    }
    co_return hasBus&& atspi_is_initialized();
}

// The work is handed to the worker as a named object: GCC 12 mishandles a capturing
// temporary inside a co_await expression.
QCoro::Task<std::optional<FocusedElement>> AtspiAccessibility::focusedElement(qint64 processId) {
    if (!co_await connect())
        co_return std::nullopt;
    auto describeFocused = [processId]() -> std::optional<FocusedElement> {
        const Element element = focusedElementOf(processId);
        if (!element)
            return std::nullopt;
        return describe(element.get());
    };
    co_return co_await worker_.run(std::move(describeFocused));
}

QCoro::Task<Accessibility::WriteResult> AtspiAccessibility::replaceSelection(qint64 processId,
                                                                             QString text) {
    if (!co_await connect())
        co_return WriteResult{WriteOutcome::noFocusedElement,
                              QStringLiteral("no accessibility bus")};
    auto writeFocused = [processId, text]() -> WriteResult {
        const Element element = focusedElementOf(processId);
        if (!element)
            return {WriteOutcome::noFocusedElement, QStringLiteral("no focused element")};
        return write(element.get(), text);
    };
    co_return co_await worker_.run(std::move(writeFocused));
}
