// The engine, the writers and the message boxes speak no language of their
// own: the program fills in their texts. These are the messages a user reads
// when a file or an entry is refused, composed exactly as the program says
// them.
#include <platform/db/blockfile.h>
#include <platform/db/cp1251.h>
#include <platform/db/dataset.h>
#include <platform/db/errors.h>
#include <platform/db/filterexpr.h>
#include <platform/db/packet.h>
#include <platform/export/sheet.h>
#include <platform/export/writers.h>
#include <platform/ui/dialogs.h>
#include <platform/ui/guarded.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace db;

// One refused call. The text in what goes into the trace of a failure, run is expected to throw,
// and says is the whole message in UTF-8, not a part of it.
struct Case {
    const char *what;
    std::function<void()> run;
    std::string says;
};

// Runs the cases in the order given and compares each message letter for letter. The order can
// matter: the lambdas of DataSetRefusals share one dataset, and many of them begin by undoing what
// the case before left behind.
void expectMessages(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A missing exception or a wrong text is recorded and the loop goes on, so one broken
        // message does not hide the others. Only std::exception is caught here; a value of another
        // type would leave the loop and end the test.
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const std::exception &e) {
            EXPECT_EQ(std::string(e.what()), c.says);
        }
    }
}

// The size stays 0 where the type alone fixes the width, as with Int32; a String is given its
// length in characters.
FieldDef field(const std::string &name, DataType type, int size = 0)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

// One record: Код 7, Имя "Тула".
std::string smallPacket()
{
    // One status entry stands for the record and one cell for each field, in field order. Text is
    // stored in Windows-1251, one byte a letter, so "Тула" takes 4 bytes and the whole packet 73.
    // The offsets expected in PacketReaderFaults rest on these sizes, so a change of name or value
    // here moves them.
    Packet p;
    p.fields = {field("Код", DataType::Int32), field("Имя", DataType::String, 10)};
    p.status.push_back(0);
    p.cells = {Value::fromInt(7), Value::fromText("Тула")};
    return writeBinaryPacket(p);
}

// Overwrites bytes in place on a copy. The length stays the same, so everything behind the patch
// keeps its offset and only the patched value is wrong for the reader.
std::string patched(std::string bytes, size_t at, std::string_view with)
{
    bytes.replace(at, with.size(), with);
    return bytes;
}

// Gives the offset just behind a field's name, where its type description begins: 28 for "Код" and
// 40 for "Имя" in the small packet.
size_t afterName(const std::string &bytes, const std::string &utf8Name)
{
    std::string stored;
    // The packet holds the name in Windows-1251, so searching for the UTF-8 bytes of the source
    // literal would find nothing.
    utf8ToCp1251(utf8Name, stored);
    const size_t at = bytes.find(stored);
    EXPECT_NE(at, std::string::npos);
    return at + stored.size();
}

