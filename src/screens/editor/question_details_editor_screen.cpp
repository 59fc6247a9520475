// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/question_details_editor_screen.h"

#include "screens/app_context.h"
#include "services/localization_service.h"
#include "utils/icon_font.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "widgets/plain_text.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An image bigger than this is no picture for a question.
constexpr qint64 kMaxImageBytes = 50 * 1024 * 1024;


// Makes a demi-bold heading at 1.2 times the label's own point size. For example, a 10 pt label
// font becomes 12 pt.
QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

// Pops items from index 0 until takeAt returns null, so the layout ends up empty. Each layout item
// is deleted at once, while its widget is hidden, detached and left to deleteLater.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Out of the screen at once, deleted once the click that got here is over.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

// The fields every kind uses come first: question, hint, and the image row. The switch then adds
// the fields of the exercise kind, and the members for other kinds stay null. m_hiddenAnswerList
// and m_choices start as copies of the opened question's lists, and all later edits change these
// copies, never m_opened.
QuestionDetailsEditorScreen::QuestionDetailsEditorScreen(AppContext &context, Question question, ExerciseType kind,
                                                         QString locale, QWidget *parent)
    : EditorScreen(context, QStringLiteral("Edit Question"), parent), m_opened(std::move(question)), m_kind(kind),
      m_locale(std::move(locale)), m_question(new LabeledField(QStringLiteral("Question"), this)),
      m_hint(new LabeledField(QStringLiteral("Hint"), this)),
      m_image(new LabeledField(QStringLiteral("Image URL"), this)),
      m_pickImage(makeIconButton(context.theme, QStringLiteral("folder_open"), QStringLiteral("Choose an image"), false,
                             this)),
      m_hiddenAnswerList(m_opened.answerList.value_or(QStringList())), m_choices(m_opened.choices)
{
    // The stored answer marks its choice; the exercise compares ignoring case.
    if (m_opened.answerText) {
        // An exact match is tried first; if there is none, the loop takes the first
        // case-insensitive match. For example, with choices {"Paris", "Rome"}, the answer "PARIS"
        // marks index 0. An answer that matches no choice leaves the mark at -1.
        m_rightChoice = int(m_choices.indexOf(*m_opened.answerText));
        for (int i = 0; m_rightChoice < 0 && i < m_choices.size(); ++i)
            if (m_choices[i].compare(*m_opened.answerText, Qt::CaseInsensitive) == 0)
                m_rightChoice = i;
    }
    setObjectName(QStringLiteral("questionDetailsEditorScreen"));
    m_question->setObjectName(QStringLiteral("questionField"));
    m_question->lineEdit()->setText(m_opened.question);
    m_hint->setObjectName(QStringLiteral("hintField"));
    m_hint->lineEdit()->setText(m_opened.hint);
    form()->addWidget(m_question);
    form()->addWidget(m_hint);
    watch(m_question->lineEdit());
    watch(m_hint->lineEdit());

    m_image->setObjectName(QStringLiteral("imageField"));
    // The image path cannot be typed. Only pickAndCopyImage writes a path here, and the remove
    // button beside the field can clear it.
    m_image->lineEdit()->setReadOnly(true);
    m_image->lineEdit()->setText(m_opened.image.value_or(QString()));
    m_pickImage->setObjectName(QStringLiteral("pickImageButton"));
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(m_image, 1);
    imageRow->addWidget(m_pickImage, 0, Qt::AlignVCenter);
    imageRow->addWidget(ValueRemoval::makeRemoveButton(context, m_image->lineEdit(), QStringLiteral("image"), this), 0,
                        Qt::AlignVCenter);
    watch(m_image->lineEdit());
    form()->addLayout(imageRow);
    // The copy runs inside runWrite with this message prefix. pickAndCopyImage also reports its
    // own refusals through showMessage and returns.
    connect(m_pickImage, &QToolButton::clicked, this, [this] {
        runWrite([this] { pickAndCopyImage(); }, QStringLiteral("Could not copy the image: "));
    });

    switch (m_kind) {
    case ExerciseType::Rearrange:
    case ExerciseType::Options: {
        const bool rearrange = m_kind == ExerciseType::Rearrange;
        // Options and Rearrange share one input row and one item list. addItem uses m_kind to
        // decide which working list an entry goes to.
        m_itemInput = new LabeledField(rearrange ? QStringLiteral("Add Hidden Answer Item") : QStringLiteral("Add Choice"),
                                       this);
        m_itemInput->setObjectName(QStringLiteral("itemInputField"));
        QToolButton *add = makeIconButton(context.theme, QStringLiteral("add"),
                                      rearrange ? QStringLiteral("Add Item") : QStringLiteral("Add Choice"), false, this);
        add->setObjectName(QStringLiteral("addItemButton"));
        auto *row = new QHBoxLayout;
        row->addWidget(m_itemInput, 1);
        row->addWidget(add, 0, Qt::AlignVCenter);
        form()->addLayout(row);
        connect(add, &QToolButton::clicked, this, &QuestionDetailsEditorScreen::addItem);
        // Pressing Enter in the input adds the item, just like the button does.
        connect(m_itemInput->lineEdit(), &QLineEdit::returnPressed, this, &QuestionDetailsEditorScreen::addItem);
        m_itemsBox = new QWidget(this);
        m_itemsBox->setObjectName(QStringLiteral("itemList"));
        m_itemsLayout = new QVBoxLayout(m_itemsBox);
        m_itemsLayout->setContentsMargins(0, 0, 0, 0);
        m_itemsLayout->setSpacing(2);
        form()->addWidget(m_itemsBox);
        // First build of the rows. Nothing inside m_itemsBox has the focus yet, so no focus is
        // restored.
        buildItemList();
        if (rearrange) {
            m_textToScramble = new LabeledField(QStringLiteral("Text to Scramble"), this);
            m_textToScramble->setObjectName(QStringLiteral("textToScrambleField"));
            m_textToScramble->lineEdit()->setText(m_opened.textToScramble.value_or(QString()));
            form()->addWidget(m_textToScramble);
            watch(m_textToScramble->lineEdit());
        }
        break;
    }
    case ExerciseType::Match: {
        form()->addWidget(sectionHeading(QStringLiteral("Matching Pairs"), this));
        const QStringList left = m_opened.leftItems.value_or(QStringList());
        const QStringList right = m_opened.rightItems.value_or(QStringList());
        // Pairs are padded to the longer side with empty text, because value(i) returns an empty
        // string past the end. For example, left {a, b, c} and right {x} give (a, x), (b, ""), (c,
        // "").
        for (qsizetype i = 0; i < qMax(left.size(), right.size()); ++i)
            m_matchPairs.append({left.value(i), right.value(i)});
        m_pairsBox = new QWidget(this);
        m_pairsBox->setObjectName(QStringLiteral("pairList"));
        m_pairsLayout = new QVBoxLayout(m_pairsBox);
        m_pairsLayout->setContentsMargins(0, 0, 0, 0);
        m_pairsLayout->setSpacing(4);
        form()->addWidget(m_pairsBox);
        auto *addPair = new QPushButton(QStringLiteral("Add Pair"), this);
        addPair->setObjectName(QStringLiteral("addPairButton"));
        addPair->setProperty("variant", "raised");
        addPair->setCursor(Qt::PointingHandCursor);
        form()->addWidget(addPair, 0, Qt::AlignLeft);
        connect(addPair, &QPushButton::clicked, this, [this] {
            // A new pair starts empty. Dirty is set here because no watched field has changed yet.
            m_matchPairs.append(MatchPair{});
            setDirty(true);
            buildPairs();
        });
        buildPairs();
        break;
    }
    case ExerciseType::Fill:
    case ExerciseType::Hearing:
        // Fill and Hearing keep a single text answer, shown from answerText and read back in
        // resultKeepingValues.
        m_hiddenAnswer = new LabeledField(QStringLiteral("Hidden Answer (String)"), this);
        m_hiddenAnswer->setObjectName(QStringLiteral("hiddenAnswerField"));
        m_hiddenAnswer->lineEdit()->setText(m_opened.answerText.value_or(QString()));
        {
            auto *row = new QHBoxLayout;
            row->addWidget(m_hiddenAnswer, 1);
            row->addWidget(ValueRemoval::makeRemoveButton(context, m_hiddenAnswer->lineEdit(),
                                                          QStringLiteral("hidden answer"), this),
                           0, Qt::AlignVCenter);
            form()->addLayout(row);
        }
        watch(m_hiddenAnswer->lineEdit());
        break;
    }
    form()->addStretch(1);
    addSaveButton([this] { saveQuestion(); });
}

