// The widget libraries show the program's Russian texts once it has put them
// in: every caption, hint, accessible name and word of the preview and the
// page setup exactly as the program has always shown them.
#include <common/showntexts.h>

#include <gtest/gtest.h>

using testenv::expectShown;
using testenv::ShownTexts;

// testenv::previewTexts() gathers the texts, and each is compared under a name that joins the
// widget and the property, such as "PreviewPrint tip". The sample has a single page, so the total
// 1 stands in four entries: the page count, the status, the value of the pages area and the name
// of the page. A sample of another length would change all four.
TEST(WidgetTexts, PreviewShowsTheProgramsTexts)
{
    // The zoom buttons show only a sign, so their accessible names repeat the tips; the minus is
    // the character U+2212, not the ASCII hyphen. The first zoom items are joined with "|", so
    // their order counts too. While pages are still being counted the total is unknown: "из 1"
    // turns into "из ...", and the page is called "Страница 1" with no total.
    expectShown(testenv::previewTexts(),
                {
                    {"window title", "Предварительный просмотр"},
                    {"tool bar", "Предварительный просмотр"},
                    {"PreviewPrint text", "Печать..."},
                    {"PreviewPrint tip", "Напечатать или сохранить в файл PDF"},
                    {"PreviewPageSetup text", "Параметры страницы..."},
                    {"PreviewPageSetup tip", "Настроить параметры страницы"},
                    {"PreviewFirst text", "Первая страница"},
                    {"PreviewFirst tip", "Первая страница"},
                    {"PreviewPrior text", "Предыдущая страница"},
                    {"PreviewPrior tip", "Предыдущая страница"},
                    {"PreviewNext text", "Следующая страница"},
                    {"PreviewNext tip", "Следующая страница"},
                    {"PreviewLast text", "Последняя страница"},
                    {"PreviewLast tip", "Последняя страница"},
                    {"PreviewZoomOut text", "−"},
                    {"PreviewZoomOut tip", "Уменьшить"},
                    {"PreviewZoomOut accessible name", "Уменьшить"},
                    {"PreviewZoomIn text", "+"},
                    {"PreviewZoomIn tip", "Увеличить"},
                    {"PreviewZoomIn accessible name", "Увеличить"},
                    {"PreviewOnePage text", "Одна страница"},
                    {"PreviewOnePage tip", "Показывать одну страницу"},
                    {"PreviewTwoPages text", "Две страницы"},
                    {"PreviewTwoPages tip", "Показывать две страницы рядом"},
                    {"PreviewManyPages text", "Несколько страниц"},
                    {"PreviewManyPages tip", "Показывать четыре страницы в ряд"},
                    {"PreviewClose text", "Закрыть"},
                    {"PreviewClose tip", "Закрыть предварительный просмотр"},
                    {"PreviewPage tip", "Номер страницы"},
                    {"PreviewPage accessible name", "Номер страницы"},
                    {"PreviewZoom tip", "Масштаб"},
                    {"PreviewZoom accessible name", "Масштаб"},
                    {"PreviewZoom first items", "По ширине|Страница целиком"},
                    {"PreviewPageCount", "из 1"},
                    {"PreviewPageStatus", "Страница 1 из 1"},
                    {"more commands accessible name", "Другие команды"},
                    {"pages name", "Страницы"},
                    {"pages value", "Страница 1 из 1"},
                    {"page name", "Страница 1 из 1"},
                    {"page description", "Страница предварительного просмотра"},
                    {"while counting: PreviewPageCount", "из ..."},
                    {"while counting: PreviewPageStatus", "Страница 1. Идет подсчет страниц: N..."},
                    {"while counting: page name", "Страница 1"},
                });
}

