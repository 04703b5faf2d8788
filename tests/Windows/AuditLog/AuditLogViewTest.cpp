#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>

#include "Storage/AuditEntryFormat.h"
#include "Storage/StorageFixture.h"
#include "Windows/AuditLog/AuditEntryDetailSheet.h"
#include "Windows/AuditLog/AuditLogTableModel.h"
#include "Windows/AuditLog/AuditLogWindowController.h"
#include "harness/CloudWords.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeDesktop.h"

namespace {

using Type = AuditLog::CallType;
using Mode = SettingsStore::TranscriptionMode;
using TestSupport::spinUntil;

class AuditLogViewTest : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        log = std::make_unique<AuditLog>(folder, *defaults, clock, [this] { return retention; });
        makeController(true);
    }
    void makeController(bool cloudService) {
        controller = std::make_unique<AuditLogWindowController>(
            AuditLogView::Dependencies{*log, pasteboard, clock, [this] { return mode; },
                                       [] { return QStringLiteral("Right Alt"); }, cloudService});
    }
    void TearDown() override {
        controller.reset();
        StorageFixture::TearDown();
    }

    void record(Type type, const QString& outcome, qint64 status = 200) {
        AuditLog::Entry entry;
        entry.type = type;
        entry.setEndpoint(QUrl(QStringLiteral("https://api.example.test/functions/v1/x")));
        entry.statusCode = status;
        entry.outcome = outcome;
        entry.transcriptText = QStringLiteral("words of ") + outcome;
        log->record(entry);
        clock.advance(std::chrono::seconds(1));
    }

    AuditLogView& open() {
        controller->show();
        return *controller->view();
    }

    static QStringList labelTexts(const QWidget& widget) {
        QStringList texts;
        for (const QLabel* label : widget.findChildren<QLabel*>()) {
            if (!label->isHidden())
                texts.append(label->text());
        }
        return texts;
    }

    static QPushButton* button(const QWidget& widget, const QString& text) {
        for (QPushButton* candidate : widget.findChildren<QPushButton*>()) {
            if (candidate->text() == text || candidate->accessibleName() == text)
                return candidate;
        }
        return nullptr;
    }

    static QString cell(const AuditLogView& view, int row, int column, int role = Qt::DisplayRole) {
        const QAbstractItemModel* model = view.controls().table->model();
        return model->data(model->index(row, column), role).toString();
    }

    void selectRow(AuditLogView& view, int row) {
        view.controls().table->selectRow(row);
        ASSERT_TRUE(spinUntil([&] { return view.sheet() && view.sheet()->isVisible(); }));
    }

    FakePasteboard pasteboard;
    AuditLog::Retention retention = AuditLog::Retention::forever;
    Mode mode = Mode::cloud;
    std::unique_ptr<AuditLog> log;
    std::unique_ptr<AuditLogWindowController> controller;
};

}  // namespace

TEST_F(AuditLogViewTest, ShowRaisesTheOneWindowAndAClosedOneComesBackFresh) {
    record(Type::transcribe, QStringLiteral("one"));
    AuditLogView& first = open();
    QMainWindow* window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Voxmire — Audit Log & Dictation History"));
    EXPECT_EQ(window->size(), QSize(960, 560));
    EXPECT_EQ(window->minimumSize(), QSize(720, 360));
    first.controls().filter->setCurrentIndex(1);
    open();
    EXPECT_EQ(controller->view(), &first);
    EXPECT_EQ(first.filter(), Type::transcribe);

    window->close();
    ASSERT_TRUE(spinUntil([&] { return controller->window() == nullptr; }));
    AuditLogView& second = open();
    EXPECT_EQ(controller->window()->size(), QSize(960, 560));
    EXPECT_EQ(second.controls().filter->currentText(), QStringLiteral("All"));
    EXPECT_EQ(second.filter(), std::nullopt);
    EXPECT_EQ(second.selectedEntryID(), std::nullopt);
}

