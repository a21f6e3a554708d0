// Select-list typing and the rewrites that go with it; see expression_type.h.
#include "tools/tdsserver/expression_type.h"

#include <algorithm>
#include <map>

#include "tools/tdsserver/charset.h"
#include "tools/tdsserver/numbers.h"

namespace tds {
namespace {

// Finds the SQL Server type of each select-list item and rewrites the item so that SQLite computes
// a matching value. TypeSelectList locates the list, has ScopeOf collect the columns of the FROM
// tables by alias, and runs an ItemParser over each item. The parser returns new tokens together
// with a type; Combine takes the type from Arithmetic and replaces operators with tds_ calls where
// SQLite would differ. A missing parse result means the item is kept as written, while a result
// without a type means it was read but its type is unknown.
Token Word(std::string text) {
    return Token{Token::Kind::Word, std::move(text), {}, false};
}
Token Op(std::string text) {
    return Token{Token::Kind::Op, std::move(text), {}, false};
}
Token Number(int n) {
    return Token{Token::Kind::Number, std::to_string(n), {}, false};
}

TypeFamily FamilyOf(const ColumnType& t) {
    return TypeRowOf(t.type).family;
}

// Callers here give a length only for texts and binaries, and a precision and scale only for
// decimals; other types keep the defaults.
ColumnType Make(SqlType type, bool nullable, int length = 255, int precision = 18, int scale = 0) {
    return ColumnType{type, length, precision, scale, nullable};
}

ColumnType DecimalType(int precision, int scale, bool nullable) {
    // Beyond 38 digits SQL Server gives up scale, down to 6 decimals.
    if (precision > kMaxPrecision) {
        // The scale pays for the excess digits, but not below 6 or its own value if smaller:
        // (40,10) becomes (38,8), (77,20) becomes (38,6) and (41,4) becomes (38,4).
        const int keep = std::min(scale, 6);
        scale = std::max(scale - (precision - kMaxPrecision), keep);
        precision = kMaxPrecision;
    }
    return Make(SqlType::Decimal, nullable, 255, precision, scale);
}

// The type as a decimal of the same range, for mixed decimal arithmetic.
ColumnType AsDecimal(const ColumnType& t) {
    // Each precision is the digit count of the type's largest value, such as 3 for tinyint's 255.
    // Types outside the list come back unchanged, so a caller must still check the family.
    switch (t.type) {
        case SqlType::Bit:
            return DecimalType(1, 0, t.nullable);
        case SqlType::TinyInt:
            return DecimalType(3, 0, t.nullable);
        case SqlType::SmallInt:
            return DecimalType(5, 0, t.nullable);
        case SqlType::Int:
            return DecimalType(10, 0, t.nullable);
        case SqlType::BigInt:
            return DecimalType(19, 0, t.nullable);
        case SqlType::SmallMoney:
            return DecimalType(10, 4, t.nullable);
        case SqlType::Money:
            return DecimalType(19, 4, t.nullable);
        default:
            return t;
    }
}

bool IsText(const ColumnType& t) {
    return FamilyOf(t) == TypeFamily::Char || FamilyOf(t) == TypeFamily::NChar;
}

// The families whose arithmetic Combine hands to the exact tds_ functions.
bool IsExact(const ColumnType& t) {
    return FamilyOf(t) == TypeFamily::Money || FamilyOf(t) == TypeFamily::Decimal;
}

// The result of a op b, or nullopt where the rules give no number or text.
std::optional<ColumnType> Arithmetic(char o, const ColumnType& a, const ColumnType& b) {
    // The result may be NULL as soon as one operand may be.
    const bool nullable = a.nullable || b.nullable;
    // Only text + text concatenates. Text with a number falls through to the precedence rule
    // below.
    if (o == '+' && IsText(a) && IsText(b)) {
        const bool national = FamilyOf(a) == TypeFamily::NChar || FamilyOf(b) == TypeFamily::NChar;
        const int limit = national ? 4000 : 8000;
        // Lengths add up to the limit of the type: char(10) + varchar(20) gives varchar(30). The
        // result is fixed-length only if both sides are.
        const int length = std::min(a.length + b.length, limit);
        const bool fixed = (a.type == SqlType::Char || a.type == SqlType::NChar) &&
                           (b.type == SqlType::Char || b.type == SqlType::NChar);
        return Make(national ? (fixed ? SqlType::NChar : SqlType::NVarChar)
                             : (fixed ? SqlType::Char : SqlType::VarChar),
                    nullable, length);
    }
    // The operand with the higher precedence sets the result type; on a tie it is a.
    const ColumnType& winner = TypeRowOf(a.type).precedence >= TypeRowOf(b.type).precedence ? a : b;
    switch (FamilyOf(winner)) {
        case TypeFamily::Integer: {
            // Bit has no arithmetic of its own, so bit + bit is int.
            if (winner.type == SqlType::Bit) return Make(SqlType::Int, nullable);
            return Make(winner.type, nullable);
        }
        case TypeFamily::Float:
        case TypeFamily::Money:
            // Without a type here, Combine leaves the % operator as written.
            if (o == '%') return std::nullopt;
            return Make(winner.type, nullable);
        case TypeFamily::Decimal: {
            if (o == '%') return std::nullopt;
            const ColumnType x = AsDecimal(a), y = AsDecimal(b);
            // The other side is not a number with a decimal form, a text for instance, so the
            // decimal operand's own precision and scale are kept.
            if (FamilyOf(x) != TypeFamily::Decimal || FamilyOf(y) != TypeFamily::Decimal)
                return Make(winner.type, nullable, 255, winner.precision, winner.scale);
            const int p1 = x.precision, s1 = x.scale, p2 = y.precision, s2 = y.scale;
            // decimal(5,2) * decimal(4,1) gives decimal(10,3).
            if (o == '*') return DecimalType(p1 + p2 + 1, s1 + s2, nullable);
            if (o == '/') {
                // decimal(5,2) / decimal(3,1): the scale is max(6, 2+3+1) = 6 and the precision
                // 5-2+1+6 = 10.
                const int scale = std::max(6, s1 + p2 + 1);
                return DecimalType(p1 - s1 + s2 + scale, scale, nullable);
            }
            const int scale = std::max(s1, s2);
            // Room for the larger integer part, the larger scale and one carry digit: int +
            // decimal(5,2) counts as (10,0) and (5,2), giving decimal(13,2).
            return DecimalType(scale + std::max(p1 - s1, p2 - s2) + 1, scale, nullable);
        }
        case TypeFamily::DateTime:
            // Dates can be shifted by + and - only; other operators have no type.
            return o == '+' || o == '-' ? std::optional(Make(winner.type, nullable)) : std::nullopt;
        default:
            return std::nullopt;
    }
}

// A literal's own type: int, numeric(p,s) for decimals and large integers,
// float with an exponent, varchar(n) for texts; all NOT NULL.
ColumnType LiteralType(const Token& t) {
    if (t.kind == Token::Kind::String && t.national) {
        // UCS-2 takes two bytes a unit, so half the byte count is the nvarchar length. An empty
        // text still gets length 1.
        const int n = static_cast<int>(Utf8ToUcs2(t.text).size() / 2);
        return Make(SqlType::NVarChar, false, std::clamp(n, 1, 4000));
    }
    if (t.kind == Token::Kind::String || t.kind == Token::Kind::Escape) {
        // The code page has one byte per character, so the length counts characters and not UTF-8
        // bytes.
        const int n = static_cast<int>(Utf8ToCp1252(t.text).size());
        return Make(SqlType::VarChar, false, std::clamp(n, 1, 8000));
    }
    // Hex literals with an E digit do not get here, because Primary handles binary literals first.
    if (t.text.find_first_of("eE") != std::string::npos) return Make(SqlType::Float, false);
    // decimals stays -1 until a point is seen, which keeps "5" apart from "5.". The text 12.50
    // ends with 4 digits and 2 decimals, hence numeric(4,2).
    int digits = 0, decimals = -1;
    for (char c : t.text) {
        if (c == '.') {
            decimals = 0;
        } else {
            ++digits;
            if (decimals >= 0) ++decimals;
        }
    }
    if (decimals < 0) {
        // The digit count is tested first so that stoll cannot overflow. 2147483647 is int, while
        // 2147483648 becomes numeric(10,0).
        if (digits <= 10 && std::stoll(t.text) <= INT32_MAX) return Make(SqlType::Int, false);
        decimals = 0;
    }
    // Precision is at least 1 and at least the number of decimals, so .5 is numeric(1,1).
    const int precision = std::clamp(digits, std::max(decimals, 1), kMaxPrecision);
    return Make(SqlType::Numeric, false, 255, precision, std::min(decimals, precision));
}

// A parsed piece: its rewritten tokens and its type, which is empty when the piece was understood
// but its type is not known.
struct Typed {
    std::vector<Token> tokens;
    std::optional<ColumnType> type;
};

void Append(std::vector<Token>& out, const std::vector<Token>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Recursive descent over one select-list item: additive, multiplicative,
// unary and primary expressions, the forms SQL Server's result types are
// defined for.
class ItemParser {
  public:
    // Keeps references to the tokens and the scope, so both must outlive the parser and stay
    // unchanged while it runs. end is exclusive and bounds every read to one item.
    ItemParser(const std::vector<Token>& t, std::size_t end,
               const std::map<std::string, std::vector<DeclaredColumn>>& scope, bool outerJoin)
        : t_(t), end_(end), scope_(scope), outerJoin_(outerJoin) {}

    // Reads from i and leaves i on the first token it does not use, such as an alias or a closing
    // parenthesis; the caller checks what follows.
    std::optional<Typed> Expression(std::size_t& i) {
        auto left = Term(i);
        while (left && i < end_ && (t_[i].IsOp("+") || t_[i].IsOp("-"))) {
            const Token opToken = t_[i++];
            auto right = Term(i);
            if (!right) return std::nullopt;
            // Folding into left makes the operators left-associative: a - b - c becomes (a - b) -
            // c, also when written as nested calls.
            left = Combine(*left, opToken, *right);
        }
        return left;
    }

  private:
    // Called by Expression for each operand, so *, / and % bind tighter than + and -.
    std::optional<Typed> Term(std::size_t& i) {
        auto left = Unary(i);
        while (left && i < end_ && (t_[i].IsOp("*") || t_[i].IsOp("/") || t_[i].IsOp("%"))) {
            const Token opToken = t_[i++];
            auto right = Unary(i);
            if (!right) return std::nullopt;
            left = Combine(*left, opToken, *right);
        }
        return left;
    }

    std::optional<Typed> Unary(std::size_t& i) {
        if (i < end_ && (t_[i].IsOp("-") || t_[i].IsOp("+"))) {
            const Token sign = t_[i++];
            // Recursion accepts repeated signs such as - -1.
            auto operand = Unary(i);
            if (!operand) return std::nullopt;
            operand->tokens.insert(operand->tokens.begin(), sign);
            // A signed text is no longer a text, and no numeric type is worked out for it.
            if (operand->type && IsText(*operand->type)) operand->type.reset();
            return operand;
        }
        return Primary(i);
    }

    // a op b: the type by the rules, and the exact or concatenating form.
    Typed Combine(const Typed& a, const Token& o, const Typed& b) {
        Typed out;
        if (a.type && b.type) out.type = Arithmetic(o.text[0], *a.type, *b.type);
        // SQLite's + would turn texts into numbers, so concatenation needs its || operator.
        if (out.type && o.text == "+" && IsText(*out.type)) {
            Append(out.tokens, a.tokens);
            out.tokens.push_back(Token{Token::Kind::Op, "||", {}, true});
            Append(out.tokens, b.tokens);
            return out;
        }
        // SQLite would calculate these in doubles. A decimal(5,2) column price in price + 1
        // becomes tds_add(price,1,2), the last argument being the scale of the result type.
        if (out.type && IsExact(*out.type) && o.text != "%") {
            const char* fn = o.text == "+"   ? "tds_add"
                             : o.text == "-" ? "tds_subtract"
                             : o.text == "*" ? "tds_multiply"
                                             : "tds_divide";
            Token name = Word(fn);
            // The new name stands where the operand stood and takes over its leading blank, so it
            // does not run into the word before it.
            name.spaceBefore = a.tokens.empty() ? false : a.tokens.front().spaceBefore;
            out.tokens = {name, Op("(")};
            Append(out.tokens, a.tokens);
            out.tokens.push_back(Op(","));
            Append(out.tokens, b.tokens);
            out.tokens.push_back(Op(","));
            // Money types have four decimals, but Make leaves their scale at 0, so 4 is passed
            // explicitly.
            out.tokens.push_back(
                Number(out.type->type == SqlType::Decimal || out.type->type == SqlType::Numeric
                           ? out.type->scale
                           : 4));
            out.tokens.push_back(Op(")"));
            return out;
        }
        // Integer and float results arrive here. If an operand's type is unknown, out.type is
        // empty and the operator stays as written.
        if (out.type && (o.text == "/" || o.text == "%")) {
            // SQLite answers NULL for a division by zero, SQL Server refuses it.
            Token name = Word(o.text == "/" ? "tds_quotient" : "tds_remainder");
            name.spaceBefore = a.tokens.empty() ? false : a.tokens.front().spaceBefore;
            out.tokens = {name, Op("(")};
            Append(out.tokens, a.tokens);
            out.tokens.push_back(Op(","));
            Append(out.tokens, b.tokens);
            out.tokens.push_back(Op(")"));
            return out;
        }
        // The rest keeps its operator, but the operands are still in their rewritten form.
        Append(out.tokens, a.tokens);
        out.tokens.push_back(o);
        Append(out.tokens, b.tokens);
        return out;
    }

    // Copies a parenthesised run starting at t_[i] == "(" untyped.
    std::optional<Typed> Opaque(std::size_t& i) {
        // Used for subqueries: their text is kept whole and the type stays unknown, so the item
        // around them can still be parsed.
        Typed out;
        int depth = 0;
        for (; i < end_; ++i) {
            out.tokens.push_back(t_[i]);
            if (t_[i].IsOp("(")) ++depth;
            // i is left just past the matching parenthesis. If none is found before the item's
            // end, the parse fails.
            if (t_[i].IsOp(")") && --depth == 0) {
                ++i;
                return out;
            }
        }
        return std::nullopt;
    }

    std::optional<Typed> Primary(std::size_t& i) {
        if (i >= end_) return std::nullopt;
        const Token& t = t_[i];
        if (t.kind == Token::Kind::Number && t.text.size() > 1 &&
            (t.text[1] == 'x' || t.text[1] == 'X' || t.text[1] == '\'')) {
            ++i;
            // A binary literal, 0x0102 or as the dialect rewrote it, X'0102'.
            const std::size_t digits = t.text[1] == '\'' ? t.text.size() - 3 : t.text.size() - 2;
            // Two digits make a byte and an odd digit rounds up: 0x102 has 3 digits and takes 2
            // bytes. A bare 0x gets the minimum length 1.
            const int bytes = static_cast<int>((digits + 1) / 2);
            return Typed{{t}, Make(SqlType::VarBinary, false, std::clamp(bytes, 1, 8000))};
        }
        if (t.kind == Token::Kind::Number || t.kind == Token::Kind::String ||
            t.kind == Token::Kind::Escape) {
            ++i;
            return Typed{{t}, LiteralType(t)};
        }
        // N'...' before the dialect has made it one national text.
        if (t.IsWord("N") && i + 1 < end_ && t_[i + 1].kind == Token::Kind::String &&
            !t_[i + 1].spaceBefore && !t_[i + 1].doubleQuoted) {
            // The N token is dropped, so the text token carries the national mark and takes over
            // N's leading blank.
            Token text = t_[i + 1];
            text.national = true;
            text.spaceBefore = t.spaceBefore;
            i += 2;
            return Typed{{text}, LiteralType(text)};
        }
        if (t.IsWord("NULL")) {
            ++i;
            // An untyped NULL counts as a nullable int.
            return Typed{{t}, Make(SqlType::Int, true)};
        }
        if (t.IsOp("(")) {
            // Has to come before the grouping case, because Expression cannot read a SELECT.
            if (i + 1 < end_ && t_[i + 1].IsWord("SELECT")) return Opaque(i);
            Typed out{{t}, std::nullopt};
            ++i;
            auto inner = Expression(i);
            // Anything left over before the closing parenthesis makes the whole item unparsable.
            if (!inner || i >= end_ || !t_[i].IsOp(")")) return std::nullopt;
            Append(out.tokens, inner->tokens);
            out.tokens.push_back(t_[i++]);
            out.type = inner->type;
            return out;
        }
        if (!IsNamePart(t)) return std::nullopt;
        // Only a plain word before a parenthesis is a call; other kinds of name tokens are read as
        // columns.
        if (t.kind == Token::Kind::Word && i + 1 < end_ && t_[i + 1].IsOp("(")) return Call(i);
        // The parser has no CASE form, so an item that holds one outside a subquery is copied as
        // it stands.
        if (t.IsWord("CASE")) return std::nullopt;
        // A column: name, or qualifier.name with any owner prefixes.
        Typed out;
        std::size_t j = i;
        std::vector<std::string> parts;
        // Reads name.name.name into parts in lower case. A dot is taken only when a name follows
        // it.
        while (j < end_ && IsNamePart(t_[j])) {
            parts.push_back(Lower(t_[j].text));
            out.tokens.push_back(t_[j++]);
            if (j + 1 < end_ && t_[j].IsOp(".") && IsNamePart(t_[j + 1])) {
                out.tokens.push_back(t_[j++]);
                continue;
            }
            break;
        }
        i = j;
        out.type = Column(parts);
        return out;
    }

    // The last part is the column and the one before it the table or alias; earlier owner parts
    // are ignored. The names are compared in lower case, so the scope must hold them that way.
    std::optional<ColumnType> Column(const std::vector<std::string>& parts) {
        const std::string& name = parts.back();
        std::optional<ColumnType> found;
        for (const auto& [alias, columns] : scope_) {
            if (parts.size() >= 2 && alias != parts[parts.size() - 2]) continue;
            for (const auto& c : columns) {
                if (c.name != name) continue;
                // An unqualified name found in two tables has no single type.
                if (found) return std::nullopt;  // ambiguous
                found = c.type;
            }
            // Aliases are unique keys, so no other table can match the qualifier.
            if (parts.size() >= 2) break;
        }
        // It is not tracked which side a table is on, so with an outer join every column counts as
        // nullable.
        if (found && outerJoin_) found->nullable = true;
        return found;
    }

    // The type named by tokens [b, e) of CAST or CONVERT.
    std::optional<ColumnType> NamedType(std::size_t b, std::size_t e) const {
        // Tokens are joined without blanks, so decimal (10, 2) reaches the parser as
        // decimal(10,2).
        std::string text;
        for (std::size_t k = b; k < e; ++k) text += t_[k].text;
        return ParseDeclaration(Lower(text));
    }

    // Index of the parenthesis that matches the one at open, or end_ if there is none, which
    // callers must test for.
    std::size_t Closing(std::size_t open) const {
        int depth = 0;
        for (std::size_t k = open; k < end_; ++k) {
            if (t_[k].IsOp("(")) ++depth;
            if (t_[k].IsOp(")") && --depth == 0) return k;
        }
        return end_;
    }

    // The SQLite type a CAST to `t` takes where its own name would not do:
    // SQLite reads date names as numbers ('2001-02-03' AS date is 2001) and
    // has no (max); the value stays text or bytes, which the column encodes.
    static const char* StoredAs(const ColumnType& t) {
        switch (TypeRowOf(t.type).family) {
            case TypeFamily::DateTime:
            case TypeFamily::LaterDate:
            case TypeFamily::Guid:
            case TypeFamily::Xml:
                return "TEXT";
            default:
                // A null pointer means the declared name can be written to SQLite as it is.
                if (!t.max) return nullptr;
                return t.type == SqlType::VarBinary ? "BLOB" : "TEXT";
        }
    }

    // Reads both CAST and CONVERT and writes CAST(x AS type) for either, as SQLite has no CONVERT.
    std::optional<Typed> Cast(std::size_t& i, bool convert) {
        const std::size_t open = i + 1, close = Closing(open);
        if (close >= end_) return std::nullopt;
        Typed out{{Word("CAST"), Op("(")}, std::nullopt};
        out.tokens.front().spaceBefore = t_[i].spaceBefore;
        std::size_t k = open + 1;
        std::size_t typeBegin = 0, typeEnd = 0;
        std::optional<Typed> operand;
        if (convert) {
            // CONVERT(type, expression [, style])
            typeBegin = k;
            while (k < close && !t_[k].IsOp(",")) k = t_[k].IsOp("(") ? Closing(k) + 1 : k + 1;
            // The scan steps over parentheses as a whole, so the comma inside decimal(10,2) does
            // not end the type. k then moves past the separating comma.
            typeEnd = k++;
            operand = Expression(k);
            // Jumping to the end drops the style argument: it is neither parsed nor written.
            if (operand && k < close && t_[k].IsOp(",")) k = close;
        } else {
            operand = Expression(k);
            if (!operand || k >= close || !t_[k].IsWord("AS")) return std::nullopt;
            typeBegin = k + 1;
            typeEnd = close;
            k = close;
        }
        // The operand must have used up everything that belongs to it, or the item is given up.
        if (!operand || k != close) return std::nullopt;
        auto type = NamedType(typeBegin, typeEnd);
        if (!type) return std::nullopt;
        // An operand of unknown type might be NULL, so the result is nullable then.
        type->nullable = !operand->type || operand->type->nullable;
        Append(out.tokens, operand->tokens);
        out.tokens.push_back(Token{Token::Kind::Word, "AS", {}, true});
        if (const char* stored = StoredAs(*type)) {
            out.tokens.push_back(Token{Token::Kind::Word, stored, {}, true});
        } else {
            for (std::size_t m = typeBegin; m < typeEnd; ++m) out.tokens.push_back(t_[m]);
            // Marks the first of the copied type tokens, so that AS and the type name stay apart.
            out.tokens[out.tokens.size() - (typeEnd - typeBegin)].spaceBefore = true;
        }
        out.tokens.push_back(Op(")"));
        out.type = type;
        i = close + 1;
        return out;
    }

    std::optional<Typed> Call(std::size_t& i) {
        // Arguments are parsed and rewritten whatever the function is, so exact arithmetic inside
        // an unknown function is still converted. Only the result type depends on the name.
        const std::string fn = Lower(t_[i].text);
        if (fn == "cast" || fn == "convert") return Cast(i, fn == "convert");
        const std::size_t open = i + 1, close = Closing(open);
        if (close >= end_) return std::nullopt;
        Token name = t_[i];
        std::vector<Typed> args;
        bool distinct = false;
        std::size_t k = open + 1;
        if (k < close && t_[k].IsWord("DISTINCT")) {
            distinct = true;
            ++k;
        }
        if (k < close && t_[k].IsOp("*")) {
            // The star in count(*) is passed on as a token; its int type only fills the slot.
            args.push_back(Typed{{t_[k++]}, Make(SqlType::Int, false)});
        } else {
            while (k < close) {
                auto arg = Expression(k);
                if (!arg) return std::nullopt;
                args.push_back(std::move(*arg));
                if (k < close && t_[k].IsOp(","))
                    ++k;
                else if (k != close)
                    return std::nullopt;
            }
        }
        // From here i is past the call, so the original name is reached through open - 1.
        i = close + 1;
        std::optional<ColumnType> arg0 = args.empty() ? std::nullopt : args[0].type;
        std::optional<ColumnType> type;
        std::vector<Token> extra;  // arguments added to a rewritten call
        if (fn == "count") {
            type = Make(SqlType::Int, true);
        } else if (fn == "count_big") {
            type = Make(SqlType::BigInt, true);
        } else if ((fn == "min" || fn == "max") && arg0) {
            type = *arg0;
            // MIN and MAX over no rows give NULL even for a NOT NULL column.
            type->nullable = true;
        } else if ((fn == "sum" || fn == "avg") && arg0) {
            // May also change name and add a scale argument to extra.
            type = AggregateType(fn, *arg0, name, extra);
            // SQLite takes DISTINCT only with one argument: such an average
            // stays SQLite's own, rounded to the type when it is sent.
            if (distinct && !extra.empty()) {
                // Puts back the name AggregateType replaced. This concerns averages of money and
                // decimals; tds_sum and tds_integer_avg take one argument and keep DISTINCT.
                name.text = t_[open - 1].text;
                extra.clear();
            }
        } else if (fn == "isnull" && args.size() == 2) {
            name.text = "ifnull";  // SQLite reads ISNULL as an operator
            if (arg0 && args[1].type) {
                type = *arg0;
                // The result can only be NULL if the replacement can be NULL as well.
                type->nullable = arg0->nullable && args[1].type->nullable;
            }
        } else if ((fn == "len" || fn == "datalength") && arg0) {
            type = Make(SqlType::Int, arg0->nullable);
        } else if ((fn == "upper" || fn == "lower" || fn == "ltrim" || fn == "rtrim" ||
                    fn == "substring") &&
                   arg0 && IsText(*arg0)) {
            type = *arg0;
            // These functions are typed as varying-length text; the argument's length stays as the
            // upper bound.
            if (type->type == SqlType::Char) type->type = SqlType::VarChar;
            if (type->type == SqlType::NChar) type->type = SqlType::NVarChar;
        } else if ((fn == "abs" || fn == "round" || fn == "floor" || fn == "ceiling") && arg0 &&
                   !IsText(*arg0)) {
            type = *arg0;
        } else if (fn == "getdate" && args.empty()) {
            type = Make(SqlType::DateTime, false);
        }
        // A function not handled above gets an empty type, but the call is still built from its
        // rewritten arguments.
        Typed out{{name, Op("(")}, type};
        if (distinct) out.tokens.push_back(Word("DISTINCT"));
        for (std::size_t a = 0; a < args.size(); ++a) {
            if (a > 0) out.tokens.push_back(Op(","));
            Append(out.tokens, args[a].tokens);
        }
        Append(out.tokens, extra);
        out.tokens.push_back(Op(")"));
        // Tokens 0 to 2 are the name, the parenthesis and DISTINCT, so token 3 starts the argument
        // and needs a blank before it.
        if (distinct && out.tokens.size() > 3) out.tokens[3].spaceBefore = true;
        return out;
    }

    // SUM and AVG: int stays int, bigint bigint, money money, decimal(p,s)
    // becomes decimal(38,s) (an average keeps at least 6 decimals), the
    // floating types float. Exact types and integer averages are computed
    // by the server's own aggregates.
    static std::optional<ColumnType> AggregateType(const std::string& fn, const ColumnType& arg,
                                                   Token& name, std::vector<Token>& extra) {
        const bool sum = fn == "sum";
        switch (FamilyOf(arg)) {
            case TypeFamily::Integer: {
                // Bit, tinyint and smallint widen to int.
                const SqlType t = arg.type == SqlType::BigInt ? SqlType::BigInt : SqlType::Int;
                // SQLite's avg returns a float, so integer averages need the truncating aggregate.
                // The sum keeps SQLite's own function.
                if (!sum) name.text = "tds_integer_avg";
                return Make(t, true);
            }
            case TypeFamily::Float:
                return Make(SqlType::Float, true);
            case TypeFamily::Money:
                name.text = sum ? "tds_sum" : "tds_avg";
                // The scale becomes the second argument of tds_avg; four decimals suit money.
                if (!sum) extra = {Op(","), Number(4)};
                return Make(SqlType::Money, true);
            case TypeFamily::Decimal: {
                // The average of a decimal(10,2) column x becomes tds_avg(x,6) with type
                // decimal(38,6), while its sum stays at scale 2.
                const int scale = sum ? arg.scale : std::max(arg.scale, 6);
                name.text = sum ? "tds_sum" : "tds_avg";
                if (!sum) extra = {Op(","), Number(scale)};
                ColumnType t = DecimalType(kMaxPrecision, scale, true);
                t.type = arg.type;  // numeric stays numeric
                return t;
            }
            default:
                return std::nullopt;
        }
    }

    const std::vector<Token>& t_;
    std::size_t end_;
    const std::map<std::string, std::vector<DeclaredColumn>>& scope_;
    bool outerJoin_;
};

// Words that can stand after a table name without being its alias. ScopeOf relies on this to read
// FROM a JOIN b without taking JOIN as an alias.
bool IsJoinWord(const Token& t) {
    static constexpr std::string_view kWords[] = {"JOIN",  "INNER", "LEFT", "RIGHT", "FULL",
                                                  "OUTER", "CROSS", "ON",   "AS"};
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](std::string_view w) { return t.IsWord(w); });
}

// The tables of FROM under their aliases and names; whether any join is outer.
std::map<std::string, std::vector<DeclaredColumn>> ScopeOf(const std::vector<Token>& t,
                                                           std::size_t from,
                                                           const TableLookup& tables,
                                                           bool& outerJoin) {
    std::map<std::string, std::vector<DeclaredColumn>> scope;
    outerJoin = false;
    // Scans the whole statement, not just FROM. A hit only makes columns nullable, which is the
    // cautious answer.
    for (const auto& token : t) {
        if (token.IsOp("*=") || token.IsOp("=*") || token.IsWord("LEFT") || token.IsWord("RIGHT") ||
            token.IsWord("FULL") || token.IsWord("OUTER"))
            outerJoin = true;
    }
    // True after FROM, a comma or JOIN, and false once a table is taken, so the column names in an
    // ON condition are not read as tables.
    bool expectTable = true;
    int depth = 0;
    for (std::size_t i = from + 1; i < t.size(); ++i) {
        if (t[i].IsOp("(")) ++depth;
        if (t[i].IsOp(")")) --depth;
        // Contents of parentheses are skipped, so tables named only there do not enter the scope.
        if (depth > 0 || t[i].IsOp(")")) continue;
        if (EndsFromClause(t[i])) break;
        if (t[i].IsOp(",") || t[i].IsWord("JOIN")) {
            expectTable = true;
            continue;
        }
        if (!expectTable || !IsNamePart(t[i]) || IsJoinWord(t[i])) continue;
        // owner and database prefixes: the table is the last part
        while (i + 2 < t.size() && t[i + 1].IsOp(".") && IsNamePart(t[i + 2])) i += 2;
        // The form db..t, with the owner left out, has two dots in a row.
        while (i + 3 < t.size() && t[i + 1].IsOp(".") && t[i + 2].IsOp(".") && IsNamePart(t[i + 3]))
            i += 3;
        const std::string table = Lower(t[i].text);
        std::vector<DeclaredColumn> columns = tables(table);
        std::size_t a = i + 1;
        if (a < t.size() && t[a].IsWord("AS")) ++a;
        const bool aliased =
            a < t.size() && IsNamePart(t[a]) && !IsJoinWord(t[a]) && !EndsFromClause(t[a]);
        // With an alias, the table is known by it alone, so the table's own name no longer works
        // as a qualifier.
        scope[aliased ? Lower(t[a].text) : table] = std::move(columns);
        // Moves past the alias so that the loop does not visit it again.
        if (aliased) i = a;
        expectTable = false;
    }
    return scope;
}

}  // namespace

