// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_http_server.h"
#include "screens/dictionary_screen.h"
#include "services/dictionary_service.h"
#include "world_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>

// The dictionary screen against a dictionary service on loopback: the
// language pair it asks for, and every kind of answer it shows.
class TestDictionaryScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // Each test gets a fresh loopback server. The handler reads m_answer when a request arrives,
    // so a test sets m_answer before looking up.
    std::unique_ptr<LoopbackHttpServer> m_server;
    QByteArray m_answer;
    // Points the service at the loopback server's base URL, so no request leaves the machine.
    std::unique_ptr<DictionaryService> m_service;

    // A custom set teaching `teaching`, with `api` as its dictionary_api.
    void makeSet(const QByteArray &teaching, const QByteArray &api = R"({"key":"secret"})")
    {
        // teaching and api are pasted into the JSON unquoted and unescaped. api must therefore be
        // valid JSON, and teaching must contain no double quote. The other strings supply the
        // labels that the assertions compare against, such as "Translation" and "No definitions
        // found.".
        w->writeSetFile("en/ui.json", R"({"app_title":"Set","teaching":")" + teaching + R"(","dictionary_api":)" + api
                                          + R"(,"dictionary_title":"Dictionary","look_up_button":"Look up",)"
                                            R"("no_definitions_found":"No definitions found.",)"
                                            R"("dictionary_part_of_speech":"Part of speech","dictionary_gender":"Gender",)"
                                            R"("dictionary_translation":"Translation","dictionary_synonyms":"Synonyms",)"
                                            R"("dictionary_meanings":"Meanings"})");
        w->writeSetFile("en/a.json", lessonDoc("a", 1, 1, 1));
        w->loadSet();
    }
    // Pushes a plain screen under the dictionary screen. The target-language provider is fixed to
    // "en", so every language pair ends in "-en" whatever the machine's locale.
    DictionaryScreen *open()
    {
        w->shell->navigator().push(new Screen);
        auto *screen = new DictionaryScreen(*w->context, nullptr, m_service.get());
        screen->setTargetLanguageProvider([] { return QStringLiteral("en"); });
        w->shell->navigator().push(screen);
        w->show();
        return screen;
    }
    // Types `word` and presses the button; waits for the answer when one comes.
    static void lookUp(DictionaryScreen *s, const QString &word)
    {
        // Does not wait for a reply; callers wait with QTRY when a request is expected.
        s->wordField()->setText(word);
        QTest::mouseClick(s->lookUpButton(), Qt::LeftButton);
    }
    static QString labelText(DictionaryScreen *s, const char *name)
    {
        auto *label = s->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    // What a label shows, as a reader sees it.
    static QString shownText(const QLabel *label)
    {
        // Rich-text labels are rendered through a QTextDocument, so tags and entities become what
        // a reader sees. For example, "<b>house</b>" reads as "house".
        if (label->textFormat() == Qt::PlainText)
            return label->text();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    // Takes the query after the first '?', splits it on '&', and percent-decodes the value of the
    // first pair starting with "key=". For example, "text=a%20%26%20b%23c%20d" gives "a & b#c d".
    // Returns an empty string when the key is absent.
    QString requestedValue(int request, const QString &key) const
    {
        const QByteArray path = m_server->requests().at(request).path;
        for (const QByteArray &pair : path.mid(path.indexOf('?') + 1).split('&')) {
            if (pair.startsWith(QByteArray(key.toUtf8() + '=')))
                return QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(key.size() + 1)));
        }
        return {};
    }

