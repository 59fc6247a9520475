// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere_generate_lessons OUTDIR [--lessons N] [--seed S] [--kb-per-lesson K]
//
// Writes a large custom lesson set for the load and start-up benchmarks:
// OUTDIR/en/ui.json and OUTDIR/en/<lesson_id>.json. The documents look like
// the ones authors write (Russian taught to English speakers): a rich page with
// speakable words, grammar tables with plain and object cells, a table
// collection, flash cards, mini stories, sound buttons, 5-10 exercises of all
// five kinds and now and then an exam. Output depends only on the arguments:
// the same seed gives byte-identical files.
//
// The default, 2,000 lessons of about 25 KB each, makes a set of about 50 MB
// of compact JSON. Each lesson aims at a size drawn around the average; its
// page grows paragraph by paragraph until the document reaches that size, so
// the total stays close to lessons x average whatever the random draws.

#include "utils/json.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

// One vocabulary entry. `ru` goes into the `word` attribute of a tts element and into exercise
// answers, while `stressed` is the visible label. Where a word has no stress mark, the two strings
// are equal.
struct Word
{
    const char *ru;       // plain form, what the speech element says
    const char *stressed; // with stress mark, what the page shows
    const char *en;
};

// A small vocabulary; every generated text is built from it.
const Word kWords[] = {
    {"дом", "дом", "house"},           {"мама", "ма́ма", "mum"},          {"папа", "па́па", "dad"},
    {"брат", "брат", "brother"},       {"сестра", "сестра́", "sister"},   {"кот", "кот", "cat"},
    {"собака", "соба́ка", "dog"},      {"книга", "кни́га", "book"},       {"окно", "окно́", "window"},
    {"стол", "стол", "table"},         {"стул", "стул", "chair"},         {"вода", "вода́", "water"},
    {"чай", "чай", "tea"},             {"кофе", "ко́фе", "coffee"},       {"молоко", "молоко́", "milk"},
    {"хлеб", "хлеб", "bread"},         {"сыр", "сыр", "cheese"},          {"яблоко", "я́блоко", "apple"},
    {"город", "го́род", "city"},       {"улица", "у́лица", "street"},     {"школа", "шко́ла", "school"},
    {"работа", "рабо́та", "work"},     {"друг", "друг", "friend"},        {"подруга", "подру́га", "girlfriend"},
    {"учитель", "учи́тель", "teacher"}, {"врач", "врач", "doctor"},       {"машина", "маши́на", "car"},
    {"поезд", "по́езд", "train"},      {"магазин", "магази́н", "shop"},   {"рынок", "ры́нок", "market"},
    {"утро", "у́тро", "morning"},      {"вечер", "ве́чер", "evening"},    {"ночь", "ночь", "night"},
    {"день", "день", "day"},           {"неделя", "неде́ля", "week"},     {"год", "год", "year"},
    {"слово", "сло́во", "word"},       {"язык", "язы́к", "language"},     {"вопрос", "вопро́с", "question"},
    {"ответ", "отве́т", "answer"},     {"море", "мо́ре", "sea"},          {"река", "река́", "river"},
    {"лес", "лес", "forest"},          {"парк", "парк", "park"},          {"музей", "музе́й", "museum"},
    {"театр", "теа́тр", "theatre"},    {"письмо", "письмо́", "letter"},   {"телефон", "телефо́н", "telephone"},
    {"деньги", "де́ньги", "money"},    {"время", "вре́мя", "time"},       {"погода", "пого́да", "weather"},
    {"солнце", "со́лнце", "sun"},      {"дождь", "дождь", "rain"},        {"снег", "снег", "snow"},
    {"зима", "зима́", "winter"},       {"лето", "ле́то", "summer"},       {"весна", "весна́", "spring"},
    {"осень", "о́сень", "autumn"},     {"семья", "семья́", "family"},     {"ребёнок", "ребёнок", "child"},
    {"гость", "гость", "guest"},       {"кухня", "ку́хня", "kitchen"},    {"комната", "ко́мната", "room"},
};

// `forms` is indexed by person 0 to 5, in the same order as kPronouns, kPronounsEn and kPersons.
// `en` must begin with the three characters "to ", because callers skip them with `en + 3`.
struct Verb
{
    const char *infinitive;
    const char *en;
    const char *forms[6]; // я, ты, он/она, мы, вы, они
};

