// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/statistics_screen.h"

#include "screens/app_context.h"
#include "screens/guarded_step.h"
#include "services/localization_service.h"
#include "services/review_store.h"
#include "utils/diagnostics.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/bar_chart.h"
#include "widgets/card.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"

#include <QHash>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// Turns a share into a whole percent, rounded to the nearest value: a share of 0.666 gives 66.6,
// which becomes "67%".
QString percent(double share)
{
    return QString::number(qRound(share * 100)) + QLatin1Char('%');
}

} // namespace

// The initializers use m_scroll's column and m_figures as parents, so those two must be
// constructed before the labels, charts and card placed in them.
StatisticsScreen::StatisticsScreen(AppContext &context, QWidget *parent)
    : Screen(parent), m_ctx(context),
      m_appBar(new AppBar(context.localization.getString(QStringLiteral("statistics_title"), QStringLiteral("Statistics")),
                          AppBar::Leading::Back, this)),
      m_scroll(new PageScrollArea(this)), m_figures(new QWidget(m_scroll->column())),
      m_empty(makePlainLabel(QString(), m_scroll->column())), m_accuracy(makePlainLabel(QString(), m_figures)),
      m_streak(makePlainLabel(QString(), m_figures)), m_answersChart(new BarChart(m_figures)),
      m_answersSummary(makePlainLabel(QString(), m_figures)), m_dueChart(new BarChart(m_figures)),
      m_dueSummary(makePlainLabel(QString(), m_figures)), m_mastery(new Card(m_figures, 12)),
      m_masteryLayout(new QVBoxLayout(m_mastery))
{
    setObjectName(QStringLiteral("statisticsScreen"));
    LocalizationService &loc = m_ctx.localization;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_appBar);
    layout->addWidget(m_scroll, 1);
    connect(m_appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });
    installPageKeys(this, m_scroll);

    auto *page = new QVBoxLayout(m_scroll->column());
    page->setContentsMargins(24, 16, 24, 32);
    page->setSpacing(0);
    m_empty->setObjectName(QStringLiteral("statisticsEmpty"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setText(loc.getString(QStringLiteral("statistics_empty"),
                                   QStringLiteral("Nothing answered yet. Your progress shows here once you have "
                                                  "answered some questions in the lessons.")));
    // The empty message takes keyboard focus, so Tab reaches it just as it reaches the figures.
    m_empty->setFocusPolicy(Qt::StrongFocus);
    page->addWidget(m_empty);
    page->addWidget(m_figures);
    // Neither until the figures are read (onShown).
    m_empty->hide();
    m_figures->hide();
    page->addStretch(1);

    // The figures column holds the two large figures, then three headed sections: answers per day,
    // items due, and mastery by lesson.
    auto *column = new QVBoxLayout(m_figures);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QFont big = m_accuracy->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setWeight(QFont::DemiBold);
    for (QLabel *figure : {m_accuracy, m_streak}) {
        figure->setFont(big);
        figure->setWordWrap(true);
        // Read by the keyboard too: Tab stops at each figure.
        figure->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(figure);
    }
    m_accuracy->setObjectName(QStringLiteral("accuracyText"));
    m_streak->setObjectName(QStringLiteral("streakText"));

    column->addSpacing(16);
    column->addWidget(heading(loc.getString(QStringLiteral("statistics_answers_heading"),
                                            QStringLiteral("Answers per day, last 30 days"))));
    m_answersChart->setObjectName(QStringLiteral("answersChart"));
    m_answersChart->setAccessibleName(
        loc.getString(QStringLiteral("statistics_answers_chart"), QStringLiteral("Chart of answers per day")));
    column->addWidget(m_answersChart);
    m_answersSummary->setObjectName(QStringLiteral("answersSummary"));
    m_answersSummary->setWordWrap(true);
    column->addWidget(m_answersSummary);

    column->addSpacing(16);
    column->addWidget(heading(loc.getString(QStringLiteral("statistics_due_heading"),
                                            QStringLiteral("Due for review, next 14 days"))));
    m_dueChart->setObjectName(QStringLiteral("dueChart"));
    m_dueChart->setAccessibleName(
        loc.getString(QStringLiteral("statistics_due_chart"), QStringLiteral("Chart of items due per day")));
    column->addWidget(m_dueChart);
    m_dueSummary->setObjectName(QStringLiteral("dueSummary"));
    m_dueSummary->setWordWrap(true);
    column->addWidget(m_dueSummary);

    column->addSpacing(16);
    column->addWidget(heading(loc.getString(QStringLiteral("statistics_mastery_heading"),
                                            QStringLiteral("Mastery by lesson"))));
    m_mastery->setObjectName(QStringLiteral("masteryList"));
    m_masteryLayout->setContentsMargins(16, 12, 16, 12);
    m_masteryLayout->setSpacing(6);
    column->addWidget(m_mastery);
    // The two summaries can be selected with the mouse, so their sentences can be copied.
    for (QLabel *label : {m_answersSummary, m_dueSummary})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// Each heading is a child of m_figures, so it is hidden and shown together with the figures.
QLabel *StatisticsScreen::heading(const QString &text)
{
    QLabel *label = makePlainLabel(text, m_figures);
    QFont bold = label->font();
    bold.setWeight(QFont::Bold);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    label->setFont(bold);
    label->setWordWrap(true);
    return label;
}

// Unlike SettingsScreen there is no once-only flag here, so the figures are read again each time
// the screen is shown.
void StatisticsScreen::onShown()
{
    // After the frame is up: the queries never hold up the switch of screens.
    QTimer::singleShot(0, this, [this] {
        // The screen may have been popped before the timer fires; in that case nothing is queried.
        if (m_ctx.shell.navigator().contains(this))
            guardedStep(m_ctx, QStringLiteral("showing the statistics"), [this] { refresh(); });
    });
}

// Looks only at direct children named masteryRow, which leaves out the progress bar beside each
// row.
QList<QLabel *> StatisticsScreen::masteryRows() const
{
    return m_mastery->findChildren<QLabel *>(QStringLiteral("masteryRow"), Qt::FindDirectChildrenOnly);
}

// Reads every figure for the current lesson set from the review store and fills the widgets. When
// there are no answers, only the empty message shows and the method stops early.
void StatisticsScreen::refresh()
{
    LocalizationService &loc = m_ctx.localization;
    ReviewStore *store = m_ctx.review;
    // The store keys its data by the lesson set's identity, which is derived from the set's custom
    // base path.
    const QString set = ReviewItemKey::lessonSetIdentity(loc.customBasePath());
    // Without a store, a default-constructed ReviewAccuracy is used.
    const ReviewAccuracy accuracy = store ? store->accuracy(set) : ReviewAccuracy{};
    const bool empty = accuracy.answers == 0;
    m_empty->setVisible(empty);
    m_figures->setVisible(!empty);
    if (empty)
        return;

    // Dates are formatted in the interface locale rather than the system locale.
    const QLocale locale(loc.currentLocale());
    m_accuracy->setText(loc.getString(QStringLiteral("statistics_accuracy"), QStringLiteral("Accuracy: %1 (%2 of %3 answers right)"))
                            .arg(percent(accuracy.share()))
                            .arg(accuracy.correct)
                            .arg(accuracy.answers));
    const int streak = store->currentStreak(set);
    // Exactly 1 day gets its own text; every other count, 0 included, uses the %1 form.
    m_streak->setText(streak == 1 ? loc.getString(QStringLiteral("statistics_streak_one"),
                                                  QStringLiteral("Current streak: 1 day"))
                                  : loc.getString(QStringLiteral("statistics_streak"),
                                                  QStringLiteral("Current streak: %1 days"))
                                        .arg(streak));

    const QList<ReviewDay> days = store->answersPerDay(set, 30);
    QList<BarChart::Bar> bars;
    int total = 0;
    int practised = 0;
    ReviewDay best;
    // The last entry is today, so with 30 days the indexes 29, 22, 15, 8 and 1 get a short label.
    for (qsizetype i = 0; i < days.size(); ++i) {
        const ReviewDay &day = days.at(i);
        total += day.answers;
        practised += day.answers > 0 ? 1 : 0;
        // The strict comparison keeps the earliest day among days that tie for the most answers.
        if (day.answers > best.answers)
            best = day;
        // A label every week, counted back from today, which is always labelled.
        const bool labelled = (days.size() - 1 - i) % 7 == 0;
        // Each bar carries a short axis label, on labelled days only, and the long date.
        bars.append({labelled ? locale.toString(day.date, QStringLiteral("d MMM")) : QString(),
                     locale.toString(day.date, QLocale::LongFormat), day.answers});
    }
    QString answers = loc.getString(QStringLiteral("statistics_answers_summary"),
                                    QStringLiteral("%1 answers in the last 30 days, on %2 of them."))
                          .arg(total)
                          .arg(practised);
    // The "most on" sentence is added only when at least one day has answers.
    if (best.answers > 0)
        answers += QLatin1Char(' ')
                 + loc.getString(QStringLiteral("statistics_answers_best"), QStringLiteral("Most on %1: %2."))
                       .arg(locale.toString(best.date, QLocale::LongFormat))
                       .arg(best.answers);
    // The chart receives the same summary text that is shown in the label below it.
    m_answersChart->setBars(bars, answers);
    m_answersSummary->setText(answers);

    const QList<int> due = store->dueCountsPerDay(set, 14);
    // Index 0 of the due counts is today, with today taken from the store's clock in its time
    // zone, so the dates line up with the store's days.
    const QDate today = store->clock().now().toTimeZone(store->clock().timeZone()).date();
    bars.clear();
    int dueTotal = 0;
    for (qsizetype i = 0; i < due.size(); ++i) {
        const QDate date = today.addDays(i);
        dueTotal += due.at(i);
        // These labels run forward from today: with 14 days, indexes 0 and 7 are labelled.
        bars.append({i % 7 == 0 ? locale.toString(date, QStringLiteral("d MMM")) : QString(),
                     locale.toString(date, QLocale::LongFormat), due.at(i)});
    }
    const QString dueText = loc.getString(QStringLiteral("statistics_due_summary"),
                                          QStringLiteral("%1 due today, %2 in the next 14 days."))
                                .arg(due.value(0))
                                .arg(dueTotal);
    m_dueChart->setBars(bars, dueText);
    m_dueSummary->setText(dueText);

    // The rows and bars of the last showing are deleted before refilling, since refresh runs on
    // every showing.
    qDeleteAll(m_mastery->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    QHash<QString, QString> names;
    QHash<QString, int> order;
    const QList<LessonPtr> lessons = loc.lessons();
    // Maps each lesson id to its name and position; if an id appears twice, the later lesson wins.
    for (qsizetype i = 0; i < lessons.size(); ++i) {
        names.insert(lessons.at(i)->lessonId, lessons.at(i)->lessonName);
        order.insert(lessons.at(i)->lessonId, int(i));
    }
    QList<LessonMastery> mastery = store->lessonMastery(set);
    // In the lessons' own order; ids the set no longer has go last.
    std::stable_sort(mastery.begin(), mastery.end(), [&](const LessonMastery &a, const LessonMastery &b) {
        // Ids that are not known rank at INT_MAX, and the stable sort keeps the store's order
        // among them.
        return order.value(a.lessonId, INT_MAX) < order.value(b.lessonId, INT_MAX);
    });
    const QString rowText = loc.getString(QStringLiteral("statistics_mastery_row"),
                                          QStringLiteral("%1: %2 of %3 mastered (%4)"));
    for (const LessonMastery &lesson : mastery) {
        // An id with no matching lesson shows the raw id as its name.
        const QString name = names.value(lesson.lessonId, lesson.lessonId);
        // One pass: a lesson name holding "%2" stays as it is.
        const QString text = QString(rowText).arg(name, QString::number(lesson.mastered),
                                                  QString::number(lesson.items), percent(lesson.share()));
        QLabel *row = makePlainLabel(text, m_mastery);
        row->setObjectName(QStringLiteral("masteryRow"));
        row->setWordWrap(true);
        row->setFocusPolicy(Qt::StrongFocus);
        m_masteryLayout->addWidget(row);
        auto *bar = new QProgressBar(m_mastery);
        // The maximum is at least 1, so a lesson with 0 items still gets the range 0 to 1 and
        // shows an empty bar.
        bar->setRange(0, std::max(1, lesson.items));
        bar->setValue(lesson.mastered);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        // The bar repeats the row's text as its accessible name but takes no focus, so Tab stops
        // only at the row label.
        bar->setAccessibleName(text);
        bar->setFocusPolicy(Qt::NoFocus);
        m_masteryLayout->addWidget(bar);
    }
}
