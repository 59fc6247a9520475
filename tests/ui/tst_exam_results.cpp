// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_http_server.h"
#include "providers/exam_provider.h"
#include "screens/exam_result_screen.h"
#include "screens/settings_screen.h"
#include "services/exam_result_queue.h"
#include "services/exchange_client.h"
#include "widgets/drawer_items.h"
#include "world_fixture.h"

#include <QLabel>
#include <QSignalSpy>

// The results screen and the results waiting to be sent, as a learner meets
// them: sending, leaving, seeing and discarding what waits.
class TestExamResults : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // Null unless useQueue was given an address; cleanup resets it, so a test that passes no
    // address leaves it null for both the queue and the context.
    std::unique_ptr<ExchangeClient> client;
    // Owns the queue that the context's raw pointer refers to.
    std::unique_ptr<ExamResultQueue> queueOwner;

    // The run's queue, posting to `address` (none: nothing is reachable).
    ExamResultQueue &useQueue(const QString &address = {})
    {
        if (!address.isEmpty())
            client = std::make_unique<ExchangeClient>(QUrl(address));
        // A queue made here replaces any earlier one, and it takes the client as it stands at this
        // point, which may be null.
        queueOwner = std::make_unique<ExamResultQueue>(w->storage, client.get());
        w->context->exchange = client.get();
        w->context->examResults = queueOwner.get();
        return *queueOwner;
    }

    static LessonPtr examLesson()
    {
        auto lesson = std::make_shared<Lesson>();
        lesson->lessonName = QStringLiteral("Final");
        lesson->examEmail = QStringLiteral("tutor@example.org");
        lesson->examPassedScore = 5;
        return lesson;
    }
    ExamResultScreen *showResult(const QString &student)
    {
        // Pushing the screen is enough to start sending the result; the tests below check
        // sending() straight after this call.
        auto *screen = new ExamResultScreen(*w->context, ExamResult{examLesson(), 4, 125, {"m1"}, student});
        w->shell->navigator().push(screen);
        return screen;
    }

private slots:
    void init()
    {
        w = std::make_unique<UiWorld>();
        // Messages for success and failure; the failure text is followed by the server's reply
        // body, which gives "Failed: bad" below.
        w->writeSetFile("en/ui.json", R"({"teaching":"ru","exam_results_sent_success":"Sent",)"
                                      R"("exam_results_sent_failed_body":"Failed: "})");
        w->loadSet();
        w->show();
        w->shell->navigator().push(new Screen); // the lesson list's place
    }
    void cleanup()
    {
        // The world goes first because its context points at the queue and client; the queue goes
        // before the client it was built with.
        w.reset();
        queueOwner.reset();
        client.reset();
    }

    // "Back to lessons" before the server has answered: the answer still
    // settles the result, so no later start sends it a second time.
    void leavingBeforeTheReplySendsOnce()
    {
        // Answers every request with 200 and "ok".
        LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(200, "ok"); });
        ExamResultQueue &queue = useQueue(server.baseUrl());
        // Argument 1 of each attemptFinished emission carries the outcome.
        QSignalSpy finished(&queue, &ExamResultQueue::attemptFinished);

        QPointer<ExamResultScreen> screen = showResult(QStringLiteral("Ann"));
        QVERIFY(screen->sending());
        // Back pops the result screen at once, leaving depth 1; the QPointer then confirms the
        // screen has been deleted.
        QTest::mouseClick(screen->backButton(), Qt::LeftButton);
        QCOMPARE(w->shell->navigator().depth(), 1);
        QTRY_VERIFY(!screen);

        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().at(1).value<ExamResultQueue::Outcome>(), ExamResultQueue::Outcome::Delivered);
        QCOMPARE(queue.pendingCount(), 0);
        // The next start of the program.
        ExamResultQueue nextRun(w->storage, client.get());
        nextRun.resendAll();
        QCOMPARE(nextRun.pendingCount(), 0);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().first().body.contains("\"studentName\":\"Ann\""));
    }

    // A refusal that will never pass is said, and not offered again.
    void refusedResultIsNotOfferedAgain()
    {
        // A 400 reply shows its body in the snack bar, offers neither retry nor the pending list,
        // and leaves nothing queued.
        LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(400, "bad"); });
        ExamResultQueue &queue = useQueue(server.baseUrl());
        ExamResultScreen *screen = showResult(QStringLiteral("Ann"));
        QTRY_VERIFY(!screen->sending());
        QCOMPARE(w->shell->snackBar().currentMessage(), QStringLiteral("Failed: bad"));
        QVERIFY(screen->retryButton()->isHidden());
        QVERIFY(screen->pendingButton()->isHidden());
        QCOMPARE(queue.pendingCount(), 0);
    }

    // What waits can be seen from the results and from the settings, and
    // discarded one by one or all at once.
    void pendingResultsCanBeSeenAndDiscarded()
    {
        ExamResultQueue &queue = useQueue(); // no server reachable: everything waits
        // Bob's result is submitted before the screen adds Ann's, which makes two pending results,
        // with Bob's listed first.
        queue.submit(ExchangeClient::examResultJson({QStringLiteral("Bob & <b>Co</b>"), QStringLiteral("Mid-term"), 3,
                                                     5, 60, {}, QStringLiteral("t@example.org")}));
        ExamResultScreen *results = showResult(QStringLiteral("Ann"));
        QCOMPARE(queue.pendingCount(), 2);
        QVERIFY(!results->pendingButton()->isHidden());
        QVERIFY(results->pendingButton()->text().endsWith(QStringLiteral("2")));
        QTest::mouseClick(results->pendingButton(), Qt::LeftButton);
        Dialog *dialog = w->waitForDialog();
        QList<QWidget *> rows = dialog->findChildren<QWidget *>(QStringLiteral("pendingResultRow"));
        QCOMPARE(rows.size(), 2);
        auto *first = rows.first()->findChild<QLabel *>();
        // Plain text keeps the name's markup literal; the row joins name, exam and score with em
        // dashes, giving "3 / 5".
        QCOMPARE(first->textFormat(), Qt::PlainText);
        QVERIFY(first->text().startsWith(QStringLiteral("Bob & <b>Co</b> \u2014 Mid-term \u2014 3 / 5")));
        auto *discard = rows.first()->findChild<QPushButton *>(QStringLiteral("discardPendingResult"));
        // The discard button has no visible text to go by, so it must at least carry an accessible
        // name.
        QVERIFY(!discard->accessibleName().isEmpty());
        QTest::mouseClick(discard, Qt::LeftButton);
        QCOMPARE(queue.pendingCount(), 1);
        QCOMPARE(queue.pending().first().studentName, QStringLiteral("Ann"));
        UiWorld::press(dialog, QStringLiteral("Close"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QVERIFY(results->pendingButton()->text().endsWith(QStringLiteral("1")));

        // The settings entry is shown only while results wait. "Discard all" empties the queue,
        // hides the entry and clears the stored queue data.
        w->shell->navigator().pop();
        auto *settings = new SettingsScreen(*w->context);
        w->shell->navigator().push(settings);
        QVERIFY(settings->pendingEntryVisible());
        QTest::mouseClick(settings->pendingResultsEntry(), Qt::LeftButton);
        UiWorld::press(w->waitForDialog(), QStringLiteral("Discard all"));
        QCOMPARE(queue.pendingCount(), 0);
        QVERIFY(!settings->pendingEntryVisible());
        QVERIFY(w->storage.examResultQueueData().isEmpty());
    }
};

// Runs every private slot, with init before and cleanup after each.
QTEST_MAIN(TestExamResults)
#include "tst_exam_results.moc"
