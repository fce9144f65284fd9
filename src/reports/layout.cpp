/*
 * Turns a mustache layout and a recordset into HTML. RenderLayout compiles the layout, collects
 * the tag names it uses, and maps each name to a field as its value or its "has_" flag. It builds
 * one view item per row, and sets each parameter the lookup gives for a tag. Parameters are set
 * after "rows" and "first", so a parameter with either name replaces them.
 */
#include "reports/layout.h"

#include <kainjow/mustache.hpp>

#include <vector>

#include "core/failure.h"
#include "core/text.h"
#include "reports/report_parameters.h"

namespace doz::reports {

namespace mustache = kainjow::mustache;

namespace {

constexpr double kUnchangedAmount = 9999.99;
constexpr std::string_view kFlagPrefix = "has_";

// Each tag spelling of the layout, and the field it stands for.
struct FieldTag {
    std::string tag;
    int field;
    bool flag;
};

// Every field is offered under its own name and its "has_" name. Layout tags are added as written
// too, with the prefix matched without regard to case, so "HAS_Total" is the flag of the field
// Total. A "has_" tag whose remainder names no field is tried whole as a field name.
std::vector<FieldTag> FieldTags(const std::set<std::string>& tags, const db::Recordset& data) {
    std::vector<FieldTag> out;
    for (int i = 0; i < data.FieldCount(); ++i) {
        const std::string& name = data.FieldAt(i).name;
        out.push_back({name, i, false});
        out.push_back({std::string(kFlagPrefix) + name, i, true});
    }
    for (const std::string& tag : tags) {
        const bool flag = StartsWithIgnoreCase(tag, kFlagPrefix);
        const int i = data.FieldIndex(flag ? std::string_view(tag).substr(kFlagPrefix.size()) : tag);
        if (i >= 0) out.push_back({tag, i, flag});
        if (flag && i < 0) {
            // A field whose own name begins with "has_".
            const int own = data.FieldIndex(tag);
            if (own >= 0) out.push_back({tag, own, false});
        }
    }
    return out;
}

// Flags come from ValueGiven, yes/no fields are booleans, and every other value is its report
// text.
mustache::data RowData(const db::Recordset& rows, const std::vector<FieldTag>& tags) {
    mustache::data row{mustache::data::type::object};
    for (const FieldTag& t : tags) {
        const Value& v = rows.Get(t.field);
        if (t.flag)
            row.set(t.tag, ValueGiven(v) ? mustache::data::type::bool_true : mustache::data::type::bool_false);
        else if (v.IsBool() || rows.FieldAt(t.field).type == FieldType::Boolean)
            // A section on a yes/no field must see "no" for a null, not an empty text.
            row.set(t.tag, !v.IsNull() && v.AsBool() ? mustache::data::type::bool_true
                                                     : mustache::data::type::bool_false);
        else
            row.set(t.tag, ReportText(v));
    }
    return row;
}

}  // namespace

// The tag character and surrounding blanks are stripped, as "{{# has_total }}" gives "has_total".
// The closing-brace check covers a triple-brace tag whose last "}" falls inside the "}}" found.
std::set<std::string> LayoutTagNames(std::string_view layout) {
    std::set<std::string> names;
    std::size_t at = 0;
    while ((at = layout.find("{{", at)) != std::string_view::npos) {
        at += 2;
        const std::size_t end = layout.find("}}", at);
        if (end == std::string_view::npos) break;
        std::string_view inner = Trim(layout.substr(at, end - at));
        if (!inner.empty() && std::string_view("#^/&{").find(inner.front()) != std::string_view::npos)
            inner = Trim(inner.substr(1));
        if (!inner.empty() && inner.back() == '}') inner = Trim(inner.substr(0, inner.size() - 1));
        if (!inner.empty()) names.emplace(inner);
        at = end + 2;
    }
    return names;
}

bool ValueGiven(const Value& value) {
    if (value.IsNull()) return false;
    if (value.IsText()) return !Trim(value.AsText()).empty();
    if (value.IsNumber()) {
        const double d = value.AsDouble();
        return d != 0 && d != kUnchangedAmount;
    }
    return true;
}

std::string RenderLayout(const std::string& layout, const ParameterLookup& parameter, const db::Recordset* data) {
    mustache::mustache tmpl{layout};
    // Validity is checked again after rendering because render errors are reported through the
    // same template object.
    if (!tmpl.is_valid()) throw Failure(failure::kFileIo, "Report layout: " + tmpl.error_message());
    const std::set<std::string> tags = LayoutTagNames(layout);

    mustache::data view{mustache::data::type::object};
    mustache::data rows{mustache::data::type::list};
    if (data) {
        db::Recordset copy = *data;
        const std::vector<FieldTag> fieldTags = FieldTags(tags, copy);
        bool first = true;
        for (copy.MoveFirst(); !copy.Eof(); copy.MoveNext()) {
            mustache::data row = RowData(copy, fieldTags);
            // With no rows, "first" is never set and renders empty.
            if (first) view.set("first", row);
            first = false;
            rows.push_back(std::move(row));
        }
    }
    view.set("rows", rows);
    // Only tags the layout uses are looked up; a nullopt leaves the tag unset, so it renders
    // empty.
    for (const std::string& tag : tags)
        if (auto value = parameter(tag)) view.set(tag, *value);

    std::string html = tmpl.render(view);
    if (!tmpl.is_valid()) throw Failure(failure::kFileIo, "Report layout: " + tmpl.error_message());
    return html;
}

}  // namespace doz::reports
