// The clauses of the statement in order: columns, FROM and WHERE (the links
// and both selection lists, in the chosen join form), GROUP BY, HAVING and
// ORDER BY.
#include "sqlbuild/statement.h"

#include <string>
#include <vector>

#include "sqlbuild/ansi_from_where.h"
#include "sqlbuild/link_conditions.h"
#include "sqlbuild/records.h"
#include "sqlbuild/references.h"
#include "sqlbuild/selection.h"

namespace sqlbuild {

namespace {

constexpr std::string_view kSeparator = ", \r\n  ";
constexpr std::string_view kAnd = " AND \r\n  ";

// The sort field of an entry, or null when the entry has none.
const FieldRef* SortField(const SortEntry* entry) {
    return entry && entry->Item ? entry->Item->Field : nullptr;
}

// The field of a plain-list entry that the build writes, or null.
const FieldRef* WrittenField(const SelectionEntry* entry) {
    const Condition* condition = entry ? entry->Condition : nullptr;
    if (!condition || condition->Operator == kOperatorNone) return nullptr;
    return condition->Field;
}

// Aliases compared as they read once folded: a writing pass folds them as it
// goes, and both passes must reach the same decisions.
bool SameAlias(const char* a, const char* b, char folding) {
    std::string_view left = TextOf(a), right = TextOf(b);
    if (left.size() != right.size()) return false;
    auto fold = [folding](char c) { return c == ' ' || c == '.' ? folding : c; };
    for (std::size_t i = 0; i < left.size(); ++i)
        if (fold(left[i]) != fold(right[i])) return false;
    return true;
}

bool MatchesSortEntry(const ResultColumn& column, const SortEntry& entry, char folding) {
    const FieldRef* field = SortField(&entry);
    if (!field || TextOf(column.Name) != TextOf(field->Name)) return false;
    return column.Kind == kKindExpression || field->Kind == kKindExpression ||
           SameAlias(column.TableAlias, entry.TableAlias, folding);
}

void WriteFromList(StatementPass& pass, const QueryDescription& query, std::string_view quote) {
    pass.Write("\r\nFROM \r\n  ");
    ListJoiner tables(kSeparator);
    for (TableRef* table : Items(query.Tables, query.TableCount)) {
        if (!table || table->Excluded != 0) continue;
        tables.Next(pass);
        TableReference(pass, *table, quote);
    }
}

void WriteGroupBy(StatementPass& pass, const QueryDescription& query, char folding) {
    std::span<SortEntry* const> sorts = Items(query.SortEntries, query.SortCount);
    pass.Write("\r\nGROUP BY \r\n  ");
    ListJoiner items(kSeparator);
    for (SortEntry* entry : sorts) {
        const FieldRef* field = SortField(entry);
        if (!field || field->Aggregate != kAggregateNone) continue;
        items.Next(pass);
        ColumnReference(pass, entry->TableAlias, FormOf(*field));
    }
    for (ResultColumn* column : Items(query.Columns, query.ColumnCount)) {
        if (!column || column->Aggregate != kAggregateNone) continue;
        bool matched = false;
        for (const SortEntry* entry : sorts)
            if (entry && MatchesSortEntry(*column, *entry, folding)) matched = true;
        if (matched) continue;
        items.Next(pass);
        ColumnReference(pass, column->TableAlias, FormOf(*column));
    }
}

void WriteHaving(StatementPass& pass, const QueryDescription& query) {
    pass.Write("\r\nHAVING \r\n  ");
    ListJoiner conditions(kAnd);
    for (SelectionEntry* entry : Items(query.Selection, query.SelectionCount)) {
        const FieldRef* field = WrittenField(entry);
        if (!field || field->Aggregate == kAggregateNone) continue;
        conditions.Next(pass);
        AggregateReference(pass, entry->TableAlias, FormOf(*field));
        WriteOperator(pass, entry->Condition->Operator);
        WriteValues(pass, *entry->Condition, ValueForm::Having);
    }
}

void WriteOrderBy(StatementPass& pass, const QueryDescription& query) {
    ListJoiner items(kSeparator);
    for (SortEntry* entry : Items(query.SortEntries, query.SortCount)) {
        const FieldRef* field = SortField(entry);
        if (!field || entry->Item->Direction == kSortGroupOnly) continue;
        if (items.Empty()) pass.Write("\r\nORDER BY \r\n  ");
        items.Next(pass);
        ItemReference(pass, entry->TableAlias, FormOf(*field));
        if (entry->Item->Direction == kSortAscending) pass.Write(" ASC ");
        if (entry->Item->Direction == kSortDescending) pass.Write(" DESC ");
    }
}

// FROM lists the tables; WHERE holds the link conditions with *= and =*,
// then both selection lists.
void WriteOldFromWhere(StatementPass& pass, QueryDescription& query, std::string_view quote,
                       std::size_t whereCount) {
    WriteFromList(pass, query, quote);

    SelectionContext context;
    context.whereCount = whereCount;

    // The WHERE clause opens for link conditions that are written, so that a
    // link without fields leaves no empty clause or dangling joiner behind.
    std::vector<LinkCondition> links = LinkConditions(query);
    context.linkConditions = links.size();
    if (!links.empty() || context.whereCount > 0) pass.Write("\r\nWHERE \r\n  ");
    ListJoiner linkJoiner(kAnd);
    for (const LinkCondition& link : links) {
        linkJoiner.Next(pass);
        WriteLinkCondition(pass, link, JoinOperatorText(link.link->JoinOperator));
    }

    ComposeSelection(pass, Items(query.Selection, query.SelectionCount), false, context);
    if (query.HasGroupedSelection != 0)
        ComposeSelection(pass, Items(query.GroupedSelection, query.GroupedCount), true, context);
}

}  // namespace

void ComposeStatement(const SessionOptions& options, QueryDescription& query, StatementPass& pass) {
    std::string quote = options.QuoteChar ? std::string(1, options.QuoteChar) : std::string();
    char folding = pass.Folding();

    pass.Write("SELECT \r\n  ");
    if (query.Distinct == 1) pass.Write("DISTINCT  ");

    std::size_t aggregated = 0, plain = 0;
    ListJoiner columns(kSeparator);
    for (ResultColumn* column : Items(query.Columns, query.ColumnCount)) {
        if (!column) continue;
        columns.Next(pass);
        ItemReference(pass, column->TableAlias, FormOf(*column));
        ++(column->Aggregate != kAggregateNone ? aggregated : plain);
    }

    std::size_t whereCount = 0, havingCount = 0;
    for (const SelectionEntry* entry : Items(query.Selection, query.SelectionCount)) {
        const FieldRef* field = WrittenField(entry);
        if (field) ++(field->Aggregate == kAggregateNone ? whereCount : havingCount);
    }

    // The one place where the join form decides how FROM and WHERE read.
    if (pass.Joins() == JoinForm::Ansi)
        WriteAnsiFromWhere(pass, query, quote);
    else
        WriteOldFromWhere(pass, query, quote, whereCount);

    if (aggregated > 0 && plain > 0) WriteGroupBy(pass, query, folding);
    if (havingCount > 0) WriteHaving(pass, query);
    WriteOrderBy(pass, query);
}

}  // namespace sqlbuild
