// fixture_query: builds QueryDescriptions as a host would, with every record
// and text owned by the fixture and every text a writable copy.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vodrix.h"

namespace sqlbuild_test {

class FixtureQuery {
  public:
    FixtureQuery() = default;
    FixtureQuery(const FixtureQuery&) = delete;
    FixtureQuery& operator=(const FixtureQuery&) = delete;

    // A writable copy of `text` that lives as long as the fixture; null stays null.
    char* Text(const char* text) {
        if (!text) return nullptr;
        std::size_t size = std::strlen(text) + 1;
        texts_.push_back(std::make_unique<char[]>(size));
        std::memcpy(texts_.back().get(), text, size);
        return texts_.back().get();
    }

    TableRef* Table(const char* name, const char* alias, std::int16_t excluded = 0) {
        TableRef& table = tables_.emplace_back();
        table.Name = Text(name);
        table.Alias = Text(alias);
        table.Excluded = excluded;
        tableList_.push_back(&table);
        return &table;
    }

    ResultColumn* Column(const char* alias, const char* name, std::uint16_t aggregate = 0,
                         std::int16_t kind = 0, std::int16_t distinct = 0) {
        ResultColumn& column = columns_.emplace_back();
        column.Aggregate = aggregate;
        column.AggregateDistinct = distinct;
        column.Kind = kind;
        column.Name = Text(name);
        column.TableAlias = Text(alias);
        columnList_.push_back(&column);
        return &column;
    }

    ResultColumn* Expression(const char* text, std::uint16_t aggregate = 0,
                             std::int16_t distinct = 0) {
        return Column(nullptr, text, aggregate, kKindExpression, distinct);
    }

    FieldRef* Field(const char* name, std::uint16_t valueType = 0, std::uint16_t aggregate = 0,
                    std::int16_t kind = 0, std::int16_t distinct = 0) {
        FieldRef& field = fields_.emplace_back();
        field.Aggregate = aggregate;
        field.AggregateDistinct = distinct;
        field.Kind = kind;
        field.Name = Text(name);
        field.ValueType = valueType;
        return &field;
    }

    TableLink* Link(TableRef* from, TableRef* to, std::vector<FieldRef*> fromFields,
                    std::vector<FieldRef*> toFields, std::uint16_t join = kJoinEqual) {
        TableLink& link = links_.emplace_back();
        link.FromTable = from;
        link.ToTable = to;
        link.FromFieldCount = static_cast<std::uint16_t>(fromFields.size());
        link.FromFields = fieldArrays_.emplace_back(std::move(fromFields)).data();
        link.ToFieldCount = static_cast<std::uint16_t>(toFields.size());
        link.ToFields = fieldArrays_.emplace_back(std::move(toFields)).data();
        link.JoinOperator = join;
        link.Depth = 0xBEEF;
        linkList_.push_back(&link);
        return &link;
    }

    // A condition of the plain selection list.
    SelectionEntry* Where(const char* alias, FieldRef* field, std::uint16_t op,
                          std::vector<const char*> values) {
        SelectionEntry* entry = Entry(alias, field, op, std::move(values));
        selection_.push_back(entry);
        return entry;
    }

    // A condition or (with a null field) a marker of the grouped selection list.
    SelectionEntry* Grouped(const char* alias, FieldRef* field, std::uint16_t op,
                            std::vector<const char*> values = {}) {
        SelectionEntry* entry = Entry(alias, field, op, std::move(values));
        grouped_.push_back(entry);
        query_.HasGroupedSelection = 1;
        return entry;
    }
    SelectionEntry* Marker(std::uint16_t op) { return Grouped(nullptr, nullptr, op); }

    SortEntry* Sort(const char* alias, FieldRef* field, std::uint16_t direction) {
        SortItem& item = sortItems_.emplace_back();
        item.Field = field;
        item.Direction = direction;
        SortEntry& entry = sorts_.emplace_back();
        entry.TableAlias = Text(alias);
        entry.Item = &item;
        sortList_.push_back(&entry);
        return &entry;
    }