TEST_F(AuditLogViewTest, AnEmptyLogShowsTheEmptyStateAndAnEmptyFilterAnEmptyTable) {
    AuditLogView& view = open();
    const auto& ui = view.controls();
    EXPECT_EQ(ui.body->currentWidget(), ui.emptyState);
    EXPECT_FALSE(ui.exportButton->isEnabled());
    EXPECT_FALSE(ui.clear->isEnabled());
    EXPECT_TRUE(labelTexts(*ui.emptyState)
                    .join('|')
                    .contains(QStringLiteral("Hold the Right Alt key to dictate.")));
    QStringList choices;
    for (int i = 0; i < ui.filter->count(); ++i)
        choices.append(ui.filter->itemText(i));
    EXPECT_EQ(choices, QStringList({"All", "Transcription", "Auth", "Update check",
                                    "Cleanup (Polish/Editorial)", "Paragraphs", "Pause check",
                                    "Dictation (end-to-end)", "Streaming token",
                                    "Streaming session", "Diagnostics"}));

    record(Type::transcribe, QStringLiteral("one"));
    record(Type::cleanup, QStringLiteral("two"));
    EXPECT_EQ(ui.body->currentWidget(), ui.table);
    EXPECT_EQ(ui.count->text(), QStringLiteral("2 of 2 entries"));
    ui.filter->setCurrentText(QStringLiteral("Pause check"));
    EXPECT_EQ(ui.body->currentWidget(), ui.table);
    EXPECT_EQ(ui.table->model()->rowCount(), 0);
    EXPECT_EQ(ui.count->text(), QStringLiteral("0 of 2 entries"));
    EXPECT_FALSE(ui.exportButton->isEnabled());
    EXPECT_TRUE(ui.clear->isEnabled());
    ui.filter->setCurrentText(QStringLiteral("Cleanup (Polish/Editorial)"));
    EXPECT_EQ(ui.count->text(), QStringLiteral("1 of 2 entries"));
    EXPECT_EQ(cell(view, 0, AuditLogTableModel::outcome), QStringLiteral("two"));
}

