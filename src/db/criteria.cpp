/*
 * Parses a filter expression over record set fields into a tree and tests rows against it. Parser
 * is a recursive descent of Or over And over Primary, so AND binds tighter than OR, and
 * parentheses regroup. Each field name is turned into a column index through the caller's callback
 * during parsing, so evaluation only indexes into a row array. Any syntax error, unknown field or
 * unsupported NULL comparison throws Failure 3001. Evaluate walks the tree with short-circuit AND
 * and OR, and leaves comparisons to CompareForCriteria and LikeMatch, which are also exported.
 */
#include "db/criteria.h"

#include <cctype>

#include "core/failure.h"
#include "core/text.h"

namespace doz::db {

namespace {
constexpr long kBadArguments = 3001;
[[noreturn]] void Bad() {
    throw Failure(kBadArguments,
                  "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
}
// IsNull and NotNull are also what "= NULL" and "<> NULL" become.
enum class Op { Eq, Ne, Lt, Gt, Le, Ge, Like, IsNull, NotNull };
}  // namespace

// And and Or nodes use left and right. A Compare node uses field, op and literal, and IsNull and
// NotNull ignore the literal.
struct Criteria::Node {
    enum class Kind { And, Or, Compare } kind = Kind::Compare;
    std::shared_ptr<const Node> left, right;
    int field = -1;
    Op op = Op::Eq;
    Value literal;
};

namespace {

// Holds a view of the text and a reference to the callback, so both must outlive the parser.
// Criteria::Parse uses it within one expression. p_ is the index of the next unread character.
class Parser {
public:
    Parser(std::string_view text, const std::function<int(std::string_view)>& fieldIndex)
        : s_(text), fieldIndex_(fieldIndex) {}

    std::shared_ptr<const Criteria::Node> Parse() {
        auto n = Or();
        Skip();
        // Text left over after the top-level expression, as in "a = 1 )" or "a = 1 b", throws.
        if (p_ != s_.size()) Bad();
        return n;
    }

private:
    using NodeP = std::shared_ptr<const Criteria::Node>;

    void Skip() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
    }
    // Case-insensitive and needs a word boundary, so "ORDER" does not match "OR". On a miss, p_ is
    // left just past the skipped blanks.
    bool Word(std::string_view w) {
        Skip();
        if (!StartsWithIgnoreCase(s_.substr(p_), w)) return false;
        const std::size_t end = p_ + w.size();
        if (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_')) return false;
        p_ = end;
        return true;
    }
    NodeP Join(Criteria::Node::Kind kind, NodeP l, NodeP r) {
        auto n = std::make_shared<Criteria::Node>();
        n->kind = kind;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }
    // Left-associative: "a=1 OR b=2 OR c=3" builds Or(Or(a, b), c).
    NodeP Or() {
        NodeP n = And();
        while (Word("OR")) n = Join(Criteria::Node::Kind::Or, n, And());
        return n;
    }
    NodeP And() {
        NodeP n = Primary();
        while (Word("AND")) n = Join(Criteria::Node::Kind::And, n, Primary());
        return n;
    }
    // Either a parenthesised expression, or a field followed by IS [NOT] NULL or by an operator
    // and a literal.
    NodeP Primary() {
        Skip();
        if (p_ < s_.size() && s_[p_] == '(') {
            ++p_;
            NodeP n = Or();
            Skip();
            if (p_ >= s_.size() || s_[p_] != ')') Bad();
            ++p_;
            return n;
        }
        auto n = std::make_shared<Criteria::Node>();
        n->field = fieldIndex_(Name());
        if (n->field < 0) Bad();
        if (Word("IS")) {
            const bool negated = Word("NOT");
            if (!Word("NULL")) Bad();
            n->op = negated ? Op::NotNull : Op::IsNull;
            return n;
        }
        n->op = Operator();
        n->literal = Literal();
        // A NULL literal is allowed only with = and <>, which become the null tests. "a < NULL"
        // throws.
        if (n->literal.IsNull()) {
            if (n->op == Op::Eq) n->op = Op::IsNull;
            else if (n->op == Op::Ne) n->op = Op::NotNull;
            else Bad();
        }
        return n;
    }
    // A bracketed name runs to the first "]", so it may hold blanks ("[Due Date]"). A bare name is
    // letters, digits, "_" and ".", and an empty bare name throws.
    std::string Name() {
        Skip();
        if (p_ < s_.size() && s_[p_] == '[') {
            const auto end = s_.find(']', p_);
            if (end == std::string_view::npos) Bad();
            std::string n(s_.substr(p_ + 1, end - p_ - 1));
            p_ = end + 1;
            return n;
        }
        const std::size_t b = p_;
        while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_' || s_[p_] == '.'))
            ++p_;
        if (b == p_) Bad();
        return std::string(s_.substr(b, p_ - b));
    }
    Op Operator() {
        Skip();
        if (Word("LIKE")) return Op::Like;
        // Two-character operators come before "=", "<" and ">", so "<=" is not read as "<"
        // followed by a literal "=".
        static constexpr std::pair<std::string_view, Op> kOps[] = {
            {"<>", Op::Ne}, {"!=", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge}, {"=", Op::Eq}, {"<", Op::Lt}, {">", Op::Gt}};
        for (const auto& [text, op] : kOps)
            if (s_.substr(p_, text.size()) == text) {
                p_ += text.size();
                return op;
            }
        Bad();
    }
    // ' or " quotes give text, where a doubled quote stands for one ('it''s' reads it's). # quotes
    // give a date through ParseIso, with no doubling. Otherwise NULL, TRUE, FALSE or a number.
    Value Literal() {
        Skip();
        if (p_ >= s_.size()) Bad();
        const char c = s_[p_];
        if (c == '\'' || c == '"' || c == '#') {
            const char close = c;
            std::string text;
            for (++p_;; ++p_) {
                if (p_ >= s_.size()) Bad();
                if (s_[p_] == close) {
                    if (close != '#' && p_ + 1 < s_.size() && s_[p_ + 1] == close) {
                        text += close;
                        ++p_;
                        continue;
                    }
                    ++p_;
                    break;
                }
                text += s_[p_];
            }
            if (close == '#') {
                auto d = DateTime::ParseIso(text);
                if (!d) Bad();
                return Value(*d);
            }
            return Value(std::move(text));
        }
        if (Word("NULL")) return {};
        if (Word("TRUE")) return Value(true);
        if (Word("FALSE")) return Value(false);
        const std::size_t b = p_;
        while (p_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[p_])) && s_[p_] != ')') ++p_;
        const auto n = ParseNumber(s_.substr(b, p_ - b));
        if (!n) Bad();
        const double d = *n;
        // Whole values without "." become integers: "5" gives integer 5, while "5.0" and "2.5"
        // give doubles.
        if (d == static_cast<double>(static_cast<long long>(d)) && s_.substr(b, p_ - b).find('.') == std::string_view::npos)
            return Value(static_cast<long long>(d));
        return Value(d);
    }