private slots:
    void init()
    {
        w = std::make_unique<UiWorld>();
        // The default reply is a successful answer with an empty definition list.
        m_answer = LoopbackHttpServer::response(200, R"({"head":{},"def":[]})", "application/json");
        m_server = std::make_unique<LoopbackHttpServer>([this](const auto &) { return m_answer; });
        m_service = std::make_unique<DictionaryService>(QUrl(m_server->baseUrl()));
    }
    // The world goes first, so the screen holding a raw pointer to m_service is destroyed before
    // the service. The service then goes before the server it talks to.
    void cleanup()
    {
        w.reset();
        m_service.reset();
        m_server.reset();
    }

    // With an empty key, the screen shows an error at once and never sets loading. No request
    // reaches the server.
    void emptyKey()
    {
        makeSet("ru-RU", R"({"key":""})");
        DictionaryScreen *s = open();
        lookUp(s, "дом");
        QCOMPARE(labelText(s, "dictionaryError"), "Error: Dictionary API key not configured.");
        QVERIFY(!s->isLoading());
        QVERIFY(m_server->requests().isEmpty());
        // The screen stays usable: a key arrives with another set, and the next look-up goes out.
        makeSet("ru-RU");
        lookUp(s, "дом");
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 20000);
    }

    // The pair is the teaching code's part before the hyphen plus "-en". An unrecognised code is
    // shown as written, for example "tlh" gives "tlh-en" and "Querying Language: tlh".
    void pairFromTeachingLanguage_data()
    {
        QTest::addColumn<QByteArray>("teaching");
        QTest::addColumn<QString>("pair");
        QTest::addColumn<QString>("language");
        QTest::newRow("ru-RU") << QByteArray("ru-RU") << "ru-en" << "Querying Language: Russian";
        QTest::newRow("ru") << QByteArray("ru") << "ru-en" << "Querying Language: Russian";
        QTest::newRow("de-AT") << QByteArray("de-AT") << "de-en" << "Querying Language: German";
        QTest::newRow("unknown code") << QByteArray("tlh-x") << "tlh-en" << "Querying Language: tlh";
    }
    void pairFromTeachingLanguage()
    {
        QFETCH(QByteArray, teaching);
        QFETCH(QString, pair);
        QFETCH(QString, language);
        makeSet(teaching);
        DictionaryScreen *s = open();
        QCOMPARE(labelText(s, "queryingLanguage"), language);
        QVERIFY(s->findChild<QLabel *>("queryingLanguage")->font().italic());
        // The ampersand, hash and spaces must be percent-encoded in the request. Otherwise the
        // server would split or truncate the text, and the decoded value would not match.
        lookUp(s, "a & b#c d");
        QTRY_VERIFY_WITH_TIMEOUT(!s->isLoading(), 20000);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(requestedValue(0, "key"), "secret");
        QCOMPARE(requestedValue(0, "lang"), pair);
        QCOMPARE(requestedValue(0, "text"), "a & b#c d");
    }

    // Maps the old ISO 639 codes iw, in and ji to he, id and yi. Other codes, such as de, pass
    // through unchanged.
    void targetLanguageCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("current");
        QTest::newRow("iw") << "iw" << "he";
        QTest::newRow("in") << "in" << "id";
        QTest::newRow("ji") << "ji" << "yi";
        QTest::newRow("de") << "de" << "de";
    }
    void targetLanguageCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, current);
        QCOMPARE(DictionaryScreen::currentLanguageCode(code), current);
    }

    // The expected value is computed the same way the rule reads: the C locale gives "en", and any
    // other locale gives its name before the underscore.
    void systemLocaleGivesTheTarget()
    {
        // The tests run in the C locale, which counts as English.
        QCOMPARE(DictionaryScreen::systemTargetLanguage(), QLocale::system().language() == QLocale::C
                                                               ? QStringLiteral("en")
                                                               : QLocale::system().name().section('_', 0, 0));
    }

    // The first definition has no pos or gen and two translations, and the first translation
    // carries a transcription, synonyms and meanings. The second has a marked-up headword, pos,
    // gen and a translation containing an img tag.
    void definitionCards()
    {
        makeSet("ru-RU");
        m_answer = LoopbackHttpServer::response(
            200, R"({"def":[{"text":"дом","tr":[{"text":"house","ts":"haʊs","syn":[{"text":"home"},{"text":"abode"}],)"
                 R"("mean":[{"text":"здание"},{"text":"жилище"}]},{"text":"building"}]},)"
                 R"({"text":"<b>дома</b>","pos":"adverb","gen":"m","tr":[{"text":"<img src='x'> & co"}]}]})");
        DictionaryScreen *s = open();
        // The screen logs the raw reply at info level. Each ignoreMessage absorbs one matching
        // message and must be declared before the message appears.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^API Response: \\{\"def\""));
        lookUp(s, "дом");
        QTRY_VERIFY_WITH_TIMEOUT(!s->isLoading(), 20000);
        QCOMPARE(s->error(), std::nullopt);
        const QList<QWidget *> cards = s->findChildren<QWidget *>("definitionCard");
        QCOMPARE(cards.size(), 2);

        // Without pos and gen: the headword and its speaker button only.
        QWidget *first = cards[0];
        QCOMPARE(first->findChild<QLabel *>("headword")->text(), QString::fromUtf8("дом"));
        QVERIFY(!first->findChild<QLabel *>("partOfSpeech"));
        QVERIFY(!first->findChild<QLabel *>("gender"));
        QVERIFY(first->findChild<QToolButton *>("speakHeadword"));
        const QList<QLabel *> translations = first->findChildren<QLabel *>("translation");
        QCOMPARE(translations.size(), 2);
        // The transcription is shown in brackets with slashes, and the translation text is bolded
        // in the label's markup.
        QCOMPARE(shownText(translations[0]), QString::fromUtf8("Translation: house [/haʊs/]"));
        QVERIFY(translations[0]->text().contains("<b>house</b>"));
        QCOMPARE(shownText(translations[1]), "Translation: building");
        QCOMPARE(first->findChild<QLabel *>("synonyms")->text(), "Synonyms: home, abode");
        QCOMPARE(first->findChild<QLabel *>("meanings")->text(), QString::fromUtf8("Meanings: здание, жилище"));

        // The speaker buttons speak the headword, and the meanings without their label.
        QTest::ignoreMessage(QtInfoMsg, QString::fromUtf8("Speaking \"дом\" in language: ru-RU").toUtf8().constData());
        QTest::mouseClick(first->findChild<QToolButton *>("speakHeadword"), Qt::LeftButton);
        QTest::ignoreMessage(QtInfoMsg, QString::fromUtf8("Speaking \"здание, жилище\" in language: ru-RU").toUtf8().constData());
        QTest::mouseClick(first->findChild<QToolButton *>("speakMeanings"), Qt::LeftButton);

        // With pos and gen, and markup shown as written.
        QWidget *second = cards[1];
        QCOMPARE(second->findChild<QLabel *>("headword")->text(), QString::fromUtf8("<b>дома</b>"));
        // Plain-text format makes the headword's tags appear literally. Likewise, the img tag in
        // the translation is escaped, so shownText returns it as written.
        QCOMPARE(second->findChild<QLabel *>("headword")->textFormat(), Qt::PlainText);
        QCOMPARE(second->findChild<QLabel *>("partOfSpeech")->text(), "[Part of speech: adverb]");
        QCOMPARE(shownText(second->findChild<QLabel *>("translation")), "Translation: <img src='x'> & co");
        QCOMPARE(second->findChild<QLabel *>("gender")->text(), "[Gender: m]");
    }

    // A reply taller than the window makes the page scroll as soon as it is
    // shown; nothing is squeezed to fit meanwhile.
    void longReplyScrolls()
    {
        // Builds three definitions of twelve translations each, enough to overflow the window.
        makeSet("ru");
        QByteArray translations;
        for (int i = 0; i < 12; ++i)
            translations += QByteArray(i ? "," : "") + R"({"text":"a","ts":"t","syn":[{"text":"b"}],"mean":[{"text":"c"}]})";
        QByteArray defs;
        for (int i = 0; i < 3; ++i)
            defs += QByteArray(i ? "," : "") + R"({"text":"word","pos":"noun","tr":[)" + translations + "]}";
        m_answer = LoopbackHttpServer::response(200, R"({"def":[)" + defs + "]}");
        DictionaryScreen *s = open();
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^API Response: "));
        lookUp(s, "word");
        QTRY_VERIFY_WITH_TIMEOUT(!s->isLoading(), 20000);
        // Lets pending layout events run, so the scroll range and the card heights reflect the
        // final layout.
        QCoreApplication::processEvents();
        auto *scroll = s->findChild<QScrollArea *>();
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Each card's height equals its height for its width, so no card was squeezed to fit.
        for (QWidget *card : s->findChildren<QWidget *>("definitionCard"))
            QCOMPARE(card->height(), card->heightForWidth(card->width()));
    }

    // Only the successful reply is logged as "API Response". An ignoreMessage that no message
    // matches fails the test, so it is declared only for the row with definitions.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("noDefinitions");
        QTest::newRow("no definitions") << LoopbackHttpServer::response(200, R"({"head":{},"def":[]})") << "<none>"
                                        << "No definitions found.";
        QTest::newRow("status 500") << LoopbackHttpServer::response(500, "oops")
                                    << "Error: Exception: Failed to lookup word" << "<none>";
        // A string where an integer is expected yields an error that names the path inside the
        // reply.
        QTest::newRow("fr as text") << LoopbackHttpServer::response(200, R"({"def":[{"text":"a","tr":[{"text":"b","fr":"7"}]}]})")
                                    << "Error: Unreadable dictionary reply: reply.def[0].tr[0].fr is not an integer"
                                    << "<none>";
        QTest::newRow("not an object") << LoopbackHttpServer::response(200, "[]")
                                       << "Error: Unreadable dictionary reply: the reply is not an object" << "<none>";
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QFETCH(QString, noDefinitions);
        makeSet("ru");
        m_answer = answer;
        DictionaryScreen *s = open();
        if (noDefinitions != "<none>")
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^API Response: "));
        lookUp(s, "x");
        QTRY_VERIFY_WITH_TIMEOUT(!s->isLoading(), 20000);
        QCOMPARE(labelText(s, "dictionaryError"), error);
        QCOMPARE(labelText(s, "noDefinitions"), noDefinitions);
        QVERIFY(s->findChildren<QWidget *>("definitionCard").isEmpty());
        // Every error label is drawn in the theme's error colour.
        if (error != "<none>")
            QCOMPARE(s->findChild<QLabel *>("dictionaryError")->palette().color(QPalette::WindowText),
                     w->theme.colors().error);
    }

    void everyWayOfAsking()
    {
        makeSet("ru");
        DictionaryScreen *s = open();
        // Two ignoreMessage calls, one for each of the two replies that come back.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^API Response: "));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^API Response: "));
        // An empty word asks nothing.
        lookUp(s, "");
        QVERIFY(!s->isLoading());
        QVERIFY(!s->findChild<QProgressBar *>("dictionaryProgress"));
        // Enter in the field, then the search icon.
        s->wordField()->setText("one");
        QTest::keyClick(s->wordField(), Qt::Key_Return);
        // Loading and the progress bar are checked right after Return, before the reply can
        // arrive.
        QVERIFY(s->isLoading());
        QVERIFY(s->findChild<QProgressBar *>("dictionaryProgress"));
        QTRY_VERIFY_WITH_TIMEOUT(!s->isLoading(), 20000);
        s->wordField()->setText("two");
        // The search action on the field starts a look-up just as Return does. The second request
        // carries "two".
        s->wordField()->findChild<QAction *>("searchAction")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!s->isLoading(), 20000);
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(requestedValue(1, "text"), "two");
    }

    void newLookUpReplacesThePending()
    {
        makeSet("ru");
        // The first request is never answered; the second is.
        int count = 0;
        // The handler returns an empty array for the first request and a definition for every
        // later one. Per the comment above, the first request is never answered.
        m_server = std::make_unique<LoopbackHttpServer>([&count](const auto &) {
            return ++count == 1 ? QByteArray()
                                : LoopbackHttpServer::response(200, R"({"def":[{"text":"second"}]})");
        });
        m_service = std::make_unique<DictionaryService>(QUrl(m_server->baseUrl()));
        // A one-minute timeout keeps the first request pending, rather than failed, while the
        // second look-up starts.
        m_service->setTimeout(60000);
        DictionaryScreen *s = open();
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^API Response: "));
        lookUp(s, "first");
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 20000);
        lookUp(s, "second");
        QTRY_VERIFY_WITH_TIMEOUT(!s->isLoading(), 20000);
        // The shown response comes from the second look-up, so the pending first one did not
        // overwrite it.
        QCOMPARE(s->response()->def.first().text, "second");
    }

    void builtInSetHasADictionaryKey()
    {
        // A service built from the default AssetBundle, with "en" as the system language, must
        // report a non-empty dictionary key when no custom set is given.
        w->localization->load(std::nullopt);
        LocalizationService builtIn(w->storage, w->errorLog, AssetBundle());
        builtIn.setSystemLanguageProvider([] { return QStringLiteral("en"); });
        builtIn.load(std::nullopt);
        QVERIFY(!builtIn.dictionaryApiKey().isEmpty());
    }
};

// Creates the application object and runs every private slot as a test function.
QTEST_MAIN(TestDictionaryScreen)
#include "tst_dictionary_screen.moc"