const Verb kVerbs[] = {
    {"знать", "to know", {"знаю", "знаешь", "знает", "знаем", "знаете", "знают"}},
    {"читать", "to read", {"читаю", "читаешь", "читает", "читаем", "читаете", "читают"}},
    {"делать", "to do", {"делаю", "делаешь", "делает", "делаем", "делаете", "делают"}},
    {"работать", "to work", {"работаю", "работаешь", "работает", "работаем", "работаете", "работают"}},
    {"говорить", "to speak", {"говорю", "говоришь", "говорит", "говорим", "говорите", "говорят"}},
    {"смотреть", "to watch", {"смотрю", "смотришь", "смотрит", "смотрим", "смотрите", "смотрят"}},
    {"любить", "to love", {"люблю", "любишь", "любит", "любим", "любите", "любят"}},
    {"жить", "to live", {"живу", "живёшь", "живёт", "живём", "живёте", "живут"}},
    {"писать", "to write", {"пишу", "пишешь", "пишет", "пишем", "пишете", "пишут"}},
    {"идти", "to go (on foot)", {"иду", "идёшь", "идёт", "идём", "идёте", "идут"}},
    {"понимать", "to understand", {"понимаю", "понимаешь", "понимает", "понимаем", "понимаете", "понимают"}},
    {"слушать", "to listen", {"слушаю", "слушаешь", "слушает", "слушаем", "слушаете", "слушают"}},
};

// The three person arrays share one index. kPronouns uses a single third-person pronoun so
// generated sentences read naturally. kPersons holds the full header that the conjugation table
// shows in its first column.
const char *const kPronouns[6] = {"я", "ты", "она", "мы", "вы", "они"};
const char *const kPronounsEn[6] = {"I", "you", "she", "we", "you (polite)", "they"};
const char *const kPersons[6] = {"я", "ты", "он, она, оно", "мы", "вы", "они"};

const char *const kNames[] = {"Иван", "Анна", "Ольга", "Дмитрий", "Мария", "Сергей", "Наташа", "Борис"};
const char *const kTopics[] = {"Family", "Food and drink", "The city", "Travel", "Weather", "At school",
                               "Work", "Free time", "At home", "Shopping", "Seasons", "Friends"};
const char *const kIcons[] = {"school", "mic", "chat_bubble", "translate", "book", "emoji_events",
                              "home", "restaurant", "flight", "wb_sunny", "shopping_cart", "people"};
// These sentences already contain HTML markup. They are pasted into paragraphs as they are.
const char *const kEnglishFiller[] = {
    "Russian has no articles, so the same word means both <i>a</i> and <i>the</i>.",
    "Listen to each word first, then say it aloud and compare.",
    "The stressed syllable is marked with an accent; unstressed <b>о</b> sounds like <b>а</b>.",
    "Word order is freer than in English; new information usually comes last.",
    "In the present tense the verb <i>to be</i> is left out: <b>Я студент</b> means <i>I am a student</i>.",
    "Questions keep the word order of statements; only the intonation rises.",
    "Nouns have three genders; the ending of the dictionary form usually tells which.",
};

// Every random choice comes from the single engine `m_rng`. The output for a seed therefore
// depends on the exact order and number of draws. Adding, removing or reordering any `uniform`,
// `chance`, `pick` or shuffle call changes the content of that lesson and of every lesson after
// it.
class Generator
{
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // Both bounds are inclusive, so `uniform(5, 10)` can return 5 and 10.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }
    // N comes from the array type, so this works only on built-in arrays. Each call consumes one
    // `uniform` draw.
    template <typename T, std::size_t N>
    const T &pick(const T (&items)[N]) { return items[std::size_t(uniform(0, int(N) - 1))]; }

    // Builds `<tts word="...">label</tts>`. The attribute holds what is spoken and the body holds
    // what is shown, so a stressed label can carry its unstressed speech form.
    static std::string tts(std::string_view word, std::string_view label)
    {
        std::string s = "<tts word=\"";
        s += word;
        s += "\">";
        s += label;
        s += "</tts>";
        return s;
    }

