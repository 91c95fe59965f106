/*
 * Makes the saved states of all the tables, either with nothing but the null reference records or
 * filled with an invented register. Rows go by position into one builder per table, which pads
 * them, follows the highest autoincrement key and writes the key to use next into the state.
 * StateBuilder keeps its cells, so its state can be written again or joined with others;
 * PackedState packs each row at once and suits large registers. The demo fills the reference
 * tables before the failures, because failures refer to their keys, and takes its random choices
 * from one seeded generator, so the order of the draws decides the bytes.
 */
#include "newsnapshot.h"

#include "model.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

using db::Value;

namespace data {

namespace {

Value txt(std::string_view s)
{
    return Value::fromText(s);
}
Value num(int64_t v)
{
    return Value::fromInt(v);
}

// Positions in the vector that builders() returns. They must follow the order of tableNames(): a
// table inserted in one place and not in the other would send rows to the wrong builder.
enum Table {
    Reactor,
    System,
    GroupNaimen,
    Dimention,
    Param,
    SystemParam,
    Naimen,
    Document,
    FaultekParamValue,
    Action,
    Exect,
    BriefCase,
    Podpis,
    Filters,
    Faultek,
    TableCount
};

template<class Builder>
std::vector<Builder> builders()
{
    std::vector<Builder> b;
    for (const std::string &name : tableNames())
        b.emplace_back(name);
    return b;
}

// Puts the record with key 1 into the seven reference tables, so that a reference can point to
// "none" and still find a row. The values follow each table's stored column order. The second 1 in
// Param and Naimen is their own reference, to the null unit and the null group. The demo therefore
// numbers its real reference records from 2.
template<class Builder>
void addNullRecords(std::vector<Builder> &b)
{
    const Value none = txt(kNullName);
    b[Reactor].addRow({num(1), none});
    b[System].addRow({none, num(1)});
    b[GroupNaimen].addRow({num(1), none});
    b[Dimention].addRow({none, num(1)});
    b[Param].addRow({none, num(1), num(1)});
    b[Naimen].addRow({none, num(1), num(1)});
    b[Document].addRow({num(1), none, Value()});
}

std::vector<std::string> statesOf(const std::vector<StateBuilder> &b)
{
    std::vector<std::string> states;
    states.reserve(b.size());
    for (const StateBuilder &s : b)
        states.push_back(s.bytes());
    return states;
}

// The key the next new record will get, as four raw bytes: a highest key of 7 gives 8, written 08
// 00 00 00. A table without rows gives 1. The key has to fit 32 bits, as the cast drops anything
// above.
std::string autoIncProperty(int64_t maxKey)
{
    const uint32_t next = uint32_t(maxKey + 1);
    std::string value(4, '\0');
    std::memcpy(value.data(), &next, 4); // little-endian machines only write snapshots
    return value;
}

// A table's state made as StateBuilder makes it, but each row packed as it is
// added: a register of millions of rows is never held as values.
class PackedState {
public:
    // The packer and the checks in addRow() start from the same definition, so a position means
    // the same column in both.
    explicit PackedState(std::string_view tableName)
        : m_builder(storedDefinition(tableName))
    {
        const std::vector<db::FieldDef> fields = storedDefinition(tableName);
        m_fieldCount = fields.size();
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].isAutoInc()) {
                // The first autoincrement column is taken; without one the index stays -1 and
                // take() adds no property.
                m_autoIncColumn = int(i);
                break;
            }
    }
    void addRow(std::vector<Value> values)
    {
        // A short row is filled up with nulls and a long one is cut, so the packer gets one value
        // per column whatever the caller passed.
        values.resize(m_fieldCount);
        // A null key does not count towards the maximum, and toInt() is not asked of it.
        if (m_autoIncColumn >= 0 && !values[size_t(m_autoIncColumn)].isNull())
            m_maxKey = std::max(m_maxKey, values[size_t(m_autoIncColumn)].toInt());
        m_builder.addRecord(0, values);
    }
    // To be called after the last row: the highest key, and with it the property, is not known
    // before.
    std::string take()
    {
        std::vector<db::PacketProperty> properties;
        if (m_autoIncColumn >= 0)
            properties.push_back({"AUTOINCVALUE", 0x00010004u, autoIncProperty(m_maxKey)});
        return m_builder.take(properties);
    }

private:
    db::PacketBuilder m_builder;
    size_t m_fieldCount = 0;
    int m_autoIncColumn = -1;
    int64_t m_maxKey = 0;
};

