/*
 * Builds the Russian wording for the widget library and for the platform's message boxes, then
 * hands each over in a single call. Three helpers, each starting from a default-constructed
 * struct, fill and return one group of texts by value. The installer gathers those groups with the
 * one grid text into a single object and passes it on only when it is complete. The message box
 * buttons travel separately, through another setter. Nothing is kept here between calls, so a
 * second call builds the same texts again.
 */
#include "widgettexts.h"

#include <platform/ui/widgettexts.h>
#include <platform/widgets/texts.h>

namespace frame {

namespace {

// Fills a fresh struct and returns it; a member not assigned here keeps the value its own type
// gives it. A text added to the library's struct therefore needs a line here before it appears in
// Russian.
widgets::EditorTexts editorTexts()
{
    widgets::EditorTexts t;
    t.firstRow = QStringLiteral("Первая строка");
    // This wording names a step of ten rows, as nextPage does below. The number is part of the
    // text and is not computed, so a different step means changing both strings.
    t.priorPage = QStringLiteral("Назад 10 строк");
    t.priorRow = QStringLiteral("Предыдущая строка");
    t.nextRow = QStringLiteral("Следующая строка");
    t.nextPage = QStringLiteral("Следующие 10 строк");
    t.lastRow = QStringLiteral("Последняя строка");
    t.insertRow = QStringLiteral("Добавить строку");
    t.deleteRow = QStringLiteral("Удалить строку");
    t.editRow = QStringLiteral("Изменить строку");
    t.postRow = QStringLiteral("Сохранить строку");
    t.cancelInput = QStringLiteral("Отменить ввод");
    t.refreshData = QStringLiteral("Обновить данные");
    t.saveBookmark = QStringLiteral("Сделать закладку");
    t.restoreBookmark = QStringLiteral("Перейти к закладке");
    t.calendarButton = QStringLiteral("Календарь");
    return t;
}

// Holds the column menu, the summary names and the filter entries of grouping in one struct.
// Several members carry the same or nearly the same word, so check which member is meant before
// editing one.
widgets::GroupingTexts groupingTexts()
{
    widgets::GroupingTexts t;
    t.sortAscending = QStringLiteral("Сортировка по возрастающей");
    t.sortDescending = QStringLiteral("Сортировка по убывающей");
    t.groupByColumn = QStringLiteral("Группировать по этой колонке");
    t.hideColumn = QStringLiteral("Скрыть колонку");
    t.columnChooser = QStringLiteral("Окно выбора колонки");
    t.alignment = QStringLiteral("Расположение текста");
    t.alignLeft = QStringLiteral("Слева");
    t.alignRight = QStringLiteral("Справа");
    t.alignCenter = QStringLiteral("В центре");
    t.bestFit = QStringLiteral("Наилучшая ширина колонки");
    t.bestFitAll = QStringLiteral("Наилучшая ширина всех колонок");
    t.sum = QStringLiteral("Сумма");
    t.min = QStringLiteral("Минимум");
    t.max = QStringLiteral("Максимум");
    t.count = QStringLiteral("Колич");
    t.average = QStringLiteral("Среднее");
    t.none = QStringLiteral("Нет");
    t.expandAll = QStringLiteral("Раскрыть все");
    t.collapseAll = QStringLiteral("Свернуть все");
    t.allValues = QStringLiteral("(все)");
    t.emptyValue = QStringLiteral("(пусто)");
    t.chooserTitle = QStringLiteral("Скрытые колонки");
    // The four token texts are separate members from the summary names above and may differ from
    // them: min is "Минимум" while minToken is "Мин". Changing one set leaves the other as it was.
    t.sumToken = QStringLiteral("Сумма");
    t.minToken = QStringLiteral("Мин");
    t.maxToken = QStringLiteral("Макс");
    t.averageToken = QStringLiteral("Среднее");
    return t;
}

// Covers the preview window first, then the page setup dialog. Some names also occur in the
// editors' struct with another meaning: priorPage is a page of paper here and a jump of ten rows
// there.
widgets::PrintingTexts printingTexts()
{
    widgets::PrintingTexts t;
    // The numbered marks have the form QString::arg fills, lowest number first. With 3 and 10 this
    // reads "Страница 3 из 10". A reworded text must keep the same marks, though their order in
    // the sentence may change.
    t.pageOfPages = QStringLiteral("Страница %1 из %2");
    t.pageAlone = QStringLiteral("Страница %1");
    t.pageDescription = QStringLiteral("Страница предварительного просмотра");
    t.pagesName = QStringLiteral("Страницы");

    t.previewTitle = QStringLiteral("Предварительный просмотр");
    t.print = QStringLiteral("Печать...");
    t.printHint = QStringLiteral("Напечатать или сохранить в файл PDF");
    t.pageSetup = QStringLiteral("Параметры страницы...");
    t.pageSetupHint = QStringLiteral("Настроить параметры страницы");
    t.firstPage = QStringLiteral("Первая страница");
    t.priorPage = QStringLiteral("Предыдущая страница");
    t.nextPage = QStringLiteral("Следующая страница");
    t.lastPage = QStringLiteral("Последняя страница");
    t.pageNumber = QStringLiteral("Номер страницы");
    t.pageCount = QStringLiteral("из %1");
    t.pageCountUnknown = QStringLiteral("из ...");
    // Two numbers go in here: with 5 and 40 it reads "Страница 5. Идет подсчет страниц: 40...".
    // The dots after %2 are plain text.
    t.pageCounting = QStringLiteral("Страница %1. Идет подсчет страниц: %2...");
    t.zoomOut = QStringLiteral("Уменьшить");
    t.zoomIn = QStringLiteral("Увеличить");
    t.zoom = QStringLiteral("Масштаб");
    t.zoomFitWidth = QStringLiteral("По ширине");
    t.zoomWholePage = QStringLiteral("Страница целиком");
    t.onePage = QStringLiteral("Одна страница");
    t.onePageHint = QStringLiteral("Показывать одну страницу");
    t.twoPages = QStringLiteral("Две страницы");
    t.twoPagesHint = QStringLiteral("Показывать две страницы рядом");
    t.manyPages = QStringLiteral("Несколько страниц");
    t.manyPagesHint = QStringLiteral("Показывать четыре страницы в ряд");
    t.close = QStringLiteral("Закрыть");
    t.closeHint = QStringLiteral("Закрыть предварительный просмотр");
    t.moreCommands = QStringLiteral("Другие команды");
    t.printDialogTitle = QStringLiteral("Печать");

    // The dialog's title has no dots, while the command pageSetup above ends in them, so the two
    // strings are kept apart although the words are the same.
    t.pageSetupTitle = QStringLiteral("Параметры страницы");
    t.paper = QStringLiteral("Бумага");
    t.paperSize = QStringLiteral("Размер:");
    t.orientation = QStringLiteral("Ориентация:");
    t.portrait = QStringLiteral("Книжная");
    t.landscape = QStringLiteral("Альбомная");
    t.marginsMm = QStringLiteral("Поля, мм");
    t.marginLeft = QStringLiteral("Левое:");
    t.marginTop = QStringLiteral("Верхнее:");
    t.marginRight = QStringLiteral("Правое:");
    t.marginBottom = QStringLiteral("Нижнее:");
    t.gridPrinting = QStringLiteral("Печать таблицы");
    t.fitToPageWidth = QStringLiteral("Вписать в ширину страницы");
    t.wrapLongLines = QStringLiteral("Переносить длинные строки");
    t.colourPrinting = QStringLiteral("Цветная печать");
    t.optimalColumnWidths = QStringLiteral("Оптимальная ширина колонок");
    t.pageNumbersBelow = QStringLiteral("Номера страниц внизу");
    t.printFont = QStringLiteral("Шрифт печати");
    t.chooseFont = QStringLiteral("Выбрать...");
    t.useGridFont = QStringLiteral("Как в таблице");
    t.gridFont = QStringLiteral("Шрифт таблицы");
    // Both the font's name and its size are filled in, so Arial and 10 give "Arial, 10 пт".
    t.fontAndSize = QStringLiteral("%1, %2 пт");
    t.ok = QStringLiteral("OK");
    t.cancel = QStringLiteral("Отмена");
    return t;
}

} // namespace

void installWidgetTexts()
{
    // All four groups go into one object before setTexts is called, so the library gets them
    // together and no group arrives half filled.
    widgets::Texts texts;
    texts.editors = editorTexts();
    texts.grids.selectAll = QStringLiteral("Выделить все");
    texts.grouping = groupingTexts();
    texts.printing = printingTexts();
    widgets::setTexts(texts);

    // The message boxes belong to the platform's ui part and have their own struct and setter.
    // Their "OK" and "Отмена" repeat the ones in printingTexts, so a change of wording has to be
    // made in both places.
    ui::WidgetTexts boxes;
    boxes.yesButton = QStringLiteral("Да");
    boxes.noButton = QStringLiteral("Нет");
    boxes.okButton = QStringLiteral("OK");
    boxes.cancelButton = QStringLiteral("Отмена");
    ui::setWidgetTexts(boxes);
}

} // namespace frame