    // Picks one of four paragraph kinds with equal chance: filler with example words, a verb's six
    // present forms, a list of sentences, or a reminder with an occasional mp3 link. Every kind
    // ends inside an open `<p>`, which the shared `</p>` at the end closes.
    std::string paragraph()
    {
        std::string p = "<p>";
        const int kind = uniform(0, 3);
        if (kind == 0) {
            p += pick(kEnglishFiller);
            p += " For example: ";
            for (int i = 0, n = uniform(2, 5); i < n; ++i) {
                const Word &w = pick(kWords);
                if (i)
                    p += ", ";
                p += tts(w.ru, w.stressed);
                p += " (<i>";
                p += w.en;
                p += "</i>)";
            }
            p += '.';
        } else if (kind == 1) {
            const Verb &v = pick(kVerbs);
            p += "The verb <b>";
            p += v.infinitive;
            p += "</b> (";
            p += v.en;
            p += ") goes: ";
            for (int i = 0; i < 6; ++i) {
                if (i)
                    p += ", ";
                const std::string phrase = std::string(kPronouns[i]) + ' ' + v.forms[i];
                p += tts(phrase, phrase);
            }
            p += '.';
        } else if (kind == 2) {
            // Closes the paragraph early so the `<ul>` is not nested in a `<p>`. The `<p>`
            // reopened at the end of this branch is what the final `</p>` closes.
            p += "<b>Sentences to learn:</b></p><ul>";
            for (int i = 0, n = uniform(3, 6); i < n; ++i) {
                const int person = uniform(0, 5);
                const Verb &v = pick(kVerbs);
                const Word &w = pick(kWords);
                const std::string ru = std::string(kPronouns[person]) + ' ' + v.forms[person] + ' ' + w.ru + '.';
                p += "<li>";
                p += tts(ru, ru);
                p += " — ";
                p += kPronounsEn[person];
                p += ' ';
                p += v.en + 3; // "to know" -> "know"
                p += " (";
                p += w.en;
                p += ").</li>";
            }
            p += "</ul><p>Repeat each sentence twice.";
        } else {
            p += "<b>Remember:</b> ";
            const Word &a = pick(kWords);
            const Word &b = pick(kWords);
            p += tts(a.ru, a.stressed);
            p += " and ";
            p += tts(b.ru, b.stressed);
            p += " are everyday words; ";
            p += pick(kEnglishFiller);
            // About 15% of reminder paragraphs get an mp3 element. Its file name is built from the
            // plain Russian form under `audio/`.
            if (chance(0.15)) {
                p += " Listen: <mp3 src=\"audio/";
                p += a.ru;
                p += ".mp3\">";
                p += a.stressed;
                p += "</mp3>.";
            }
        }
        p += "</p>";
        return p;
    }

    // English cells are always plain strings. A Russian cell is an object with `content` and
    // `isTtsTarget` 60% of the time. The rest splits evenly: 20% are tts markup in a plain string
    // and 20% are bare words. This gives a table reader all three shapes.
    bj::value tableCell(const Word &w, bool russian)
    {
        if (!russian)
            return bj::value(w.en);
        if (chance(0.6))
            return bj::object{{"content", tts(w.ru, w.ru)}, {"isTtsTarget", true}};
        if (chance(0.5))
            return bj::value(tts(w.ru, w.stressed)); // plain text with markup
        return bj::value(w.ru);
    }

    // Writes 5 to 10 rows of three cells. The third cell is an empty string half the time.
    // Otherwise it is a number 5% of the time (0.5 × 0.1) or a Russian cell 45% of the time, so
    // column types vary within one table.
    bj::object vocabularyTable(const std::string &title)
    {
        bj::array data;
        for (int r = 0, rows = uniform(5, 10); r < rows; ++r) {
            const Word &w = pick(kWords);
            bj::array row{tableCell(w, false), tableCell(w, true)};
            if (chance(0.5))
                row.push_back(chance(0.1) ? bj::value(uniform(1, 12)) : tableCell(pick(kWords), true));
            else
                row.push_back(bj::value(""));
            data.push_back(std::move(row));
        }
        bj::object t{{"title", title}, {"columns", bj::array{"English", "Russian", "See also"}}, {"data", std::move(data)}};
        // Half the tables get a `strings` array, and its second entry carries tts markup.
        if (chance(0.5))
            t["strings"] = bj::array{"Click a Russian word to hear it.",
                                     "The stress is marked only in the lesson text: " + tts("слово", "сло́во") + "."};
        return t;
    }

