// Select-list typing and the rewrites that go with it; see exprtype.h.
#include "exprtype.h"

#include <algorithm>
#include <map>

#include "charset.h"
#include "numbers.h"

namespace tds {
namespace {

// The builders word, op and number make tokens that are not in the client's statement. Callers set
// spaceBefore afterwards where the new token has to keep a distance from its neighbour.
Token word(std::string text) {
    return Token{Token::Kind::Word, std::move(text), {}, false};
}
Token op(std::string text) {
    return Token{Token::Kind::Op, std::move(text), {}, false};
}
Token number(int n) {
    return Token{Token::Kind::Number, std::to_string(n), {}, false};
}

TypeFamily familyOf(const ColumnType& t) {
    return typeRow(t.type).family;
}

// The defaults stand for fields that mean nothing to the type being built. An int made here still
// carries length 255 and precision 18, so read those fields only for families that use them.
ColumnType make(SqlType type, bool nullable, int length = 255, int precision = 18, int scale = 0) {
    return ColumnType{type, length, precision, scale, nullable};
}

// Answers Decimal even when the operands were Numeric; aggregateType puts the argument's own type
// back afterwards.
ColumnType decimalType(int precision, int scale, bool nullable) {
    // Beyond 38 digits SQL Server gives up scale, down to 6 decimals.
    if (precision > kMaxPrecision) {
        // Example: multiplying two decimal(20,10) asks for precision 41 and scale 20. Three digits
        // are too many, keep is 6, and the scale becomes max(20 - 3, 6) = 17, so the result is
        // decimal(38,17). A scale already below 6 is left as it is.
        const int keep = std::min(scale, 6);
        scale = std::max(scale - (precision - kMaxPrecision), keep);
        precision = kMaxPrecision;
    }
    return make(SqlType::Decimal, nullable, 255, precision, scale);
}

// The type as a decimal of the same range, for mixed decimal arithmetic.
ColumnType asDecimal(const ColumnType& t) {
    switch (t.type) {
        case SqlType::Bit:
            return decimalType(1, 0, t.nullable);
        case SqlType::TinyInt:
            return decimalType(3, 0, t.nullable);
        case SqlType::SmallInt:
            return decimalType(5, 0, t.nullable);
        case SqlType::Int:
            return decimalType(10, 0, t.nullable);
        case SqlType::BigInt:
            return decimalType(19, 0, t.nullable);
        case SqlType::SmallMoney:
            return decimalType(10, 4, t.nullable);
        case SqlType::Money:
            return decimalType(19, 4, t.nullable);
        default:
            // Decimal and numeric pass through, but so do float, text and dates. The caller must
            // check the family of the answer before it uses precision and scale.
            return t;
    }
}

bool isText(const ColumnType& t) {
    return familyOf(t) == TypeFamily::Char || familyOf(t) == TypeFamily::NChar;
}

bool isExact(const ColumnType& t) {
    return familyOf(t) == TypeFamily::Money || familyOf(t) == TypeFamily::Decimal;
}

// The result of a op b, or nullopt where the rules give no number or text.
std::optional<ColumnType> arithmetic(char o, const ColumnType& a, const ColumnType& b) {
    // A NULL operand makes the whole result NULL, so one nullable side is enough.
    const bool nullable = a.nullable || b.nullable;
    if (o == '+' && isText(a) && isText(b)) {
        // One national side makes the result national: varchar(10) + nvarchar(5) is nvarchar(15).
        // The limit counts characters, which is why it halves for national texts.
        const bool national = familyOf(a) == TypeFamily::NChar || familyOf(b) == TypeFamily::NChar;
        const int limit = national ? 4000 : 8000;
        const int length = std::min(a.length + b.length, limit);
        // The result is fixed length only when both sides are: char(5) + char(3) is char(8), while
        // char(5) + varchar(3) is varchar(8).
        const bool fixed = (a.type == SqlType::Char || a.type == SqlType::NChar) &&
                           (b.type == SqlType::Char || b.type == SqlType::NChar);
        return make(national ? (fixed ? SqlType::NChar : SqlType::NVarChar)
                             : (fixed ? SqlType::Char : SqlType::VarChar),
                    nullable, length);
    }
    // From here the operand of higher precedence decides the family of the result. On a tie the
    // left one is taken.
    const ColumnType& winner = typeRow(a.type).precedence >= typeRow(b.type).precedence ? a : b;
    switch (familyOf(winner)) {
        case TypeFamily::Integer: {
            // Bit has no arithmetic of its own, so bit + bit is int. The other integer types keep
            // the winner's type.
            if (winner.type == SqlType::Bit) return make(SqlType::Int, nullable);
            return make(winner.type, nullable);
        }
        case TypeFamily::Float:
        case TypeFamily::Money:
            if (o == '%') return std::nullopt;
            return make(winner.type, nullable);
        case TypeFamily::Decimal: {
            if (o == '%') return std::nullopt;
            const ColumnType x = asDecimal(a), y = asDecimal(b);
            // The loser may have no decimal form, for example a text beside a decimal. The result
            // then takes precision and scale from the winner alone.
            if (familyOf(x) != TypeFamily::Decimal || familyOf(y) != TypeFamily::Decimal)
                return make(winner.type, nullable, 255, winner.precision, winner.scale);
            const int p1 = x.precision, s1 = x.scale, p2 = y.precision, s2 = y.scale;
            if (o == '*') return decimalType(p1 + p2 + 1, s1 + s2, nullable);
            if (o == '/') {
                // Example: decimal(10,2) / int treats the int as decimal(10,0). The scale is
                // max(6, 2 + 10 + 1) = 13 and the precision 10 - 2 + 0 + 13 = 21, so the result is
                // decimal(21,13).
                const int scale = std::max(6, s1 + p2 + 1);
                return decimalType(p1 - s1 + s2 + scale, scale, nullable);
            }
            // The wider fraction and the wider integer part are both kept, plus one digit for a
            // carry: decimal(5,2) + decimal(4,3) gives scale 3 and precision 3 + 3 + 1 = 7.
            const int scale = std::max(s1, s2);
            return decimalType(scale + std::max(p1 - s1, p2 - s2) + 1, scale, nullable);
        }
        case TypeFamily::DateTime:
            // A date moved by an offset stays a date. Other operators on it have no type here, so
            // combine leaves the expression as written.
            return o == '+' || o == '-' ? std::optional(make(winner.type, nullable)) : std::nullopt;
        default:
            return std::nullopt;
    }
}

// A literal's own type: int, numeric(p,s) for decimals and large integers,
// float with an exponent, varchar(n) for texts; all NOT NULL.
ColumnType literalType(const Token& t) {
    if (t.kind == Token::Kind::String && t.national) {
        // UCS-2 takes two bytes per unit, hence the division. The clamp gives an empty text length
        // 1, as a column of length 0 is not a valid type.
        const int n = static_cast<int>(utf8ToUcs2(t.text).size() / 2);
        return make(SqlType::NVarChar, false, std::clamp(n, 1, 4000));
    }
    if (t.kind == Token::Kind::String || t.kind == Token::Kind::Escape) {
        // Code page 1252 has one byte per character, so the converted size is the length SQL
        // Server would count, not the number of UTF-8 bytes.
        const int n = static_cast<int>(utf8ToCp1252(t.text).size());
        return make(SqlType::VarChar, false, std::clamp(n, 1, 8000));
    }
    if (t.text.find_first_of("eE") != std::string::npos) return make(SqlType::Float, false);
    // decimals stays -1 until a point is seen, which tells 5 (an int) from 5. (a numeric with
    // scale 0). The point itself is not counted: 12.50 has 4 digits and 2 decimals, so it is
    // numeric(4,2).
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
        // The digit count is tested first so that stoll is never handed a number too long for it.
        // 2147483647 is an int; 2147483648 has 10 digits as well but exceeds the range and becomes
        // numeric(10,0).
        if (digits <= 10 && std::stoll(t.text) <= INT32_MAX) return make(SqlType::Int, false);
        decimals = 0;
    }
    const int precision = std::clamp(digits, std::max(decimals, 1), kMaxPrecision);
    return make(SqlType::Numeric, false, 255, precision, std::min(decimals, precision));
}

// A parsed piece of an item: its tokens, already rewritten, and its type. An empty type means the
// piece was understood but its type is not settled. That differs from a parser method answering
// nullopt, which gives up the whole item.
struct Typed {
    std::vector<Token> tokens;
    std::optional<ColumnType> type;
};

void append(std::vector<Token>& out, const std::vector<Token>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Recursive descent over one select-list item: additive, multiplicative,
// unary and primary expressions, the forms SQL Server's result types are
// defined for.
class ItemParser {
  public:
    // The token vector and the scope are held by reference, so neither may change while the parser
    // lives. `end` is the first index past the item; no method reads beyond it.
    ItemParser(const std::vector<Token>& t, size_t end,
               const std::map<std::string, std::vector<DeclaredColumn>>& scope, bool outerJoin)
        : t_(t), end_(end), scope_(scope), outerJoin_(outerJoin) {}

    // Parses from t_[i] and leaves i on the first token it cannot use, such as an alias, a comma
    // or a closing parenthesis; the caller decides whether that token may stand there. After
    // nullopt the position of i means nothing.
    std::optional<Typed> expression(size_t& i) {
        auto left = term(i);
        while (left && i < end_ && (t_[i].isOp("+") || t_[i].isOp("-"))) {
            const Token opToken = t_[i++];
            auto right = term(i);
            if (!right) return std::nullopt;
            // Folding into left as it goes makes the operators left associative: a - b - c becomes
            // (a - b) - c, also when the steps turn into nested function calls.
            left = combine(*left, opToken, *right);
        }
        return left;
    }

  private:
    std::optional<Typed> term(size_t& i) {
        auto left = unary(i);
        while (left && i < end_ && (t_[i].isOp("*") || t_[i].isOp("/") || t_[i].isOp("%"))) {
            const Token opToken = t_[i++];
            auto right = unary(i);
            if (!right) return std::nullopt;
            left = combine(*left, opToken, *right);
        }
        return left;
    }

    std::optional<Typed> unary(size_t& i) {
        if (i < end_ && (t_[i].isOp("-") || t_[i].isOp("+"))) {
            const Token sign = t_[i++];
            // Recursion accepts repeated signs, and the sign binds tighter than * and /: -a * b on
            // decimals becomes tds_multiply(-a,b,scale).
            auto operand = unary(i);
            if (!operand) return std::nullopt;
            operand->tokens.insert(operand->tokens.begin(), sign);
            // A signed text has no type by these rules. The tokens are kept, so the item is still
            // sent, just untyped.
            if (operand->type && isText(*operand->type)) operand->type.reset();
            return operand;
        }
        return primary(i);
    }

    // a op b: the type by the rules, and the exact or concatenating form.
    Typed combine(const Typed& a, const Token& o, const Typed& b) {
        // The result is built in a fresh Typed because callers assign it back to the variable that
        // `a` refers to. When either operand is untyped, no rewrite below applies and the operator
        // is copied as it stands.
        Typed out;
        if (a.type && b.type) out.type = arithmetic(o.text[0], *a.type, *b.type);
        if (out.type && o.text == "+" && isText(*out.type)) {
            append(out.tokens, a.tokens);
            out.tokens.push_back(Token{Token::Kind::Op, "||", {}, true});
            append(out.tokens, b.tokens);
            return out;
        }
        if (out.type && isExact(*out.type) && o.text != "%") {
            // Operands arrive already rewritten, so calls nest: with money columns, a + b * c
            // becomes tds_add(a,tds_multiply(b,c,4),4).
            const char* fn = o.text == "+"   ? "tds_add"
                             : o.text == "-" ? "tds_subtract"
                             : o.text == "*" ? "tds_multiply"
                                             : "tds_divide";
            Token name = word(fn);
            // The call takes the place of its left operand, so it inherits the space that stood
            // before that operand. Without it the name could run into the word ahead of it.
            name.spaceBefore = a.tokens.empty() ? false : a.tokens.front().spaceBefore;
            out.tokens = {name, op("(")};
            append(out.tokens, a.tokens);
            out.tokens.push_back(op(","));
            append(out.tokens, b.tokens);
            out.tokens.push_back(op(","));
            // The last argument is the scale of the result as typed above. Money types do not
            // carry one in the scale field, so their 4 decimals are given here.
            out.tokens.push_back(
                number(out.type->type == SqlType::Decimal || out.type->type == SqlType::Numeric
                           ? out.type->scale
                           : 4));
            out.tokens.push_back(op(")"));
            return out;
        }
        if (out.type && (o.text == "/" || o.text == "%")) {
            // SQLite answers NULL for a division by zero, SQL Server refuses it.
            Token name = word(o.text == "/" ? "tds_quotient" : "tds_remainder");
            name.spaceBefore = a.tokens.empty() ? false : a.tokens.front().spaceBefore;
            out.tokens = {name, op("(")};
            append(out.tokens, a.tokens);
            out.tokens.push_back(op(","));
            append(out.tokens, b.tokens);
            out.tokens.push_back(op(")"));
            return out;
        }
        append(out.tokens, a.tokens);
        out.tokens.push_back(o);
        append(out.tokens, b.tokens);
        return out;
    }

    // Copies a parenthesised run starting at t_[i] == "(" untyped.
    std::optional<Typed> opaque(size_t& i) {
        Typed out;
        int depth = 0;
        for (; i < end_; ++i) {
            out.tokens.push_back(t_[i]);
            if (t_[i].isOp("(")) ++depth;
            if (t_[i].isOp(")") && --depth == 0) {
                ++i;
                return out;
            }
        }
        // The parenthesis never closes within the item.
        return std::nullopt;
    }

    std::optional<Typed> primary(size_t& i) {
        if (i >= end_) return std::nullopt;
        const Token& t = t_[i];
        if (t.kind == Token::Kind::Number && t.text.size() > 1 &&
            (t.text[1] == 'x' || t.text[1] == 'X' || t.text[1] == '\'')) {
            ++i;
            // A binary literal, 0x0102 or as the dialect rewrote it, X'0102'.
            const size_t digits = t.text[1] == '\'' ? t.text.size() - 3 : t.text.size() - 2;
            const int bytes = static_cast<int>((digits + 1) / 2);
            return Typed{{t}, make(SqlType::VarBinary, false, std::clamp(bytes, 1, 8000))};
        }
        if (t.kind == Token::Kind::Number || t.kind == Token::Kind::String ||
            t.kind == Token::Kind::Escape) {
            ++i;
            return Typed{{t}, literalType(t)};
        }
        // N'...' before the dialect has made it one national text.
        if (t.isWord("N") && i + 1 < end_ && t_[i + 1].kind == Token::Kind::String &&
            !t_[i + 1].spaceBefore && !t_[i + 1].doubleQuoted) {
            // N and the text become a single token, which takes over the spacing of the N. Setting
            // national first matters, as literalType chooses nvarchar by it.
            Token text = t_[i + 1];
            text.national = true;
            text.spaceBefore = t.spaceBefore;
            i += 2;
            return Typed{{text}, literalType(text)};
        }
        if (t.isWord("NULL")) {
            ++i;
            // A bare NULL counts as a nullable int, so it makes what it is combined with nullable.
            return Typed{{t}, make(SqlType::Int, true)};
        }
        if (t.isOp("(")) {
            // i must still be on the parenthesis here, since opaque counts its depth from it.
            if (i + 1 < end_ && t_[i + 1].isWord("SELECT")) return opaque(i);
            Typed out{{t}, std::nullopt};
            ++i;
            auto inner = expression(i);
            // Exactly one expression may stand inside. Anything else, such as a list or a
            // comparison, gives up the item, which is then copied unchanged.
            if (!inner || i >= end_ || !t_[i].isOp(")")) return std::nullopt;
            append(out.tokens, inner->tokens);
            out.tokens.push_back(t_[i++]);
            out.type = inner->type;
            return out;
        }
        if (!isNamePart(t)) return std::nullopt;
        if (t.kind == Token::Kind::Word && i + 1 < end_ && t_[i + 1].isOp("(")) return call(i);
        // This has to come before the column branch, which would otherwise take the keyword for a
        // column name.
        if (t.isWord("CASE")) return std::nullopt;
        // A column: name, or qualifier.name with any owner prefixes.
        Typed out;
        size_t j = i;
        std::vector<std::string> parts;
        while (j < end_ && isNamePart(t_[j])) {
            // Names are lowered only for the lookup; the tokens sent on keep their spelling.
            parts.push_back(lower(t_[j].text));
            out.tokens.push_back(t_[j++]);
            if (j + 1 < end_ && t_[j].isOp(".") && isNamePart(t_[j + 1])) {
                out.tokens.push_back(t_[j++]);
                continue;
            }
            break;
        }
        i = j;
        // An unknown column is not a failure. It leaves the type empty, so functions around it are
        // still parsed and an alias after it is still recognised.
        out.type = column(parts);
        return out;
    }

    // Only the last two parts count: dbo.orders.id looks for id under orders. The list must not be
    // empty, which holds because primary calls this after reading at least one name.
    std::optional<ColumnType> column(const std::vector<std::string>& parts) {
        const std::string& name = parts.back();
        std::optional<ColumnType> found;
        for (const auto& [alias, columns] : scope_) {
            if (parts.size() >= 2 && alias != parts[parts.size() - 2]) continue;
            for (const auto& c : columns) {
                if (c.name != name) continue;
                // The scan goes on after a match to notice a second one: an unqualified id found
                // in two tables has no settled type.
                if (found) return std::nullopt;  // ambiguous
                found = c.type;
            }
            if (parts.size() >= 2) break;
        }
        // Which side of the join may be missing is not tracked, so with any outer join each column
        // found counts as nullable. That can claim too much, but it does not declare a column NOT
        // NULL that may deliver NULL.
        if (found && outerJoin_) found->nullable = true;
        return found;
    }

    // The type named by tokens [b, e) of CAST or CONVERT.
    std::optional<ColumnType> namedType(size_t b, size_t e) const {
        std::string text;
        // The pieces are joined without spaces, so decimal ( 10 , 2 ) reaches the parser as
        // decimal(10,2).
        for (size_t k = b; k < e; ++k) text += t_[k].text;
        return parseDeclaration(lower(text));
    }

    // t_[open] must be an opening parenthesis. The answer is the index of its partner, or end_
    // when there is none, which callers test before going on.
    size_t closing(size_t open) const {
        int depth = 0;
        for (size_t k = open; k < end_; ++k) {
            if (t_[k].isOp("(")) ++depth;
            if (t_[k].isOp(")") && --depth == 0) return k;
        }
        return end_;
    }

    // The SQLite type a CAST to `t` takes where its own name would not do:
    // SQLite reads date names as numbers ('2001-02-03' AS date is 2001) and
    // has no (max); the value stays text or bytes, which the column encodes.
    static const char* storedAs(const ColumnType& t) {
        // nullptr means that the type's name as written can go to SQLite.
        switch (typeRow(t.type).family) {
            case TypeFamily::DateTime:
            case TypeFamily::LaterDate:
            case TypeFamily::Guid:
            case TypeFamily::Xml:
                return "TEXT";
            default:
                if (!t.max) return nullptr;
                return t.type == SqlType::VarBinary ? "BLOB" : "TEXT";
        }
    }

    std::optional<Typed> cast(size_t& i, bool convert) {
        const size_t open = i + 1, close = closing(open);
        if (close >= end_) return std::nullopt;
        // Both forms are written out as CAST: CONVERT(int, a) becomes CAST(a AS int).
        Typed out{{word("CAST"), op("(")}, std::nullopt};
        out.tokens.front().spaceBefore = t_[i].spaceBefore;
        size_t k = open + 1;
        size_t typeBegin = 0, typeEnd = 0;
        std::optional<Typed> operand;
        if (convert) {
            // CONVERT(type, expression [, style])
            typeBegin = k;
            while (k < close && !t_[k].isOp(",")) k = t_[k].isOp("(") ? closing(k) + 1 : k + 1;
            typeEnd = k++;
            operand = expression(k);
            // A style argument is stepped over and does not reach the rewritten tokens.
            if (operand && k < close && t_[k].isOp(",")) k = close;
        } else {
            operand = expression(k);
            if (!operand || k >= close || !t_[k].isWord("AS")) return std::nullopt;
            typeBegin = k + 1;
            typeEnd = close;
            k = close;
        }
        if (!operand || k != close) return std::nullopt;
        auto type = namedType(typeBegin, typeEnd);
        if (!type) return std::nullopt;
        // A cast keeps NULL as NULL, so nullability comes from the operand. An operand of
        // unsettled type counts as nullable.
        type->nullable = !operand->type || operand->type->nullable;
        append(out.tokens, operand->tokens);
        out.tokens.push_back(Token{Token::Kind::Word, "AS", {}, true});
        if (const char* stored = storedAs(*type)) {
            out.tokens.push_back(Token{Token::Kind::Word, stored, {}, true});
        } else {
            for (size_t m = typeBegin; m < typeEnd; ++m) out.tokens.push_back(t_[m]);
            // Points at the first token of the type just copied. In CONVERT(int, a) it followed
            // the parenthesis directly, and without a space it would merge with AS.
            out.tokens[out.tokens.size() - (typeEnd - typeBegin)].spaceBefore = true;
        }
        out.tokens.push_back(op(")"));
        out.type = type;
        i = close + 1;
        return out;
    }

    std::optional<Typed> call(size_t& i) {
        const std::string fn = lower(t_[i].text);
        // These two have a type inside their parentheses, which the general argument loop below
        // could not parse.
        if (fn == "cast" || fn == "convert") return cast(i, fn == "convert");
        const size_t open = i + 1, close = closing(open);
        if (close >= end_) return std::nullopt;
        Token name = t_[i];
        std::vector<Typed> args;
        bool distinct = false;
        size_t k = open + 1;
        if (k < close && t_[k].isWord("DISTINCT")) {
            distinct = true;
            ++k;
        }
        if (k < close && t_[k].isOp("*")) {
            // The star of COUNT(*) passes as one argument; its int type is only a placeholder, as
            // count does not look at it.
            args.push_back(Typed{{t_[k++]}, make(SqlType::Int, false)});
        } else {
            while (k < close) {
                auto arg = expression(k);
                // One argument that cannot be parsed gives up the whole item, including rewrites
                // already made in the other arguments.
                if (!arg) return std::nullopt;
                args.push_back(std::move(*arg));
                if (k < close && t_[k].isOp(","))
                    ++k;
                else if (k != close)
                    return std::nullopt;
            }
        }
        i = close + 1;
        std::optional<ColumnType> arg0 = args.empty() ? std::nullopt : args[0].type;
        std::optional<ColumnType> type;
        std::vector<Token> extra;  // arguments added to a rewritten call
        if (fn == "count") {
            type = make(SqlType::Int, true);
        } else if (fn == "count_big") {
            type = make(SqlType::BigInt, true);
        } else if ((fn == "min" || fn == "max") && arg0) {
            type = *arg0;
            type->nullable = true;
        } else if ((fn == "sum" || fn == "avg") && arg0) {
            type = aggregateType(fn, *arg0, name, extra);
            // SQLite takes DISTINCT only with one argument: such an average
            // stays SQLite's own, rounded to the type when it is sent.
            if (distinct && !extra.empty()) {
                // Example: AVG(DISTINCT price) on money gets its own name back and loses the scale
                // argument, but keeps the money type. SUM and integer averages add no argument, so
                // they keep their rewritten names with DISTINCT.
                name.text = t_[open - 1].text;
                extra.clear();
            }
        } else if (fn == "isnull" && args.size() == 2) {
            name.text = "ifnull";  // SQLite reads ISNULL as an operator
            if (arg0 && args[1].type) {
                // The result has the first argument's type, whatever the second is, and can be
                // NULL only when both can. The renaming above happens even when the types are
                // unsettled.
                type = *arg0;
                type->nullable = arg0->nullable && args[1].type->nullable;
            }
        } else if ((fn == "len" || fn == "datalength") && arg0) {
            type = make(SqlType::Int, arg0->nullable);
        } else if ((fn == "upper" || fn == "lower" || fn == "ltrim" || fn == "rtrim" ||
                    fn == "substring") &&
                   arg0 && isText(*arg0)) {
            type = *arg0;
            // Trimming and cutting change the length, so a fixed-length argument gives a varying
            // type whose length serves as the upper bound.
            if (type->type == SqlType::Char) type->type = SqlType::VarChar;
            if (type->type == SqlType::NChar) type->type = SqlType::NVarChar;
        } else if ((fn == "abs" || fn == "round" || fn == "floor" || fn == "ceiling") && arg0 &&
                   !isText(*arg0)) {
            type = *arg0;
        } else if (fn == "getdate" && args.empty()) {
            type = make(SqlType::DateTime, false);
        }
        // Functions not named above end here with an empty type, yet their arguments keep their
        // rewrites: on money, coalesce(a * b, 0) becomes coalesce(tds_multiply(a,b,4),0).
        Typed out{{name, op("(")}, type};
        if (distinct) out.tokens.push_back(word("DISTINCT"));
        for (size_t a = 0; a < args.size(); ++a) {
            if (a > 0) out.tokens.push_back(op(","));
            append(out.tokens, args[a].tokens);
        }
        append(out.tokens, extra);
        out.tokens.push_back(op(")"));
        // Index 3 is the first token after the name, the parenthesis and DISTINCT. It followed the
        // original DISTINCT or parenthesis, so the space is set here to keep the words apart.
        if (distinct && out.tokens.size() > 3) out.tokens[3].spaceBefore = true;
        return out;
    }

    // SUM and AVG: int stays int, bigint bigint, money money, decimal(p,s)
    // becomes decimal(38,s) (an average keeps at least 6 decimals), the
    // floating types float. Exact types and integer averages are computed
    // by the server's own aggregates.
    static std::optional<ColumnType> aggregateType(const std::string& fn, const ColumnType& arg,
                                                   Token& name, std::vector<Token>& extra) {
        const bool sum = fn == "sum";
        switch (familyOf(arg)) {
            case TypeFamily::Integer: {
                // Types narrower than int widen to int. The sum keeps SQLite's own function; only
                // the average is renamed.
                const SqlType t = arg.type == SqlType::BigInt ? SqlType::BigInt : SqlType::Int;
                if (!sum) name.text = "tds_integer_avg";
                return make(t, true);
            }
            case TypeFamily::Float:
                return make(SqlType::Float, true);
            case TypeFamily::Money:
                name.text = sum ? "tds_sum" : "tds_avg";
                if (!sum) extra = {op(","), number(4)};
                return make(SqlType::Money, true);
            case TypeFamily::Decimal: {
                // Example: for a decimal(10,2) column the sum is decimal(38,2), while the average
                // is decimal(38,6) and is called as tds_avg(x,6). Aggregates are nullable
                // throughout, as a group without values yields NULL.
                const int scale = sum ? arg.scale : std::max(arg.scale, 6);
                name.text = sum ? "tds_sum" : "tds_avg";
                if (!sum) extra = {op(","), number(scale)};
                ColumnType t = decimalType(kMaxPrecision, scale, true);
                t.type = arg.type;  // numeric stays numeric
                return t;
            }
            default:
                return std::nullopt;
        }
    }

    const std::vector<Token>& t_;
    size_t end_;
    const std::map<std::string, std::vector<DeclaredColumn>>& scope_;
    bool outerJoin_;
};

// Words that may follow a table in FROM and must not be taken for its name or alias, as ON in a
// JOIN b ON ...
bool isJoinWord(const Token& t) {
    static constexpr std::string_view kWords[] = {"JOIN",  "INNER", "LEFT", "RIGHT", "FULL",
                                                  "OUTER", "CROSS", "ON",   "AS"};
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](std::string_view w) { return t.isWord(w); });
}

