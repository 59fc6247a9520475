// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/answer_boards.h"
#include "services/exercise_judging.h"
#include "utils/text_case.h"

#include <QTest>

// Judging rules as tables of cases: one row per rule and per fault once seen.
class TestExerciseJudging : public QObject
{
    Q_OBJECT
private slots:
    void typed_data();
    void typed();
    void choice_data();
    void choice();
    void sentence_data();
    void sentence();
    void unicodeCase_data();
    void unicodeCase();
    void speech_data();
    void speech();
    void mistakeTexts();
    void rearrangeSharesCounts();
    void rearrangeSplitsAtEverySpace();
    void matchSwapsAndJudgesExactly();
    void matchWithMissingPartners();
};

// When answer is absent, answerText falls back to the scrambled text, so Rearrange questions judge
// against their scramble.
static Question question(const QString &text, std::optional<QString> answer,
                         std::optional<QString> scramble = std::nullopt)
{
    Question q;
    q.question = text;
    q.textToScramble = scramble;
    q.answerText = answer ? answer : scramble;
    return q;
}

void TestExerciseJudging::typed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("correct");
    // Typed answers: the learner's text is trimmed and case is ignored, but inner spaces,
    // punctuation and accents must match.
    QTest::newRow("outer spaces and case") << "  Kot " << "kot" << true;
    QTest::newRow("inner space") << "ko t" << "kot" << false;
    QTest::newRow("full stop") << "kot." << "kot" << false;
    // Only the typed side is trimmed, so an answer that ends in a space can never be matched.
    QTest::newRow("answer with trailing space never matches") << "kot " << "kot " << false;
    QTest::newRow("cyrillic case") << QString::fromUtf8("КОТ") << QString::fromUtf8("кот") << true;
    QTest::newRow("accents must match") << QString::fromUtf8("ete") << QString::fromUtf8("été") << false;
    QTest::newRow("tab and newline trimmed") << "\tkot\n" << "kot" << true;
    QTest::newRow("empty against empty") << "" << "" << true;
    // Lowering ΟΔΟΣ gives a final sigma at the word's end, so only the answer spelled with that
    // final form matches.
    QTest::newRow("final sigma") << QString::fromUtf8("ΟΔΟΣ") << QString::fromUtf8("οδος") << true;
    QTest::newRow("medial sigma at the end is wrong") << QString::fromUtf8("ΟΔΟΣ") << QString::fromUtf8("οδοσ") << false;
}

void TestExerciseJudging::typed()
{
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(bool, correct);
    QCOMPARE(judging::typedAnswerCorrect(typed, answer), correct);
}

void TestExerciseJudging::choice_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("correct");
    // Choices ignore case but are not trimmed, so a trailing space makes the choice wrong.
    QTest::newRow("case ignored") << "dom" << "Dom" << true;
    QTest::newRow("trailing space counts") << "dom " << "dom" << false;
    QTest::newRow("no answer") << "" << "" << true;
    QTest::newRow("final sigma") << QString::fromUtf8("οδος") << QString::fromUtf8("ΟΔΟΣ") << true;
    QTest::newRow("medial sigma at the end is wrong") << QString::fromUtf8("οδοσ") << QString::fromUtf8("ΟΔΟΣ") << false;
}

void TestExerciseJudging::choice()
{
    QFETCH(QString, chosen);
    QFETCH(QString, answer);
    QFETCH(bool, correct);
    QCOMPARE(judging::choiceCorrect(chosen, answer), correct);
}

void TestExerciseJudging::sentence_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("correct");
    // Built sentences trim both sides and ignore case, while inner spacing and punctuation must
    // match.
    QTest::newRow("case ignored") << "i SEE a cat" << "I see a cat" << true;
    QTest::newRow("both trimmed") << "I see a cat " << " I see a cat" << true;
    QTest::newRow("punctuation") << "I see a cat" << "I see a cat." << false;
    QTest::newRow("doubled inner space") << "I  see" << "I  see" << true;
    QTest::newRow("final sigma in every word") << QString::fromUtf8("ΟΔΟΣ ΚΑΙ ΝΟΜΟΣ")
                                               << QString::fromUtf8("οδος και νομος") << true;
}