    // The two verbs are drawn independently and can be the same. The first verb's column uses
    // object cells and the second uses markup strings, so both cell forms appear side by side.
    bj::object conjugationTable()
    {
        const Verb &a = pick(kVerbs);
        const Verb &b = pick(kVerbs);
        bj::array data;
        for (int i = 0; i < 6; ++i) {
            bj::array row{bj::value(kPersons[i]),
                          bj::object{{"content", tts(a.forms[i], a.forms[i])}, {"isTtsTarget", true}},
                          bj::value(tts(b.forms[i], b.forms[i]))};
            data.push_back(std::move(row));
        }
        return bj::object{{"title", std::string("Present tense: <b>") + a.infinitive + "</b> and <b>" + b.infinitive + "</b>"},
                          {"columns", bj::array{"Person", a.infinitive, b.infinitive}},
                          {"data", std::move(data)}};
    }

    // The answer goes in first, and the duplicate check includes it, so it is never repeated. The
    // target size is drawn again on every loop test. Because the array grows by one at a time and
    // stops once its size reaches a draw of 3 or 4, the result always has 3 or 4 entries. The
    // shuffle then moves the answer to a random place.
    bj::array choices(std::string_view answer, bool russian)
    {
        bj::array c{bj::value(answer)};
        while (c.size() < std::size_t(uniform(3, 4))) {
            const Word &w = pick(kWords);
            const std::string_view other = russian ? w.ru : w.en;
            bool dup = false;
            for (const auto &v : c)
                dup = dup || v.get_string() == other;
            if (!dup)
                c.push_back(bj::value(other));
        }
        std::shuffle(c.begin(), c.end(), m_rng);
        return c;
    }

    // The word `w` is drawn before the type is examined, so every question consumes that draw. Any
    // type other than the four named ones falls through to the hearing shape.
    bj::object question(const std::string &type)
    {
        const Word &w = pick(kWords);
        if (type == "fill") {
            const int person = uniform(0, 5);
            const Verb &v = pick(kVerbs);
            bj::object q{{"question", std::string(kPronouns[person]) + " ___ " + w.ru + ". (" + v.infinitive + ")"},
                         {"hint", std::string(kPronounsEn[person]) + ' ' + (v.en + 3) + " the " + w.en + '.'}};
            // About 5% of fill answers are JSON numbers rather than strings.
            if (chance(0.05))
                q["hidden_answer"] = uniform(1, 20); // a number answer, read as its text
            else
                q["hidden_answer"] = v.forms[person];
            return q;
        }
        if (type == "options") {
            const bool toRussian = chance(0.5);
            bj::object q{{"question", toRussian ? std::string("How do you say \"") + w.en + "\"?"
                                                : std::string("What does \"") + w.ru + "\" mean?"},
                         {"hint", ""},
                         {"choices", choices(toRussian ? w.ru : w.en, toRussian)},
                         {"hidden_answer", toRussian ? w.ru : w.en}};
            if (chance(0.1))
                q["image"] = std::string("images/") + w.en + ".png";
            return q;
        }
        // The left items are Russian and the right items are English, shuffled. `answer` keeps the
        // English in left-item order, and it is attached only half the time. Picks can repeat, so
        // a match may list the same pair twice.
        if (type == "match") {
            bj::array left, right, answer;
            for (int i = 0, n = uniform(4, 6); i < n; ++i) {
                const Word &x = pick(kWords);
                left.push_back(bj::value(x.ru));
                right.push_back(bj::value(x.en));
                answer.push_back(bj::value(x.en));
            }
            std::shuffle(right.begin(), right.end(), m_rng);
            bj::object q{{"question", "Match each word to its meaning."}, {"left_items", std::move(left)},
                         {"right_items", std::move(right)}};
            if (chance(0.5))
                q["hidden_answer"] = std::move(answer);
            return q;
        }
        if (type == "rearrange") {
            const int person = uniform(0, 5);
            const Verb &v = pick(kVerbs);
            const std::string ru = std::string(kPronouns[person]) + ' ' + v.forms[person] + ' ' + w.ru + '.';
            bj::object q{{"question", std::string(kPronounsEn[person]) + ' ' + (v.en + 3) + " the " + w.en + '.'},
                         {"hint", ""},
                         {"text_to_scramble", ru}};
            // Only 30% of rearrange questions carry `hidden_answer`. The rest leave the scrambled
            // text as the only source of the sentence.
            if (chance(0.3))
                q["hidden_answer"] = ru;
            return q;
        }
        // hearing
        return bj::object{{"question", w.ru}, {"hint", w.en}, {"hidden_answer", w.ru}};
    }