TEST_F(AuditLogViewTest, RowsFollowTheStoreInPlaceNewestFirst) {
    AuditLog::Entry entry;
    entry.type = Type::dictation;
    entry.endpointHost = QStringLiteral("(local)");
    entry.endpointPath = QStringLiteral("/transcribe");
    entry.statusCode = -1;
    entry.durationMs = 1234;
    entry.audioSeconds = 12;
    entry.outcome = QStringLiteral("no response");
    entry.transcriptText = QStringLiteral("<b>bold</b> claim\nsecond line");
    log->record(entry);
    AuditLogView& view = open();
    using C = AuditLogTableModel::Column;
    EXPECT_EQ(cell(view, 0, C::call), QStringLiteral("Dictation (end-to-end)"));
    EXPECT_EQ(cell(view, 0, C::endpoint), QStringLiteral("/transcribe"));
    EXPECT_EQ(cell(view, 0, C::status), QStringLiteral("—"));
    EXPECT_EQ(cell(view, 0, C::status, Qt::AccessibleTextRole), QStringLiteral("Network error, —"));
    EXPECT_EQ(cell(view, 0, C::duration), QStringLiteral("1234"));
    EXPECT_EQ(cell(view, 0, C::audio), QStringLiteral("12s"));
    EXPECT_EQ(cell(view, 0, C::dictation), QStringLiteral("<b>bold</b> claim second line"));
    // The tool tip shows the transcript as written, not as markup.
    EXPECT_TRUE(cell(view, 0, C::dictation, Qt::ToolTipRole).contains(QStringLiteral("&lt;b&gt;")));

    QSignalSpy resets(view.controls().table->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(view.controls().table->model(), &QAbstractItemModel::rowsInserted);
    clock.advance(std::chrono::seconds(1));
    record(Type::cleanup, QStringLiteral("newer"), 302);
    EXPECT_EQ(cell(view, 0, C::outcome), QStringLiteral("newer"));
    EXPECT_EQ(cell(view, 0, C::status, Qt::AccessibleTextRole),
              QStringLiteral("Unknown status, 302"));
    EXPECT_EQ(cell(view, 0, C::audio), QStringLiteral("—"));
    EXPECT_EQ(cell(view, 1, C::outcome), QStringLiteral("no response"));
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(resets.size(), 0);

    // The sweep drops the oldest row at the bottom.
    retention = AuditLog::Retention::days7;
    clock.advance(std::chrono::hours(24 * 7) - std::chrono::seconds(1));
    log->prune(clock.now());
    EXPECT_EQ(view.controls().table->model()->rowCount(), 1);
    EXPECT_EQ(cell(view, 0, C::outcome), QStringLiteral("newer"));
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(AuditLogViewTest, TheLocalModeNoteShowsOnlyForOnThisComputer) {
    mode = Mode::local;
    EXPECT_FALSE(open().controls().localNote->isHidden());
    controller->window()->close();
    ASSERT_TRUE(spinUntil([&] { return controller->window() == nullptr; }));
    mode = Mode::cloud;
    EXPECT_TRUE(open().controls().localNote->isHidden());
}

TEST_F(AuditLogViewTest, ASelectedRowOpensItsSheetAndDismissalClearsTheSelection) {
    record(Type::transcribe, QStringLiteral("older"));
    record(Type::cleanup, QStringLiteral("newer"));
    AuditLogView& view = open();
    selectRow(view, 1);
    EXPECT_EQ(view.sheet()->entry().outcome, QStringLiteral("older"));
    EXPECT_TRUE(view.sheet()->isModal());

    button(*view.sheet(), QStringLiteral("Done"))->click();
    ASSERT_TRUE(spinUntil([&] { return view.sheet() == nullptr; }));
    EXPECT_EQ(view.selectedEntryID(), std::nullopt);
    EXPECT_TRUE(view.controls().table->selectionModel()->selectedRows().isEmpty());

    selectRow(view, 1);
    view.sheet()->reject();
    ASSERT_TRUE(spinUntil([&] { return view.sheet() == nullptr; }));
    selectRow(view, 1);
    // Cleared elsewhere (from the settings window) while the sheet is up.
    log->clearAll();
    ASSERT_TRUE(spinUntil([&] { return view.sheet() == nullptr; }));
    EXPECT_EQ(view.controls().body->currentWidget(), view.controls().emptyState);
}

TEST_F(AuditLogViewTest, TheSheetShowsTheRowsAndSectionsItsEntryHas) {
    struct Case {
        AuditLog::Entry entry;
        QStringList shown;
        QStringList absent;
        bool curl;
    };
    AuditLog::Entry local;
    local.type = Type::dictation;
    local.endpointHost = QStringLiteral("(local)");
    local.endpointPath = QStringLiteral("/transcribe");
    local.statusCode = 200;
    local.audioSeconds = 4;
    local.transcriptText = QStringLiteral("   ");
    AuditLog::Entry failed;
    failed.type = Type::cleanup;
    failed.endpointHost = QStringLiteral("api.example.test");
    failed.endpointPath = QStringLiteral("/functions/v1/cleanup-transcript");
    failed.statusCode = -1;
    failed.durationMs = 9;
    failed.transcriptText = QStringLiteral("raw");
    failed.cleanedText = QStringLiteral("Raw.");
    AuditLog::Entry empty = failed;
    empty.type = Type::transcribe;
    empty.statusCode = 404;
    empty.transcriptText = QString();
    empty.cleanedText.reset();
    const std::vector<Case> cases = {
        {local,
         {"(local) — never sent to a server", "200 (success)", "4 s", "Transcript"},
         {"Raw transcript", "Cleaned text"},
         false},
        {failed,
         {"https://api.example.test/functions/v1/cleanup-transcript", "network error", "9 ms",
          "Raw transcript", "Cleaned text"},
         {"Audio", "Transcript"},
         true},
        {empty, {"404 (client error)"}, {"Transcript", "Raw transcript", "Cleaned text"}, true},
    };
    for (const Case& c : cases) {
        AuditEntryDetailSheet sheet(c.entry, pasteboard, clock, nullptr);
        const QStringList texts = labelTexts(sheet);
        for (const QString& text : c.shown)
            EXPECT_TRUE(texts.contains(text))
                << text.toStdString() << " in " << texts.join('|').toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(texts.contains(text)) << text.toStdString();
        EXPECT_EQ(button(sheet, QStringLiteral("Copy as cURL")) != nullptr, c.curl);
        EXPECT_EQ(sheet.size(), QSize(560, 640));
    }
}

TEST_F(AuditLogViewTest, CopiedFollowsTheLastCopyForOneAndAHalfSeconds) {
    AuditLog::Entry entry;
    entry.type = Type::cleanup;
    entry.endpointHost = QStringLiteral("api.example.test");
    entry.endpointPath = QStringLiteral("/functions/v1/cleanup-transcript");
    entry.transcriptText = QStringLiteral("  raw text\n");
    entry.cleanedText = QStringLiteral("Cleaned.");
    AuditEntryDetailSheet sheet(entry, pasteboard, clock, nullptr);
    sheet.show();
    using namespace std::chrono_literals;

    button(sheet, QStringLiteral("Copy Raw transcript"))->click();
    ASSERT_TRUE(spinUntil([&] { return pasteboard.text() == QStringLiteral("  raw text\n"); }));
    EXPECT_EQ(sheet.lastCopiedToken(), QStringLiteral("raw"));
    clock.advance(1000ms);
    button(sheet, QStringLiteral("Copy Cleaned text"))->click();
    ASSERT_TRUE(spinUntil([&] { return pasteboard.text() == QStringLiteral("Cleaned."); }));
    EXPECT_EQ(sheet.lastCopiedToken(), QStringLiteral("cleaned"));
    clock.advance(600ms);
    EXPECT_EQ(sheet.lastCopiedToken(), QStringLiteral("cleaned"));
    clock.advance(900ms);
    EXPECT_EQ(sheet.lastCopiedToken(), std::nullopt);

    button(sheet, QStringLiteral("Copy as cURL"))->click();
    ASSERT_TRUE(spinUntil([&] { return pasteboard.text().startsWith(QStringLiteral("curl")); }));
    EXPECT_EQ(sheet.lastCopiedToken(), QStringLiteral("curl"));
    EXPECT_EQ(pasteboard.text().count(QStringLiteral("<YOUR_ANON_KEY>")), 2);
}

// Each copy may be pasted into a terminal: what the server and the model answered reaches the
// clipboard without C0, C1 and DEL controls (an end of bracketed paste among them), tab and
// line breaks kept, and the cURL template whole. The log keeps the entry as received.
TEST_F(AuditLogViewTest, CopiesLeaveOutControlCharactersTheLogKeeps) {
    AuditLog::Entry entry;
    entry.type = Type::cleanup;
    entry.setEndpoint(QUrl(QStringLiteral("https://api.example.test/functions/v1/cleanup")));
    entry.statusCode = 200;
    entry.outcome = QStringLiteral("done\x1b]0;title\x07");
    entry.transcriptText = QStringLiteral("raw\x1b[201~ echo pwned\u009b\x7f\tnext\r\nline");
    entry.cleanedText = QStringLiteral("Cleaned\u0085 text\x08.\n\x1b[200~");
    log->record(entry);
    const AuditLog::Entry recorded = log->entries().constFirst();
    AuditLogView& view = open();
    selectRow(view, 0);
    AuditEntryDetailSheet& sheet = *view.sheet();

    const struct {
        QString button;
        QString copied;
    } copies[] = {
        {QStringLiteral("Copy Raw transcript"),
         QStringLiteral("raw[201~ echo pwned\tnext\r\nline")},
        {QStringLiteral("Copy Cleaned text"), QStringLiteral("Cleaned\u0085 text.\n[200~")},
        {QStringLiteral("Copy as cURL"),
         AuditEntryFormat::curlTemplate(recorded,
                                        AuditEntryFormat::detailTimestamp(recorded.timestamp))},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.button.toStdString());
        button(sheet, c.button)->click();
        ASSERT_TRUE(spinUntil([&] { return pasteboard.text() == c.copied; }))
            << pasteboard.text().toStdString();
    }
    EXPECT_EQ(log->entries().constFirst(), recorded);
    EXPECT_EQ(recorded.transcriptText, entry.transcriptText);
    EXPECT_EQ(recorded.cleanedText, entry.cleanedText);
}

TEST_F(AuditLogViewTest, ExportWritesTheShownRowsAndAFailureSaysSo) {
    record(Type::cleanup, QStringLiteral("c1"));
    record(Type::transcribe, QStringLiteral("t1"));
    record(Type::cleanup, QStringLiteral("c2"));
    AuditLogView& view = open();
    view.controls().filter->setCurrentText(QStringLiteral("Cleanup (Polish/Editorial)"));
    // The log's background writer makes the data folder in its own time; the folder a user
    // exports to already exists.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = file(QStringLiteral("export.json"));
    view.exportTo(path);
    const QJsonObject json = QJsonDocument::fromJson(readFile(path)).object();
    EXPECT_EQ(json.value(QStringLiteral("entryCount")).toInteger(), 2);
    const QJsonArray entries = json.value(QStringLiteral("entries")).toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject().value(QStringLiteral("outcome")).toString(),
              QStringLiteral("c2"));
    EXPECT_EQ(entries[1].toObject().value(QStringLiteral("outcome")).toString(),
              QStringLiteral("c1"));
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(log->entries().size(), 3);

    view.exportTo(file(QStringLiteral("missing/export.json")));
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        alert = controller->window()->findChild<QMessageBox*>();
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn't save the audit log."));
    EXPECT_FALSE(alert->informativeText().isEmpty());
    // The reason names the chosen path, which is shown as written, never as markup.
    for (const QLabel* label : alert->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
}

TEST_F(AuditLogViewTest, ClearAsksFirstAndCancelKeepsTheLog) {
    record(Type::cleanup, QStringLiteral("c1"));
    AuditLogView& view = open();
    view.controls().clear->click();
    ASSERT_TRUE(view.clearConfirmation());
    EXPECT_EQ(view.clearConfirmation()->text(), QStringLiteral("Clear all audit-log entries?"));
    view.clearConfirmation()->button(QMessageBox::Cancel)->click();
    ASSERT_TRUE(spinUntil([&] { return !view.clearConfirmation(); }));
    EXPECT_EQ(log->entries().size(), 1);

    view.controls().clear->click();
    button(*view.clearConfirmation(), QStringLiteral("Clear"))->click();
    ASSERT_TRUE(spinUntil([&] { return !view.clearConfirmation(); }));
    EXPECT_TRUE(log->entries().isEmpty());
    EXPECT_EQ(view.controls().body->currentWidget(), view.controls().emptyState);
}

// The question says what clearing leaves alone in this build: a build without a cloud service
// has no server to mention.
TEST_F(AuditLogViewTest, TheClearQuestionNamesAServerOnlyWhereThereIsOne) {
    record(Type::dictation, QStringLiteral("d1"));
    for (const bool cloud : {true, false}) {
        makeController(cloud);
        AuditLogView& view = open();
        view.controls().clear->click();
        QMessageBox* question = view.clearConfirmation();
        ASSERT_TRUE(question);
        EXPECT_EQ(CloudWords::namedIn({question->informativeText()}).isEmpty(), !cloud)
            << question->informativeText().toStdString();
        const QString folder = QStringLiteral(VOXMIRE_TEST_ARTIFACTS);
        QDir().mkpath(folder);
        EXPECT_TRUE(question->grab().save(
            folder + QStringLiteral("/clear-question-%1.png")
                         .arg(cloud ? QStringLiteral("cloud") : QStringLiteral("no-cloud"))));
        question->button(QMessageBox::Cancel)->click();
        ASSERT_TRUE(spinUntil([&] { return !view.clearConfirmation(); }));
    }
    EXPECT_EQ(log->entries().size(), 1);
}
