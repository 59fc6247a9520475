// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "screens/editor/editor_screen.h"

class LabeledField;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

// One question, with the fields its exercise kind uses. It writes nothing:
// the save button hands the changed question to saved() and closes the
// screen; leaving it otherwise hands nothing back.
class QuestionDetailsEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    QuestionDetailsEditorScreen(AppContext &context, Question question, ExerciseType kind, QString locale,
                                QWidget *parent = nullptr);

    // The question as it would be saved now.
    Question result() const;

    LabeledField *questionField() const { return m_question; }
    LabeledField *hintField() const { return m_hint; }
    LabeledField *imageField() const { return m_image; }
    QToolButton *pickImageButton() const { return m_pickImage; }
    LabeledField *hiddenAnswerField() const { return m_hiddenAnswer; }
    LabeledField *textToScrambleField() const { return m_textToScramble; }
    // The input of the hidden answer items (rearrange) or choices (options).
    LabeledField *itemInputField() const { return m_itemInput; }
    const QStringList &hiddenAnswerItems() const { return m_hiddenAnswerList; }
    const QStringList &choices() const { return m_choices; }
    // The choice marked as the right answer of an options question, -1 for none.
    int rightChoice() const { return m_rightChoice; }
    struct MatchPair {
        QString leftText;
        QString rightText;
    };
    const QList<MatchPair> &matchPairs() const { return m_matchPairs; }

signals:
    void saved(const Question &question);

private:
    void buildItemList();
    void markRightChoice(int index);
    void addItem();
    void buildPairs();
    void pickAndCopyImage();
    void saveQuestion();
    Question resultKeepingValues() const;

    const Question m_opened;
    const ExerciseType m_kind;
    QString m_locale;
    LabeledField *m_question;
    LabeledField *m_hint;
    LabeledField *m_image;
    QToolButton *m_pickImage;
    LabeledField *m_hiddenAnswer = nullptr;
    LabeledField *m_textToScramble = nullptr;
    LabeledField *m_itemInput = nullptr;
    QWidget *m_itemsBox = nullptr;
    QVBoxLayout *m_itemsLayout = nullptr;
    QWidget *m_pairsBox = nullptr;
    QVBoxLayout *m_pairsLayout = nullptr;
    QStringList m_hiddenAnswerList;
    QStringList m_choices;
    int m_rightChoice = -1;
    // Whether the author has changed which choice is right (removing the
    // marked choice counts): then no mark means no answer.
    bool m_rightChoiceChanged = false;
    QList<MatchPair> m_matchPairs;
};
