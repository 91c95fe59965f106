/*
 * Builds three sets of Russian message texts and hands them to the platform's database, export and
 * user interface libraries. Two of the builders start from a fresh struct, while the one for
 * message boxes starts from the set in force, because it fills just some of the fields. Many texts
 * are templates with numbered places (%1, %2), and others are fragments worded to stand in those
 * places, so wording, case and numbering have to agree between entries. installPlatformTexts runs
 * the builders one after another and is the sole entry point.
 */
#include "platformtexts.h"

#include <platform/db/texts.h>
#include <platform/export/texts.h>
#include <platform/ui/texts.h>

namespace data {

namespace {

// Fills a fresh struct by plain assignments, so a field added to db::Texts compiles without a line
// here and keeps its default until one is written. The number of a place is part of the agreement
// with the code that fills it: words may move around %1 and %2, but the numbers must not be
// swapped.
db::Texts engineTexts()
{
    db::Texts t;
    // datasets
    t.cannotAddFieldToOpenDataSet = "Нельзя добавить поле в открытый набор данных %1";
    t.noFieldsDefined = "Для набора данных %1 не заданы поля";
    t.fieldNotFoundInDataSet = "Поле '%1' не найдено в наборе данных %2";
    t.dataSetClosed = "Набор данных %1 закрыт";
    t.dataSetReadOnly = "Набор данных %1 открыт только для чтения";
    t.recordNotFound = "Запись не найдена";
    t.searchValueCountMismatch = "Число значений не совпадает с числом полей поиска";
    t.noCurrentRecord = "Нет текущей записи";
    t.fieldCannotBeEmpty = "Поле '%1' не может быть пустым";
    t.fieldMustHaveValue = "Поле '%1' должно иметь значение";
    t.emptyDataSetOperation = "Невозможно выполнить операцию над пустым набором данных";
    t.notInEditMode = "Набор данных %1 не находится в режиме редактирования";
    t.fieldCannotBeModified = "Поле '%1' нельзя изменить";
    t.indexNotFound = "Индекс '%1' не найден";
    t.rangeHasMoreFieldsThanIndex = "Диапазон задан по большему числу полей, чем в индексе";
    t.indexUnfitForMasterLink = "Индекс набора данных %1 не подходит для связи с главным набором";
    // field values
    t.invalidFieldValue = "\"%1\" не является допустимым значением для поля '%2'";
    t.valueLongerThan = "Значение поля '%1' длиннее %2 символов";
    // The rejected text is %1 and the field %2, the reverse of valueLongerThan above, where the
    // field comes first.
    t.notAnInteger = "\"%1\" не является целым числом (поле '%2')";
    t.trueWord = "Да";
    t.falseWord = "Нет";
    t.characterNotInCp1251 = "Символ \"%1\" (%2) нельзя сохранить в кодировке Windows-1251";
    // filter expressions
    t.filterError = "Ошибка в выражении фильтра (позиция %1): %2";
    // The filter texts from here on start in lower case and have no full stop, so they read on
    // after the colon of filterError: "Ошибка в выражении фильтра (позиция 5): не закрыта
    // кавычка".
    t.filterTextAfterEnd = "лишний текст после выражения";
    t.filterOpenSquareBracket = "не закрыта квадратная скобка";
    t.filterOpenQuote = "не закрыта кавычка";
    t.filterEmptyFieldName = "пустое имя поля";
    t.filterBadNumber = "неверное число";
    t.filterBadCharacter = "недопустимый символ \"%1\"";
    t.filterEmptyParentheses = "пустое выражение в скобках";
    t.filterOpenParenthesis = "не закрыта скобка";
    t.filterCloseParenthesisExpected = "ожидается \")\"";
    t.filterUnknownField = "неизвестное поле \"%1\"";
    t.filterOperandExpected = "ожидается значение или имя поля";
    t.filterNullExpected = "ожидается null";
    t.filterLikeExpected = "ожидается like";
    t.filterComparisonExpected = "ожидается оператор сравнения";
    t.filterQuotedDateExpected = "ожидается дата в кавычках";
    t.filterBadTime = "неверное время %1";
    t.filterBadBoolean = "неверное логическое значение %1";
    t.filterBadNumberValue = "неверное число %1";
    t.filterBadDate = "неверная дата %1";
    // the snapshot's blocks
    t.snapshotBlockTooLarge = "Файл снимка слишком велик: блок длиннее 2 ГБ";
    // The middle place takes a predicate whose subject is "блок", which is why the fragments below
    // are verbs or short phrases agreeing with it. Block 3 with 40 of 100 bytes left reads "блок 3
    // обрывается: нужно 100 байт, осталось 40", followed by the offset.
    t.damagedSnapshot = "Повреждённый файл снимка: блок %1 %2 (смещение %3)";
    t.blockCutInLength = "обрывается в поле длины";
    t.blockNegativeLength = "имеет отрицательную длину %1";
    // The shorter, offending length goes first: a block of 40 after one of 64 reads "(40 < 64)".
    // Swapped values would print a false comparison.
    t.blockShorterThanPrevious = "короче предыдущего (%1 < %2)";
    t.blockCut = "обрывается: нужно %1 байт, осталось %2";
    // data packets: the frames
    t.damagedPacket = "Повреждённый пакет данных: %1 (смещение %2)";
    // Same opening as damagedPacket, but the brackets hold a description of the place instead of a
    // byte offset.
    t.damagedPacketIn = "Повреждённый пакет данных: %1 (%2)";
    t.damagedXmlPacket = "Повреждённый XML-пакет данных: %1 (смещение %2)";
    // %1 is a noun in the nominative, such as header or valueLength: "заголовок: нужно байт 24,
    // осталось 10".
    t.bytesNeeded = "%1: нужно байт %2, осталось %3";
    t.notAPacket = "Это не пакет данных: нет ни подписи двоичного пакета, ни XML";
    // The rule behind the message: 3 records of 4 fields need exactly 12 values.
    t.incompletePacket = "Пакет данных неполон: число значений не равно числу записей, умноженному на число полей";
    // data packets: what was being read
    t.fieldWhere = "поле «%1»";
    t.recordWhere = "запись %1";
    // The second place suits a text made with fieldWhere, giving for instance "запись 5, поле
    // «NDate»".
    t.recordFieldWhere = "запись %1, %2";
    t.binaryPacketWhere = "двоичный пакет";
    t.xmlPacketWhere = "XML-пакет";
    t.header = "заголовок";
    t.propertyNameLength = "длина имени свойства";
    t.emptyPropertyName = "пустое имя свойства";
    t.propertyName = "имя свойства";
    t.propertyType = "тип свойства «%1»";
    t.propertyItemCount = "число элементов свойства «%1»";
    t.propertyItems = "элементы свойства «%1»";
    t.propertyBadPrefixLength = "неверная длина префикса (%1) свойства «%2»";
    t.propertyValueLength = "длина значения свойства «%1»";
    t.propertyValue = "значение свойства «%1»";
    t.propertyCountOf = "число свойств %1";
    // The place needs a genitive, which is why ofPacket and ofNestedTable are kept in that case:
    // "число свойств пакета".
    t.ofPacket = "пакета";
    t.ofNestedTable = "вложенной таблицы «%1»";
    t.moreFieldsThanHeader = "описаний полей больше, чем указано в заголовке (%1)";
    t.fieldsNestedTooDeep = "слишком глубокая вложенность полей";
    t.fieldNameLength = "длина имени поля";
    // A number identifies the field here, since there is no name to show.
    t.emptyFieldName = "пустое имя поля №%1";
    t.fieldName = "имя поля";
    t.fieldType = "тип поля «%1»";
    t.unknownFieldType = "неизвестный тип поля «%1» (код %2, размер %3)";
    t.fieldAttributes = "атрибуты поля «%1»";
    t.fieldPropertyCount = "число свойств поля «%1»";
    // The three texts ending in a place have twins below without one (valueLength, value,
    // nestedTableValue); a change of wording belongs in both.
    t.valueLengthAt = "длина значения, %1";
    t.valueAt = "значение, %1";
    t.nestedTableValueAt = "значение вложенной таблицы, %1";
    t.prefixLength = "длина префикса";
    t.valueLength = "длина значения";
    t.value = "значение";
    t.valueSize = "размер значения";
    t.nestedTableValue = "значение вложенной таблицы";
    t.fieldStates = "состояния полей";
    t.noPacketSignature = "нет подписи пакета данных";
    t.unsupportedVersion = "неподдерживаемая версия формата %1.%2";
    t.badHeaderSize = "неверный размер заголовка %1";
    t.dataOffsetMismatch = "смещение данных в заголовке (%1) не совпадает с концом описания";
    t.recordCountTooLarge = "число записей %1 не помещается в оставшиеся %2 байт";
    t.bytesAfterLastRecord = "лишние байты после последней записи: %1";
    t.bytesAfterValues = "лишние байты после значений: %1";
    // The 3 is part of the text, the rejected state itself, and not a place to fill; %1 says where
    // it was met.
    t.badFieldState = "недопустимое состояние поля 3, %1";
    t.nestedRecordsUnsupportedInPacket =
        "Пакет данных не поддерживается: записи вложенных таблиц не поддерживаются (%1)";
    // data packets: writing
    t.valueTooLongForPacket = "Значение длиной %1 байт не помещается в пакет (%2)";
    t.badPacketPropertyName = "Недопустимое имя свойства пакета «%1»";
    t.incompleteFieldDescription = "Описание полей пакета неполно: составному полю не хватает вложенных полей";
    t.packetFieldsNestedTooDeep = "Слишком глубокая вложенность полей пакета";
    t.badPacketFieldName = "Недопустимое имя поля «%1»";
    t.bcdOverflow = "Число «%1» не помещается в двоично-десятичное поле (%2)";
    t.nestedRecordsUnsupported = "Записи вложенных таблиц не поддерживаются (%1)";
    t.recordsWithNestedTablesUnsupported = "Записи с вложенными таблицами не поддерживаются (%1)";
    t.tooManyFieldsForPacket = "Слишком много полей для пакета данных: %1";
    // data packets: the change log and text
    t.changeLogWrongType = "журнал изменений CHANGE_LOG неверного типа";
    t.changeLogCut = "журнал изменений CHANGE_LOG обрывается";
    // The log is made of groups of three numbers, so a length of 7 is refused because one number
    // is left over.
    t.changeLogNotTriples = "длина журнала изменений CHANGE_LOG (%1) не кратна трём";
    // The places are the entry's number, its three numbers and the packet's record count. The two
    // literals are joined with nothing between them, so the space that ends the first one must
    // stay.
    t.changeLogBadEntry = "запись журнала изменений №%1 (%2, %3, %4) ссылается на несуществующую запись; записей в "
                          "пакете: %5";
    t.noConverter = "Нет преобразователя %1";
    t.badText = "Неверный текст %1: недопустимая последовательность байтов (смещение %2)";
    t.characterNotWritable = "Символ «%1» нельзя записать в кодировке Windows-1251 (%2)";
    // XML
    t.xmlNulByte = "нулевой байт в тексте";
    t.xmlDeclaration = "объявление XML";
    t.xmlNoRootElement = "нет корневого элемента";
    t.xmlTextAfterRoot = "лишний текст после корневого элемента";
    // The colon lets the noun stay in the nominative whatever its gender, as in "не закрыто:
    // комментарий" or "не закрыто: инструкция обработки".
    t.xmlNotClosed = "не закрыто: %1";
    t.xmlComment = "комментарий";
    t.xmlProcessingInstruction = "инструкция обработки";
    t.xmlDtdUnsupported = "объявления DTD не поддерживаются";
    t.xmlNameExpected = "ожидалось имя";
    t.xmlQuotedValueExpected = "ожидалось значение атрибута в кавычках";
    t.xmlValueNotClosed = "значение атрибута не закрыто";
    t.xmlLessThanInValue = "символ < в значении атрибута";
    t.xmlBadCharacterReference = "неверная ссылка на символ";
    t.xmlBadCharacterInReference = "недопустимый символ в ссылке";
    // The ampersand and semicolon are in the text already, so %1 is the bare name: "nbsp" gives
    // "&nbsp;".
    t.xmlUnknownEntity = "неизвестная сущность &%1;";
    t.xmlElementsNestedTooDeep = "слишком глубокая вложенность элементов";
    t.xmlElementNotClosed = "элемент <%1> не закрыт";
    t.xmlSpaceBeforeAttributeExpected = "ожидался пробел перед атрибутом";
    t.xmlEqualsExpected = "ожидался знак = после атрибута %1";
    t.xmlAttributeRepeated = "атрибут %1 повторяется";
    // The tag found comes first and the one expected second: </b> met while <a> is open reads
    // "</b> вместо </a>".
    t.xmlWrongClosingTag = "закрывающий тег </%1> вместо </%2>";
    t.xmlGreaterThanExpected = "ожидался символ >";
    t.xmlBadPropertyValue = "неверное значение «%1» свойства %2";
    t.xmlParamWithoutName = "у элемента PARAM нет имени";
    t.xmlUnknownPropertyType = "неизвестный тип «%1» свойства %2";
    t.xmlTooManyFields = "слишком много полей";
    // Names such as attrname, fieldtype, METADATA and RowState are the spellings used inside the
    // packet, so they stay untranslated.
    t.xmlFieldWithoutName = "у поля нет атрибута attrname";
    t.xmlFieldWithoutType = "у поля %1 нет атрибута fieldtype";
    t.xmlBadFieldAttribute = "неверное значение %1=\"%2\" поля %3";
    t.xmlUnknownFieldType = "неизвестный тип поля «%1» (поле %2)";
    t.xmlFieldTypeUnsupported = "Поле-ссылка или поле неизвестного типа не поддерживается в XML (%1)";
    t.xmlUnsupportedEncoding = "XML-пакет данных в неподдерживаемой кодировке «%1»";
    t.xmlWrongRoot = "корневой элемент <%1> вместо <DATAPACKET>";
    t.xmlNoMetadata = "нет элемента METADATA";
    t.xmlNestedRecordsUnsupported = "XML-пакет данных не поддерживается: записи вложенных таблиц не поддерживаются "
                                    "(%1)";
    t.xmlTooManyRows = "слишком много строк и полей для такого размера пакета";
    t.xmlBadRowState = "неверный RowState=\"%1\" в строке %2";
    t.xmlBadValue = "неверное значение «%1» поля «%2» в строке %3";
    return t;
}

// The entries form two layers: lower-case causes, and capitalised sentences that end in a place
// for a cause. A new cause should keep the lower case and go without a full stop to fit both
// cannotWriteData and cannotWriteFile.
exporting::Texts writerTexts()
{
    exporting::Texts t;
    t.noSpaceOnDisk = QStringLiteral("нет места на диске");
    t.noWritePermission = QStringLiteral("нет прав на запись");
    t.diskReadOnly = QStringLiteral("диск доступен только для чтения");
    t.folderMissing = QStringLiteral("папка не существует");
    t.fileInsteadOfFolder = QStringLiteral("в пути к файлу вместо папки стоит файл");
    t.folderAtPath = QStringLiteral("по этому пути находится папка");
    t.fileNameTooLong = QStringLiteral("слишком длинное имя файла");
    t.fileTooLarge = QStringLiteral("файл слишком велик");
    t.inputOutputError = QStringLiteral("ошибка ввода-вывода");
    t.tooManyOpenFiles = QStringLiteral("открыто слишком много файлов");
    // Wraps a cause in brackets and is itself worded as a cause, so it can stand in the outer
    // sentences too.
    t.writeErrorWithCause = QStringLiteral("ошибка записи (%1)");
    t.writeError = QStringLiteral("ошибка записи");
    t.namedFolderMissing = QStringLiteral("папка «%1» не существует");
    t.notAFolder = QStringLiteral("«%1» не является папкой");
    t.fileWriteProtected = QStringLiteral("файл защищён от записи");
    t.noWritePermissionInFolder = QStringLiteral("нет прав на запись в папку «%1»");
    t.folderTakesNoFiles = QStringLiteral("в папке «%1» нельзя создавать файлы");
    t.cannotWriteData = QStringLiteral("Не удалось записать данные: %1");
    // The file is %1 and the cause %2: "Не удалось записать файл «a.xlsx»: нет места на диске".
    t.cannotWriteFile = QStringLiteral("Не удалось записать файл «%1»: %2");
    t.noFileName = QStringLiteral("Не удалось записать файл: не задано имя файла");
    // No space before the number, so the first sheet is "Лист1".
    t.sheetName = QStringLiteral("Лист%1");
    return t;
}

// Only the Qt Core part; the widget texts are filled by the program's shell.
ui::Texts messageBoxTexts()
{
    // Copies the set in force, since setTexts receives a whole struct: starting from an empty one
    // would drop the widget texts that are not assigned here.
    ui::Texts t = ui::texts();
    t.questionCaption = QStringLiteral("Подтверждение");
    t.warningCaption = QStringLiteral("Предупреждение");
    t.errorCaption = QStringLiteral("Ошибка");
    t.noticeCaption = QStringLiteral("Информация");
    t.deleteRecordQuestion = QStringLiteral("Удалить запись?");
    t.unknownError = QStringLiteral("Неизвестная ошибка");
    return t;
}

} // namespace

// Other threads may read the texts once they run, which is why the call belongs before they start.
void installPlatformTexts()
{
    db::setTexts(engineTexts());
    exporting::setTexts(writerTexts());
    // The argument is built before setTexts runs, so it still sees the earlier set. A repeated
    // call therefore keeps widget texts filled in between and just renews the six fields above.
    ui::setTexts(messageBoxTexts());
}

} // namespace data