// The text before the fields is 82 bytes long, which is why faults of the first FIELD are reported
// at offset 82. Rewording this frame shifts every offset that XmlReaderFaults expects.
std::string xmlPacket(const std::string &fields, const std::string &rows)
{
    return "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields
        + "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// These 51 characters put the first ROW at offset 171: 82 for the frame, 51 for the field, and 38
// for the tags between the field and the rows.
const std::string kOneField = "<FIELD attrname=\"A\" fieldtype=\"string\" WIDTH=\"20\"/>";

// Each case cuts or patches the same good packet at one place. The offset in a message counts from
// 0 and names the spot where reading stopped, while records and fields are numbered from 1.
TEST(PlatformTexts, PacketReaderFaults)
{
    // The end of the packet is the value of "Имя": its length byte at 68 and the four letters at
    // 69 to 72. Cutting two bytes therefore leaves 2 of 4 at offset 69, and writing 0x40 into size
    // - 5 = 68 asks for 64 bytes where 4 remain.
    const std::string good = smallPacket();
    // The patches are built as std::string with an explicit length because they contain zero
    // bytes, at which a plain literal would end. Behind a name come two bytes of size and then the
    // type code, low byte first: 77 77 reads as size 30583, and 00 00 3F 00 as size 0 with code
    // 63. The name's own length byte sits before its three letters, so afterName - 4 = 36 is the
    // byte that is zeroed for the empty name.
    expectMessages({
        {"a truncated header", [&] { readPacket(good.substr(0, 10)); },
         "Повреждённый пакет данных: заголовок: нужно байт 4, осталось 2 (смещение 8)"},
        {"a truncated record", [&] { readPacket(good.substr(0, good.size() - 2)); },
         "Повреждённый пакет данных: значение, запись 1, поле «Имя»: нужно байт 4, осталось 2 (смещение 69)"},
        {"a bad value length",
         [&] { readPacket(patched(good, afterName(good, "Имя"), std::string("\x77\x77\x00\x00", 4))); },
         "Повреждённый пакет данных: запись 1, поле «Имя»: нужно байт 30583, осталось 5 (смещение 68)"},
        {"a bad header size", [&] { readPacket(patched(good, 8, std::string("\x05\x00\x00\x00", 4))); },
         "Повреждённый пакет данных: неверный размер заголовка 5 (смещение 8)"},
        {"a bad version", [&] { readPacket(patched(good, 4, std::string("\x09\x00", 2))); },
         "Повреждённый пакет данных: неподдерживаемая версия формата 9.0 (смещение 4)"},
        {"a text too long for its record", [&] { readPacket(patched(good, good.size() - 5, std::string("\x40", 1))); },
         "Повреждённый пакет данных: значение, запись 1, поле «Имя»: нужно байт 64, осталось 4 (смещение 69)"},
        {"a bad field type",
         [&] { readPacket(patched(good, afterName(good, "Код"), std::string("\x00\x00\x3F\x00", 4))); },
         "Повреждённый пакет данных: неизвестный тип поля «Код» (код 63, размер 0) (смещение 28)"},
        {"no packet at all", [] { readPacket("hello"); },
         "Это не пакет данных: нет ни подписи двоичного пакета, ни XML"},
        {"an empty field name", [&] { readPacket(patched(good, afterName(good, "Имя") - 4, std::string("\x00", 1))); },
         "Повреждённый пакет данных: пустое имя поля №2 (смещение 36)"},
    });
}

// The offset may point at the start of an element or at a place inside it, depending on the fault:
// a bad RowState is reported at the ROW itself, 171, and an unknown entity at its ampersand, 171 +
// 8 = 179.
TEST(PlatformTexts, XmlReaderFaults)
{
    // A wrong closing tag is reported at its closing bracket. After the 11 characters of the open
    // ROW the tag begins at 182, so </ROWX> gives 188 and </ROWDATA> gives 191. The case with the
    // i4 field has a shorter FIELD, 36 characters instead of 51, and its row starts at 156.
    expectMessages({
        {"a repeated attribute", [] { readPacket(xmlPacket(kOneField, "<ROW A=\"x\" A=\"y\"/>")); },
         "Повреждённый XML-пакет данных: атрибут A повторяется (смещение 184)"},
        {"an unclosed element", [] { readPacket(xmlPacket(kOneField, "<ROW A=\"x\">")); },
         "Повреждённый XML-пакет данных: закрывающий тег </ROWDATA> вместо </ROW> (смещение 191)"},
        {"an unknown entity", [] { readPacket(xmlPacket(kOneField, "<ROW A=\"&nbsp;\"/>")); },
         "Повреждённый XML-пакет данных: неизвестная сущность &nbsp; (смещение 179)"},
        {"a wrong closing tag", [] { readPacket(xmlPacket(kOneField, "<ROW A=\"x\"></ROWX>")); },
         "Повреждённый XML-пакет данных: закрывающий тег </ROWX> вместо </ROW> (смещение 188)"},
        {"an unknown field type", [] { readPacket(xmlPacket("<FIELD attrname=\"A\" fieldtype=\"blob\"/>", "")); },
         "Повреждённый XML-пакет данных: неизвестный тип поля «blob» (поле A) (смещение 82)"},
        {"a field without a type", [] { readPacket(xmlPacket("<FIELD attrname=\"A\"/>", "")); },
         "Повреждённый XML-пакет данных: у поля A нет атрибута fieldtype (смещение 82)"},
        {"a bad row state", [] { readPacket(xmlPacket(kOneField, "<ROW RowState=\"x\" A=\"a\"/>")); },
         "Повреждённый XML-пакет данных: неверный RowState=\"x\" в строке 1 (смещение 171)"},
        {"a bad value", [] { readPacket(xmlPacket("<FIELD attrname=\"A\" fieldtype=\"i4\"/>", "<ROW A=\"seven\"/>")); },
         "Повреждённый XML-пакет данных: неверное значение «seven» поля «A» в строке 1 (смещение 156)"},
        {"the wrong root", [] { readPacket("<?xml version=\"1.0\"?><PACKET/>"); },
         "Повреждённый XML-пакет данных: корневой элемент <PACKET> вместо <DATAPACKET> (смещение 21)"},
        {"a DTD", [] { readPacket("<?xml version=\"1.0\"?><!DOCTYPE x><DATAPACKET/>"); },
         "Повреждённый XML-пакет данных: объявления DTD не поддерживаются (смещение 21)"},
        {"an unknown encoding", [] { readPacket("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><DATAPACKET/>"); },
         "XML-пакет данных в неподдерживаемой кодировке «KOI8-R»"},
    });
}

// A snapshot is a run of blocks, each a four-byte length, low byte first, and that many bytes.
// Blocks are numbered from 1 in the messages, and the offset is that of the block's length, even
// when the fault lies in its contents.
TEST(PlatformTexts, SnapshotBlockFaults)
{
    // The reader walks the blocks even though the count passed is 0, so it is the damage in the
    // bytes that is reported. Four FF bytes read as a signed length of -1.
    expectMessages({
        {"a cut length", [] { splitCumulativeBlocks(std::string("\x04\x00", 2), 0); },
         "Повреждённый файл снимка: блок 1 обрывается в поле длины (смещение 0)"},
        {"a negative length", [] { splitCumulativeBlocks(std::string("\xFF\xFF\xFF\xFF", 4), 0); },
         "Повреждённый файл снимка: блок 1 имеет отрицательную длину -1 (смещение 0)"},
        {"a cut block",
         [] {
             // The literal is split because a hexadecimal escape takes in all hex digits that
             // follow: "\x00abc" would be one escape, not a zero byte and three letters. The
             // length 7 is 4 + 3, so the block promises 9 bytes and has 3.
             splitCumulativeBlocks(std::string("\x09\x00\x00\x00"
                                               "abc",
                                               7),
                                   0);
         },
         "Повреждённый файл снимка: блок 1 обрывается: нужно 9 байт, осталось 3 (смещение 0)"},
        {"a shorter block",
         [] {
             // Block 1 takes 4 + 2 bytes, so block 2 starts at offset 6. Its length 1 is less than
             // 2, which cannot be in a cumulative file, where a block repeats all the data of the
             // one before.
             splitCumulativeBlocks(std::string("\x02\x00\x00\x00"
                                               "ab"
                                               "\x01\x00\x00\x00"
                                               "a",
                                               11),
                                   0);
         },
         "Повреждённый файл снимка: блок 2 короче предыдущего (1 < 2) (смещение 6)"},
    });
}

// The columns the filter texts below may name, one for each kind of literal the compiler has to
// check: text, date, whole number and logical value.
class Columns : public FilterResolver {
public:
    std::optional<FilterColumn> resolve(std::string_view name) const override
    {
        if (name == "Naimen")
            return FilterColumn {0, DataType::String};
        if (name == "NDate")
            return FilterColumn {1, DataType::Date};
        if (name == "NCount")
            return FilterColumn {2, DataType::Int32};
        if (name == "Flag")
            return FilterColumn {3, DataType::Boolean};
        // An empty result is how the compiler learns that a name is unknown; it turns this into
        // the message about the field with its position.
        return std::nullopt;
    }
};

// Positions count from 1 and in characters, not bytes: in "Naimen = 'ааа' and Поле = 1" the
// unknown field is at 20, though the Cyrillic letters before it take two bytes each. When the text
// ends too early, the position is one past its end, so the six letters of "Naimen" alone give 7.
TEST(PlatformTexts, FilterSyntaxErrors)
{
    struct Rejected {
        const char *text;
        std::string says;
    };
    // An unclosed quote or bracket is reported where it was opened, not at the end of the text. A
    // bad literal is reported at its opening quote, so '32.13.2005' after "NDate >= " is at 10.
    const Rejected cases[] = {
        {"Foo = 1", "Ошибка в выражении фильтра (позиция 1): неизвестное поле \"Foo\""},
        {"Naimen = 'ааа' and Поле = 1", "Ошибка в выражении фильтра (позиция 20): неизвестное поле \"Поле\""},
        {"Naimen like Насос", "Ошибка в выражении фильтра (позиция 13): неизвестное поле \"Насос\""},
        {"Naimen = 'abc", "Ошибка в выражении фильтра (позиция 10): не закрыта кавычка"},
        {"[Naimen = 'a'", "Ошибка в выражении фильтра (позиция 1): не закрыта квадратная скобка"},
        {"Naimen 'abc'", "Ошибка в выражении фильтра (позиция 8): ожидается оператор сравнения"},
        {"Naimen", "Ошибка в выражении фильтра (позиция 7): ожидается оператор сравнения"},
        {"Naimen = 'a' 'b'", "Ошибка в выражении фильтра (позиция 14): лишний текст после выражения"},
        {"Naimen like 'a' )", "Ошибка в выражении фильтра (позиция 17): лишний текст после выражения"},
        {"()", "Ошибка в выражении фильтра (позиция 1): пустое выражение в скобках"},
        {"NCount = 1 and ( )", "Ошибка в выражении фильтра (позиция 16): пустое выражение в скобках"},
        {"(Naimen = 'a'", "Ошибка в выражении фильтра (позиция 1): не закрыта скобка"},
        {"NDate >= '32.13.2005'", "Ошибка в выражении фильтра (позиция 10): неверная дата '32.13.2005'"},
        {"NDate >=  '' ", "Ошибка в выражении фильтра (позиция 11): неверная дата ''"},
        {"NDate > 5", "Ошибка в выражении фильтра (позиция 9): ожидается дата в кавычках"},
        {"NCount <= 'три'", "Ошибка в выражении фильтра (позиция 11): неверное число 'три'"},
        {"NCount = 5x", "Ошибка в выражении фильтра (позиция 10): неверное число"},
        {"NDate =* '01.02.2005'", "Ошибка в выражении фильтра (позиция 8): недопустимый символ \"*\""},
        {"NCount *=*  5 ", "Ошибка в выражении фильтра (позиция 8): недопустимый символ \"*\""},
        {"Naimen like 'a' and", "Ошибка в выражении фильтра (позиция 20): ожидается значение или имя поля"},
        {"Naimen = ", "Ошибка в выражении фильтра (позиция 10): ожидается значение или имя поля"},
        {"Flag = 'да'", "Ошибка в выражении фильтра (позиция 8): неверное логическое значение 'да'"},
        {"Naimen is 5", "Ошибка в выражении фильтра (позиция 11): ожидается null"},
        {"Naimen not = 'a'", "Ошибка в выражении фильтра (позиция 12): ожидается like"},
        {"Naimen = (", "Ошибка в выражении фильтра (позиция 10): ожидается значение или имя поля"},
        {"[] = 1", "Ошибка в выражении фильтра (позиция 1): пустое имя поля"},
    };
    const Columns columns;
    FormatSettings settings;
    // Date literals are read by this format, so it has to be set before compiling; under it
    // '32.13.2005' has no valid day or month.
    settings.shortDateFormat = "dd.MM.yyyy";
    std::vector<Case> all;
    // The filter text serves as the trace label too. Each lambda keeps its own copy of the text
    // pointer but refers to columns and settings, which must therefore outlive the call of
    // expectMessages.
    for (const Rejected &c : cases)
        all.push_back({c.text,
                       [&columns, &settings, text = c.text] { FilterExpression::compile(text, columns, settings); },
                       c.says});
    expectMessages(all);
}

// The cases run on one dataset, and no case gets a row posted. It stays empty to the end, which
// the last case, the delete, depends on.
TEST(PlatformTexts, DataSetRefusals)
{
    FieldDef id {.name = "ID", .type = DataType::Int32};
    // Makes the post without an ID fail; the rule comes with the stored definition, as the field
    // added below does not repeat it.
    id.attributes = faRequired;
    DataSet ds("People");
    ds.setStoredDefinition({id, {.name = "Name", .type = DataType::String, .size = 5}});
    ds.addField({.name = "ID", .type = DataType::Int32});
    ds.addField({.name = "Name", .type = DataType::String, .size = 5, .label = "Имя"});
    ds.createDataSet();
    // Defined like the other but never created, so it stays closed and the first move in it is
    // refused.
    DataSet closed("Closed");
    closed.setStoredDefinition({{.name = "ID", .type = DataType::Int32}});
    closed.addField({.name = "ID", .type = DataType::Int32});
    expectMessages({
        {"a text too long",
         [&] {
             // "Москва" has 6 letters and the limit is 5. The message names the column by its
             // caption "Имя", not by "Name".
             ds.append();
             ds.fieldByName("Name").setAsString("Москва");
         },
         "Значение поля 'Имя' длиннее 5 символов"},
        {"a number that is none",
         [&] {
             // Drops the row that the refused text left in insertion, so that this case starts
             // from a fresh one.
             ds.cancel();
             ds.append();
             ds.fieldByName("ID").setAsString("семь");
         },
         "\"семь\" не является допустимым значением для поля 'ID'"},
        {"a required value missing",
         [&] {
             // The fresh row has no value in ID, and the check comes at post, not at append.
             ds.cancel();
             ds.append();
             ds.post();
         },
         "Поле 'ID' должно иметь значение"},
        {"an unknown field",
         [&] {
             ds.cancel();
             ds.fieldByName("Фамилия");
         },
         "Поле 'Фамилия' не найдено в наборе данных People"},
        {"a letter Windows-1251 lacks",
         [&] {
             // The sign is a single character, well within the limit of 5, so the refusal is about
             // the encoding and not the length.
             ds.append();
             ds.fieldByName("Name").setAsString("☃");
         },
         "Символ \"☃\" (U+2603) нельзя сохранить в кодировке Windows-1251"},
        {"a closed dataset", [&] { closed.first(); }, "Набор данных Closed закрыт"},
        {"not in edit mode",
         [&] {
             // Ends the insertion of the case before; without it the assignment would be allowed
             // and nothing would be thrown.
             ds.cancel();
             ds.fieldByName("Name").setAsString("a");
         },
         "Набор данных People не находится в режиме редактирования"},
        {"a search with too many values",
         [&] {
             // One key field against two values: the counts are compared before there is any
             // question of finding a row.
             ds.cancel();
             ds.locate("ID", {Value::fromInt(1), Value::fromInt(2)});
         },
         "Число значений не совпадает с числом полей поиска"},
        {"a delete with no record",
         [&] {
             ds.cancel();
             ds.deleteRecord();
         },
         "Невозможно выполнить операцию над пустым набором данных"},
    });
    // a value refused under the column's caption, or its name without one
    DataSet people2("People");
    people2.setStoredDefinition({{.name = "ID", .type = DataType::Int32},
                                 {.name = "Name", .type = DataType::String, .size = 20},
                                 {.name = "Grp", .type = DataType::Int32}});
    people2.addField({.name = "ID", .type = DataType::Int32});
    people2.addField({.name = "Name", .type = DataType::String, .size = 20, .label = "Имя"});
    people2.addField({.name = "Grp", .type = DataType::Int32, .label = "Группа"});
    people2.createDataSet();
    // One insertion serves all three cases: a refused value leaves the row in editing, so no
    // cancel is needed between them.
    people2.append();
    expectMessages({
        {"a text too long", [&] { people2.fieldByName("Name").setAsString(std::string(21, 'x')); },
         "Значение поля 'Имя' длиннее 20 символов"},
        {"a text that is no number", [&] { people2.fieldByName("Grp").setAsString("семь"); },
         "\"семь\" не является допустимым значением для поля 'Группа'"},
        {"a column without a caption", [&] { people2.fieldByName("ID").setAsString("семь"); },
         "\"семь\" не является допустимым значением для поля 'ID'"},
    });
    // the words a logical column takes
    DataSet flags("Flags");
    flags.setStoredDefinition({{.name = "On", .type = DataType::Boolean}});
    flags.addField({.name = "On", .type = DataType::Boolean});
    flags.createDataSet();
    flags.append();
    // Setting and reading back goes through the column's own conversion. The filter compiler has
    // its own rule and refuses 'да' for a logical column above.
    flags.fieldByName("On").setAsString("Да");
    EXPECT_TRUE(flags.fieldByName("On").value().toBool());
    flags.fieldByName("On").setAsString("Нет");
    EXPECT_FALSE(flags.fieldByName("On").value().toBool());
}

TEST(PlatformTexts, WriterRefusals)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const exporting::VectorSheet sheet({{QStringLiteral("Номер")}}, {});
    // Asks for a CSV file at the path, expects a refusal, and hands back its text. The error goes
    // out through the pointer, not as an exception.
    const auto refusal = [&](const QString &path) {
        QString error;
        EXPECT_FALSE(exporting::saveSheet(exporting::Format::Csv, sheet, path, &error));
        return error.toStdString();
    };
    // The folder "нет" is not made first: the writer must name it as missing and not create it.
    const QString missing = dir.filePath(QStringLiteral("нет/out.csv"));
    EXPECT_EQ(refusal(QString()), "Не удалось записать файл: не задано имя файла");
    EXPECT_EQ(refusal(missing),
              "Не удалось записать файл «" + QDir::toNativeSeparators(missing).toStdString() + "»: папка «"
                  + QDir::toNativeSeparators(dir.filePath(QStringLiteral("нет"))).toStdString() + "» не существует");
    EXPECT_EQ(refusal(dir.path()),
              "Не удалось записать файл «" + QDir::toNativeSeparators(dir.path()).toStdString()
                  + "»: по этому пути находится папка");
    // A device on Linux that opens for writing and fails each write for lack of space. Where it
    // cannot be opened, this part is skipped.
    QFile full(QStringLiteral("/dev/full"));
    if (full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // At 33 letters a row this is at least 660,000 bytes, enough to push data out to the
        // device while writing. Unbuffered mode keeps QFile from holding the failure back until
        // the close.
        std::vector<exporting::Row> rows(20000);
        for (exporting::Row &row : rows)
            row.cells = {exporting::Cell::fromText(QStringLiteral("строка, что заполнит буфер записи"))};
        QString error;
        EXPECT_FALSE(exporting::writeSheet(exporting::Format::Csv,
                                           exporting::VectorSheet({{QStringLiteral("А")}}, rows), full, &error));
        EXPECT_EQ(error, "Не удалось записать данные: нет места на диске");
    }
}

