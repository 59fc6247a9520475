// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/dictionary_response.h"
#include "widgets/screen.h"

#include <QPointer>
#include <functional>
#include <optional>

class DictionaryService;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
struct AppContext;

// Looks a word up in the dictionary service, from the teaching language of
// the lesson set into the language of the system, and shows the definitions
// as cards whose speaker buttons speak the headword and the meanings. Every
// text of the reply is shown as plain text.
class DictionaryScreen : public Screen
{
    Q_OBJECT
public:
    // `service` defaults to one of the screen's own at the build's address.
    explicit DictionaryScreen(AppContext &context, QWidget *parent = nullptr, DictionaryService *service = nullptr);
    ~DictionaryScreen() override;

    // The system's language code, with outdated codes replaced by current
    // ones ("iw" -> "he") and the C locale read as English.
    static QString systemTargetLanguage();
    static QString currentLanguageCode(const QString &code);
    // The target language; replaceable by tests.
    void setTargetLanguageProvider(std::function<QString()> provider) { m_targetLanguage = std::move(provider); }

    // The source language: the teaching language up to its first "-".
    QString sourceLanguage() const;

    // Looks `word` up as typed (not trimmed); an empty word does nothing.
    void lookUp(const QString &word);

    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<DictionaryResponse> &response() const { return m_response; }
    QLineEdit *wordField() const { return m_field; }
    QPushButton *lookUpButton() const { return m_lookUpButton; }

    void onShown() override;

private:
    void finish(const QByteArray &body, const std::optional<QString> &error,
                std::optional<DictionaryResponse> response);
    void showResult();
    void buildResult();
    QWidget *buildCard(const Definition &definition, QWidget *parent);
    QToolButton *speakerButton(const QString &text, const QString &accessibleName, QWidget *parent);
    void refreshColors();

    AppContext &m_ctx;
    DictionaryService *m_service;
    std::function<QString()> m_targetLanguage;
    // Parent of the pending request's handler: deleting it silences a look-up
    // that a newer one replaced.
    QPointer<QObject> m_pending;

    QScrollArea *m_scroll = nullptr;
    QLabel *m_language = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_lookUpButton = nullptr;
    QWidget *m_result = nullptr;
    QVBoxLayout *m_resultLayout = nullptr;

    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<DictionaryResponse> m_response;
};