// Rebuilds every row from the working list. Every change to that list's length or mark calls this
// method, so the index i captured by each row's handlers always matches the list it acts on.
void QuestionDetailsEditorScreen::buildItemList()
{
    // The control that had the focus comes back in the rebuilt row.
    QString focusedName;
    // focusedRow comes from the "row" property of the itemRow that holds the focused control. The
    // control's object name is used later to find its twin in the rebuilt row.
    int focusedRow = -1;
    if (QWidget *f = QApplication::focusWidget(); f && m_itemsBox->isAncestorOf(f)) {
        focusedName = f->objectName();
        for (QWidget *row = f; row && row != m_itemsBox; row = row->parentWidget())
            if (row->objectName() == QLatin1String("itemRow"))
                focusedRow = row->property("row").toInt();
    }
    // The old rows are cleared before new ones are made, so the layout never holds two copies of a
    // row.
    clearLayout(m_itemsLayout);
    const bool options = m_kind == ExerciseType::Options;
    QStringList &items = options ? m_choices : m_hiddenAnswerList;
    QWidget *refocus = nullptr;
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto *row = new QWidget(m_itemsBox);
        row->setObjectName(QStringLiteral("itemRow"));
        row->setProperty("row", int(i));
        auto *layout = new QHBoxLayout(row);
        // Hidden answer items are indented by 12 px. Choices take no indent, because the mark
        // button leads their row.
        layout->setContentsMargins(options ? 0 : 12, 0, 0, 0);
        if (options) {
            // A choice is marked as the right answer and can be renamed in
            // place; the mark stays with it.
            auto *right = new QToolButton(row);
            right->setObjectName(QStringLiteral("rightChoiceButton"));
            right->setCheckable(true);
            right->setChecked(i == m_rightChoice);
            right->setAutoRaise(true);
            right->setIconSize(QSize(22, 22));
            right->setCursor(Qt::PointingHandCursor);
            right->setFocusPolicy(Qt::StrongFocus);
            right->setToolTip(i == m_rightChoice ? QStringLiteral("The right answer")
                                                 : QStringLiteral("Mark as the right answer"));
            right->setAccessibleName(QStringLiteral("Right answer"));
            // The mark state is captured by value. The theme callback only recolours the icon, and
            // a new mark arrives with a rebuild.
            const bool marked = i == m_rightChoice;
            m_ctx.theme.follow(right, [right, marked](const ThemeColors &c) {
                right->setIcon(IconFont::icon(marked ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                                              marked ? c.success : c.secondaryText));
            });
            layout->addWidget(right);
            // i is fixed when the row is built. markRightChoice rebuilds the rows, so no stale
            // index outlives its list.
            connect(right, &QToolButton::clicked, this, [this, i] { markRightChoice(int(i)); });
            auto *text = new QLineEdit(items[i], row);
            text->setObjectName(QStringLiteral("choiceField"));
            text->setAccessibleName(QStringLiteral("Choice %1").arg(i + 1));
            layout->addWidget(text, 1);
            // textEdited fires only on user edits, never on setText. The edit changes the choice
            // in place without a rebuild, so the caret stays in the field, and a marked choice
            // keeps its mark under its new text.
            connect(text, &QLineEdit::textEdited, this, [this, i](const QString &typed) {
                if (i < m_choices.size()) {
                    m_choices[i] = typed;
                    setDirty(true);
                }
            });
        } else {
            QLabel *text = makePlainLabel(items[i], row);
            text->setObjectName(QStringLiteral("itemText"));
            text->setWordWrap(true);
            layout->addWidget(text, 1);
        }
        QToolButton *remove = makeIconButton(m_ctx.theme, QStringLiteral("delete"), QStringLiteral("Delete"), false, row);
        remove->setObjectName(QStringLiteral("deleteItemButton"));
        layout->addWidget(remove);
        // Rearrange removes from the hidden answers and Options from the choices. The bounds check
        // covers a row whose list has already shrunk.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            QStringList &list = m_kind == ExerciseType::Rearrange ? m_hiddenAnswerList : m_choices;
            if (i < list.size()) {
                list.removeAt(i);
                // The mark follows its choice. For example, with choices A, B, C and C marked
                // (index 2), removing A shifts the mark to 1, still C. Removing the marked choice
                // itself leaves no mark and sets the changed flag, so the answer is cleared on
                // save.
                if (m_kind == ExerciseType::Options) {
                    if (i == m_rightChoice) {
                        m_rightChoice = -1;
                        m_rightChoiceChanged = true;
                    } else if (i < m_rightChoice) {
                        --m_rightChoice;
                    }
                }
                setDirty(true);
                buildItemList();
            }
        });
        m_itemsLayout->addWidget(row);
        // The focus returns to the same row, or to the last row when the focused index now lies
        // past the end. For example, focus on row 2's delete button with three items: after the
        // delete, two items remain, focusedRow 2 >= 2, and row 1's deleteItemButton takes the
        // focus.
        if (focusedRow >= 0 && (i == focusedRow || (i == items.size() - 1 && focusedRow >= items.size())))
            refocus = row->findChild<QWidget *>(focusedName);
    }
    // When the focus was in a row but no row can take it back (the list is now empty), it moves to
    // the item input. m_itemInput exists whenever this list does.
    if (focusedRow >= 0)
        (refocus ? refocus : m_itemInput->lineEdit())->setFocus(Qt::OtherFocusReason);
}