// Rewrites the list in place and returns one entry per item, in order. The result is empty, and
// the tokens unchanged, if the statement is not a SELECT or an item is a star.
std::vector<std::optional<ColumnType>> TypeSelectList(std::vector<Token>& tokens,
                                                      const TableLookup& tables) {
    std::vector<std::optional<ColumnType>> types;
    if (tokens.empty() || !tokens.front().IsWord("SELECT")) return types;
    std::size_t at = 1;
    if (at < tokens.size() && (tokens[at].IsWord("DISTINCT") || tokens[at].IsWord("ALL"))) ++at;
    // Skips TOP and the single token of its count.
    if (at + 1 < tokens.size() && tokens[at].IsWord("TOP")) at += 2;
    // An index of tokens.size() is treated as no FROM: the list then runs to the end and the scope
    // is empty.
    const std::size_t from = FindTopLevel(tokens, at, "FROM");
    bool outerJoin = false;
    const auto scope = from < tokens.size() ? ScopeOf(tokens, from, tables, outerJoin)
                                            : std::map<std::string, std::vector<DeclaredColumn>>{};
    // The new list is built apart, because the parsers read from tokens and use its positions
    // until the loop ends.
    std::vector<Token> list;
    std::size_t begin = at;
    int depth = 0;
    // i runs up to and including from, so the last item, which has no comma after it, is closed as
    // well.
    for (std::size_t i = at; i <= from; ++i) {
        if (i < from) {
            if (tokens[i].IsOp("(")) ++depth;
            if (tokens[i].IsOp(")")) --depth;
            // A star opening an item or following a dot stands for columns, as in t.*. In 2 * 3 it
            // follows a number and in count(*) the depth is 1, so neither matches.
            if (tokens[i].IsOp("*") && depth == 0 && (i == begin || tokens[i - 1].IsOp("."))) {
                return {};
            }
            // Commas inside parentheses separate arguments, not items.
            if (depth != 0 || !tokens[i].IsOp(",")) continue;
        }
        // One item [begin, i): an expression, then its alias if any.
        ItemParser parser(tokens, i, scope, outerJoin);
        std::size_t k = begin;
        auto item = parser.Expression(k);
        // After the expression there may be nothing, a name, or AS with a name or string. Anything
        // else, such as the = in total = price, means the item was not fully understood.
        const bool aliasOnly =
            k == i || (k + 1 == i && IsNamePart(tokens[k])) ||
            (k + 2 == i && tokens[k].IsWord("AS") &&
             (IsNamePart(tokens[k + 1]) || tokens[k + 1].kind == Token::Kind::String));
        if (item && aliasOnly) {
            // The first token may have been replaced, so the blank after SELECT or a comma is
            // restored from the original.
            if (!item->tokens.empty()) item->tokens.front().spaceBefore = tokens[begin].spaceBefore;
            Append(list, item->tokens);
            list.insert(list.end(), tokens.begin() + static_cast<std::ptrdiff_t>(k),
                        tokens.begin() + static_cast<std::ptrdiff_t>(i));
            types.push_back(item->type);
        } else {
            // The item goes back exactly as written, dropping any partial rewrite.
            list.insert(list.end(), tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                        tokens.begin() + static_cast<std::ptrdiff_t>(i));
            // The empty entry keeps the types lined up with the result columns.
            types.push_back(std::nullopt);
        }
        if (i < from) list.push_back(tokens[i]);
        begin = i + 1;
    }
    // Swaps the old list for the new one. SELECT with its options before at, and everything from
    // FROM on, stay as they were.
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                 tokens.begin() + static_cast<std::ptrdiff_t>(from));
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), list.begin(), list.end());
    return types;
}

}  // namespace tds