// A small deterministic generator whose results do not depend on the
// standard library's distributions.
class Random {
public:
    explicit Random(uint32_t seed)
        : m_engine(seed)
    {
    }
    // Gives 0 to n - 1; n must not be 0. The plain remainder is used because std::mt19937 yields
    // the same sequence on each platform, while the standard distributions may differ.
    uint32_t below(uint32_t n) { return uint32_t(m_engine() % n); }
    // Returns a reference into the vector, which must not be empty, and uses up one draw.
    template<typename T>
    const T &pick(const std::vector<T> &v)
    {
        return v[below(uint32_t(v.size()))];
    }

private:
    std::mt19937 m_engine;
};

// The bounds are whole units, and `decimals` is the number of digits after the comma. Values are
// drawn from low up to, but not including, high.
struct ParamInfo {
    const char *name;
    const char *unit;
    int low, high, decimals;
};

struct Category {
    const char *name;
    std::vector<ParamInfo> params;
};

struct Group {
    const char *name;
    std::vector<const char *> names;
};

} // namespace

StateBuilder::StateBuilder(std::string_view tableName)
{
    m_packet.fields = storedDefinition(tableName);
    for (size_t i = 0; i < m_packet.fields.size(); ++i)
        if (m_packet.fields[i].isAutoInc()) {
            m_autoIncColumn = int(i);
            break;
        }
}

// Cells lie in one flat list, row after row, so each row must add exactly as many as there are
// columns; the resize ensures it, filling a short row with nulls. One status is added per row to
// keep both lists in step.
void StateBuilder::addRow(std::vector<Value> values)
{
    values.resize(m_packet.fields.size());
    if (m_autoIncColumn >= 0 && !values[size_t(m_autoIncColumn)].isNull())
        m_maxKey = std::max(m_maxKey, values[size_t(m_autoIncColumn)].toInt());
    m_packet.status.push_back(0);
    for (Value &v : values)
        m_packet.cells.push_back(std::move(v));
}

namespace {

// The cells of several builders' packets, as one.
class JoinedCells : public db::CellSource {
public:
    // m_starts[k] is the number of the first joined record that belongs to part k: parts of 3, 0
    // and 2 records give 0, 3, 3. Only pointers are held, so the packets must stay in place while
    // this object is read.
    JoinedCells(std::vector<const db::Packet *> parts)
        : m_parts(std::move(parts))
    {
        size_t records = 0;
        for (const db::Packet *p : m_parts) {
            m_starts.push_back(records);
            records += p->recordCount();
        }
    }
    db::InPlaceValue cell(size_t record, size_t field) const override
    {
        // Finds the last part that starts at or before the record. With starts 0, 3, 3, record 3
        // falls past all three, so k is 2 and its place there is 0; the empty part 1 is passed
        // over.
        const size_t k = size_t(std::upper_bound(m_starts.begin(), m_starts.end(), record) - m_starts.begin()) - 1;
        return db::InPlaceValue::viewOf(m_parts[k]->cell(record - m_starts[k], field));
    }
    // True because cell() only reads vectors that do not change after the constructor.
    bool concurrentReads() const override { return true; }

private:
    std::vector<const db::Packet *> m_parts;
    std::vector<size_t> m_starts;
};

} // namespace

std::string StateBuilder::joinedBytes(const std::vector<const StateBuilder *> &parts)
{
    // The list must hold at least one part, since the first supplies the columns for them all.
    if (parts.size() == 1)
        return parts.front()->bytes();
    // This packet carries the columns, statuses and properties but no cells; the writer gets those
    // through JoinedCells, which spares a second copy of every row.
    db::Packet p;
    p.fields = parts.front()->m_packet.fields;
    std::vector<const db::Packet *> packets;
    int64_t maxKey = 0;
    for (const StateBuilder *b : parts) {
        packets.push_back(&b->m_packet);
        p.status.insert(p.status.end(), b->m_packet.status.begin(), b->m_packet.status.end());
        // Any part may hold the highest key, so the maximum runs over them all, not just the last.
        maxKey = std::max(maxKey, b->m_maxKey);
    }
    if (parts.front()->m_autoIncColumn >= 0) {
        const uint32_t next = uint32_t(maxKey + 1);
        std::string value(4, '\0');
        std::memcpy(value.data(), &next, 4); // little-endian machines only write snapshots
        p.properties.insert(p.properties.begin(), db::PacketProperty {"AUTOINCVALUE", 0x00010004u, value});
    }
    return db::writeBinaryPacket(p, JoinedCells(std::move(packets)));
}

