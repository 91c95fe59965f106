/*
 * Exercises ui::ScriptedDialogs, which records each box and takes its answers from a queue instead
 * of waiting for a user. Each test builds its own instance, so neither queue nor record carries
 * over. Answers are queued first, question or ask then takes them in order, and the test reads the
 * record afterwards. A question without a fitting answer is still recorded, but it adds a failure
 * and throws std::logic_error.
 */
#include <platform/ui/dialogs.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ui::Box;
using ui::BoxKind;
using ui::Button;
using ui::Buttons;

TEST(ScriptedDialogs, RecordsEveryBoxWithItsKindTitleAndButtons)
{
    ui::ScriptedDialogs dialogs;
    // With no title passed the recorded one is "Warning"; a title, where given, is the second
    // argument, after the text.
    dialogs.warning(QStringLiteral("Нельзя удалить"));
    dialogs.notice(QStringLiteral("Готово"), QStringLiteral("Итог"));
    dialogs.error(QStringLiteral("Ошибка"), QStringLiteral(">>>"));

    struct Expected {
        BoxKind kind;
        QString title;
        QString text;
    };
    const Expected expected[] = {
        {BoxKind::Warning, QStringLiteral("Warning"), QStringLiteral("Нельзя удалить")},
        {BoxKind::Notice, QStringLiteral("Итог"), QStringLiteral("Готово")},
        {BoxKind::Error, QStringLiteral(">>>"), QStringLiteral("Ошибка")},
    };
    // A wrong count stops the test here, since the loop indexes expected by the size of shown()
    // and a fourth box would read past the array.
    ASSERT_EQ(dialogs.shown().size(), 3);
    for (qsizetype i = 0; i < dialogs.shown().size(); ++i) {
        const Box &box = dialogs.shown().at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(box.kind, expected[i].kind);
        EXPECT_EQ(box.title, expected[i].title);
        EXPECT_EQ(box.text, expected[i].text);
        EXPECT_EQ(box.buttons, Buttons(Button::Ok));
    }
    EXPECT_EQ(dialogs.texts(),
              QStringList({QStringLiteral("Нельзя удалить"), QStringLiteral("Готово"), QStringLiteral("Ошибка")}));
    EXPECT_EQ(dialogs.shown(BoxKind::Error).size(), 1);
    EXPECT_TRUE(dialogs.failures().isEmpty());
}

TEST(ScriptedDialogs, AnswersQuestionsInQueueOrder)
{
    ui::ScriptedDialogs dialogs;
    // The braces queue two answers in order: Yes goes to the first question, No to the second, and
    // the Cancel queued next to ask(), which leaves none pending.
    dialogs.enqueue({Button::Yes, Button::No});
    dialogs.enqueue(Button::Cancel);

    EXPECT_TRUE(dialogs.question(QStringLiteral("Первый?")));
    EXPECT_FALSE(dialogs.question(QStringLiteral("Заголовок"), QStringLiteral("Второй?"), Button::No));
    EXPECT_EQ(dialogs.ask(QStringLiteral("Удалить запись?"), Button::Ok | Button::Cancel, Button::Cancel),
              Button::Cancel);
    EXPECT_EQ(dialogs.pendingAnswers(), 0);

    ASSERT_EQ(dialogs.shown().size(), 3);
    const Box &first = dialogs.shown().at(0);
    EXPECT_EQ(first.kind, BoxKind::Question);
    EXPECT_EQ(first.buttons, Button::Yes | Button::No);
    EXPECT_EQ(first.defaultButton, Button::Yes);
    EXPECT_EQ(dialogs.shown().at(1).title, QStringLiteral("Заголовок"));
    EXPECT_EQ(dialogs.shown().at(1).defaultButton, Button::No);
    EXPECT_EQ(dialogs.shown().at(2).buttons, Button::Ok | Button::Cancel);
}

TEST(ScriptedDialogs, FailsLoudlyOnUnscriptedOrImpossibleAnswers)
{
    ui::ScriptedDialogs dialogs;
    EXPECT_THROW(dialogs.question(QStringLiteral("Никто не ответит?")), std::logic_error);

    // Ok is queued, but question offers only Yes and No, so the answer cannot be given and the
    // call throws as it did with the empty queue.
    dialogs.enqueue(Button::Ok);
    EXPECT_THROW(dialogs.question(QStringLiteral("Да или нет?")), std::logic_error);

    EXPECT_EQ(dialogs.failures().size(), 2);
    EXPECT_TRUE(dialogs.failures().at(0).contains(QStringLiteral("Никто не ответит?")));
    // The box was still shown, so the test sees what was asked.
    EXPECT_EQ(dialogs.shown().size(), 2);
}

TEST(ScriptedDialogs, ClearForgetsBoxesAnswersAndFailures)
{
    ui::ScriptedDialogs dialogs;
    dialogs.answerYes();
    dialogs.answerNo();
    dialogs.notice(QStringLiteral("x"));
    // The next answer in the queue is Yes, which Ok or Cancel does not include, so this throws and
    // gives clear() a failure to forget.
    EXPECT_THROW(dialogs.ask(QStringLiteral("y"), Button::Ok | Button::Cancel, Button::Ok), std::logic_error);

    dialogs.clear();
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_TRUE(dialogs.failures().isEmpty());
    EXPECT_EQ(dialogs.pendingAnswers(), 0);
}

} // namespace
