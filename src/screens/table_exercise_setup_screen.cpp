// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/table_exercise_setup_screen.h"

#include "providers/exam_provider.h"

#include "screens/app_context.h"
#include "screens/exercise_screen.h"
#include "services/localization_service.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    // Headings are plain labels that wrap, set in 18 pixel bold type.
    QLabel *label = makePlainLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    return label;
}

} // namespace

// The selection starts from the columns the generator picks for this table, and the three buttons
// are made here with the screen as parent before being moved into the body below.
TableExerciseSetupScreen::TableExerciseSetupScreen(AppContext &context, Table table, LessonPtr lesson,
                                                   QWidget *parent)
    : Screen(parent), m_ctx(context), m_table(std::move(table)), m_lesson(std::move(lesson)),
      m_selected(TableExerciseGenerator::initialColumns(m_table)), m_fill(new QPushButton(this)),
      m_options(new QPushButton(this)), m_start(new QPushButton(this))
{
    setObjectName(QStringLiteral("tableExerciseSetupScreen"));
    const LocalizationService &l = m_ctx.localization;
    auto *appBar = new AppBar(l.getString(QStringLiteral("select_exercise_options")), AppBar::Leading::Back, this);
    connect(appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(appBar);

    QVBoxLayout *column = addReadingColumn(layout, this, QMargins(16, 16, 16, 16), 12);
    // The reading column's layout sits on a widget of its own; children made with it as parent
    // land inside that column.
    QWidget *body = column->parentWidget();

    column->addWidget(heading(l.getString(QStringLiteral("select_exercise_type")), body));
    auto *types = new QHBoxLayout;
    // Each of the two kind buttons is set up the same way; a click records its kind and restyles
    // both through refresh().
    for (auto [button, key, type] : {std::tuple{m_fill, "fill_in_exercise_type", TableExerciseType::FillIn},
                                     std::tuple{m_options, "options_exercise_type", TableExerciseType::Options}}) {
        button->setParent(body);
        button->setText(plainButtonText(l.getString(QString::fromLatin1(key))));
        button->setCheckable(true);
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        // Copied into a plain variable for the lambda, since structured bindings could not be
        // captured by lambdas before C++20.
        const TableExerciseType chosen = type;
        connect(button, &QPushButton::clicked, this, [this, chosen] {
            m_type = chosen;
            refresh();
        });
        types->addWidget(button);
    }
    m_fill->setObjectName(QStringLiteral("fillTypeButton"));
    m_options->setObjectName(QStringLiteral("optionsTypeButton"));
    column->addLayout(types);
    column->addSpacing(12);

    column->addWidget(heading(l.getString(QStringLiteral("select_columns_for_exercise")), body));
    auto *scroll = new QScrollArea(body);
    // Its switches take the focus, and scroll themselves into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    // Switches start at column 1, so column 0 gets none; the index i kept in m_selected is the
    // table's column index, not the switch's position.
    for (int i = 1; i < m_table.columns.size(); ++i) {
        // The raw header string: markup shows as written.
        auto *toggle = new QCheckBox(plainButtonText(m_table.columns[i]), list);
        toggle->setObjectName(QStringLiteral("columnSwitch"));
        toggle->setChecked(m_selected.contains(i));
        toggle->setMinimumHeight(36);
        // Checking appends the column once, so the list has no duplicates and follows the order of
        // checking; unchecking removes it.
        connect(toggle, &QCheckBox::toggled, this, [this, i](bool on) {
            if (on && !m_selected.contains(i))
                m_selected.append(i);
            else if (!on)
                m_selected.removeAll(i);
            // Refreshing after each change is what enables or disables Start as the selection
            // becomes empty or not.
            refresh();
        });
        listLayout->addWidget(toggle);
        m_switches.append(toggle);
    }
    listLayout->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    m_start->setParent(body);
    m_start->setObjectName(QStringLiteral("startButton"));
    m_start->setText(plainButtonText(l.getString(QStringLiteral("start_button"))));
    m_start->setProperty("variant", "raised");
    m_start->setMinimumHeight(52);
    m_start->setCursor(Qt::PointingHandCursor);
    connect(m_start, &QPushButton::clicked, this, [this] {
        // The screen passes itself so the service can tell whether this setup is still on the
        // navigator once the exercise is assembled.
        ExerciseInitiationService::initiateTableExercise(m_ctx, this, m_type, m_lesson, m_selected, m_table);
    });
    column->addWidget(m_start);
    // Reading order: Back, the kinds, the columns, Start. The buttons were
    // made before the title bar and the switches, so Qt's order of creation
    // would put Start and Back ahead of the columns.
    QWidget *previous = appBar->leadingButton();
    for (QWidget *next : std::initializer_list<QWidget *>{m_fill, m_options}) {
        setTabOrder(previous, next);
        previous = next;
    }
    for (QCheckBox *toggle : std::as_const(m_switches)) {
        // Switch k stands for column k + 1, so the header of that column becomes its accessible
        // name; value() gives an empty string past the end.
        toggle->setAccessibleName(m_table.columns.value(int(m_switches.indexOf(toggle)) + 1));
        setTabOrder(previous, toggle);
        previous = toggle;
    }
    setTabOrder(previous, m_start);
    refresh();
}

void TableExerciseSetupScreen::onShown()
{
    (m_type == TableExerciseType::Options ? m_options : m_fill)->setFocus(Qt::OtherFocusReason);
}

void TableExerciseSetupScreen::refresh()
{
    const ThemeColors &c = m_ctx.theme.colors();
    const QString chosen = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                                          " font-weight: bold; padding: 8px 16px; }"
                                          "QPushButton:focus { border: 3px solid %3; }")
                               .arg(QColor(0x19, 0x76, 0xD2).name(), c.onPrimary.name(), c.focusRingOnBar.name());
    // Both buttons are checkable, and Qt toggles a button on each click, so clicking the chosen
    // one again would uncheck it; setting the checked state from m_type here checks it again.
    m_fill->setChecked(m_type == TableExerciseType::FillIn);
    m_options->setChecked(m_type == TableExerciseType::Options);
    // Only the chosen button gets the filled style; the other gets an empty sheet, which puts back
    // its default look.
    m_fill->setStyleSheet(m_type == TableExerciseType::FillIn ? chosen : QString());
    m_options->setStyleSheet(m_type == TableExerciseType::Options ? chosen : QString());
    // With no columns ticked, Start is disabled, so an empty selection never reaches the
    // generator.
    m_start->setEnabled(!m_selected.isEmpty());
}

