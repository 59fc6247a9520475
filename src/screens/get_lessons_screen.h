// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/remote_lesson.h"
#include "services/lesson_discovery_service.h"
#include "services/lesson_installation_service.h"
#include "widgets/screen.h"

#include <QList>
#include <QPair>
#include <optional>

class AppBar;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class PageScrollArea;
struct AppContext;

// The learner's window on the lesson-exchange server: the public catalogue
// filtered by teaching language, a private lesson set fetched by its code,
// and the installation of either, which replaces the active lesson set and
// starts again from a fresh lesson list.
class GetLessonsScreen : public Screen
{
    Q_OBJECT
public:
    explicit GetLessonsScreen(AppContext &context, QWidget *parent = nullptr);

    void onShown() override;

    // Fetches the first page for the language and the search field's text.
    void _fetchLessons();
    // Appends the next page, when there is one and none is on its way.
    void _fetchMoreLessons();
    void _fetchPrivateLesson();
    void _installLesson(const RemoteLesson &lesson);
    void _showOtherLanguageDialog();
    // Selects the language with `key` in the filter, as a choice from its list does.
    void chooseLanguage(const QString &key);

    // The display name of a language code: the table's, else the code itself.
    QString languageName(const QString &code) const;

    const QList<RemoteLesson> &publicLessons() const { return m_publicLessons; }
    const std::optional<RemoteLesson> &privateLesson() const { return m_privateLesson; }
    bool isLoading() const { return m_loading; }
    bool notFound() const { return m_notFound; }
    const QString &selectedLanguage() const { return m_selectedLanguage; }
    const QList<QPair<QString, QString>> &languages() const { return m_languages; }
    QComboBox *languageFilter() const { return m_filter; }
    QLineEdit *codeField() const { return m_codeField; }
    QLineEdit *searchField() const { return m_searchField; }
    bool hasMoreLessons() const { return !m_nextCursor.isEmpty(); }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *progressLabel() const { return m_progressLabel; }

private:
    bool isShown() const;
    void setLoading(bool loading);
    void _buildLanguageFilter();
    void rebuildPrivateCard();
    void rebuildPublicList();
    void appendLessonCards(const QList<RemoteLesson> &lessons);
    // Loads the next page when the list is scrolled near its end (or does not fill its height).
    void loadMoreIfNearTheEnd();
    QWidget *_buildLessonCard(const RemoteLesson &lesson, QWidget *parent);
    void openAddress(const QUrl &address);

    AppContext &m_ctx;
    LessonDiscoveryService m_discovery;
    LessonInstallationService m_installer;
    QList<QPair<QString, QString>> m_languages;
    QString m_selectedLanguage = QStringLiteral("all");
    QList<RemoteLesson> m_publicLessons;
    std::optional<RemoteLesson> m_privateLesson;
    bool m_loading = false;
    bool m_notFound = false;
    bool m_started = false;
    bool m_installing = false;
    // Only the newest catalogue request may fill the list: an older reply
    // arriving late would show another language than the filter says.
    int m_fetchGeneration = 0;
    QString m_search;           // the search of the list shown
    QString m_nextCursor;       // empty: the list holds the last page
    bool m_loadingMore = false;

    AppBar *m_appBar;
    QComboBox *m_filter;
    QLineEdit *m_codeField;
    QLineEdit *m_searchField;
    QTimer *m_searchTimer;
    QLabel *m_notFoundLabel;
    QWidget *m_privateSlot;
    QVBoxLayout *m_privateSlotLayout;
    QStackedWidget *m_listStack;
    PageScrollArea *m_listScroll;
    QVBoxLayout *m_listLayout;
    QLabel *m_emptyLabel;
    QProgressBar *m_progress;
    QLabel *m_progressLabel;
};
