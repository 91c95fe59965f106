/*
 * Holds the message patterns as plain strings and the function template that puts arguments into
 * them. texts() hands out the one shared set, setTexts replaces it as a whole, and fillIn turns
 * its arguments into string views for fillInList. The pattern alone fixes what each number stands
 * for, so a replacement text must keep the numbers' meaning, though it may use them in another
 * order. Some texts are whole messages, others are pieces whose grammar has to fit the frame that
 * takes them in.
 */
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace db {

// Every text the engine puts in a message, in UTF-8, with %1, %2... where the
// message names something. The defaults are plain English; a program fills in
// its own language once at start (setTexts), before any thread reads them.
// Messages are composed in layers: a reader's fault says what it was reading
// ("field name", "record 3, field \"A\"") inside the frame of the whole
// message ("Damaged data packet: %1 (offset %2)").
struct Texts {
    // ---- datasets ----
    std::string cannotAddFieldToOpenDataSet = "Cannot add a field to the open dataset %1";
    std::string noFieldsDefined = "No fields are defined for dataset %1";
    // The field is %1 and the dataset %2: Code and Orders give "Field 'Code' not found in dataset
    // Orders". The quotes belong to the pattern, so the argument comes without them.
    std::string fieldNotFoundInDataSet = "Field '%1' not found in dataset %2";
    std::string dataSetClosed = "Dataset %1 is closed";
    std::string dataSetReadOnly = "Dataset %1 is read-only";
    std::string recordNotFound = "Record not found";
    std::string searchValueCountMismatch = "The number of values differs from the number of search fields";
    std::string noCurrentRecord = "No current record";
    std::string fieldCannotBeEmpty = "Field '%1' cannot be empty";
    std::string fieldMustHaveValue = "Field '%1' must have a value";
    std::string emptyDataSetOperation = "Cannot perform this operation on an empty dataset";
    std::string notInEditMode = "Dataset %1 is not in edit or insert mode";
    std::string fieldCannotBeModified = "Field '%1' cannot be modified";
    std::string indexNotFound = "Index '%1' not found";
    std::string rangeHasMoreFieldsThanIndex = "The range has more fields than the index";
    std::string indexUnfitForMasterLink = "The index of dataset %1 does not fit the link to its master";

    // ---- field values ----
    std::string invalidFieldValue = "\"%1\" is not a valid value for field '%2'";
    // Here %1 is the field and %2 the limit; in invalidFieldValue and notAnInteger %1 is the
    // rejected value and %2 the field.
    std::string valueLongerThan = "The value of field '%1' is longer than %2 characters";
    std::string notAnInteger = "\"%1\" is not an integer (field '%2')";
    // typed into a logical field, besides True/False and 1/0
    std::string trueWord = "Yes";
    std::string falseWord = "No";
    std::string characterNotInCp1251 = "Character \"%1\" (%2) cannot be stored in the Windows-1251 code page";

    // ---- filter expressions ----
    std::string filterError = "Error in filter expression (position %1): %2";
    // From here to filterBadDate the texts are worded to stand as %2 of filterError, so they start
    // in lower case and have no full stop. Position 7 with filterOpenQuote reads "Error in filter
    // expression (position 7): unclosed quote".
    std::string filterTextAfterEnd = "unexpected text after the expression";
    std::string filterOpenSquareBracket = "unclosed square bracket";
    std::string filterOpenQuote = "unclosed quote";
    std::string filterEmptyFieldName = "empty field name";
    // Takes no argument; filterBadNumberValue is the one that shows the text it refused.
    std::string filterBadNumber = "invalid number";
    std::string filterBadCharacter = "invalid character \"%1\"";
    std::string filterEmptyParentheses = "empty expression in parentheses";
    std::string filterOpenParenthesis = "unclosed parenthesis";
    std::string filterCloseParenthesisExpected = "\")\" expected";
    std::string filterUnknownField = "unknown field \"%1\"";
    std::string filterOperandExpected = "value or field name expected";
    std::string filterNullExpected = "null expected";
    std::string filterLikeExpected = "like expected";
    std::string filterComparisonExpected = "comparison operator expected";
    std::string filterQuotedDateExpected = "quoted date expected";
    // Unlike filterBadCharacter, this pattern and the three after it put no quotes around %1;
    // quotes show only if the argument brings them.
    std::string filterBadTime = "invalid time %1";
    std::string filterBadBoolean = "invalid logical value %1";
    std::string filterBadNumberValue = "invalid number %1";
    std::string filterBadDate = "invalid date %1";

    // ---- the snapshot's blocks ----
    std::string snapshotBlockTooLarge = "Snapshot file too large: a block is longer than 2 GB";
    // %2 is a clause with the block as its subject, so the four texts below begin with a verb.
    // Block 3, blockCut filled with 16 and 5, and offset 120 give "Damaged snapshot file: block 3
    // is cut: 16 bytes needed, 5 left (offset 120)".
    std::string damagedSnapshot = "Damaged snapshot file: block %1 %2 (offset %3)";
    std::string blockCutInLength = "is cut in its length field";
    std::string blockNegativeLength = "has a negative length %1";
    // The sign between the numbers is part of the pattern, so the shorter length must be %1: 8 and
    // 12 give "(8 < 12)".
    std::string blockShorterThanPrevious = "is shorter than the previous one (%1 < %2)";
    std::string blockCut = "is cut: %1 bytes needed, %2 left";

    // ---- data packets: the frames ----
    std::string damagedPacket = "Damaged data packet: %1 (offset %2)";
    // The same frame as damagedPacket for a fault placed by words, such as recordWhere, instead of
    // by a byte offset.
    std::string damagedPacketIn = "Damaged data packet: %1 (%2)";
    std::string damagedXmlPacket = "Damaged XML data packet: %1 (offset %2)";
    // A middle layer: %1 names what was being read, and the result can be %1 of damagedPacket.
    // With header, 24 and 10 at offset 0 the whole is "Damaged data packet: header: 24 bytes
    // needed, 10 left (offset 0)".
    std::string bytesNeeded = "%1: %2 bytes needed, %3 left";
    std::string notAPacket = "Not a data packet: neither a binary packet's signature nor XML";
    // Adjacent literals join into one string; the space before the first closing quote keeps the
    // words apart.
    std::string incompletePacket = "Incomplete data packet: the number of values is not the number of records "
                                   "times the number of fields";
    // ---- data packets: what was being read ----
    std::string fieldWhere = "field \"%1\"";
    std::string recordWhere = "record %1";
    std::string recordFieldWhere = "record %1, %2";
    std::string binaryPacketWhere = "binary packet";
    std::string xmlPacketWhere = "XML packet";
    std::string header = "header";
    std::string propertyNameLength = "property name length";
    std::string emptyPropertyName = "empty property name";
    std::string propertyName = "property name";
    std::string propertyType = "type of property \"%1\"";
    std::string propertyItemCount = "item count of property \"%1\"";
    std::string propertyItems = "items of property \"%1\"";
    // The bad prefix is %1 and the property's name %2, while in the property texts around it the
    // name is %1.
    std::string propertyBadPrefixLength = "invalid length prefix (%1) of property \"%2\"";
    std::string propertyValueLength = "value length of property \"%1\"";
    std::string propertyValue = "value of property \"%1\"";
    // %1 is ofPacket or a filled ofNestedTable, which gives "property count of the packet" or, for
    // Lines, "property count of nested table "Lines"".
    std::string propertyCountOf = "property count of %1";
    std::string ofPacket = "the packet";
    std::string ofNestedTable = "nested table \"%1\"";
    std::string moreFieldsThanHeader = "more field descriptions than the header gives (%1)";
    std::string fieldsNestedTooDeep = "fields nested too deep";
    std::string fieldNameLength = "field name length";
    // Identifies the field by number, as there is no name to show.
    std::string emptyFieldName = "empty name of field no. %1";
    std::string fieldName = "field name";
    std::string fieldType = "type of field \"%1\"";
    std::string unknownFieldType = "unknown type of field \"%1\" (code %2, size %3)";
    std::string fieldAttributes = "attributes of field \"%1\"";
    std::string fieldPropertyCount = "property count of field \"%1\"";
    // %1 is a finished place, not a bare name: fieldWhere with A, then recordFieldWhere with 3,
    // then this text give "value length, record 3, field "A"". The same holds for valueAt and
    // nestedTableValueAt.
    std::string valueLengthAt = "value length, %1";
    std::string valueAt = "value, %1";
    std::string nestedTableValueAt = "nested table value, %1";
    std::string prefixLength = "length prefix";
    // The bare form of valueLengthAt, without a place; value and nestedTableValue pair with
    // valueAt and nestedTableValueAt in the same way.
    std::string valueLength = "value length";
    std::string value = "value";
    std::string valueSize = "value size";
    std::string nestedTableValue = "nested table value";
    std::string fieldStates = "field states";
    std::string noPacketSignature = "no data packet signature";
    // The dot between the two places is plain text: 3 and 1 give "3.1".
    std::string unsupportedVersion = "unsupported format version %1.%2";
    std::string badHeaderSize = "invalid header size %1";
    std::string dataOffsetMismatch = "data offset in the header (%1) differs from the end of the description";
    std::string recordCountTooLarge = "record count %1 does not fit into the remaining %2 bytes";
    std::string bytesAfterLastRecord = "extra bytes after the last record: %1";
    std::string bytesAfterValues = "extra bytes after the values: %1";
    // The 3 is a fixed part of the message, not a numbered place; %1 is the place after the comma,
    // as in "invalid field state 3, record 5".
    std::string badFieldState = "invalid field state 3, %1";
    std::string nestedRecordsUnsupportedInPacket = "Data packet not supported: nested table records are not "
                                                   "supported (%1)";
    // ---- data packets: writing ----
    std::string valueTooLongForPacket = "A value of %1 bytes does not fit into the packet (%2)";
    std::string badPacketPropertyName = "Invalid packet property name \"%1\"";
    std::string incompleteFieldDescription = "Incomplete field description: a composite field lacks its nested fields";
    std::string packetFieldsNestedTooDeep = "Packet fields nested too deep";
    std::string badPacketFieldName = "Invalid field name \"%1\"";
    std::string bcdOverflow = "Number \"%1\" does not fit into the BCD field (%2)";
    std::string nestedRecordsUnsupported = "Nested table records are not supported (%1)";
    std::string recordsWithNestedTablesUnsupported = "Records with nested tables are not supported (%1)";
    std::string tooManyFieldsForPacket = "Too many fields for a data packet: %1";
    // ---- data packets: the change log and text ----
    std::string changeLogWrongType = "change log CHANGE_LOG of the wrong type";
    std::string changeLogCut = "change log CHANGE_LOG is cut";
    // %1 is the length found: 7, for example, leaves one item over after two triples.
    std::string changeLogNotTriples = "change log CHANGE_LOG length (%1) is not a multiple of three";
    // Takes five arguments: the entry's number, its three values, then the record count. With 2,
    // 9, 0, 4 and 6 it begins "change log entry no. 2 (9, 0, 4)" and ends "records in the packet:
    // 6".
    std::string changeLogBadEntry = "change log entry no. %1 (%2, %3, %4) refers to a record that does not exist; "
                                    "records in the packet: %5";
    std::string noConverter = "No converter %1";
    std::string badText = "Invalid %1 text: invalid byte sequence (offset %2)";
    std::string characterNotWritable = "Character \"%1\" cannot be written in Windows-1251 (%2)";

    // ---- XML ----
    std::string xmlNulByte = "NUL byte in the text";
    std::string xmlDeclaration = "XML declaration";
    std::string xmlNoRootElement = "no root element";
    std::string xmlTextAfterRoot = "extra text after the root element";
    // %1 is a noun such as xmlDeclaration, xmlComment or xmlProcessingInstruction: "not closed:
    // comment".
    std::string xmlNotClosed = "not closed: %1";
    std::string xmlComment = "comment";
    std::string xmlProcessingInstruction = "processing instruction";
    std::string xmlDtdUnsupported = "DTD declarations are not supported";
    std::string xmlNameExpected = "name expected";
    std::string xmlQuotedValueExpected = "quoted attribute value expected";
    std::string xmlValueNotClosed = "attribute value not closed";
    std::string xmlLessThanInValue = "character < in an attribute value";
    std::string xmlBadCharacterReference = "invalid character reference";
    std::string xmlBadCharacterInReference = "invalid character in a reference";
    // The pattern supplies the ampersand and the semicolon, so the argument is the bare name: abc
    // gives "unknown entity &abc;".
    std::string xmlUnknownEntity = "unknown entity &%1;";
    std::string xmlElementsNestedTooDeep = "elements nested too deep";
    std::string xmlElementNotClosed = "element <%1> not closed";
    std::string xmlSpaceBeforeAttributeExpected = "space expected before an attribute";
    std::string xmlEqualsExpected = "= expected after attribute %1";
    std::string xmlAttributeRepeated = "attribute %1 repeated";
    // The tag that was met is %1 and the one that was due is %2, both without brackets or slash.
    std::string xmlWrongClosingTag = "closing tag </%1> instead of </%2>";
    std::string xmlGreaterThanExpected = "character > expected";
    std::string xmlBadPropertyValue = "invalid value \"%1\" of property %2";
    std::string xmlParamWithoutName = "PARAM element without a name";
    std::string xmlUnknownPropertyType = "unknown type \"%1\" of property %2";
    std::string xmlTooManyFields = "too many fields";
    std::string xmlFieldWithoutName = "field without attribute attrname";
    std::string xmlFieldWithoutType = "field %1 without attribute fieldtype";
    // Attribute, value, field, in that order: width, x and Code give "invalid value width="x" of
    // field Code". In xmlBadPropertyValue the value comes first.
    std::string xmlBadFieldAttribute = "invalid value %1=\"%2\" of field %3";
    std::string xmlUnknownFieldType = "unknown field type \"%1\" (field %2)";
    std::string xmlFieldTypeUnsupported = "A link field or a field of unknown type is not supported in XML (%1)";
    std::string xmlUnsupportedEncoding = "XML data packet in an unsupported encoding \"%1\"";
    std::string xmlWrongRoot = "root element <%1> instead of <DATAPACKET>";
    std::string xmlNoMetadata = "no METADATA element";
    std::string xmlNestedRecordsUnsupported = "XML data packet not supported: nested table records are not "
                                              "supported (%1)";
    std::string xmlTooManyRows = "too many rows and fields for a packet of this size";
    std::string xmlBadRowState = "invalid RowState=\"%1\" in row %2";
    // The row is the last argument here, while the binary packet's places name the record before
    // the field.
    std::string xmlBadValue = "invalid value \"%1\" of field \"%2\" in row %3";
};

// The reference stays good after setTexts, which assigns into the same object, but a string view
// or character pointer taken from one of its strings may not.
const Texts &texts();
// Set once at start, before any thread reads texts().
void setTexts(const Texts &texts);

// `pattern` with %1..%9 replaced by the arguments in order; a % not followed
// by the number of an argument stays as it is.
// (Not named fill: with std::string arguments std::fill would win by
// argument-dependent lookup.)
std::string fillInList(std::string_view pattern, std::initializer_list<std::string_view> args);
// An argument must convert explicitly to a string view, so a number has to be made into text
// first, for example with std::to_string.
template<class... A>
std::string fillIn(std::string_view pattern, const A &...args)
{
    // The views point into the caller's arguments, which outlive this call; fillInList copies
    // their characters, so the result refers to none of them.
    return fillInList(pattern, {std::string_view(args)...});
}

} // namespace db