// The tables of FROM under their aliases and names; whether any join is outer.
std::map<std::string, std::vector<DeclaredColumn>> scopeOf(const std::vector<Token>& t, size_t from,
                                                           const TableLookup& tables,
                                                           bool& outerJoin) {
    std::map<std::string, std::vector<DeclaredColumn>> scope;
    outerJoin = false;
    // The whole statement is searched, not just FROM, because the old operators *= and =* stand in
    // WHERE. A match elsewhere, such as the function LEFT, merely makes columns nullable.
    for (const auto& token : t) {
        if (token.isOp("*=") || token.isOp("=*") || token.isWord("LEFT") || token.isWord("RIGHT") ||
            token.isWord("FULL") || token.isWord("OUTER"))
            outerJoin = true;
    }
    bool expectTable = true;
    int depth = 0;
    for (size_t i = from + 1; i < t.size(); ++i) {
        if (t[i].isOp("(")) ++depth;
        if (t[i].isOp(")")) --depth;
        // The closing parenthesis has already brought the depth back to 0, so it needs its own
        // test to be skipped with the rest of the group.
        if (depth > 0 || t[i].isOp(")")) continue;
        if (endsFromClause(t[i])) break;
        if (t[i].isOp(",") || t[i].isWord("JOIN")) {
            expectTable = true;
            continue;
        }
        if (!expectTable || !isNamePart(t[i]) || isJoinWord(t[i])) continue;
        // owner and database prefixes: the table is the last part
        while (i + 2 < t.size() && t[i + 1].isOp(".") && isNamePart(t[i + 2])) i += 2;
        // Handles an omitted owner, as in db..orders, where two dots follow each other. Afterwards
        // i is on the table name itself.
        while (i + 3 < t.size() && t[i + 1].isOp(".") && t[i + 2].isOp(".") && isNamePart(t[i + 3]))
            i += 3;
        const std::string table = lower(t[i].text);
        std::vector<DeclaredColumn> columns = tables(table);
        size_t a = i + 1;
        if (a < t.size() && t[a].isWord("AS")) ++a;
        const bool aliased =
            a < t.size() && isNamePart(t[a]) && !isJoinWord(t[a]) && !endsFromClause(t[a]);
        // An aliased table is entered under its alias only: after FROM dbo.orders o, o.id is found
        // and orders.id is not, as in SQL Server.
        scope[aliased ? lower(t[a].text) : table] = std::move(columns);
        if (aliased) i = a;
        // Until the next comma or JOIN, names belong to an ON condition and must not be looked up
        // as tables.
        expectTable = false;
    }
    return scope;
}

}  // namespace