void QuestionDetailsEditorScreen::markRightChoice(int index)
{
    // A second press on the marked choice takes the mark away.
    m_rightChoice = index == m_rightChoice ? -1 : index;
    // Records that the mark was touched. With no mark left, resultKeepingValues then clears the
    // answer instead of leaving the opened one.
    m_rightChoiceChanged = true;
    setDirty(true);
    buildItemList();
}

void QuestionDetailsEditorScreen::addItem()
{
    // Empty input adds nothing. Otherwise the text is trimmed, appended and cleared from the
    // input, ready for the next item.
    QLineEdit *input = m_itemInput->lineEdit();
    if (input->text().isEmpty())
        return;
    (m_kind == ExerciseType::Rearrange ? m_hiddenAnswerList : m_choices).append(input->text().trimmed());
    input->clear();
    setDirty(true);
    buildItemList();
}

// Rebuilds every pair row from m_matchPairs. Typing writes straight back without a rebuild; only
// adding or removing a pair rebuilds, which keeps the captured indices valid.
void QuestionDetailsEditorScreen::buildPairs()
{
    clearLayout(m_pairsLayout);
    for (qsizetype i = 0; i < m_matchPairs.size(); ++i) {
        auto *row = new QWidget(m_pairsBox);
        row->setObjectName(QStringLiteral("pairRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *left = new LabeledField(QStringLiteral("Left Item"), row);
        left->setObjectName(QStringLiteral("leftItemField"));
        left->lineEdit()->setMinimumWidth(120);
        left->lineEdit()->setText(m_matchPairs[i].leftText);
        auto *right = new LabeledField(QStringLiteral("Right Item"), row);
        right->setObjectName(QStringLiteral("rightItemField"));
        right->lineEdit()->setMinimumWidth(120);
        right->lineEdit()->setText(m_matchPairs[i].rightText);
        QToolButton *remove = makeIconButton(m_ctx.theme, QStringLiteral("remove_circle"), QStringLiteral("Remove Pair"),
                                         true, row);
        remove->setObjectName(QStringLiteral("removePairButton"));
        layout->addWidget(left, 1);
        layout->addWidget(right, 1);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        // These are connected after the fields are filled, so the initial setText writes nothing
        // back. The bounds check covers a pair that has already been removed.
        connect(left->lineEdit(), &QLineEdit::textChanged, this, [this, i](const QString &t) {
            if (i < m_matchPairs.size())
                m_matchPairs[i].leftText = t;
        });
        connect(right->lineEdit(), &QLineEdit::textChanged, this, [this, i](const QString &t) {
            if (i < m_matchPairs.size())
                m_matchPairs[i].rightText = t;
        });
        // Typing in a pair marks the screen dirty through watch, while m_matchPairs is kept
        // current by the handlers above.
        watch(left->lineEdit());
        watch(right->lineEdit());
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (i < m_matchPairs.size()) {
                m_matchPairs.removeAt(i);
                setDirty(true);
                buildPairs();
            }
        });
        m_pairsLayout->addWidget(row);
    }
}

