// COMPUTE clause emulation; see compute.h.
#include "tools/tdsserver/compute.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tools/tdsserver/bytes.h"

namespace tds {
namespace {

// Two nulls count as equal, so rows with NULL in a BY column form one group. The kinds must match
// first: integer 1 and real 1.0 differ here, although CompareValues calls them equal.
bool SameValue(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Value::Kind::Null:
            return true;
        case Value::Kind::Integer:
            return a.integer == b.integer;
        case Value::Kind::Real:
            return a.real == b.real;
        default:
            return a.bytes == b.bytes;
    }
}

// Orders two non-null values: numbers numerically, texts and bytes bytewise.
int CompareValues(const Value& a, const Value& b) {
    bool aNum = a.kind == Value::Kind::Integer || a.kind == Value::Kind::Real;
    bool bNum = b.kind == Value::Kind::Integer || b.kind == Value::Kind::Real;
    if (aNum && bNum) {
        // Two integers are not compared as doubles, which are exact only up to 2^53:
        // 9007199254740993 and 9007199254740992 would come out equal below.
        if (a.kind == Value::Kind::Integer && b.kind == Value::Kind::Integer)
            return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        double x = a.kind == Value::Kind::Integer ? static_cast<double>(a.integer) : a.real;
        double y = b.kind == Value::Kind::Integer ? static_cast<double>(b.integer) : b.real;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // A number sorts before text or bytes, so mixed values still have one order: of 5 and 'abc',
    // min is 5.
    if (aNum != bNum) return aNum ? -1 : 1;
    return a.bytes.compare(b.bytes) < 0 ? -1 : a.bytes == b.bytes ? 0 : 1;
}

std::uint8_t OpCode(const std::string& fn) {
    if (fn == "sum") return 0x4D;
    if (fn == "avg") return 0x4F;
    if (fn == "min") return 0x51;
    if (fn == "max") return 0x52;
    return 0x4B;
}

bool IsIntegerType(SqlType t) {
    return t == SqlType::TinyInt || t == SqlType::SmallInt || t == SqlType::Int ||
           t == SqlType::BigInt || t == SqlType::Bit;
}

}  // namespace

// Resolves each expression to a column index and settles its result column beside it, so
// metadata[k] describes aggregates[k]. After false the runner must be dropped: clauses bound
// before the failing one stay in clauses_.
bool ComputeRunner::Prepare(const std::vector<ComputeClause>& clauses,
                            const std::vector<std::vector<std::string>>& selectItems,
                            const std::vector<ColumnInfo>& columns, std::string& error) {
    auto find = [&](const std::string& expr, std::size_t& index) {
        // Item texts are tried before column names. Both bounds matter, since an item without a
        // column would give an index past the end of columns.
        for (std::size_t i = 0; i < selectItems.size() && i < columns.size(); ++i) {
            const auto& forms = selectItems[i];
            if (std::find(forms.begin(), forms.end(), expr) != forms.end()) {
                index = i;
                return true;
            }
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::string name;
            for (char c : columns[i].name)
                name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            if (name == expr) {
                index = i;
                return true;
            }
        }
        error = "The COMPUTE expression '" + expr + "' is not in the select list.";
        return false;
    };
    for (const auto& clause : clauses) {
        Clause c;
        for (const auto& by : clause.byExpressions) {
            std::size_t index = 0;
            if (!find(by, index)) return false;
            c.by.push_back(index);
        }
        for (const auto& agg : clause.aggregates) {
            Aggregate a;
            a.function = agg.function;
            if (!find(agg.expression, a.column)) return false;
            ComputeColumn meta{OpCode(a.function), static_cast<std::uint16_t>(a.column + 1),
                               columns[a.column]};
            meta.info.name.clear();
            // A group holding only NULLs has a NULL sum, avg, min or max, so the result is
            // nullable even over a NOT NULL column.
            meta.info.type.nullable = true;
            SqlType operand = columns[a.column].type.type;
            // count yields int whatever it counts, and sum and avg of small integers are widened:
            // three tinyint values of 200 sum to 600, more than a tinyint holds. Other results
            // keep the operand's type.
            if (a.function == "count" ||
                ((a.function == "sum" || a.function == "avg") &&
                 (operand == SqlType::TinyInt || operand == SqlType::SmallInt ||
                  operand == SqlType::Bit))) {
                meta.info.type = ColumnType{SqlType::Int, 0, 0, 0, true};
            }
            c.metadata.push_back(std::move(meta));
            c.aggregates.push_back(std::move(a));
        }
        clauses_.push_back(std::move(c));
    }
    return true;
}

// Clauses are numbered from 1 in their written order. Emit must be given the same id, which ties
// an ALTROW to its ALTMETADATA.
void ComputeRunner::WriteMetadata(std::string& out, TdsVersion version) const {
    for (std::size_t i = 0; i < clauses_.size(); ++i) {
        std::vector<std::uint16_t> by;
        for (std::size_t b : clauses_[i].by) by.push_back(static_cast<std::uint16_t>(b + 1));
        PutAltMetadata(out, version, static_cast<std::uint16_t>(i + 1), by, clauses_[i].metadata);
    }
}

// Writes one ALTROW from the running totals and resets each aggregate once its value is out, so
// the next group starts afresh. On false a partial row is left in out for the caller to cut off.
bool ComputeRunner::Emit(Clause& c, std::size_t id, std::string& out, std::int64_t textSize,
                         std::string& error) {
    ByteWriter w(out);
    w.U8(0xD3);
    w.U16(static_cast<std::uint16_t>(id));
    for (std::size_t k = 0; k < c.aggregates.size(); ++k) {
        Aggregate& a = c.aggregates[k];
        Value v;
        if (a.function == "count") {
            v = Value::OfInteger(a.count);
        } else if (a.count == 0) {
            // Without a non-null value only count has a number, 0. Answering NULL here also keeps
            // avg from dividing by zero.
            v = Value::Null();
        } else if (a.function == "sum") {
            v = a.allIntegers ? Value::OfInteger(a.integerSum) : Value::OfReal(a.realSum);
        } else if (a.function == "avg") {
            // Whole-number division needs integers in both the values and the result column: 1 and
            // 2 average to 1 as int, to 1.5 as float.
            v = a.allIntegers && IsIntegerType(c.metadata[k].info.type.type)
                    ? Value::OfInteger(a.integerSum / a.count)
                    : Value::OfReal(a.realSum / static_cast<double>(a.count));
        } else {
            v = a.best;
        }
        if (!WriteValue(out, c.metadata[k].info, v, textSize, error)) return false;
        a = Aggregate{a.function, a.column, 0, true, 0, 0, {}};
    }
    return true;
}

// The row is compared with the previous one before it is added, so an ALTROW covers just the rows
// before the change. The first row ends no group.
bool ComputeRunner::OnRow(const std::vector<Value>& row, std::string& out, std::int64_t textSize,
                          std::string& error) {
    if (haveRows_) {
        // Groups that end here, the clauses with the most BY columns first.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < clauses_.size(); ++i) order.push_back(i);
        // With BY a, b and BY a, a new a ends both groups and the subtotal of a, b goes out first;
        // a new b alone ends only that one.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            return clauses_[x].by.size() > clauses_[y].by.size();
        });
        for (std::size_t i : order) {
            Clause& c = clauses_[i];
            if (c.by.empty()) continue;
            bool changed = false;
            for (std::size_t b : c.by) changed = changed || !SameValue(previous_[b], row[b]);
            if (changed && !Emit(c, i + 1, out, textSize, error)) return false;
        }
    }
    for (auto& c : clauses_) {
        for (auto& a : c.aggregates) {
            const Value& v = row[a.column];
            // NULL is left out of the count too, so avg divides by the non-null values: 4, NULL
            // and 8 give 6.
            if (v.IsNull()) continue;
            ++a.count;
            if (v.kind == Value::Kind::Integer) {
                // Integers go into both sums, because a later real or text value switches the
                // group to realSum: 1, 2 and 2.5 give 5.5.
                a.integerSum += v.integer;
                a.realSum += static_cast<double>(v.integer);
            } else {
                a.allIntegers = false;
                double d =
                    v.kind == Value::Kind::Real ? v.real : std::strtod(v.bytes.c_str(), nullptr);
                a.realSum += d;
            }
            int cmp = a.best.IsNull() ? 0 : CompareValues(v, a.best);
            if (a.best.IsNull() || (a.function == "min" && cmp < 0) ||
                (a.function == "max" && cmp > 0))
                a.best = v;
        }
    }
    previous_ = row;
    haveRows_ = true;
    return true;
}

// Once a row has come every clause has a group open, so all are written without a comparison. An
// empty result gets no ALTROW, not even a count of 0.
bool ComputeRunner::Finish(std::string& out, std::int64_t textSize, std::string& error) {
    if (!haveRows_) return true;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < clauses_.size(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return clauses_[x].by.size() > clauses_[y].by.size();
    });
    for (std::size_t i : order) {
        if (!Emit(clauses_[i], i + 1, out, textSize, error)) return false;
    }
    return true;
}

}  // namespace tds