// Collects the FROM tables, then splits the list at its top-level commas and parses each item on
// its own, so one item that fails does not affect the others. The rewritten list grows apart from
// the tokens and replaces them at the end, because the parser and the index from rely on the
// original positions.
std::vector<std::optional<ColumnType>> typeSelectList(std::vector<Token>& tokens,
                                                      const TableLookup& tables) {
    std::vector<std::optional<ColumnType>> types;
    if (tokens.empty() || !tokens.front().isWord("SELECT")) return types;
    size_t at = 1;
    if (at < tokens.size() && (tokens[at].isWord("DISTINCT") || tokens[at].isWord("ALL"))) ++at;
    if (at + 1 < tokens.size() && tokens[at].isWord("TOP")) at += 2;
    const size_t from = findTopLevel(tokens, at, "FROM");
    bool outerJoin = false;
    const auto scope = from < tokens.size() ? scopeOf(tokens, from, tables, outerJoin)
                                            : std::map<std::string, std::vector<DeclaredColumn>>{};
    std::vector<Token> list;
    size_t begin = at;
    int depth = 0;
    // The round with i == from has no comma to wait for; it closes the last item.
    for (size_t i = at; i <= from; ++i) {
        if (i < from) {
            if (tokens[i].isOp("(")) ++depth;
            if (tokens[i].isOp(")")) --depth;
            // A star is a column list only at the start of an item or after a dot. In a * b it
            // multiplies, and in COUNT(*) the depth is not 0. Returning here leaves the statement
            // untouched.
            if (tokens[i].isOp("*") && depth == 0 && (i == begin || tokens[i - 1].isOp("."))) {
                return {};
            }
            if (depth != 0 || !tokens[i].isOp(",")) continue;
        }
        // One item [begin, i): an expression, then its alias if any.
        ItemParser parser(tokens, i, scope, outerJoin);
        size_t k = begin;
        auto item = parser.expression(k);
        // After the expression there may be nothing, a bare alias, or AS with a name or text.
        // Other leftovers, as in x = a or a > b, show that only part of the item was understood,
        // so it must not be rewritten.
        const bool aliasOnly =
            k == i || (k + 1 == i && isNamePart(tokens[k])) ||
            (k + 2 == i && tokens[k].isWord("AS") &&
             (isNamePart(tokens[k + 1]) || tokens[k + 1].kind == Token::Kind::String));
        if (item && aliasOnly) {
            if (!item->tokens.empty()) item->tokens.front().spaceBefore = tokens[begin].spaceBefore;
            append(list, item->tokens);
            list.insert(list.end(), tokens.begin() + static_cast<std::ptrdiff_t>(k),
                        tokens.begin() + static_cast<std::ptrdiff_t>(i));
            types.push_back(item->type);
        } else {
            // The item goes out exactly as it came, and the empty type keeps types in step with
            // the items.
            list.insert(list.end(), tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                        tokens.begin() + static_cast<std::ptrdiff_t>(i));
            types.push_back(std::nullopt);
        }
        // The comma is kept from the original; FROM is not copied, as it stays in tokens behind
        // the replaced range.
        if (i < from) list.push_back(tokens[i]);
        begin = i + 1;
    }
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                 tokens.begin() + static_cast<std::ptrdiff_t>(from));
    // The erase left `at` where the list began, so the new list lands between the SELECT prefix
    // and FROM.
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), list.begin(), list.end());
    return types;
}

}  // namespace tds