// Copies a picked image into <custom base>/<locale>/images and puts its path relative to the base
// into the image field. Each refusal or copy failure shows a message and leaves the field and the
// dirty state unchanged.
void QuestionDetailsEditorScreen::pickAndCopyImage()
{
    // Without a file dialog service, the button does nothing.
    if (!m_ctx.fileDialogs)
        return;
    const std::optional<QString> picked = m_ctx.fileDialogs->openFile(
        this, QStringLiteral("Choose an image"),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg);;All files (*)"));
    if (!picked)
        return;
    // The picture goes into the lesson set the program reads, so that the
    // stored relative path finds it.
    const std::optional<QString> &base = m_ctx.localization.customBasePath();
    if (!base) {
        showMessage(QStringLiteral("Images can only be added to a custom lesson set."));
        return;
    }
    const QFileInfo source(*picked);
    QImageReader reader(source.filePath());
    // Refuses anything that is not a regular file, is over 50 MiB, or that QImageReader cannot
    // read as an image.
    if (!source.isFile() || source.size() > kMaxImageBytes || !reader.canRead()) {
        showMessage(QStringLiteral("\"%1\" is not an image that can be shown.").arg(source.fileName()));
        return;
    }
    const QString folder = *base + QLatin1Char('/') + m_locale + QStringLiteral("/images");
    const QString target = folder + QLatin1Char('/') + source.fileName();
    QString error;
    // When the target already is the picked file (because it was chosen from that images folder),
    // no copy is made. A target that does not exist has an empty canonical path, so it always
    // differs and gets copied.
    if (QFileInfo(target).canonicalFilePath() != source.canonicalFilePath()) {
        QFile in(source.filePath());
        // QSaveFile writes to a temporary file and replaces the target only on commit. An existing
        // image with the same name is therefore replaced whole or not at all.
        QSaveFile out(target);
        if (!QDir().mkpath(folder))
            error = QStringLiteral("cannot create the folder ") + QDir::toNativeSeparators(folder);
        else if (!in.open(QIODevice::ReadOnly))
            error = in.errorString();
        else if (!out.open(QIODevice::WriteOnly))
            error = out.errorString();
        else {
            const QByteArray bytes = in.readAll();
            // A short write or a failed commit counts as failure. An uncommitted QSaveFile is
            // discarded, so no partial image is left behind.
            if (out.write(bytes) != bytes.size() || !out.commit())
                error = out.errorString();
        }
    }
    if (!error.isEmpty()) {
        showMessage(QStringLiteral("Could not copy the image: ") + error);
        return;
    }
    // The stored path is relative to the base. For example, locale "de" and file "cat.png" give
    // "de/images/cat.png".
    m_image->lineEdit()->setText(m_locale + QStringLiteral("/images/") + source.fileName());
    setDirty(true);
}

