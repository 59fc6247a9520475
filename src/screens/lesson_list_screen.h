// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "services/lesson_set_swap.h"
#include "widgets/screen.h"

#include <QPointer>
#include <QTimer>
#include <optional>

class AppBar;
class Dialog;
class LessonListHeader;
class LessonListModel;
class QListView;
class QPushButton;
struct ReviewItem;
class FocusKeeper;
class ReadingListView;
struct AppContext;

// The home screen: the active lesson set's header with overall progress and
// XP, one tile per lesson with its progress and lock state, and the side menu
// that leads everywhere else. Shows the errors that loading has logged.
class LessonListScreen : public Screen
{
    Q_OBJECT
public:
    explicit LessonListScreen(AppContext &context, QWidget *parent = nullptr);

    // Replaces "from <lesson path>" in a logged message with "in lesson file".
    static QString _stripFilePathFromError(const QString &message);

    int earnedPoints() const { return m_earned; }
    int possiblePoints() const { return m_possible; }
    int totalXp() const { return m_totalXp; }
    bool hasTables() const { return m_hasTables; }
    bool hasFlashcards() const { return m_hasFlashcards; }
    bool hasMiniStories() const { return m_hasMiniStories; }
    QListView *lessonView() const;
    LessonListModel *model() const { return m_model; }
    // The 500 ms timer after the first frame that opens the catalogue with
    // the built-in lesson set.
    const QTimer &catalogueTimer() const { return m_catalogueTimer; }

    void onShown() override;

    // Review: "Review (N due)" while anything is due, "Practice mistakes"
    // while any item's latest answer was wrong; both hidden without review.
    QPushButton *reviewButton() const { return m_reviewButton; }
    QPushButton *mistakesButton() const { return m_mistakesButton; }
    void openReview();
    void openMistakes();
    void refreshReview();

    void _calculateScores();
    void _checkContents();
    void _navigateToLesson(const LessonPtr &lesson);
    void _resetAllScores();
    void _showErrorDialog();
    // Lesson-set packages: import a package file, export the active lesson
    // set as one, reset to a fresh copy of the built-in set. Each reports by
    // a snack bar; file and archive work runs off the interface thread.
    void _loadLessonSets();
    void _exportLessonSets();
    void _unloadCustomLessons();
    static void _copyDirectory(const QString &source, const QString &target);
    void openDrawer();
    void _openDictionaryScreen();
    // A tap (or Enter) on the tile of `row`: opens its lesson, or says why
    // a locked one does not open.
    void openTile(int row);
    static QString lockedLessonText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _onLocalizationServiceChange();
    void firstFrame();
    void openCatalogue();
    void takeLessons();
    void rebuild();
    void _buildDrawer();
    void pushScreen(Screen *screen, std::function<void()> onClosed = {});
    bool isShown() const;
    void saveExport(const QByteArray &package);
    void resetToBuiltIn();
    // Swaps back the lesson set the last import, reset or installation
    // replaced, after asking.
    void restorePreviousLessonSet();
    // Takes the lessons of a newly loaded lesson set and redraws.
    void takeLoadedLessonSet();
    // What a finished swap tells the learner: shown at once while this
    // screen is on top, else when it is next.
    struct PendingReport {
        QString snackBar;
        bool showErrors = false;   // the loading errors, in the error dialog
    };
    void reportSwap(const LessonSetSwap::Outcome &outcome);
    void showPendingReport();
    bool isOnTop() const;
    // Drops the review items of questions the loaded set no longer has.
    void pruneReviewItems();
    QString reviewLessonSet() const;
    void openReviewOf(const QList<ReviewItem> &items);

    AppContext &m_ctx;
    AppBar *m_appBar;
    ReadingListView *m_view;
    LessonListHeader *m_header;
    QWidget *m_reviewBar;
    QPushButton *m_reviewButton;
    QPushButton *m_mistakesButton;
    LessonListModel *m_model;
    QList<LessonPtr> m_lessons;
    QList<int> m_sums;
    int m_earned = 0;
    int m_possible = 0;
    int m_totalXp = 0;
    bool m_hasTables = false;
    bool m_hasFlashcards = false;
    bool m_hasMiniStories = false;
    bool m_started = false;
    QTimer m_catalogueTimer;
    FocusKeeper *m_focus = nullptr;
    std::optional<PendingReport> m_pendingReport;
};
