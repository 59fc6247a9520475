// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/table_exercise_generator.h"

#include <QTest>
#include <algorithm>

Q_DECLARE_METATYPE(Table)

class TestTableExerciseGenerator : public QObject
{
    Q_OBJECT
private slots:
    void canGenerate_data();
    void canGenerate();
    void fillQuestions();
    void optionsChoices();
    void answerCellFollowsSelectionOrder();
    void assembledExercise();
    void initialColumns();
};

// Builds a Table titled "Verbs", turning each cell string into a cell with TableCell::fromString.
// A row may be shorter than the column list; canGenerate_data relies on that for its "only first
// cells" row.
static Table table(QStringList columns, QList<QStringList> rows)
{
    Table t;
    t.title = "Verbs";
    t.columns = std::move(columns);
    for (const QStringList &row : rows) {
        QList<TableCell> cells;
        for (const QString &text : row)
            cells.append(TableCell::fromString(text));
        t.data.append(cells);
    }
    return t;
}

// Both rows share the same Present and Past values. Every Past question therefore expects "went"
// and every Present question expects "go", so the tests can check answers without knowing the
// order of the questions.
static Table goWent()
{
    return table({"Pronoun", "Present", "Past"}, {{"I", "go", "went"}, {"you", "go", "went"}});
}

// Sorts a copy taken by value, so question texts and choices compare equal whatever order the
// generator produced them in.
static QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

void TestTableExerciseGenerator::canGenerate_data()
{
    QTest::addColumn<Table>("table");
    QTest::addColumn<bool>("can");
    QTest::newRow("usable") << goWent() << true;
    // A table with headers but no rows is expected to be refused.
    QTest::newRow("no rows") << table({"a", "b"}, {}) << false;
    QTest::newRow("one column") << table({"a"}, {{"x"}}) << false;
    // Apart from the first column, the rows hold only one empty string, and this is expected to be
    // refused like a one-column table.
    QTest::newRow("only first cells") << table({"a", "b"}, {{"x"}, {"y", ""}}) << false;
}

void TestTableExerciseGenerator::canGenerate()
{
    QFETCH(Table, table);
    QFETCH(bool, can);
    QCOMPARE(TableExerciseGenerator::canGenerateExercises(table), can);
}

void TestTableExerciseGenerator::fillQuestions()
{
    const QList<Exercise> result = TableExerciseGenerator::generateFillExercises(goWent(), {2});
    QCOMPARE(result.size(), 1);
    QCOMPARE(result[0].type, ExerciseType::Fill);
    QStringList texts;
    for (const Question &q : result[0].questions) {
        texts.append(q.question);
        QCOMPARE(q.answerText.value_or(""), "went");
        QVERIFY(q.choices.isEmpty());
        QVERIFY(q.hint.startsWith("Think about the Pronoun for "));
    }
    QCOMPARE(sorted(texts), (QStringList{"Fill the Pronoun for I and Past.", "Fill the Pronoun for you and Past."}));
    // An empty selection gives no exercise at all rather than an exercise with no questions.
    QVERIFY(TableExerciseGenerator::generateFillExercises(goWent(), {}).isEmpty());
}

void TestTableExerciseGenerator::optionsChoices()
{
    // Columns 1 and 2 are both selected, yet every answer is expected to be "go". As
    // answerCellFollowsSelectionOrder shows, the first listed non-empty column of a row supplies
    // the answer.
    const QList<Exercise> result = TableExerciseGenerator::generateOptionsExercises(goWent(), {1, 2});
    QCOMPARE(result.size(), 1);
    for (const Question &q : result[0].questions) {
        QCOMPARE(q.answerText.value_or(""), "go");
        QVERIFY(q.question.startsWith("What is the Pronoun for "));
        QVERIFY(q.question.endsWith(" and Present?"));
        // The pool go, went, go, went less one go, plus the answer.
        QCOMPARE(sorted(q.choices), (QStringList{"go", "go", "went", "went"}));
    }
    // At most six choices.
    Table big = table({"n", "f"}, {});
    // Twenty rows give twenty distinct candidates "w0" to "w19" in column f. The number of choices
    // is then bounded by the cap rather than by the pool.
    for (int i = 0; i < 20; ++i)
        big.data.append({TableCell::fromString(QString::number(i)), TableCell::fromString("w" + QString::number(i))});
    const QList<Exercise> many = TableExerciseGenerator::generateOptionsExercises(big, {1});
    for (const Question &q : many[0].questions) {
        QCOMPARE(q.choices.size(), 6);
        // All candidates differ here, so the answer must appear exactly once among the six
        // choices.
        QCOMPARE(q.choices.count(*q.answerText), 1);
    }
}

void TestTableExerciseGenerator::answerCellFollowsSelectionOrder()
{
    const Table t = table({"P", "A", "B"}, {{"I", "a1", ""}});
    // With the order {2, 1}, column 2 is empty in this row and is skipped. Column 1 is returned
    // together with its index in second.
    const auto found = TableExerciseGenerator::_findSuitableAnswerCell(t.data[0], {2, 1});
    QVERIFY(found);
    QCOMPARE(found->first.content, "a1");
    QCOMPARE(found->second, 1);
    // Column 2 is empty and index 7 lies past the end of the row. No cell is found, and the call
    // does not fail.
    QVERIFY(!TableExerciseGenerator::_findSuitableAnswerCell(t.data[0], {2, 7}));
}

void TestTableExerciseGenerator::assembledExercise()
{
    Lesson lesson;
    lesson.lessonId = "verbs";
    // Cells and title carry tts markup. The expected title "Table: Past tense" and the expected
    // question and answer show only the inner text of the markup.
    Table t = table({"Pronoun", "Past"}, {{"<tts word=\"ya\">ya</tts>", "<tts word=\"shyol\">shyol</tts>"}});
    t.title = "<tts word=\"x\">Past</tts> tense";
    const auto exercise = TableExerciseGenerator::assembleExercise(TableExerciseType::FillIn, lesson, t, {1});
    QVERIFY(exercise);
    QCOMPARE(exercise->title, "Table: Past tense");
    QCOMPARE(exercise->type, ExerciseType::Fill);
    QVERIFY(exercise->isXpExercise);
    QCOMPARE(exercise->associatedLessonId.value_or(""), "verbs");
    QVERIFY(exercise->onMistakeReveal);
    QVERIFY(exercise->onMistakePlayTts);
    QCOMPARE(exercise->revealPeriod, 3000);
    QVERIFY(!exercise->correctAnswerDelay);
    QCOMPARE(exercise->questions.size(), 1);
    QCOMPARE(exercise->questions[0].question, "Fill the Pronoun for ya and Past.");
    QCOMPARE(exercise->questions[0].answerText.value_or(""), "shyol");

    // The only selected column is empty in the only row, so no question can be built and no
    // exercise is returned.
    QVERIFY(!TableExerciseGenerator::assembleExercise(TableExerciseType::Options, lesson,
                                                      table({"P", "A"}, {{"I", ""}}), {1}));
}

void TestTableExerciseGenerator::initialColumns()
{
    const Table t = table({"P", "A", "B", "C"}, {{"I", "<tts word=\"a\">a</tts>", "b", "<tts word=\"c\">c</tts>"}});
    // Only columns 1 and 3 hold tts-marked cells in the row, and exactly those are expected back.
    QCOMPARE(TableExerciseGenerator::initialColumns(t), (QList<int>{1, 3}));
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file rather than
// in a header.
QTEST_GUILESS_MAIN(TestTableExerciseGenerator)
#include "tst_table_exercise_generator.moc"