Question QuestionDetailsEditorScreen::result() const
{
    Question q = resultKeepingValues();
    // A value the author removed is dropped; an emptied field alone keeps it.
    if (m_image->text().isEmpty() && ValueRemoval::isRemoved(m_image->lineEdit()))
        q.image = std::nullopt;
    // m_hiddenAnswer exists only for Fill and Hearing. Removing it clears both the text answer and
    // any answer list.
    if (m_hiddenAnswer && m_hiddenAnswer->text().isEmpty() && ValueRemoval::isRemoved(m_hiddenAnswer->lineEdit())) {
        q.answerText = std::nullopt;
        q.answerList = std::nullopt;
    }
    return q;
}

Question QuestionDetailsEditorScreen::resultKeepingValues() const
{
    // Maps an empty text to nullopt and any other text to a value.
    const auto textOrNone = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional(text); };
    const QString image = m_image->text();
    switch (m_kind) {
    case ExerciseType::Options: {
        // The marked choice is the single hidden answer.
        Question q = m_opened.copyWith(m_question->text(), m_hint->text(), m_choices, std::nullopt, std::nullopt,
                                       textOrNone(image));
        // The range check also covers a mark left past the end of the list. In that case the
        // branches below treat it like no mark.
        if (m_rightChoice >= 0 && m_rightChoice < m_choices.size()) {
            q.answerText = m_choices[m_rightChoice];
            q.answerList = std::nullopt;
        } else if (m_rightChoiceChanged) {
            q.answerText = std::nullopt;
            q.answerList = std::nullopt;
        }
        return q;
    }
    case ExerciseType::Match: {
        QStringList left;
        QStringList right;
        // Both sides are trimmed, so the two lists always have the same length. A pair with both
        // sides empty is still kept.
        for (const MatchPair &p : m_matchPairs) {
            left.append(p.leftText.trimmed());
            right.append(p.rightText.trimmed());
        }
        return m_opened.copyWith(m_question->text(), m_hint->text(), m_choices, std::nullopt, std::nullopt,
                                 textOrNone(image), left, right);
    }
    case ExerciseType::Rearrange: {
        const std::optional<QString> scramble = textOrNone(m_textToScramble->text());
        // An answer that was the sentence itself (read from text_to_scramble)
        // follows the sentence: else the exercise would go on judging
        // against the old one.
        std::optional<QString> answer;
        if (scramble && m_opened.answerText && m_opened.textToScramble
            && *m_opened.answerText == *m_opened.textToScramble)
            answer = scramble;
        return m_opened.copyWith(m_question->text(), m_hint->text(), m_choices, answer, m_hiddenAnswerList,
                                 textOrNone(image), std::nullopt, std::nullopt, scramble);
    }
    case ExerciseType::Fill:
    case ExerciseType::Hearing:
        break;
    }
    // Fill and Hearing pass the typed hidden answer, with nullopt when the field is empty.
    return m_opened.copyWith(m_question->text(), m_hint->text(), m_choices, textOrNone(m_hiddenAnswer->text()),
                             std::nullopt, textOrNone(image));
}

void QuestionDetailsEditorScreen::saveQuestion()
{
    // The result is taken before leave(), so it reflects the fields as they are when Save is
    // pressed.
    const Question question = result();
    leave();
    emit saved(question);
}