    std::string_view s_;
    std::size_t p_ = 0;
    const std::function<int(std::string_view)>& fieldIndex_;
};

// row is indexed by the numbers the callback gave during parsing. A null field fails every test
// except the null tests, so "a <> 1" is false when a is null. LIKE compares the text forms.
bool Evaluate(const Criteria::Node& n, const Value* row) {
    using K = Criteria::Node::Kind;
    if (n.kind == K::And) return Evaluate(*n.left, row) && Evaluate(*n.right, row);
    if (n.kind == K::Or) return Evaluate(*n.left, row) || Evaluate(*n.right, row);
    const Value& v = row[n.field];
    switch (n.op) {
        case Op::IsNull: return v.IsNull();
        case Op::NotNull: return !v.IsNull();
        case Op::Like: return !v.IsNull() && LikeMatch(v.AsText(), n.literal.AsText());
        default: break;
    }
    if (v.IsNull()) return false;
    const int c = CompareForCriteria(v, n.literal);
    switch (n.op) {
        case Op::Eq: return c == 0;
        case Op::Ne: return c != 0;
        case Op::Lt: return c < 0;
        case Op::Gt: return c > 0;
        case Op::Le: return c <= 0;
        case Op::Ge: return c >= 0;
        default: return false;
    }
}

}  // namespace

Criteria Criteria::Parse(std::string_view text, const std::function<int(std::string_view)>& fieldIndex) {
    Criteria c;
    c.root_ = Parser(text, fieldIndex).Parse();
    return c;
}

// A Criteria with no root matches no row.
bool Criteria::Matches(const Value* row) const { return root_ && Evaluate(*root_, row); }

// Text against text compares lower-cased, so 'abc' equals 'ABC'. If either side is boolean, both
// are read as booleans, with false before true. Otherwise, if either is a date, both are converted
// to dates, which throws for text that is not one. Anything else goes to Value::Compare.
int CompareForCriteria(const Value& field, const Value& literal) {
    if (field.IsText() && literal.IsText()) {
        const std::string a = ToLower(*field.TextPtr()), b = ToLower(*literal.TextPtr());
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (field.IsBool() || literal.IsBool()) {
        const bool a = field.AsBool(), b = literal.AsBool();
        return a == b ? 0 : (a ? 1 : -1);
    }
    if (field.IsDateTime() || literal.IsDateTime()) {
        const auto a = field.AsDateTime(), b = literal.AsDateTime();
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    return Value::Compare(field, literal);
}

// "%" or "*" matches any run including none, "_" or "?" any one character, and the rest compare
// case-insensitively. On a mismatch after a star, the star takes one more character and matching
// resumes after it. For "report.txt" against "%.txt", "." fails at "r", mark advances to index 6,
// and ".txt" matches to the end.
bool LikeMatch(std::string_view text, std::string_view pattern) {
    // Iterative wildcard match with one back-track point.
    std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '%' || pattern[p] == '*')) {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && (pattern[p] == '%' || pattern[p] == '*')) ++p;
    // Only stars may be left in the pattern once the text is used up, so "abc" matches "abc%" but
    // not "abcd".
    return p == pattern.size();
}

}  // namespace doz::db