std::string StateBuilder::bytes() const
{
    if (m_autoIncColumn < 0)
        return db::writeBinaryPacket(m_packet);
    // The method is const and the property must not stay in the builder, so it goes into a copy.
    // That lets rows be added after a call and bytes() be called again, at the price of a second
    // set of cells for the time of writing.
    db::Packet p = m_packet;
    const uint32_t next = uint32_t(m_maxKey + 1);
    std::string value(4, '\0');
    std::memcpy(value.data(), &next, 4); // little-endian machines only write snapshots
    p.properties.insert(p.properties.begin(), db::PacketProperty {"AUTOINCVALUE", 0x00010004u, value});
    return db::writeBinaryPacket(p);
}

// The states come in the order of tableNames(). With the null records in, cliReactor and
// cliGroupNaimen hand out 2 as their next key, and the empty cliFaultek hands out 1.
std::vector<std::string> newSnapshotStates()
{
    std::vector<StateBuilder> b = builders<StateBuilder>();
    addNullRecords(b);
    return statesOf(b);
}

// Adding, removing or moving a random draw changes everything drawn after it, and so the bytes a
// given seed produces.
std::vector<std::string> demoSnapshotStates(int failures, uint32_t seed)
{
    Random rnd(seed);
    std::vector<PackedState> b = builders<PackedState>();
    addNullRecords(b);

    const std::vector<const char *> reactors = {"Реактор ВВР-М",     "Реактор ИР-8",   "Реактор ПИК",
                                                "Критический стенд", "Горячая камера", "Хранилище ОЯТ"};
    // Keys continue after the null record: the six locations get 2 to 7.
    for (size_t i = 0; i < reactors.size(); ++i)
        b[Reactor].addRow({num(int64_t(i) + 2), txt(reactors[i])});

    const std::vector<Category> categories = {
        {"Система управления и защиты",
         {{"Мощность реактора", "МВт", 1, 100, 1},
          {"Период реактора", "с", 10, 200, 0},
          {"Положение стержня", "мм", 0, 1200, 0}}},
        {"Первый контур",
         {{"Давление", "МПа", 1, 16, 2},
          {"Температура", "°C", 20, 320, 1},
          {"Расход теплоносителя", "м3/ч", 100, 2500, 0}}},
        {"Второй контур", {{"Давление", "МПа", 1, 8, 2}, {"Температура", "°C", 10, 95, 1}}},
        {"Электроснабжение", {{"Напряжение", "кВ", 1, 10, 2}, {"Ток", "А", 5, 800, 0}, {"Частота", "Гц", 48, 51, 2}}},
        {"Вентиляция", {{"Расход воздуха", "м3/ч", 1000, 90000, 0}, {"Разрежение", "Па", 10, 400, 0}}},
        {"Радиационный контроль",
         {{"Мощность дозы", "мкЗв/ч", 0, 50, 2}, {"Объемная активность", "Бк/м3", 1, 5000, 0}}},
        {"Контрольно-измерительные приборы",
         {{"Погрешность", "%", 0, 10, 1}, {"Сопротивление изоляции", "МОм", 1, 500, 0}}},
    };
    // units and parameters, each once by name
    std::map<std::string, int64_t> unitIds, paramIds;
    // By category key, the keys of its parameters in the order listed; the failures below choose
    // their values from these.
    std::map<int64_t, std::vector<int64_t>> systemParams;
    std::map<int64_t, std::pair<std::string, std::string>> paramNames;
    // Points into `categories`, which must stay alive and unchanged until the last value is made.
    std::map<int64_t, const ParamInfo *> paramInfo;
    int64_t systemParamId = 1;
    for (size_t c = 0; c < categories.size(); ++c) {
        const int64_t systemId = int64_t(c) + 2;
        b[System].addRow({txt(categories[c].name), num(systemId)});
        for (const ParamInfo &p : categories[c].params) {
            auto unit = unitIds.find(p.unit);
            if (unit == unitIds.end()) {
                // The size is read before the new entry goes in, so the first unit gets 0 + 2 = 2,
                // the second 3, and so on without gaps.
                unit = unitIds.emplace(p.unit, int64_t(unitIds.size()) + 2).first;
                b[Dimention].addRow({txt(p.unit), num(unit->second)});
            }
            // A name met again, such as "Давление" in the second circuit, reuses the parameter
            // already made. Its first listing settles both the unit and the range.
            auto param = paramIds.find(p.name);
            if (param == paramIds.end()) {
                param = paramIds.emplace(p.name, int64_t(paramIds.size()) + 2).first;
                b[Param].addRow({txt(p.name), num(param->second), num(unit->second)});
                paramNames[param->second] = {p.name, p.unit};
                paramInfo[param->second] = &p;
            }
            ++systemParamId;
            // The link between category and parameter is written even for a reused parameter. The
            // last value fills the calculated LookParam column, which is part of the stored row.
            b[SystemParam].addRow({num(systemParamId), num(param->second), num(systemId), txt(p.name)});
            systemParams[systemId].push_back(param->second);
        }
    }

    const std::vector<Group> groups = {
        {"Отказы арматуры",
         {"Непрохождение задвижки", "Течь по сальнику", "Заедание штока", "Негерметичность затвора"}},
        {"Отказы насосного оборудования",
         {"Повышенная вибрация насоса", "Срабатывание защиты по току", "Течь торцевого уплотнения"}},
        {"Отказы электрооборудования",
         {"Пробой изоляции кабеля", "Отказ автоматического выключателя", "Перегорание предохранителя",
          "Отказ электродвигателя"}},
        {"Отказы средств измерений",
         {"Отказ датчика давления", "Дрейф показаний термопары", "Отказ вторичного прибора"}},
        {"Нарушения режима эксплуатации",
         {"Превышение уставки по мощности", "Срабатывание аварийной защиты", "Ошибка оперативного персонала"}},
        {"Отказы систем вентиляции", {"Остановка вентилятора", "Засорение фильтра"}},
    };
    // Keeps a failure name together with its group, so that a failure's two keys cannot disagree.
    struct NameRef {
        int64_t group, id;
    };
    std::vector<NameRef> names;
    int64_t naimenId = 1;
    for (size_t g = 0; g < groups.size(); ++g) {
        const int64_t groupId = int64_t(g) + 2;
        b[GroupNaimen].addRow({num(groupId), txt(groups[g].name)});
        for (const char *n : groups[g].names) {
            // The increment comes before use, so names start at 2, after the null record, and the
            // next line sees the same key.
            b[Naimen].addRow({txt(n), num(++naimenId), num(groupId)});
            names.push_back({groupId, naimenId});
        }
    }

    std::map<int64_t, std::pair<std::string, std::string>> documents;
    // The keys run from 2 to 41; the draw for a failure's document relies on this count.
    const int documentCount = 40;
    for (int d = 0; d < documentCount; ++d) {
        // Two documents a year, from 2005 for d = 0 to 2024 for d = 39. For d = 5 the year is
        // 2007, the kind is the second one and the registration number is "ОБ-2007-105".
        const int year = 2005 + d / 2;
        const std::string number = std::to_string(1 + rnd.below(98));
        const char *kinds[] = {"Акт расследования", "Отчет о нарушении", "Протокол", "Извещение"};
        const std::string name = std::string(kinds[d % 4]) + " № " + number + "/" + std::to_string(year % 100);
        const std::string reg = "ОБ-" + std::to_string(year) + "-" + std::to_string(100 + d);
        documents[d + 2] = {name, reg};
        b[Document].addRow({num(d + 2), txt(name), txt(reg)});
    }

    const std::vector<std::string> actions = {"Замена уплотнения",  "Ремонт привода",
                                              "Замена датчика",     "Регулировка и наладка",
                                              "Замена кабеля",      "Внеплановый инструктаж персонала",
                                              "Замена подшипников", "Чистка фильтров",
                                              "Поверка прибора",    "Замена предохранителя"};
    const std::vector<std::string> exects = {"Отказ в ходе планового опробования", "Выявлено при обходе",
                                             "Выявлено по показаниям приборов", "Выявлено при техническом обслуживании",
                                             "Срабатывание сигнализации"};
    const std::vector<std::string> causes = {
        "Износ",       "Заводской дефект", "Старение изоляции", "Ошибка персонала",
        "Загрязнение", "Вибрация",         "Коррозия",          "Нарушение технологии ремонта"};
    const std::vector<std::string> signers = {"Иванов И.И.",    "Петров П.П.",  "Сидоров С.С.",
                                              "Кузнецова А.В.", "Смирнов Д.А.", "Морозов В.Н."};
    for (const std::string &s : actions)
        b[Action].addRow({txt(s)});
    for (const std::string &s : exects)
        b[Exect].addRow({txt(s)});
    for (const std::string &s : causes)
        b[BriefCase].addRow({txt(s)});
    for (const std::string &s : signers)
        b[Podpis].addRow({txt(s)});

    const int32_t firstDay = db::dayNumber(2005, 1, 1);
    // Both end days count, hence the + 1: twenty years with five leap days make 7305.
    const int32_t days = db::dayNumber(2024, 12, 31) - firstDay + 1;
    int64_t valueId = 1;
    for (int i = 0; i < failures; ++i) {
        // Failures have no null record, so their keys start at 1. The day below is spread evenly:
        // with 1000 failures, number 500 falls 500 * 7305 / 1000 = 3652 days after the first, plus
        // 0 to 2 drawn days. The product is taken in 64 bits so that large registers do not
        // overflow it.
        const int64_t id = i + 1;
        // failures come in date order, as they are registered
        const int32_t day = firstDay + int32_t(int64_t(i) * days / std::max(failures, 1)) + int32_t(rnd.below(3));
        const int64_t reactor = 2 + rnd.below(uint32_t(reactors.size()));
        const int64_t system = 2 + rnd.below(uint32_t(categories.size()));
        const NameRef &name = rnd.pick(names);
        // One failure in five, on average, points to the null document; the rest share the forty
        // real ones.
        const int64_t document = rnd.below(5) == 0 ? 1 : 2 + rnd.below(documentCount);
        // The clamp holds the drawn extra days within the last day of the range. The count is 1
        // for about nine failures in ten and otherwise 1 to 4. Values in braces are evaluated from
        // left to right, which fixes the order of the draws; as ordinary function arguments they
        // would have no set order.
        b[Faultek].addRow({num(id), Value::fromDateTime(std::min(day, firstDay + days - 1), 0), num(name.group),
                           num(name.id), txt(rnd.pick(exects)), txt(rnd.pick(causes)), num(system),
                           num(1 + (rnd.below(10) == 0 ? rnd.below(4) : 0)), txt(rnd.pick(actions)), num(document),
                           num(reactor), txt(rnd.pick(signers)), Value(), Value()});
        // zero to ten values of the category's parameters, five on average
        const std::vector<int64_t> &params = systemParams[system];
        // The remainder below goes round the category's parameters, so five values of a category
        // with two parameters take them in the order 0, 1, 0, 1, 0.
        const int count = int(rnd.below(11));
        std::vector<std::pair<std::string, int64_t>> chosen;
        for (int k = 0; k < count; ++k) {
            const int64_t p = params[size_t(k) % params.size()];
            chosen.push_back({paramNames[p].first, p});
        }
        // Pairs compare by name first, so recN counts the values of a failure in name order.
        std::stable_sort(chosen.begin(), chosen.end());
        int recN = 0;
        for (const auto &[paramName, p] : chosen) {
            const ParamInfo &info = *paramInfo[p];
            // At least 1, because below() cannot take 0.
            const int span = std::max(info.high - info.low, 1);
            int scale = 1;
            for (int d = 0; d < info.decimals; ++d)
                scale *= 10;
            // The number is drawn in units of its last digit to stay in whole numbers. Low 1, high
            // 16 and two decimals give a scale of 100 and a raw value from 100 to 1599; 1205
            // becomes "12,05".
            const int64_t raw = int64_t(info.low) * scale + rnd.below(uint32_t(span * scale));
            std::string value = std::to_string(raw / scale);
            if (info.decimals > 0) {
                std::string frac = std::to_string(raw % scale);
                // Restores the leading zeros that to_string() drops: a remainder of 5 with two
                // decimals must read "05". The remainder is below the scale, so it never has more
                // digits than `decimals` and the subtraction cannot wrap.
                frac.insert(0, size_t(info.decimals) - frac.size(), '0');
                value += "," + frac;
            }
            // The last three values belong to calculated columns; they are stored with the row, so
            // they are written here along with the rest.
            b[FaultekParamValue].addRow(
                {num(valueId++), num(id), num(p), txt(value), num(++recN), txt(paramName), txt(paramNames[p].second)});
        }
    }
    std::vector<std::string> states;
    states.reserve(b.size());
    for (PackedState &s : b)
        states.push_back(s.take());
    return states;
}

} // namespace data