    // Every question in an exercise has the same type, with 5 to 15 questions each.
    // `reveal_period` is 0 half the time and otherwise 500, 1000, …, 2500. `correct_answer_delay`,
    // when present, is 400 to 1200 in steps of 100.
    bj::object exercise(const std::string &type, const std::string &previousLessonId)
    {
        static const char *const titles[] = {"Practice", "Check yourself", "Review", "Try it", "One more time"};
        bj::array questions;
        for (int i = 0, n = uniform(5, 15); i < n; ++i)
            questions.push_back(question(type));
        bj::object e{{"title", std::string(pick(titles)) + ": " + type},
                     {"type", type},
                     {"questions", std::move(questions)},
                     {"on_mistake_reveal", chance(0.7)},
                     {"reveal_period", chance(0.5) ? 0 : uniform(1, 5) * 500},
                     {"autoplay_tts_onload_question", type == "hearing" || chance(0.2)},
                     {"on_mistake_play_tts", chance(0.5)}};
        if (chance(0.3))
            e["correct_answer_delay"] = uniform(4, 12) * 100;
        if (chance(0.4))
            e["show_speaker_icon"] = true;
        // About 8% of exercises become XP exercises tied to an earlier lesson. This needs a
        // non-empty id, so the first lesson and exams never have them. The short-circuit also
        // skips the draw when the id is empty.
        if (!previousLessonId.empty() && chance(0.08)) {
            e["is_xp_exercise"] = true;
            e["associated_lesson_id"] = previousLessonId;
        }
        return e;
    }

    bj::object miniStory()
    {
        static const char *const lines[][2] = {
            {"Здравствуйте! Как вас зовут?", "Hello! What is your name?"},
            {"Меня зовут Анна. А вас?", "My name is Anna. And yours?"},
            {"Очень приятно.", "Nice to meet you."},
            {"Где здесь магазин?", "Where is the shop here?"},
            {"Магазин там, на улице Пушкина.", "The shop is there, on Pushkin Street."},
            {"Сколько стоит хлеб?", "How much is the bread?"},
            {"Сегодня хорошая погода.", "The weather is nice today."},
            {"Я живу в большом городе.", "I live in a big city."},
            {"Спасибо! До свидания!", "Thank you! Goodbye!"},
        };
        bj::array ls;
        for (int i = 0, n = uniform(4, 9); i < n; ++i) {
            const auto &line = pick(lines);
            // Even-numbered lines use kNames[0] as speaker. Odd-numbered lines use one of the
            // other seven names, since `1 + uniform(0, 6)` gives 1 to 7.
            bj::object l{{"speaker", kNames[i % 2 == 0 ? 0 : 1 + uniform(0, 6)]},
                         {"originalText", line[0]},
                         {"translation", line[1]}};
            if (chance(0.3))
                l["notes"] = std::string("Say ") + tts(line[0], line[0]) + " with a falling tone.";
            ls.push_back(std::move(l));
        }
        return bj::object{{"title", std::string("A conversation: ") + pick(kTopics)}, {"lines", std::move(ls)}};
    }