    // The description over everything added so far.
    QueryDescription& Query() {
        query_.TableCount = Count(tableList_);
        query_.Tables = tableList_.data();
        query_.ColumnCount = Count(columnList_);
        query_.Columns = columnList_.data();
        query_.SelectionCount = Count(selection_);
        query_.Selection = selection_.data();
        query_.SortCount = Count(sortList_);
        query_.SortEntries = sortList_.data();
        query_.LinkCount = Count(linkList_);
        query_.Links = linkList_.data();
        query_.GroupedCount = Count(grouped_);
        query_.GroupedSelection = grouped_.data();
        return query_;
    }

    SessionRecord& Session(char quote = 0) {
        options_.QuoteChar = quote;
        session_.Options = &options_;
        return session_;
    }

    std::vector<TableLink*>& LinkList() { return linkList_; }

  private:
    template <class T>
    static std::uint16_t Count(const std::vector<T*>& list) {
        return static_cast<std::uint16_t>(list.size());
    }

    SelectionEntry* Entry(const char* alias, FieldRef* field, std::uint16_t op,
                          std::vector<const char*> values) {
        std::vector<ConditionValue*>& array = valueArrays_.emplace_back();
        for (const char* text : values) {
            ConditionValue& value = values_.emplace_back();
            value.Text = Text(text);
            array.push_back(&value);
        }
        Condition& condition = conditions_.emplace_back();
        condition.Field = field;
        condition.Operator = op;
        condition.ValueCount = static_cast<std::uint16_t>(array.size());
        condition.Values = array.data();
        SelectionEntry& entry = entries_.emplace_back();
        entry.TableAlias = Text(alias);
        entry.Condition = &condition;
        return &entry;
    }

    std::deque<std::unique_ptr<char[]>> texts_;
    std::deque<TableRef> tables_;
    std::deque<ResultColumn> columns_;
    std::deque<FieldRef> fields_;
    std::deque<TableLink> links_;
    std::deque<std::vector<FieldRef*>> fieldArrays_;
    std::deque<ConditionValue> values_;
    std::deque<std::vector<ConditionValue*>> valueArrays_;
    std::deque<Condition> conditions_;
    std::deque<SelectionEntry> entries_;
    std::deque<SortItem> sortItems_;
    std::deque<SortEntry> sorts_;
    std::vector<TableRef*> tableList_;
    std::vector<ResultColumn*> columnList_;
    std::vector<TableLink*> linkList_;
    std::vector<SelectionEntry*> selection_;
    std::vector<SelectionEntry*> grouped_;
    std::vector<SortEntry*> sortList_;
    QueryDescription query_{};
    SessionOptions options_{};
    SessionRecord session_{};
};

// A copy of a field of a packed record, for comparisons that take references.
template <class T>
T Value(T value) {
    return value;
}

using BuildFunction = ReturnCode(VODCALL*)(SessionRecord*, QueryDescription*, char**, char*);
using FreeFunction = ReturnCode(VODCALL*)(char**, char*);

struct BuildResult {
    ReturnCode code = -1;
    std::string text;       // the statement, when one was handed out
    std::string error;      // the error-text buffer
    bool released = false;  // the statement pointer read null after FreeSQLQuery
};

// Builds the fixture's statement through the given exports and releases it.
inline BuildResult BuildWith(BuildFunction build, FreeFunction release, FixtureQuery& fixture,
                             char quote = 0) {
    BuildResult result;
    char* text = nullptr;
    char error[254] = "";
    result.code = build(&fixture.Session(quote), &fixture.Query(), &text, error);
    result.error = error;
    if (text) result.text = text;
    release(&text, nullptr);
    result.released = text == nullptr;
    return result;
}

// The text with carriage returns and line feeds shown as \r and \n.
inline std::string Visible(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

}  // namespace sqlbuild_test