namespace ExerciseInitiationService {

void showTableExerciseSetup(AppContext &context, const LessonPtr &lesson, const Table &singleTable)
{
    // A drill is no part of an exam; while one runs, no way in opens one.
    if (context.exam && context.exam->isExamActive()) {
        context.shell.showSnackBar(context.localization.getString(
            QStringLiteral("table_drill_during_exam_snackbar"), QStringLiteral("Table drills open again after the exam.")));
        return;
    }
    context.shell.navigator().push(new TableExerciseSetupScreen(context, singleTable, lesson));
}

void showTableExerciseSetup(AppContext &context, const LessonPtr &lesson, const QList<Table> &tableCollection)
{
    // An empty collection gets a snack bar; otherwise only its first table is drilled, whatever
    // else the list holds.
    if (tableCollection.isEmpty()) {
        context.shell.showSnackBar(context.localization.getString(QStringLiteral("no_table_available_for_exercise")));
        return;
    }
    showTableExerciseSetup(context, lesson, tableCollection.first());
}

void initiateTableExercise(AppContext &context, Screen *from, TableExerciseType type, const LessonPtr &lesson,
                           const QList<int> &selectedColumns, const Table &table)
{
    Navigator &nav = context.shell.navigator();
    const std::optional<Exercise> exercise =
        TableExerciseGenerator::assembleExercise(type, *lesson, table, selectedColumns);
    if (!exercise) {
        // When nothing can be generated, the snack bar shows only if the setup is still on the
        // navigator.
        if (nav.contains(from))
            context.shell.showSnackBar(
                context.localization.getString(QStringLiteral("no_exercises_generated_for_table")));
        return;
    }
    // The setup may have been popped while the exercise was assembled; then nothing is pushed.
    if (!nav.contains(from))
        return;
    // The exercise goes on top, which leaves the setup screen underneath it.
    nav.push(makeExerciseScreen(context, lesson, *exercise));
}

} // namespace ExerciseInitiationService