    // One lesson document; `targetBytes` is the size its page grows towards.
    bj::object lesson(int index, int count, std::size_t targetBytes, std::string &id)
    {
        const char *topic = pick(kTopics);
        char idBuf[64];
        // Ids are one-based and zero-padded to four digits. Index 0 becomes bench_0001, and index
        // 1999 becomes bench_2000.
        std::snprintf(idBuf, sizeof idBuf, "bench_%04d", index + 1);
        id = idBuf;
        // `uniform(1, index)` names one of the ids bench_0001 to bench_<index>, which are exactly
        // the lessons written before this one. Lesson 0 gets an empty id and no draw.
        const std::string previous = index > 0 ? [&] {
            char b[64];
            std::snprintf(b, sizeof b, "bench_%04d", uniform(1, index));
            return std::string(b);
        }() : std::string();
        // The first lesson is never an exam, and because of the short-circuit it consumes no draw
        // here. Each later lesson is an exam with about 5% chance.
        const bool exam = index > 0 && chance(0.05);

        bj::object l;
        l["lesson_id"] = id;
        l["lesson_name"] = std::string(exam ? "Exam: " : "Lesson ") + std::to_string(index + 1) + ": " + topic;
        // Mostly in file order, with some ties and a few out of place, so
        // that sorting has real work to do.
        l["sort_order"] = chance(0.1) ? uniform(1, count) : index + 1;
        l["icon_name"] = pick(kIcons);
        l["short_description"] = std::string("Words and phrases about ") + topic + ", with exercises";
        // Set to empty now so the key holds its place in the object and counts in the serialized
        // size at the end. Only the page text itself then has to be added to the estimate.
        l["main_content_html"] = "";

        bj::array tables;
        tables.push_back(vocabularyTable(std::string("Words: ") + topic));
        if (chance(0.6))
            tables.push_back(conjugationTable());
        l["tables"] = std::move(tables);
        if (chance(0.6)) {
            bj::array coll;
            for (int i = 0, n = uniform(1, 3); i < n; ++i)
                coll.push_back(chance(0.5) ? conjugationTable() : vocabularyTable("Practice table"));
            l["table_collection"] = std::move(coll);
        }
        if (chance(0.7)) {
            bj::array cards;
            for (int i = 0, n = uniform(6, 20); i < n; ++i) {
                const Word &w = pick(kWords);
                bj::object c{{"front", tts(w.ru, w.stressed)}, {"back", w.en}};
                if (chance(0.2))
                    c["note"] = "Stress: " + std::string(w.stressed);
                cards.push_back(std::move(c));
            }
            l["flash_cards"] = std::move(cards);
        }
        if (chance(0.5)) {
            bj::array stories;
            for (int i = 0, n = uniform(1, 2); i < n; ++i)
                stories.push_back(miniStory());
            l["mini_stories"] = std::move(stories);
        }
        if (chance(0.5)) {
            bj::array buttons;
            for (int i = 0, n = uniform(3, 8); i < n; ++i) {
                const Word &w = pick(kWords);
                bj::object b{{"button_name", std::string(w.ru) + " (" + w.en + ")"}, {"tts", w.ru}};
                if (chance(0.2))
                    b["mp3"] = std::string("audio/") + w.en + ".mp3";
                buttons.push_back(std::move(b));
            }
            l["button_list"] = std::move(buttons);
        }

        // The first five exercises take one of each kind in this order, and any further ones are
        // random kinds. The shuffle then hides that order, so every lesson contains all five
        // kinds.
        static const char *const types[] = {"fill", "options", "match", "rearrange", "hearing"};
        bj::array exercises;
        const int exerciseCount = uniform(5, 10);
        for (int i = 0; i < exerciseCount; ++i)
            exercises.push_back(exercise(i < 5 ? types[i] : pick(types), exam ? std::string() : previous));
        std::shuffle(exercises.begin(), exercises.end(), m_rng);
        l["exercises"] = std::move(exercises);
        if (exam) {
            l["is_exam"] = true;
            // A multiple of 60 from 300 to 1800.
            l["exam_duration"] = uniform(5, 30) * 60;
            l["exam_passed_score"] = uniform(10, 40);
            if (chance(0.5))
                l["exam_email"] = "tutor@example.org";
        }

        // Grow the page until the whole document reaches its target size.
        // Its size as written counts the backslash before every quote.
        std::string html = std::string("<h3>") + topic + "</h3>";
        // The estimate starts as the serialized document with an empty page plus the raw page
        // heading. Each piece then adds its length plus one per double quote. The loop stops on
        // the first piece that reaches the target, so a lesson overshoots by at most one piece. A
        // target already met adds nothing to the heading.
        std::size_t written = json::serialize(l).size() + html.size();
        while (written < targetBytes) {
            std::string piece;
            if (chance(0.1))
                piece = std::string("<h3>") + pick(kTopics) + "</h3>";
            piece += paragraph();
            written += piece.size() + std::size_t(std::count(piece.begin(), piece.end(), '"'));
            html += piece;
        }
        l["main_content_html"] = std::move(html);
        return l;
    }

private:
    // The standard fixes std::mt19937's output sequence for a given seed. All of the generator's
    // variation comes from it.
    std::mt19937 m_rng;
};