// The one lower-casing of answers: Unicode's full default mapping, whatever
// the locale.
void TestExerciseJudging::unicodeCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lower");
    QTest::newRow("final sigma") << QString::fromUtf8("ΟΔΟΣ") << QString::fromUtf8("οδος");
    QTest::newRow("sigma inside a word") << QString::fromUtf8("ΣΟΦΙΑ") << QString::fromUtf8("σοφια");
    QTest::newRow("final sigma before a space") << QString::fromUtf8("ΟΔΟΣ ΣΟΦΙΑ") << QString::fromUtf8("οδος σοφια");
    QTest::newRow("final sigma before a full stop") << QString::fromUtf8("ΟΔΟΣ.") << QString::fromUtf8("οδος.");
    QTest::newRow("lone capital sigma") << QString::fromUtf8("Σ") << QString::fromUtf8("σ");
    // The full mapping can lengthen a string: İ becomes i followed by a combining dot.
    QTest::newRow("dotted capital I, not Turkish") << QString::fromUtf8("İ") << QString::fromUtf8("i\u0307");
    QTest::newRow("capital I stays dotted") << "I" << "i";
    QTest::newRow("cyrillic") << QString::fromUtf8("ДОМ") << QString::fromUtf8("дом");
    QTest::newRow("capital sharp s") << QString::fromUtf8("ẞ") << QString::fromUtf8("ß");
    // A letter outside the BMP, stored as a surrogate pair, is lowered as one code point.
    QTest::newRow("outside the BMP") << QString::fromUtf8("\U00010400") << QString::fromUtf8("\U00010428");
    QTest::newRow("empty") << "" << "";
}

void TestExerciseJudging::unicodeCase()
{
    QFETCH(QString, text);
    QFETCH(QString, lower);
    QCOMPARE(unicodeLower(text), lower);
}

void TestExerciseJudging::sentence()
{
    QFETCH(QString, built);
    QFETCH(QString, answer);
    QFETCH(bool, correct);
    QCOMPARE(judging::sentenceCorrect(built, answer), correct);
}

void TestExerciseJudging::speech_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("spoken");
    // The string in loud, standing alone as an Options question, makes the answer be spoken
    // instead.
    const QString loud = QString::fromUtf8("\xF0\x9F\x93\xA2");
    // Each underscore becomes a space: "Ya ___ kot" turns into "Ya", five spaces and "kot".
    QTest::newRow("fill: underscores become spaces") << int(ExerciseType::Fill) << "Ya ___ kot" << "vizhu"
                                                    << "Ya     kot";
    // Hearing speaks the answer, with underscores turned into spaces.
    QTest::newRow("hearing speaks the answer") << int(ExerciseType::Hearing) << "" << "dobroe_utro"
                                               << "dobroe utro";
    QTest::newRow("options: loudspeaker speaks the answer") << int(ExerciseType::Options) << loud << "dom_a"
                                                            << "dom a";
    QTest::newRow("options: loudspeaker with more text") << int(ExerciseType::Options) << loud + " x" << "dom"
                                                         << loud + " x";
    // Match speaks the question rather than the answer.
    QTest::newRow("match speaks the question") << int(ExerciseType::Match) << "pair_up" << "" << "pair up";
}

void TestExerciseJudging::speech()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, answer);
    QFETCH(QString, spoken);
    QCOMPARE(judging::speechText(ExerciseType(type), question(text, answer)), spoken);
}

void TestExerciseJudging::mistakeTexts()
{
    const Question q = question("Ya ___ kot", QString("vizhu"));
    // Fill mistakes omit the "Question: " prefix that Hearing and Options use; a missing answer
    // leaves the correct-answer part empty.
    QCOMPARE(judging::mistakeText(ExerciseType::Fill, q, "vidu"), "Ya ___ kot - Your answer: vidu, Correct answer: vizhu");
    QCOMPARE(judging::mistakeText(ExerciseType::Hearing, q, "vidu"),
             "Question: Ya ___ kot - Your answer: vidu, Correct answer: vizhu");
    QCOMPARE(judging::mistakeText(ExerciseType::Options, question("Q", std::nullopt), "a"),
             "Question: Q - Your answer: a, Correct answer: ");
    // Rearrange uses the quoted form, taking its correct answer from the scramble.
    QCOMPARE(judging::mistakeText(ExerciseType::Rearrange, question("I see", std::nullopt, QString("ya vizhu")),
                                  "vizhu ya"),
             "For \"I see\", you answered \"vizhu ya\", but the correct answer is \"ya vizhu\".");
    QCOMPARE(judging::matchMistakeText("dog", "koshka", "sobaka"),
             "For \"dog\", you matched \"koshka\", but the correct answer is \"sobaka\".");

    // Mistake speech: nothing for an absent answer; match pairs in left order.
    QVERIFY(!judging::mistakeSpeech(ExerciseType::Fill, question("Q", std::nullopt)));
    Question m;
    m.leftItems = QStringList{"dog", "cat"};
    m.rightItems = QStringList{"sobaka", "koshka", "extra"};
    // Pairs follow left order by index, each ending ". "; the surplus right item "extra" is
    // ignored.
    QCOMPARE(judging::mistakeSpeech(ExerciseType::Match, m).value_or(""),
             "dog matches sobaka. cat matches koshka. ");
}

