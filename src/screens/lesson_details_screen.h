#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"

#include <optional>

class AppBar;
class PageScrollArea;
class QVBoxLayout;
struct AppContext;

// The page of one lesson: its content, grammar tables, sound buttons, the
// way into its table collection, flash cards and mini stories.
class LessonDetailsScreen : public Screen
{
    Q_OBJECT
public:
    LessonDetailsScreen(AppContext &context, LessonPtr lesson, std::optional<QString> studentName = std::nullopt,
                        QWidget *parent = nullptr);

    const LessonPtr &lesson() const { return m_lesson; }
    const std::optional<QString> &studentName() const { return m_studentName; }

    // A sound button: plays its MP3 when it names one, else speaks its text.
    void pressButton(const Button &button);
    void openTables();
    void openFlashcards();
    void openMiniStory(int index);

private:
    void build();
    void addHeading(QVBoxLayout *layout, const QString &text);
    QWidget *_buildTables();
    QWidget *_buildButtons();
    QWidget *buildCollectionRow();
    QWidget *buildMiniStories();
    void push(Screen *screen);

    AppContext &m_ctx;
    LessonPtr m_lesson;
    std::optional<QString> m_studentName;
    AppBar *m_appBar = nullptr;
    PageScrollArea *m_scroll = nullptr;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_column = nullptr;
};