// Group boxes, labels and orientations are each compared as one string joined with "|". Adding,
// dropping or swapping a caption changes that string, so a new field needs its caption here at the
// place where the window shows it.
TEST(WidgetTexts, PageSetupShowsTheProgramsTexts)
{
    // The font caption has two states, both listed: with no print font chosen it reads "Шрифт
    // таблицы", and with one chosen it gives the family and the size, as in "Sans, 10 пт".
    expectShown(testenv::pageSetupTexts(),
                {
                    {"window title", "Параметры страницы"},
                    {"group boxes", "Бумага|Поля, мм|Печать таблицы|Шрифт печати"},
                    {"labels", "Размер:|Ориентация:|Левое:|Верхнее:|Правое:|Нижнее:"},
                    {"orientations", "Книжная|Альбомная"},
                    {"fit to page width", "Вписать в ширину страницы"},
                    {"wrap lines", "Переносить длинные строки"},
                    {"colour", "Цветная печать"},
                    {"optimal widths", "Оптимальная ширина колонок"},
                    {"page numbers", "Номера страниц внизу"},
                    {"font button", "Выбрать..."},
                    {"grid font button", "Как в таблице"},
                    {"font without one chosen", "Шрифт таблицы"},
                    {"font chosen", "Sans, 10 пт"},
                    {"ok button", "OK"},
                    {"cancel button", "Отмена"},
                    {"font dialog title", "Шрифт печати"},
                });
}

TEST(WidgetTexts, NavigatorGridsAndEditorsShowTheProgramsTexts)
{
    ShownTexts expected;
    // The element type is written out because the compiler can't deduce one from nested braces.
    // The button is a std::string so that a suffix can be joined to it below, and the hint is a
    // QString to match the values of the expected texts.
    for (const auto &[button, hint] : std::initializer_list<std::pair<std::string, QString>> {
             {"first", "Первая строка"},
             {"prior page", "Назад 10 строк"},
             {"prior", "Предыдущая строка"},
             {"next", "Следующая строка"},
             {"next page", "Следующие 10 строк"},
             {"last", "Последняя строка"},
             {"insert", "Добавить строку"},
             {"delete", "Удалить строку"},
             {"edit", "Изменить строку"},
             {"post", "Сохранить строку"},
             {"cancel", "Отменить ввод"},
             {"refresh", "Обновить данные"},
             {"save bookmark", "Сделать закладку"},
             {"restore bookmark", "Перейти к закладке"},
         }) {
        // A button shows the same words as tip and as status tip, so one pair gives two entries:
        // "first" yields "first tip" and "first status tip". The 14 buttons make 28 entries.
        expected[button + " tip"] = hint;
        expected[button + " status tip"] = hint;
    }
    expectShown(testenv::navigatorTexts(), expected);
    // The grid and the editors are gathered by a call of their own and compared apart from the
    // navigator, so these two entries must not go into the table built above.
    expectShown(testenv::gridAndEditorTexts(),
                {
                    {"grid corner accessible name", "Выделить все"},
                    {"date button accessible name", "Календарь"},
                });
}

// The grid is grouped by the column Town. The four group rows with a summary belong to the same
// group, A, and differ only in the kind of summary.
TEST(WidgetTexts, GroupingGridShowsTheProgramsTexts)
{
    // The summaries agree with a group of two rows holding 1 and 2: sum 3, minimum 1, maximum 2,
    // average 1,5 with a decimal comma. The group row shortens some menu words, so "Минимум" in
    // the menu is "Мин" in the row, and the two lists can't share their texts.
    expectShown(testenv::groupingGridTexts(),
                {
                    {"column menu",
                     "Сортировка по возрастающей|Сортировка по убывающей|Группировать по этой колонке|Скрыть колонку|"
                     "Окно выбора колонки|Расположение текста|Наилучшая ширина колонки|Наилучшая ширина всех колонок"},
                    {"alignment menu", "Слева|Справа|В центре"},
                    {"summary menu", "Сумма|Минимум|Максимум|Колич|Среднее|Нет"},
                    {"group menu", "Раскрыть все|Свернуть все"},
                    {"filter menu first", "(все)"},
                    {"filter values", "(пусто)|A|B"},
                    {"column chooser title", "Скрытые колонки"},
                    {"group row with sum", "Town : A (Сумма=3)"},
                    {"group row with min", "Town : A (Мин=1)"},
                    {"group row with max", "Town : A (Макс=2)"},
                    {"group row with average", "Town : A (Среднее=1,5)"},
                });
}

TEST(WidgetTexts, MessageBoxesShowTheProgramsButtons)
{
    // The buttons of a box are joined with "|" in one string, so their order is checked along with
    // their words.
    expectShown(testenv::messageBoxTexts(), {{"yes and no", "Да|Нет"}, {"ok and cancel", "OK|Отмена"}});
}