// A workbook's sheet of a grid without a title is named by its number.
TEST(PlatformTexts, UntitledWorkbookSheet)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(exporting::writeSheet(exporting::Format::Xls, exporting::VectorSheet({}, {}), out));
    const QString name = QStringLiteral("Лист1");
    // The name is looked for as raw UTF-16, two bytes a character, so "Лист1" gives 10 bytes. They
    // are in the byte order of this computer, which matches the file's on a little-endian one.
    const QByteArray stored(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
    EXPECT_TRUE(out.data().contains(stored));
}

TEST(PlatformTexts, MessageBoxCaptions)
{
    ui::ScriptedDialogs dialogs;
    // The answer is queued first because the scripted question takes its reply from the queue
    // instead of waiting for a user.
    dialogs.answerYes();
    dialogs.question(QStringLiteral("q"));
    dialogs.warning(QStringLiteral("w"));
    dialogs.error(QStringLiteral("e"));
    dialogs.notice(QStringLiteral("n"));
    // An int carries no message, so the guard has to show its own text for an unknown error.
    ui::runGuarded(dialogs, [] { throw 5; });
    QStringList captions;
    for (const auto &box : dialogs.shown())
        captions << box.title << box.text;
    // Title and text alternate, two entries for each of the five boxes in the order they were
    // shown.
    EXPECT_EQ(captions.join('|'), "Подтверждение|q|Предупреждение|w|Ошибка|e|Информация|n|Ошибка|Неизвестная ошибка");
    EXPECT_EQ(ui::deleteRecordQuestion(), "Удалить запись?");
}

} // namespace