void TestExerciseJudging::rearrangeSharesCounts()
{
    // A fixed seed makes the bank's shuffle repeatable.
    std::mt19937 random(7);
    RearrangeBoard board(QString("the cat saw the dog"), random);
    // The bank holds one entry per word, duplicates included, so "the" appears twice.
    QCOMPARE(board.bank().size(), 5);
    QVERIFY(board.add("the"));
    // A word stays available while an unused copy of it remains in the bank.
    QVERIFY(board.available("the")); // both "the" entries stay enabled
    QVERIFY(board.add("the"));
    QVERIFY(!board.available("the"));
    QVERIFY(!board.add("the"));
    QVERIFY(board.add("cat"));
    // Removing the first placed word closes the gap and frees one "the" again.
    QVERIFY(board.removeAt(0)); // the middle closes up; "the" is back
    QCOMPARE(board.sentence(), (QStringList{"the", "cat"}));
    QVERIFY(board.available("the"));
    QVERIFY(!board.complete());
    // An index past the end is refused.
    QVERIFY(!board.removeAt(9));
}

void TestExerciseJudging::rearrangeSplitsAtEverySpace()
{
    std::mt19937 random(1);
    RearrangeBoard doubled(QString("a  b"), random);
    // The text is split at every single space, so the two spaces in "a  b" give "a", an empty word
    // and "b".
    QCOMPARE(doubled.bank().size(), 3); // an empty word between the two spaces
    QVERIFY(doubled.add("a"));
    QVERIFY(doubled.add(""));
    QVERIFY(doubled.add("b"));
    QVERIFY(doubled.complete());
    // built joins the words with single spaces, which restores the double space.
    QCOMPARE(doubled.built(), "a  b");

    // With no text the bank is empty, the board counts as complete and the sentence is empty.
    RearrangeBoard none(std::nullopt, random);
    QVERIFY(none.bank().isEmpty());
    QVERIFY(none.complete());
    QCOMPARE(none.built(), "");
}

void TestExerciseJudging::matchSwapsAndJudgesExactly()
{
    std::mt19937 random(3);
    MatchBoard board(QStringList{"dog", "cat", "house"}, QStringList{"sobaka", "koshka", "dom", "les"}, random);
    // The pool holds all right items, including the distractor "les".
    QCOMPARE(board.pool().size(), 4);
    QVERIFY(board.drop(0, "koshka"));
    // Dropping onto a filled slot swaps: the old item goes back to the pool.
    QVERIFY(board.drop(0, "sobaka")); // swap: koshka back to the pool
    QVERIFY(board.available("koshka"));
    QVERIFY(board.drop(1, "koshka"));
    QVERIFY(!board.complete());
    QVERIFY(board.drop(2, "les")); // a distractor can be placed
    QVERIFY(board.complete());
    // Each left slot is judged exactly, so the distractor in slot 2 is wrong.
    QCOMPARE(board.verdicts(), (QList<bool>{true, true, false}));
    QVERIFY(board.removeAt(2));
    // Removing from an empty slot fails.
    QVERIFY(!board.removeAt(2));
    QVERIFY(board.drop(2, "dom"));
    QCOMPARE(board.verdicts(), (QList<bool>{true, true, true}));

    MatchBoard cased(QStringList{"a"}, QStringList{"dom"}, random);
    // The pool is looked up by exact text, so "Dom" is not found.
    QVERIFY(!cased.drop(0, "Dom")); // not in the pool at all
}

void TestExerciseJudging::matchWithMissingPartners()
{
    std::mt19937 random(3);
    MatchBoard board(QStringList{"dog", "cat"}, QStringList{"sobaka"}, random);
    // There are fewer right items than left ones.
    QVERIFY(board.missingPartners());
    QVERIFY(board.drop(0, "sobaka"));
    QVERIFY(!board.complete());
    // A slot with no partner can be neither filled nor correct, so the board never completes.
    QVERIFY(!board.correctAt(1));

    // With both lists absent the board is complete and has no verdicts.
    MatchBoard empty(std::nullopt, std::nullopt, random);
    QVERIFY(empty.complete());
    QVERIFY(empty.verdicts().isEmpty());
}

QTEST_GUILESS_MAIN(TestExerciseJudging)
#include "tst_exercise_judging.moc"