// Truncates any existing file. The stream state is checked only after `close`, so a failed open,
// write or close all end the program with exit status 1.
void writeFile(const fs::path &path, const QByteArray &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Written once, before any lesson, and uses no random draws, so it does not shift the lesson
// content for a seed.
bj::object uiStrings()
{
    // The settings of the lesson set and the strings of the first screen; a
    // custom set that lacks keys gets the rest from the built-in English
    // strings when it is loaded (and its ui.json is then rewritten once).
    return bj::object{{"app_title", "Wordmere"},
                      {"app_description", "Benchmark lesson set: Russian for English speakers"},
                      {"app_icon", "school"},
                      {"teaching", "ru-RU"},
                      {"hide_export", false},
                      {"dictionary_api", bj::object{{"key", ""}}},
                      {"cancel_button", "Cancel"},
                      {"check_button", "Check"},
                      {"settings_title", "Settings"},
                      {"start_button", "Start"}};
}

// Returns 2 so that `main` can return it directly on any bad argument.
int usage()
{
    std::fprintf(stderr, "usage: wordmere_generate_lessons OUTDIR [--lessons N] [--seed S] [--kb-per-lesson K]\n");
    return 2;
}

} // namespace

// OUTDIR must come first, followed only by flag and value pairs. An unknown flag, or a flag in
// last place with no value, prints the usage and exits with 2.
int main(int argc, char *argv[])
{
    if (argc < 2)
        return usage();
    const fs::path out = argv[1];
    int lessons = 2000;
    unsigned seed = 1;
    double kbPerLesson = 25.0;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        // `atoi` and `atof` turn unreadable text into 0, which the check below rejects. A seed
        // that fails to parse becomes 0 and is accepted as a seed.
        if (arg == "--lessons")
            lessons = std::atoi(argv[++i]);
        else if (arg == "--seed")
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--kb-per-lesson")
            kbPerLesson = std::atof(argv[++i]);
        else
            return usage();
    }
    if (lessons < 1 || kbPerLesson <= 0)
        return usage();

    const fs::path locale = out / "en";
    std::error_code ec;
    // An existing directory is not an error here. Only a failure to create it ends the run, with
    // status 1.
    fs::create_directories(locale, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", locale.c_str(), ec.message().c_str());
        return 1;
    }
    writeFile(locale / "ui.json", json::serialize(uiStrings()));

    // A single generator serves all lessons in order, so each lesson's content depends on the
    // draws of every lesson before it.
    Generator gen(seed);
    std::size_t total = 0;
    const double average = kbPerLesson * 1000.0;
    for (int i = 0; i < lessons; ++i) {
        // The factor runs from 0.5 to 1.5 in steps of 0.001, so the mean target equals the
        // average. With the default 25 KB per lesson, the targets range from 12,500 to 37,500
        // bytes.
        const auto target = std::size_t(average * (0.5 + gen.uniform(0, 1000) / 1000.0));
        std::string id;
        // The document is serialized again in full. `total` therefore counts the bytes actually
        // written, including any overshoot of the target, but it leaves out ui.json.
        const QByteArray bytes = json::serialize(gen.lesson(i, lessons, target, id));
        writeFile(locale / (id + ".json"), bytes);
        total += std::size_t(bytes.size());
    }
    // MB here means 10^6 bytes, matching the 1000 bytes per KB used for the target.
    std::printf("wrote %d lessons, %.1f MB of lesson JSON, to %s\n", lessons, double(total) / 1e6, locale.c_str());
    return 0;
}
